// A new pseudo-terminal pair in raw mode: the master is the test's end of a
// line, the slave's path is what a program under test opens.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Returns the master's descriptor and sets `slave`, or returns -1.
inline int open_raw_pty(std::string& slave)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    slave = ptsname(master);
    return master;
}

}
