// Any byte stream on the MIDI line during a Receive: the exchange never
// hangs (every wait ends when the line goes quiet), `buf` afterwards is
// either a complete image with a right checksum, taken from the reply that
// starts at the first F0 with real-time bytes left out, or exactly what it
// was before, and the receiver is left disarmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"

// The driver and the message line, as the exchange sees them.
static const uint8_t* g_line = nullptr;
static size_t g_left = 0;
static bool g_armed = true;
static int g_sent = 0;
static std::string g_message;

int RECVTIMEOUT = 0;
int XMITTIMEOUT = 0;

void MIDIXMIT(unsigned char data)
{
    (void)data;
    g_sent++;
}

unsigned char MIDIRECV()
{
    if (!g_armed || g_left == 0) {
        // Nothing more comes: the bounded wait runs out.
        RECVTIMEOUT = 1;
        return 0;
    }
    g_left--;
    return *g_line++;
}

void MIDIRENABLE() { g_armed = true; }
void MIDIRDISABLE() { g_armed = false; }
void WRITEMSG(const char* MsgText) { g_message = MsgText; }

static void require(bool ok)
{
    if (!ok)
        abort();
}

// The image the reply in `line` carries, if it holds a whole one.
static bool reply_image(const uint8_t* line, size_t n, unsigned char* image)
{
    std::vector<uint8_t> wire;
    size_t i = 0;
    while (i < n && line[i] != 0xF0)
        i++;
    for (; i < n; i++)
        if (line[i] < 0xF8)
            wire.push_back(line[i]);
    if (wire.size() < 4 + 2 * IMAGESIZE)
        return false;
    for (int x = 0; x < IMAGESIZE; x++)
        image[x] = static_cast<unsigned char>((wire[4 + 2 * x] + 16 * wire[5 + 2 * x]) % 256);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned char before[IMAGESIZE];
    for (int i = 0; i < IMAGESIZE; i++)
        before[i] = static_cast<unsigned char>(i * 13 + 5);
    memcpy(buf, before, sizeof buf);
    g_line = data;
    g_left = size;
    g_armed = true;
    g_sent = 0;
    g_message.clear();

    const int ok = RECEIVE_MEM(buf);

    require(g_sent == 6);
    require(!g_armed);
    unsigned char image[IMAGESIZE] = {};
    const bool whole = reply_image(data, size, image);
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += image[i];
    if (whole && image[IMAGESIZE - 1] == sum % 256) {
        require(ok == 1);
        require(memcmp(buf, image, sizeof image) == 0);
        require(g_message == "Data received OK");
    } else {
        require(ok == 0);
        require(memcmp(buf, before, sizeof before) == 0);
        require(g_message == (whole ? "Data Checksum error - try again!"
                                    : "No reply from the instrument - try again!"));
    }
    return 0;
}
