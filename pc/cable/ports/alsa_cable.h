// One client on the ALSA sequencer with a MIDI input and a MIDI output port,
// on alsa-lib's sequencer API. Every byte that leaves the UART goes out as an
// event of its own on a queue, at its wire time a constant latency later, so
// that the sequencer delivers the bytes at the pace they left; every byte
// that comes in is handed on with its time on the wire.
#pragma once

#include "pc/cable/cable.h"
#include "pc/cable/ports/alsa_sequencer.h"
#include "pc/cable/ports/port_names.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::ports {

// The sequencer's MIDI ports as "CLIENT:PORT"; nothing (and `why`, with the
// reason in `detail`) when alsa-lib can't be loaded or there is no sequencer.
std::optional<PortNames> alsa_ports(PortRefusal& why, std::string& detail);

// The client `name` with the ports "in" and "out". With a `peer` (a part of
// a client's or port's name, any case, or an address "CLIENT:PORT" in
// numbers), the input is connected from the first port that sends and
// matches it, the output to the first that receives and matches it;
// without, they wait to be connected. `sysex_whole` writes a System
// Exclusive message as one event once its F7 has left, stamped at the F7's
// time; otherwise each of its bytes is an event of its own.
std::unique_ptr<MidiCable> open_alsa_cable(std::optional<std::string_view> peer, std::string_view name,
                                           bool sysex_whole, PortRefusal& why, std::string& detail);

struct SeqAddress {
    int client = 0;
    int port = 0;
    bool operator==(const SeqAddress&) const = default;
};

struct PortChoice {
    std::optional<SeqAddress> from; // sends to our input
    std::optional<SeqAddress> to;   // our output sends to it
};

// The ports that `peer` picks among `ports`; the client `own` and the
// sequencer's own system ports are never picked.
PortChoice choose_alsa_ports(const std::vector<SeqPort>& ports, int own, std::string_view peer);

// The names of the MIDI ports among `ports`, apart from the client `own`'s.
PortNames alsa_port_names(const std::vector<SeqPort>& ports, int own);

// Where a byte could not be sent.
enum class AlsaSendStep {
    none,
    write, // the event was refused on its way into the output buffer
    drain, // the sequencer did not take the output buffer
};

struct AlsaSendFault {
    AlsaSendStep step = AlsaSendStep::none;
    int error = 0; // alsa-lib's negative errno
    unsigned long count = 0; // events refused since the cable opened
};

class AlsaCable : public MidiCable {
public:
    // How far ahead of its wire time an outgoing byte is scheduled: room for
    // the time between the UART's stop bit and the event reaching the queue.
    static constexpr std::chrono::milliseconds latency{10};

    // The last refused send, as data (the same is logged).
    virtual AlsaSendFault fault() const = 0;
    virtual int queue() const = 0;
    virtual int in_port() const = 0;
    virtual int out_port() const = 0;
};

// The cable on `seq`, as open_alsa_cable makes it on the system's sequencer.
std::unique_ptr<AlsaCable> open_alsa_cable_on(std::unique_ptr<Sequencer> seq, std::optional<std::string_view> peer,
                                              bool sysex_whole, PortRefusal& why, std::string& detail);

} // namespace pc::ports
