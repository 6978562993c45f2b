#include "app/app.h"
#include "pc/hw/board.h"

// The stand-in PC is switched on first, as the real one was before DOS ran
// the program.
int main(int argc, char** argv)
{
    if (!pc::hw::switch_on_from_environment())
        return 0;
    return MAIN(argc, argv);
}
