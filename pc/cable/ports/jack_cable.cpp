#include "pc/cable/ports/jack_cable.h"

#include "pc/cable/ports/jack_library.h"
#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/midi_stream.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pc::ports {

namespace {

using clock = MidiCable::clock;

// Room for a whole dump each way, and more.
constexpr std::size_t RING_BYTES = 1 << 16;
// A few tries at opening a client: a busy server fails one now and then.
constexpr int OPEN_TRIES = 3;
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(150);
// Longest a closing cable waits for its last messages to go out, and its
// steps: a few periods at any usual setting.
constexpr auto DRAIN_BOUND = std::chrono::milliseconds(500);
constexpr auto DRAIN_STEP = std::chrono::milliseconds(1);

// What runs through the rings: a message's time in JACK's microseconds and
// its length, then its bytes.
struct Header {
    jack_time_t at;
    uint32_t size;
};

jack_time_t to_jack(const JackLibrary& jack, clock::time_point t)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return jack_time_t(int64_t(us) + jack_minus_steady_us(jack));
}

clock::time_point from_jack(const JackLibrary& jack, jack_time_t t)
{
    return clock::time_point(std::chrono::microseconds(int64_t(t) - jack_minus_steady_us(jack)));
}

jack_client_t* open_client(const JackLibrary& jack, const std::string& name)
{
    quiet_midi_libraries();
    for (int tries = 0; tries < OPEN_TRIES; ++tries) {
        jack_status_t status{};
        if (jack_client_t* client = jack.client_open(name.c_str(), JackNoStartServer, &status))
            return client;
        if (status & JackServerFailed)
            return nullptr;
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
    return nullptr;
}

std::vector<std::string> list(const JackLibrary& jack, jack_client_t* client, unsigned long flags)
{
    std::vector<std::string> names;
    if (const char** ports = jack.get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack.free(ports);
    }
    return names;
}

// A ring of bytes between one writer and one reader. The counters run
// free; each side publishes its own with release, so that what it wrote (or
// is done reading) is there for the other side once the counter is.
class Ring {
public:
    std::size_t write_space() const
    {
        return RING_BYTES - (put_.load(std::memory_order_relaxed) - taken_.load(std::memory_order_acquire));
    }
    // After write_space() said there is room.
    void write(const void* data, std::size_t size)
    {
        const std::size_t at = put_.load(std::memory_order_relaxed);
        copy_in(static_cast<const uint8_t*>(data), size, at);
        put_.store(at + size, std::memory_order_release);
    }
    // Acquires both counters: the writer sees what came before the reader's
    // last take, too.
    std::size_t read_space() const
    {
        return put_.load(std::memory_order_acquire) - taken_.load(std::memory_order_acquire);
    }
    bool peek(void* into, std::size_t size)
    {
        if (read_space() < size)
            return false;
        copy_out(static_cast<uint8_t*>(into), size, taken_.load(std::memory_order_relaxed));
        return true;
    }
    // After read_space() said the bytes are there.
    void read(void* into, std::size_t size)
    {
        const std::size_t at = taken_.load(std::memory_order_relaxed);
        copy_out(static_cast<uint8_t*>(into), size, at);
        taken_.store(at + size, std::memory_order_release);
    }
    void skip(std::size_t size)
    {
        taken_.store(taken_.load(std::memory_order_relaxed) + size, std::memory_order_release);
    }

private:
    void copy_in(const uint8_t* from, std::size_t size, std::size_t at)
    {
        const std::size_t start = at % RING_BYTES;
        const std::size_t first = std::min(size, RING_BYTES - start);
        std::memcpy(bytes_.data() + start, from, first);
        std::memcpy(bytes_.data(), from + first, size - first);
    }
    void copy_out(uint8_t* into, std::size_t size, std::size_t at) const
    {
        const std::size_t start = at % RING_BYTES;
        const std::size_t first = std::min(size, RING_BYTES - start);
        std::memcpy(into, bytes_.data() + start, first);
        std::memcpy(into + first, bytes_.data(), size - first);
    }

    std::array<uint8_t, RING_BYTES> bytes_{};
    std::atomic<std::size_t> put_{0};
    std::atomic<std::size_t> taken_{0};
};

class JackCable final : public MidiCable {
public:
    JackCable(const JackLibrary& jack, jack_client_t* client, bool sysex_whole)
        : jack_(jack), client_(client),
          parser_(sysex_whole ? MidiStreamParser::Sysex::whole : MidiStreamParser::Sysex::pieces,
                  [this](std::span<const uint8_t> message) { queue(message); })
    {
        sem_init(&ready_, 0, 0);
        sem_init(&quiet_, 0, 0);
        in_ = jack_.port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_.port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_.on_shutdown(client_, &JackCable::server_gone, this);
        jack_.set_process_callback(client_, &JackCable::process, this);
        reader_ = std::thread([this] { read_loop(); });
    }

    ~JackCable() override
    {
        drain();
        jack_.client_close(client_);
        stopping_ = true;
        sem_post(&quiet_);
        sem_post(&ready_);
        reader_.join();
        sem_destroy(&ready_);
        sem_destroy(&quiet_);
    }

    bool ports_made() const { return in_ && out_; }
    bool activate() { return jack_.activate(client_) == 0; }
    std::string port_name(bool input) const { return jack_.port_name(input ? in_ : out_); }
    bool connect(const std::string& from, const std::string& to)
    {
        return jack_.connect(client_, from.c_str(), to.c_str()) == 0;
    }

    void start(Receiver receive) override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = std::move(receive);
    }

    void send(uint8_t byte, clock::time_point at) override
    {
        std::lock_guard lock(send_mutex_);
        sending_at_ = at;
        parser_.feed(byte);
    }

    void stop() override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = nullptr;
    }

