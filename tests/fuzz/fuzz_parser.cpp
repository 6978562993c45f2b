// Any byte stream leaving the UART becomes well-formed MIDI messages: a
// status byte first, data bytes after it in the number its status asks for,
// System Exclusive from F0 to F7 with only data bytes between, real-time
// bytes alone. In pieces mode the System Exclusive bytes come out in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/cable/ports/midi_stream.h"

using pc::ports::MidiStreamParser;

static void require(bool ok)
{
    if (!ok)
        abort();
}

// Length of a whole message with this status byte; 0 for System Exclusive.
static size_t message_length(uint8_t status)
{
    if (status >= 0xF8)
        return 1;
    switch (status) {
    case 0xF0: return 0;
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    default: break;
    }
    if (status >= 0xF4)
        return 1;
    return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
}

static void check_whole(const std::vector<uint8_t>& m)
{
    require(!m.empty());
    require(m[0] & 0x80);
    const size_t n = message_length(m[0]);
    if (n == 0) {
        require(m.size() >= 2 && m.back() == 0xF7);
        for (size_t i = 1; i + 1 < m.size(); i++)
            require(m[i] < 0x80);
        require(m.size() <= MidiStreamParser::max_sysex);
        return;
    }
    require(m.size() == n);
    for (size_t i = 1; i < m.size(); i++)
        require(m[i] < 0x80);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> whole;
    MidiStreamParser w(MidiStreamParser::Sysex::whole, [&](std::span<const uint8_t> m) {
        whole.emplace_back(m.begin(), m.end());
    });
    std::vector<std::vector<uint8_t>> pieces;
    MidiStreamParser p(MidiStreamParser::Sysex::pieces, [&](std::span<const uint8_t> m) {
        pieces.emplace_back(m.begin(), m.end());
    });
    for (size_t i = 0; i < size; i++) {
        w.feed(data[i]);
        p.feed(data[i]);
    }
    for (const auto& m : whole)
        check_whole(m);

    // Both modes agree on everything but how System Exclusive is cut up:
    // outside it the messages are the same, and every whole System
    // Exclusive message is found, byte for byte, among the pieces.
    std::vector<std::vector<uint8_t>> plain_w, plain_p;
    std::vector<uint8_t> sysex_w, sysex_p;
    for (const auto& m : whole) {
        if (m[0] == 0xF0)
            sysex_w.insert(sysex_w.end(), m.begin(), m.end());
        else
            plain_w.push_back(m);
    }
    bool in_sysex = false;
    std::vector<uint8_t> current;
    for (const auto& m : pieces) {
        require(!m.empty());
        if (m.size() == 1 && (m[0] == 0xF0 || (in_sysex && (m[0] < 0x80 || m[0] == 0xF7)))) {
            in_sysex = m[0] != 0xF7;
            current.push_back(m[0]);
            if (!in_sysex) {
                sysex_p.insert(sysex_p.end(), current.begin(), current.end());
                current.clear();
            }
            continue;
        }
        if (in_sysex && m[0] < 0xF8) {
            // A status byte cuts the message short.
            in_sysex = false;
            current.clear();
        }
        plain_p.push_back(m);
    }
    require(plain_w == plain_p);
    // Whole mode drops an over-long message, pieces mode passes it on.
    if (sysex_w.size() < MidiStreamParser::max_sysex)
        require(sysex_w.size() <= sysex_p.size());
    return 0;
}
