// ORVEKMIDI: moves single bytes between the program and the Ultrasound
// card's MIDI UART. Sending polls the UART; receiving runs on the card's
// MIDI IRQ, which files every byte into a ring that MIDIRECV empties.
#include "midi/orvekmidi.h"

#include <cstdio>
#include <cstdlib>

#include "pc/dos.h"

unsigned char BUFFER[RINGSIZE];
std::atomic<unsigned char*> HEAD{BUFFER};
std::atomic<unsigned char*> TAIL{BUFFER};
std::atomic<unsigned long> RINGOVERRUNS{0};

unsigned int BASE = 0;
unsigned int MIDI_IRQ = 0;
INTERRUPT_ROUTINE OLD_ISR = nullptr;

int RECVTIMEOUT = 0;
int XMITTIMEOUT = 0;

// Steps of the transmitter wait: short, as the UART takes a byte every 320 us.
static const unsigned long XMITPOLL_US = 50;

int READULTRASND(const char* envstring, unsigned int* base, unsigned int* irq)
{
    unsigned int port = 0;
    int dummy = 0;
    int line = -1;

    // A value without the five numbers or with no IRQ in its fifth would
    // hook a vector at random: it is refused like a missing one.
    if (envstring == nullptr || sscanf(envstring, "%x,%d,%d,%d,%d", &port, &dummy, &dummy, &dummy, &line) != 5 ||
        line < 0 || line > 15)
        return 0;
    *base = port;
    *irq = static_cast<unsigned int>(line);
    return 1;
}

const char ULTRASNDREFUSED[] = "ULTRASND environment string not found\n"
                               "Check your Ultrasound setup\n";

void ARMMIDI()
{
    HOOK_IRQ(static_cast<unsigned char>(MIDI_IRQ));
}

void ENABLEMIDI()
{
    // The stand-in PC reads ULTRASND too (pc/machine.cpp), to set the card's
    // jumpers as the value describes them: there the card is made, here the
    // program finds it, as DOS programs found the card the user had set up.
    if (!READULTRASND(getenv("ULTRASND"), &BASE, &MIDI_IRQ)) {
        printf("%s", ULTRASNDREFUSED);
        exit(0);
    }
    ARMMIDI();
}

void MIDISHUTDOWN()
{
    UNHOOK_IRQ(static_cast<unsigned char>(MIDI_IRQ));
}

void MIDIRDISABLE()
{
    UNHOOK_IRQ(static_cast<unsigned char>(MIDI_IRQ));
}

void MIDIRENABLE()
{
    outportb(BASE + UARTCONTROL, UARTRESET);
    delay(5);
    outportb(BASE + UARTCONTROL, UARTQUIET);
    HOOK_IRQ(static_cast<unsigned char>(MIDI_IRQ));
}

void MIDIXMIT(unsigned char data)
{
    MPU_PUT_BYTE(data);
    delay(1);
}

int MPU_PUT_BYTE(int byte)
{
    unsigned long left = XMITWAIT_US;
    while (!(inportb(BASE + UARTSTATUS) & UARTTDRE)) {
        if (left == 0) {
            XMITTIMEOUT = 1;
            return inportb(BASE + UARTSTATUS);
        }
        const unsigned long step = left < XMITPOLL_US ? left : XMITPOLL_US;
        left -= step - halt(step);
    }
    outportb(BASE + UARTDATA, static_cast<unsigned char>(byte & 0xFF));
    return inportb(BASE + UARTSTATUS);
}

unsigned char MIDIRECV()
{
    // Where TAIL stands in BUFFER, kept from call to call: it says when TAIL
    // wraps. Only this routine moves TAIL.
    static int cnt = 0;
    unsigned char byte = 0;
    unsigned long left = RECVWAIT_US;

    while (HEAD.load() == TAIL.load()) {
        if (left == 0) {
            RECVTIMEOUT = 1;
            return 0;
        }
        left = halt(left);
    }
    disable();
    if (HEAD.load() != TAIL.load()) {
        unsigned char* tail = TAIL.load();
        byte = *tail;
        tail++;
        cnt++;
        if (cnt == RINGSIZE) {
            cnt = 0;
            tail = BUFFER;
        }
        TAIL.store(tail);
    }
    enable();
    return byte;
}

void SEND_EOI()
{
    outportb(0xA0, 0x0B);
    // The 8259A needs a recovery time between two accesses (its datasheet's
    // tRV): a fast processor would read the in-service register too soon.
    __asm__ __volatile__("nop\n\tnop\n\tnop");
    if (inportb(0xA0) != 0)
        outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
}

void MIDI_ISR()
{
    // Where HEAD stands in BUFFER, kept from interrupt to interrupt: it says
    // when HEAD wraps. Only this routine moves HEAD.
    static int cnt = 0;
    unsigned char* head = HEAD.load();
    const unsigned char byte = inportb(BASE + UARTDATA);

    // HEAD always points at a free element, so the store is safe even when
    // the ring is full; the byte then stays unfiled.
    *head = byte;
    disable();
    unsigned char* next = cnt == RINGSIZE - 1 ? BUFFER : head + 1;
    if (next == TAIL.load()) {
        RINGOVERRUNS.fetch_add(1);
    } else {
        cnt = cnt == RINGSIZE - 1 ? 0 : cnt + 1;
        HEAD.store(next);
    }
    enable();
    SEND_EOI();
}

// The IRQ's vector, mask register and mask bit.
static void IRQ_LINES(unsigned char irq, int* vector, unsigned* pic_mask, unsigned char* int_mask)
{
    if (irq < 8) {
        *vector = irq + 0x08;
        *pic_mask = 0x21;
        *int_mask = static_cast<unsigned char>(1 << irq);
    } else {
        *vector = irq + 0x68;
        *pic_mask = 0xA1;
        *int_mask = static_cast<unsigned char>(1 << (irq - 8));
    }
}

void HOOK_IRQ(unsigned char irq)
{
    int vector = 0;
    unsigned pic_mask = 0;
    unsigned char int_mask = 0;

    IRQ_LINES(irq, &vector, &pic_mask, &int_mask);
    OLD_ISR = getvect(vector);
    setvect(vector, MIDI_ISR);
    outportb(BASE + UARTCONTROL, UARTRECEIVE);
    outportb(pic_mask, static_cast<unsigned char>(inportb(pic_mask) & ~int_mask));
}

void UNHOOK_IRQ(unsigned char irq)
{
    int vector = 0;
    unsigned pic_mask = 0;
    unsigned char int_mask = 0;

    IRQ_LINES(irq, &vector, &pic_mask, &int_mask);
    outportb(pic_mask, static_cast<unsigned char>(inportb(pic_mask) | int_mask));
    setvect(vector, OLD_ISR);
}