private:
    // Sender's side of the outgoing ring (send_mutex_ held). Where the ring
    // is full (no cycles: the server is gone or stalled) the message is
    // dropped rather than waited for, so that the UART never stalls.
    void queue(std::span<const uint8_t> message)
    {
        const Header h{to_jack(jack_, sending_at_), uint32_t(message.size())};
        if (gone_ || to_jack_.write_space() < sizeof h + message.size()) {
            if (!dropping_)
                log_midi("jack", gone_ ? "the JACK server has gone: MIDI to it is dropped"
                                       : "the JACK server takes no more MIDI: messages are dropped");
            dropping_ = true;
            return;
        }
        dropping_ = false;
        outgoing_.resize(sizeof h + message.size());
        std::memcpy(outgoing_.data(), &h, sizeof h);
        std::memcpy(outgoing_.data() + sizeof h, message.data(), message.size());
        to_jack_.write(outgoing_.data(), outgoing_.size());
    }

    static void server_gone(void* self) { static_cast<JackCable*>(self)->gone_ = true; }

    // Lets what is still in the outgoing ring go out before the client
    // closes: a command that ends as its last byte leaves the UART would
    // otherwise lose the cable's latency's worth of bytes. Waits for the
    // ring to empty and for the cycle that took its last message to pass
    // (none where that was long ago); bounded, as a stalled server takes
    // nothing.
    void drain()
    {
        const auto until = clock::now() + DRAIN_BOUND;
        const auto waiting = [&] { return !gone_ && clock::now() < until; };
        while (waiting() && to_jack_.read_space() > 0)
            std::this_thread::sleep_for(DRAIN_STEP);
        // Seeing the ring empty means seeing the cycle that emptied it.
        const long taking = taking_cycle_.load(std::memory_order_acquire);
        while (waiting() && long(cycles_.load()) < taking + 2)
            std::this_thread::sleep_for(DRAIN_STEP);
    }

    static int process(jack_nframes_t nframes, void* self)
    {
        auto* cable = static_cast<JackCable*>(self);
        cable->write_out(nframes);
        cable->read_in(nframes);
        cable->cycles_.fetch_add(1);
        return 0;
    }

    // Each message at the frame of its time, two periods later: one for the
    // cycle under way, one for the host's slack in handing bytes over. A
    // message whose frame has passed goes as soon as it can, but no closer to
    // the one before than their gap on the wire or, for a wider gap, than
    // 0.9 ms: a late run of a Transmit's bytes catches up without bunching.
    void write_out(jack_nframes_t nframes)
    {
        void* buffer = jack_.port_get_buffer(out_, nframes);
        jack_.midi_clear_buffer(buffer);
        const jack_nframes_t cycle = jack_.last_frame_time(client_);
        const jack_nframes_t latency = 2 * nframes;
        const auto closest =
            jack_nframes_t((uint64_t(jack_.get_sample_rate(client_)) * LATE_GAP.count() + 999999) / 1000000);
        jack_nframes_t earliest = 0;
        bool empty = true;
        if (to_jack_.read_space() > 0)
            taking_cycle_.store(long(cycles_.load(std::memory_order_relaxed)), std::memory_order_release);
        for (;;) {
            Header h;
            if (!to_jack_.peek(&h, sizeof h))
                return;
            jack_nframes_t target = jack_.time_to_frames(client_, h.at) + latency;
            if (placed_ && h.at >= last_at_) {
                // The gap by the two times, not by their frames: the server's
                // frame clock wavers on a busy machine.
                const auto gap = jack_nframes_t((h.at - last_at_) * jack_.get_sample_rate(client_) / 1000000);
                const jack_nframes_t floor = last_frame_ + std::min(gap, closest);
                if (int32_t(floor - target) > 0)
                    target = floor;
            }
            const auto offset = int32_t(target - cycle);
            if (offset >= int32_t(nframes))
                return;
            const jack_nframes_t frame = std::max(earliest, jack_nframes_t(std::max(offset, 0)));
            jack_midi_data_t* data = jack_.midi_event_reserve(buffer, frame, h.size);
            if (!data && empty) {
                // Larger than the port's whole buffer: it never fits.
                to_jack_.skip(sizeof h + h.size);
                continue;
            }
            if (!data)
                return; // the port's buffer is full: the rest goes next cycle
            to_jack_.skip(sizeof h);
            to_jack_.read(data, h.size);
            earliest = frame;
            empty = false;
            placed_ = true;
            last_frame_ = cycle + frame;
            last_at_ = h.at;
        }
    }

    // A cycle's input events were captured during the period before it:
    // each is stamped a period before its frame.
    void read_in(jack_nframes_t nframes)
    {
        void* buffer = jack_.port_get_buffer(in_, nframes);
        const jack_nframes_t cycle = jack_.last_frame_time(client_);
        const uint32_t count = jack_.midi_get_event_count(buffer);
        bool any = false;
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_.midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                continue;
            const Header h{jack_.frames_to_time(client_, cycle + event.time - nframes), uint32_t(event.size)};
            if (from_jack_.write_space() < sizeof h + event.size) {
                lost_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            from_jack_.write(&h, sizeof h);
            from_jack_.write(event.buffer, event.size);
            any = true;
        }
        if (any) {
            streaming_ = true;
            sem_post(&ready_);
        } else if (streaming_) {
            streaming_ = false;
            sem_post(&quiet_);
        }
    }

    // Hands incoming messages on. A message of several bytes was on the
    // wire before its event's frame, its last byte at that frame: each byte
    // gets the time it had there. After a hand-over, what the next cycles
    // bring waits in the ring for HAND_OVER, or until a cycle brings nothing
    // (the far end has paused, after a reply's last byte): a hand-over each
    // period would wake the machine's threads several times as often, and
    // the bytes keep their times.
    void read_loop()
    {
        std::vector<uint8_t> bytes;
        bool gathered = false;
        for (;;) {
            if (!gathered) {
                while (sem_wait(&ready_) != 0 && errno == EINTR) {
                }
            }
            while (sem_trywait(&ready_) == 0) {
            }
            while (sem_trywait(&quiet_) == 0) {
            }
            if (stopping_)
                return;
            if (unsigned long lost = lost_.exchange(0))
                log_midi("jack", std::to_string(lost) + " incoming MIDI events lost: the program fell behind");
            Header h;
            // An event whose bytes are not all in yet waits for the cycle's
            // end, which posts again.
            while (from_jack_.peek(&h, sizeof h) && from_jack_.read_space() >= sizeof h + h.size) {
                from_jack_.skip(sizeof h);
                bytes.resize(h.size);
                from_jack_.read(bytes.data(), h.size);
                const clock::time_point last = from_jack(jack_, h.at);
                std::lock_guard lock(receive_mutex_);
                if (!receive_)
                    continue;
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    receive_(bytes[i], last - MIDI_CHARACTER * static_cast<long>(bytes.size() - 1 - i));
            }
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_nsec += long(std::chrono::nanoseconds(HAND_OVER).count());
            until.tv_sec += until.tv_nsec / 1000000000;
            until.tv_nsec %= 1000000000;
            while (sem_clockwait(&quiet_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
            }
            if (stopping_)
                return;
            gathered = sem_trywait(&ready_) == 0;
        }
    }

    const JackLibrary& jack_;
    jack_client_t* client_;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    Ring to_jack_;
    Ring from_jack_;
    std::atomic<bool> gone_{false};
    // Process cycles run, and the last one that found messages to take,
    // for drain().
    std::atomic<unsigned long> cycles_{0};
    std::atomic<long> taking_cycle_{-2};
    std::atomic<unsigned long> lost_{0};
    // The last message placed (JACK's process thread only): its frame and
    // its time.
    bool placed_ = false;
    jack_nframes_t last_frame_ = 0;
    jack_time_t last_at_ = 0;

    std::mutex send_mutex_;
    clock::time_point sending_at_;
    bool dropping_ = false;
    std::vector<uint8_t> outgoing_;
    MidiStreamParser parser_;

    // Posted by a cycle that brought events; by the first cycle after them
    // that brought none (or by the closing cable).
    sem_t ready_;
    sem_t quiet_;
    bool streaming_ = false; // JACK's process thread only
    std::atomic<bool> stopping_{false};
    std::mutex receive_mutex_;
    Receiver receive_;
    std::thread reader_;
};

} // namespace

