// ORVEKMIDI: the Ultrasound card's MIDI port driver.
#pragma once

#include <atomic>

#include "pc/platform.h"

void ENABLEMIDI();
// The card's base port and MIDI IRQ from an ULTRASND value, as ENABLEMIDI
// reads them: 1 when the value gives both, else 0 and nothing is set.
int READULTRASND(const char* envstring, unsigned int* base, unsigned int* irq);
// ENABLEMIDI's last step, for a caller that has read its own ULTRASND value
// into BASE and MIDI_IRQ (READULTRASND): arms the receiver.
void ARMMIDI();
// The two lines that ENABLEMIDI prints when ULTRASND is missing or unusable.
extern const char ULTRASNDREFUSED[];
void MIDISHUTDOWN();
void MIDIXMIT(unsigned char data);
unsigned char MIDIRECV();
void MIDIRENABLE();
void MIDIRDISABLE();

// Inside the driver; declared here for the exchange and for tests.
int MPU_PUT_BYTE(int byte);
void SEND_EOI();
void MIDI_ISR();
void HOOK_IRQ(unsigned char irq);
void UNHOOK_IRQ(unsigned char irq);

// The card's MIDI UART, a 6850, at these offsets from BASE.
constexpr unsigned UARTCONTROL = 0x100; // write: control register
constexpr unsigned UARTSTATUS = 0x100;  // read: status register
constexpr unsigned UARTDATA = 0x101;    // read: received byte; write: byte to send
// Control values: CR1..0 = 11 is the master reset; 0x00 leaves the reset
// with every interrupt off; 0x95 turns the receive interrupt on, the
// transmit interrupt off, 8 data bits, no parity, 1 stop bit, clock / 16.
constexpr unsigned char UARTRESET = 0x03;
constexpr unsigned char UARTQUIET = 0x00;
constexpr unsigned char UARTRECEIVE = 0x95;
// Status bit 1: the transmit data register is empty and takes a byte.
constexpr unsigned char UARTTDRE = 0x02;

constexpr int RINGSIZE = 8000;
// Longest waits: for a received byte, and for the transmitter to take one.
constexpr unsigned long RECVWAIT_US = 2000000;
constexpr unsigned long XMITWAIT_US = 100000;

// The receive ring. Only MIDI_ISR moves HEAD, only MIDIRECV moves TAIL; the
// foreground tests them with interrupts on, so they are atomic.
extern unsigned char BUFFER[RINGSIZE];
extern std::atomic<unsigned char*> HEAD;
extern std::atomic<unsigned char*> TAIL;
// Bytes dropped because the ring was full (MIDI_ISR only writes it).
extern std::atomic<unsigned long> RINGOVERRUNS;

extern unsigned int BASE;
extern unsigned int MIDI_IRQ;
extern INTERRUPT_ROUTINE OLD_ISR;

// Set when MIDIRECV gave up waiting for a byte (it then returns 0), and
// when MPU_PUT_BYTE gave up waiting for the transmitter (the byte is not
// sent). The caller clears them.
extern int RECVTIMEOUT;
extern int XMITTIMEOUT;
