// The working bank's log and a program's labels in a real library file:
// what one connection keeps, the next one finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "library/by_bytes.h"
#include "library/working.h"
#include "tests/harness/harness.h"

namespace {

// A fresh folder, removed at the end.
struct Folder {
    std::string dir = harness::make_temp_dir();
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string path() const { return dir; }
};

library::Image image_with(unsigned char b)
{
    library::Image image{};
    image[IMAGE_PROGS] = b;
    return image;
}

std::unique_ptr<library::Library> open(const std::string& path, library::Access access = library::Access::write)
{
    std::string error;
    auto lib = library::Library::open(path, access, error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

TEST(Working, EachStepIsKeptAndTheLogMovesAndDropsWhatWasUndone)
{
    Folder folder;
    const std::string path = folder.path() + "/library.sqlite";
    std::string error;
    {
        auto lib = open(path);
        library::WorkingLog log;
        ASSERT_TRUE(library::load_working(*lib, log, error)) << error;
        EXPECT_EQ(log.at, -1);
        EXPECT_TRUE(log.steps.empty());
        for (int i = 0; i < 4; ++i) {
            const library::WorkingStep s{image_with(static_cast<unsigned char>(i)), i == 0, "step " + std::to_string(i)};
            ASSERT_TRUE(library::save_working(*lib, i, &s, error)) << error;
        }
        ASSERT_TRUE(library::save_working(*lib, 1, nullptr, error)) << error;
    }
    auto lib = open(path);
    library::WorkingLog log;
    ASSERT_TRUE(library::load_working(*lib, log, error));
    ASSERT_EQ(log.steps.size(), 4u) << "an undo keeps the steps for a redo";
    EXPECT_EQ(log.at, 1);
    EXPECT_TRUE(log.steps[0].opened);
    EXPECT_FALSE(log.steps[3].opened);
    EXPECT_EQ(log.steps[3].what, "step 3");
    EXPECT_EQ(log.steps[2].image, image_with(2));

    const library::WorkingStep next{image_with(9), false, "after the undo"};
    ASSERT_TRUE(library::save_working(*lib, 2, &next, error));
    ASSERT_TRUE(library::load_working(*open(path), log, error));
    ASSERT_EQ(log.steps.size(), 3u) << "a change after an undo drops the steps undone";
    EXPECT_EQ(log.at, 2);
    EXPECT_EQ(log.steps[2].image, image_with(9));

    // A library that may only be read refuses the change and keeps the log.
    auto reader = open(path, library::Access::read);
    EXPECT_FALSE(library::save_working(*reader, 3, &next, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(library::load_working(*open(path), log, error));
    EXPECT_EQ(log.steps.size(), 3u);
}

TEST(Labels, AProgramTheLibraryLacksIsKeptWithItsLabel)
{
    Folder folder;
    auto lib = open(folder.path() + "/library.sqlite");
    library::ProgramBytes a{}, b{};
    a[0] = 1;
    b[0] = 2;
    std::string error;
    EXPECT_FALSE(library::labels_of(*lib, a, error));
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(library::set_label(*lib, a, library::Labelling::name, "warm pad", error)) << error;
    ASSERT_TRUE(library::set_label(*lib, a, library::Labelling::tag, "pads", error)) << error;
    ASSERT_TRUE(library::set_label(*lib, a, library::Labelling::tag, "live", error)) << error;
    ASSERT_TRUE(library::set_label(*lib, a, library::Labelling::note, "from the gig", error)) << error;
    const auto l = library::labels_of(*lib, a, error);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->id, library::program_id(a));
    EXPECT_EQ(l->name, "warm pad");
    EXPECT_EQ(l->tags, "live,pads");
    EXPECT_EQ(l->note, "from the gig");
    EXPECT_EQ(library::program_bytes(*lib, l->id), a);

    ASSERT_TRUE(library::set_label(*lib, a, library::Labelling::untag, "live", error));
    EXPECT_EQ(library::labels_of(*lib, a, error)->tags, "pads");
    // Names stay unique, and invalid ones are refused before any write.
    EXPECT_FALSE(library::set_label(*lib, b, library::Labelling::name, "warm pad", error));
    EXPECT_NE(error.find("already the name"), std::string::npos) << error;
    EXPECT_FALSE(library::set_label(*lib, b, library::Labelling::name, "abcd", error));
    EXPECT_FALSE(library::labels_of(*lib, b, error)) << "a refused label keeps no program";
    EXPECT_FALSE(library::set_label(*lib, b, library::Labelling::tag, "", error));
}

} // namespace