bool jack_running()
{
    std::string why;
    const JackLibrary* jack = jack_library(why);
    if (!jack)
        return false;
    // libjack names a client's socket after the client, not the server: a
    // name of this process's own.
    jack_client_t* probe = open_client(*jack, "orvek-probe-" + std::to_string(getpid()));
    if (!probe)
        return false;
    jack->client_close(probe);
    return true;
}

std::optional<PortNames> jack_ports(PortRefusal& why, std::string& detail)
{
    const JackLibrary* jack = jack_library(detail);
    if (!jack) {
        why = PortRefusal::no_library;
        return std::nullopt;
    }
    jack_client_t* client = open_client(*jack, "orvek-list-" + std::to_string(getpid()));
    if (!client) {
        why = PortRefusal::no_service;
        return std::nullopt;
    }
    PortNames names{list(*jack, client, JackPortIsOutput), list(*jack, client, JackPortIsInput)};
    jack->client_close(client);
    return names;
}

std::unique_ptr<MidiCable> open_jack_cable(std::optional<std::string_view> peer, std::string_view name,
                                           bool sysex_whole, PortRefusal& why, std::string& detail)
{
    const JackLibrary* jack = jack_library(detail);
    if (!jack) {
        why = PortRefusal::no_library;
        return nullptr;
    }
    jack_client_t* client = open_client(*jack, std::string(name));
    if (!client) {
        why = jack_running() ? PortRefusal::unusable : PortRefusal::no_service;
        return nullptr;
    }
    // Both lists are taken before the ports exist, so that a PORT like
    // "orvek" never matches the program's own.
    std::optional<std::size_t> from, to;
    const PortNames names{list(*jack, client, JackPortIsOutput), list(*jack, client, JackPortIsInput)};
    if (peer) {
        from = find_port(names.sources, *peer);
        to = find_port(names.sinks, *peer);
        if (!from && !to) {
            jack->client_close(client);
            why = PortRefusal::no_match;
            return nullptr;
        }
    }
    auto cable = std::make_unique<JackCable>(*jack, client, sysex_whole);
    if (!cable->ports_made() || !cable->activate() || (from && !cable->connect(names.sources[*from], cable->port_name(true))) ||
        (to && !cable->connect(cable->port_name(false), names.sinks[*to]))) {
        why = PortRefusal::unusable;
        return nullptr;
    }
    why = PortRefusal::none;
    return cable;
}

} // namespace pc::ports
