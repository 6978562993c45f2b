#include "app/gus.h"

// The card needs no check or shutdown of its own beyond the MIDI driver's.
void HARDWARECHECK()
{
}

void HARDWARESHUTDOWN()
{
}
