// The files import finds under a folder: every problem told on a line of
// its own, everything else found, links to folders followed once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/walk.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(Walk, EveryProblemToldAndTheRestFound)
{
    files::Folder f;
    for (const char* dir : {"tree/b", "tree/lost+found", "outside"})
        fs::create_directories(dir);
    for (const char* file : {"tree/1.pch", "tree/b/2.SYX", "tree/b/notes.txt", "tree/lost+found/x.pch",
                             "outside/3.pch", "alone.pch"})
        files::write(file, "x");
    fs::create_symlink("nowhere", "tree/dangling.pch");
    fs::create_symlink("self", "tree/self");
    fs::create_symlink("..", "tree/b/up");
    fs::create_symlink("../outside", "tree/other");
    fs::create_symlink("../outside", "tree/other2");
    fs::create_symlink("../alone.pch", "tree/linked.pch");

    const files::Walk w = files::bank_files("tree");
    EXPECT_EQ(w.files, (std::vector<std::string>{"tree/1.pch", "tree/b/2.SYX", "tree/linked.pch",
                                                 "tree/lost+found/x.pch", "tree/other/3.pch"}));
    EXPECT_EQ(w.problems, (std::vector<std::string>{"'tree/b/up': a link back to a folder it is in; not followed",
                                                    "'tree/dangling.pch': a link that leads nowhere",
                                                    "'tree/self': a loop of links"}));
    // Not a folder: the path itself, for the reader to tell about.
    for (const char* path : {"alone.pch", "gone.pch", "-", "tree/b/notes.txt"})
        EXPECT_EQ(files::bank_files(path).files, std::vector<std::string>{path});

    // A folder that can't be read, as a user who may not (root may read it
    // all): the walk goes on past it.
    fs::permissions(".", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("tree/lost+found", fs::perms::none);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const files::Walk as_user = files::bank_files("tree");
        const bool told = as_user.problems.size() == 4 &&
                          as_user.problems[2] == "'tree/lost+found': Permission denied";
        const bool found = as_user.files.size() == 4 && as_user.files[3] == "tree/other/3.pch";
        _exit(told && found ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fs::permissions("tree/lost+found", fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
