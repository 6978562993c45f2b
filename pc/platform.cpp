#include "pc/platform.h"

#include <chrono>

#include "pc/dos.h"
#include "pc/hw/board.h"

unsigned char inportb(unsigned port)
{
    if (!pc::hw::powered())
        return 0xFF;
    return pc::hw::bus().in(static_cast<uint16_t>(port));
}

void outportb(unsigned port, unsigned char value)
{
    if (pc::hw::powered())
        pc::hw::bus().out(static_cast<uint16_t>(port), value);
}

void disable(void)
{
    if (pc::hw::powered())
        pc::hw::cpu().cli();
}

void enable(void)
{
    if (pc::hw::powered())
        pc::hw::cpu().sti();
}

INTERRUPT_ROUTINE getvect(int interruptno)
{
    if (!pc::hw::powered())
        return nullptr;
    return pc::hw::cpu().vector(static_cast<uint8_t>(interruptno));
}

void setvect(int interruptno, INTERRUPT_ROUTINE isr)
{
    if (pc::hw::powered())
        pc::hw::cpu().set_vector(static_cast<uint8_t>(interruptno), isr);
}

unsigned long halt(unsigned long usec)
{
    using namespace std::chrono;
    pc::dos::about_to_wait();
    if (!pc::hw::powered()) {
        delay(static_cast<unsigned>((usec + 999) / 1000));
        return 0;
    }
    const nanoseconds left = pc::hw::cpu().hlt(usec * 1us, pc::dos::break_fd());
    pc::dos::service_break();
    return static_cast<unsigned long>(duration_cast<microseconds>(left).count());
}
