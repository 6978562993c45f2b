// The few ALSA sequencer calls that the ALSA cable makes, behind one small
// interface, so that everything above them (events, times, addresses,
// refusals, the input thread's life) runs against a stand-in where no
// sequencer exists. The real one is a thin layer on alsa-lib, which it loads
// as the first one opens (alsa_library.h).
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pc::ports {

// One port on the sequencer as its client announces it.
struct SeqPort {
    int client = 0;
    int port = 0;
    std::string client_name;
    std::string port_name;
    unsigned capability = 0; // SND_SEQ_PORT_CAP_*
    unsigned type = 0;       // SND_SEQ_PORT_TYPE_*
};

// Every call returns what alsa-lib does: 0 or more on success, a negative
// errno on failure. Calls other than input() and wake() come from one thread
// at a time; input() only from the thread that reads.
class Sequencer {
public:
    virtual ~Sequencer() = default;

    // This client's number.
    virtual int client() = 0;
    // Every port of every client, in the sequencer's order.
    virtual int ports(std::vector<SeqPort>& into) = 0;
    // A queue of this client's; its id.
    virtual int make_queue() = 0;
    virtual int start_queue(int queue) = 0;
    // The queue's real time.
    virtual int queue_time(int queue, std::chrono::nanoseconds& now) = 0;
    // A port of this client's; its number. With `stamp_queue` >= 0, every
    // event that arrives there is stamped with that queue's real time.
    virtual int make_port(const char* name, unsigned capability, unsigned type, int stamp_queue) = 0;
    // Subscriptions: from a peer's port into ours, from ours to a peer's.
    virtual int connect_from(int own_port, int client, int port) = 0;
    virtual int connect_to(int own_port, int client, int port) = 0;

    // Puts one event into the output buffer; drain() writes the buffer to
    // the sequencer, drop_output() discards what it holds.
    virtual int output(const snd_seq_event_t& event) = 0;
    virtual int drain() = 0;
    virtual void drop_output() = 0;

    // Waits up to `timeout` for an incoming event: 1 and `event` (valid
    // until the next call), 0 on timeout or wake(), -ENOSPC when events
    // were lost to an overflow, another negative errno when reading failed.
    virtual int input(snd_seq_event_t*& event, std::chrono::milliseconds timeout) = 0;
    // From any thread: a waiting input() returns.
    virtual void wake() = 0;
};

// A client called `name` on the system's sequencer; null and alsa-lib's
// reason in `detail` when there is none to open, or the reason alsa-lib
// cannot be loaded.
std::unique_ptr<Sequencer> open_sequencer(std::string_view name, std::string& detail);

} // namespace pc::ports
