#include "app/gus.h"

// Of the card the program uses only the MIDI UART, which ENABLEMIDI and
// MIDISHUTDOWN set up and release; nothing else on the card is programmed,
// so there is nothing to check at start or to undo at the end.
void HARDWARECHECK()
{
}

void HARDWARESHUTDOWN()
{
}
