// MIDI port driver. Stand-in until the card is modelled: only the settings check.
#include "midi/orvekmidi.h"

#include <cstdio>
#include <cstdlib>

void ENABLEMIDI()
{
    const char* envstring = getenv("ULTRASND");
    if (envstring == nullptr) {
        printf("ULTRASND environment string not found\n");
        printf("Check your Ultrasound setup\n");
        exit(0);
    }
}

void MIDISHUTDOWN()
{
}
