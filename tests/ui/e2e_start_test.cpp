// Start-up of the real program on a pseudo-terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

TEST(StartUp, WithoutUltrasndPrintsTwoLinesAndDrawsNoScreen)
{
    harness::Options o;
    o.env["ULTRASND"] = std::nullopt;
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row_text(1).substr(0, 37), "ULTRASND environment string not found");
    EXPECT_EQ(s.row_text(2).substr(0, 27), "Check your Ultrasound setup");
    EXPECT_EQ(s.output(), "ULTRASND environment string not found\r\nCheck your Ultrasound setup\r\n");
    EXPECT_FALSE(s.alt_screen());
}

TEST(StartUp, WithoutATerminalSaysSoAndEndsWithStatusZero)
{
    // A new session with no controlling terminal, all three streams pipes.
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const std::string program = ORVEK_BINARY_DIR "/app/orvek";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    std::string env_ultrasnd = "ULTRASND=220,1,1,11,5";
    char* envp[] = {env_ultrasnd.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, &attr, argv, envp), 0);
    close(err[1]);
    std::string message;
    char buf[256];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        message.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(message, "ORVEK Program Manager needs a terminal to show its screen, and there is none.\n");
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
}

} // namespace
