// The safe replacement where the name is not a plain file: a symbolic link
// (its target replaced beside itself, the link kept), a link that leads
// nowhere, an empty name, a folder, a missing folder; and the check made
// before work that a failed write would lose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bank/bankfile.h"
#include "bank/replace.h"
#include "tests/support/files.h"
#include "tests/support/ui_double.h"

namespace {

const std::string DATA = files::pattern(1634, 3);

bool is_link(const std::string& name)
{
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(Replace, NamesThatAreNotPlainFiles)
{
    struct Case {
        const char* what;
        const char* name;
        int replaced;
        int err;
        // The file that holds DATA afterwards, when replaced.
        const char* written;
    };
    const Case cases[] = {
        {"a new file", "new.pch", 1, 0, "new.pch"},
        {"a link to a file in another folder", "link.pch", 1, 0, "real/target.pch"},
        {"a link to a link", "chain.pch", 1, 0, "real/target.pch"},
        {"a link that leads nowhere", "dangling.pch", 0, ENOENT, nullptr},
        {"an empty name", "", 0, ENOENT, nullptr},
        {"a folder", "real", 0, EISDIR, nullptr},
        {"a missing folder", "missing/x.pch", 0, ENOENT, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool check_only : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (check_only ? ", checked" : ", replaced"));
            files::Folder f;
            ASSERT_EQ(mkdir("real", 0755), 0);
            files::write("real/target.pch", "old", 0640);
            ASSERT_EQ(symlink("real/target.pch", "link.pch"), 0);
            ASSERT_EQ(symlink("link.pch", "chain.pch"), 0);
            ASSERT_EQ(symlink("real/none.pch", "dangling.pch"), 0);
            const std::vector<std::string> here = files::names();

            errno = 0;
            const int result = check_only ? CANREPLACE(c.name)
                                          : REPLACEFILE(c.name, reinterpret_cast<const unsigned char*>(DATA.data()),
                                                        DATA.size());
            EXPECT_EQ(result, c.replaced);
            if (!c.replaced) {
                EXPECT_EQ(errno, c.err) << std::strerror(errno);
            }
            // Links stay links; nothing is left beside any file.
            for (const char* link : {"link.pch", "chain.pch", "dangling.pch"})
                EXPECT_TRUE(is_link(link)) << link;
            EXPECT_EQ(files::names("real"), std::vector<std::string>{"target.pch"});
            const bool made = c.replaced && !check_only;
            std::vector<std::string> expected = here;
            if (made && std::string(c.written) == c.name) {
                expected.push_back(c.name);
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(files::names(), expected);
            if (made) {
                EXPECT_TRUE(files::read(c.written) == DATA);
            }
            if (!made || std::string(c.written) != "real/target.pch") {
                EXPECT_EQ(files::read("real/target.pch"), "old");
            } else {
                EXPECT_EQ(files::mode_of("real/target.pch") & 0777, 0640u);
            }
        }
    }
}

TEST(Replace, TheMenusSaveKeepsALink)
{
    files::Folder f;
    ASSERT_EQ(mkdir("real", 0755), 0);
    files::write("real/target.pch", "old");
    ASSERT_EQ(symlink("real/target.pch", "bank.pch"), 0);
    std::memcpy(buf, DATA.data(), IMAGESIZE);
    uidouble::script({"bank", "y", "y"});
    SAVE_MEM(buf);
    EXPECT_EQ(uidouble::shown().back(), "msg: ...Data Ok.");
    EXPECT_TRUE(is_link("bank.pch"));
    EXPECT_TRUE(files::read("real/target.pch") == DATA);
}

} // namespace
