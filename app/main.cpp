#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "pc/cable/cable.h"
#include "pc/hw/board.h"

static void POWEROFF()
{
    pc::hw::power_off();
}

// Switches the stand-in PC on before the program starts: the card's jumpers
// as ULTRASND describes them, its MIDI cable where ORVEK_MIDI leads.
int main(int argc, char** argv)
{
    std::string error;
    std::unique_ptr<pc::MidiCable> cable = pc::make_cable(getenv("ORVEK_MIDI"), error);
    if (!cable) {
        printf("%s\n", error.c_str());
        return 0;
    }
    pc::hw::power_on(pc::hw::jumpers_from(getenv("ULTRASND")), std::move(cable));
    atexit(POWEROFF);
    return MAIN(argc, argv);
}
