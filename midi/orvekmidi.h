// ORVEKMIDI: the Ultrasound card's MIDI port driver.
#pragma once

void ENABLEMIDI();
void MIDISHUTDOWN();
void MIDIXMIT(unsigned char data);
unsigned char MIDIRECV();
void MIDIRENABLE();
void MIDIRDISABLE();
