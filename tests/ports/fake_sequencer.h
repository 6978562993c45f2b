// A stand-in for the ALSA sequencer: it records the events the cable hands
// it, refuses writes or drains on command, and delivers incoming events that
// another thread puts in. Its state outlives the stand-in itself, so that a
// test can look at it after the cable (which owns the stand-in) is gone.
#pragma once

#include "pc/cable/ports/alsa_sequencer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ports_test {

// An event as it was handed over, its variable data copied.
struct SeqRecord {
    snd_seq_event_t event{};
    std::vector<uint8_t> data;
};

struct FakeSequencerState {
    using clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable changed;

    int client = 129;
    std::vector<pc::ports::SeqPort> ports; // the other clients' ports
    // Queue time is the steady clock less this: an offset of its own.
    clock::time_point queue_origin = clock::now() - std::chrono::seconds(5);

    // What the cable did.
    int queue = -1;
    bool queue_started = false;
    struct Made {
        std::string name;
        unsigned capability;
        unsigned type;
        int stamp_queue;
    };
    std::vector<Made> made;
    struct Connection {
        bool into_us; // connect_from
        int own_port, client, port;
    };
    std::vector<Connection> connections;
    std::vector<SeqRecord> buffered; // output, not yet drained
    std::vector<SeqRecord> sent;     // drained
    unsigned outputs = 0;            // output() calls
    unsigned drains = 0;             // drain() calls
    unsigned drops = 0;

    // Command: the setup call of this name ("ports", "make_queue",
    // "make_port", "start_queue", "queue_time", "connect_from",
    // "connect_to") fails with `refusal`.
    std::string refuse_call;

    // Commands: the output() or drain() call of this index (0 first) and
    // every later one fails with the error, until reset.
    std::optional<unsigned> refuse_output_from, refuse_drain_from;
    int refusal = -EAGAIN;

    // Incoming events, taken by input() in order.
    std::deque<SeqRecord> incoming;
    bool woken = false;

    // When set, make_queue() gives an input thread started too early a
    // while to call input(), which then counts as before ready.
    bool probe_early_reader = false;

    // Faults in the order of life.
    bool reading = false;
    bool input_before_ready = false;
    bool destroyed_while_reading = false;
    bool destroyed = false;
    std::chrono::nanoseconds closed_at{}; // queue time when it was destroyed

    std::chrono::nanoseconds queue_time_of(clock::time_point t) const { return t - queue_origin; }
    bool refuses(const char* call) const { return refuse_call == call; }

    // Puts an event in, from any thread: `bytes` as a System Exclusive piece
    // or a message; with `stamp`, it carries that time on the cable's queue.
    void deliver(const std::vector<uint8_t>& bytes, std::optional<std::chrono::nanoseconds> stamp = std::nullopt);
};

class FakeSequencer final : public pc::ports::Sequencer {
public:
    explicit FakeSequencer(std::shared_ptr<FakeSequencerState> state) : s_(std::move(state)) {}
    ~FakeSequencer() override;

    int client() override;
    int ports(std::vector<pc::ports::SeqPort>& into) override;
    int make_queue() override;
    int start_queue(int queue) override;
    int queue_time(int queue, std::chrono::nanoseconds& now) override;
    int make_port(const char* name, unsigned capability, unsigned type, int stamp_queue) override;
    int connect_from(int own_port, int client, int port) override;
    int connect_to(int own_port, int client, int port) override;
    int output(const snd_seq_event_t& event) override;
    int drain() override;
    void drop_output() override;
    int input(snd_seq_event_t*& event, std::chrono::milliseconds timeout) override;
    void wake() override;

private:
    std::shared_ptr<FakeSequencerState> s_;
    SeqRecord current_; // what input() handed out last
};

} // namespace ports_test
