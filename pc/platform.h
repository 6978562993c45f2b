// The PC/AT platform calls that system code uses, in the Turbo C manner:
// port input and output, the interrupt flag, the interrupt vector table and
// the processor's HLT, beside the DOS services of pc/dos.h. They act on the
// powered board; with none, ports read 0xFF and the rest does nothing.
#pragma once

// An interrupt routine: entered through the vector table on a hardware
// interrupt, with interrupts off.
typedef void (*INTERRUPT_ROUTINE)(void);

unsigned char inportb(unsigned port);
void outportb(unsigned port, unsigned char value);

// CLI and STI.
void disable(void);
void enable(void);

INTERRUPT_ROUTINE getvect(int interruptno);
void setvect(int interruptno, INTERRUPT_ROUTINE isr);

// STI and HLT: sleeps until an interrupt has been delivered (one delivered
// since the last halt also counts) or the given number of microseconds has
// passed, serving a Ctrl-Break that comes meanwhile. Returns the
// microseconds left of the wait: 0 when it ran out.
unsigned long halt(unsigned long microseconds);
