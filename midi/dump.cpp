// Receive and Transmit: the System Exclusive dump exchange with the instrument.
#include "midi/dump.h"

#include <cstring>

#include "bank/dumpmsg.h"
#include "bank/syx.h"
#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "ui/menu.h"

// Longest a Receive waits for its whole reply, in BIOS timer ticks (5 s;
// the reply takes about one second on the wire). Every byte restarts the
// driver's own wait, so a link that keeps talking without answering (active
// sensing, a MIDI clock, keys played) would otherwise hold a Receive forever.
static const long REPLYTICKS = 91;
static long RECEIVESTART = 0;

// The next byte of the reply. MIDI lets real-time bytes (0xF8 to 0xFF)
// stand anywhere, even inside a System Exclusive message: they are dropped.
static unsigned char NEXTBYTE()
{
    unsigned char byte = 0;
    do {
        byte = MIDIRECV();
        long waited = biostime(0, 0L) - RECEIVESTART;
        if (waited < 0)
            waited += TICKSPERDAY;
        if (waited > REPLYTICKS)
            RECVTIMEOUT = 1;
    } while (!RECVTIMEOUT && byte >= 0xF8);
    return byte;
}

int RECEIVE_MEM(unsigned char* data)
{
    static const unsigned char request[REQUESTSIZE] = {DUMPHEADER[0], DUMPHEADER[1], DUMPHEADER[2], DUMPHEADER[3],
                                                      DUMPREQUEST, SYSEXEND};
    // The reply is built here and replaces `data` only when it is whole and
    // its checksum is right, so a failed Receive keeps the current bank.
    static unsigned char image[IMAGESIZE];
    unsigned char byte = 0;
    unsigned char d1 = 0;
    unsigned char d2 = 0;
    int x = 0;

    RECVTIMEOUT = 0;
    XMITTIMEOUT = 0;
    RECEIVESTART = biostime(0, 0L);
    for (x = 0; x < REQUESTSIZE && !XMITTIMEOUT; x++)
        MIDIXMIT(request[x]);
    if (XMITTIMEOUT) {
        MIDIRDISABLE();
        WRITEMSG("MIDI port not ready - try again!");
        return 0;
    }
    // Since the last Receive the receiver was disarmed, so the UART may hold
    // a stale byte with its overrun and IRQ up. The reset drops all that
    // before the reply comes; disarming first keeps the hook from saving
    // MIDI_ISR itself as the vector to put back.
    MIDIRDISABLE();
    MIDIRENABLE();

    // Bytes that waited in the ring before the reply (a key played before
    // the first Receive, a stray byte) would shift every pair: the reply is
    // taken from its System Exclusive status byte on.
    do
        byte = NEXTBYTE();
    while (!RECVTIMEOUT && byte != DUMPHEADER[0]);
    for (x = 1; x < DUMPHEADERSIZE && !RECVTIMEOUT; x++)
        NEXTBYTE();
    for (x = 0; x < IMAGESIZE && !RECVTIMEOUT; x++) {
        d1 = NEXTBYTE();
        d2 = NEXTBYTE();
        image[x] = static_cast<unsigned char>((d1 + 16 * d2) % 256);
    }
    MIDIRDISABLE();

    if (RECVTIMEOUT) {
        WRITEMSG("No reply from the instrument - try again!");
        return 0;
    }
    if (image[IMAGE_CHKSUM] != IMAGECHECKSUM(image)) {
        WRITEMSG("Data Checksum error - try again!");
        return 0;
    }
    memcpy(data, image, IMAGESIZE);
    WRITEMSG("Data received OK");
    return 1;
}

void PUT_MEM(const unsigned char* data)
{
    // The message is what a SysEx file of this bank holds, byte for byte.
    static unsigned char message[DUMPSIZE];
    int i = 0;

    SYXENCODE(data, message);
    XMITTIMEOUT = 0;
    for (i = 0; i < DUMPSIZE && !XMITTIMEOUT; i++)
        MIDIXMIT(message[i]);
    if (XMITTIMEOUT)
        WRITEMSG("MIDI port not ready - Transmit stopped!");
}

ORVEKBANK RECEIVE_BANK(int Status)
{
    (void)Status;
    RECEIVE_MEM(buf);
    CONVERTFROMBUF();
    return TempBank;
}

int SEND_BANK(const ORVEKBANK& CurrentBank)
{
    TempBank = CurrentBank;
    CONVERTTOBUF();
    PUT_MEM(buf);
    return 0;
}
