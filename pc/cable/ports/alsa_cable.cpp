#include "pc/cable/ports/alsa_cable.h"

#include "pc/cable/ports/alsa_library.h"
#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/midi_stream.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

namespace pc::ports {

namespace {

using clock = MidiCable::clock;
using std::chrono::nanoseconds;

// The sequencer's own MIDI converter hands a real-time byte on at once but a
// System Exclusive message in pieces of up to 256 bytes, each once its last
// byte is in: a real-time byte inside one waits this long at most for the
// piece that holds the bytes before it.
constexpr auto HOLD = std::chrono::milliseconds(100);
constexpr auto HOLD_CHECK = std::chrono::milliseconds(10);
constexpr auto IDLE_WAIT = std::chrono::milliseconds(1000);
// How long past its time an event may wait for the queue timer's tick.
constexpr auto CLOSE_MARGIN = std::chrono::milliseconds(10);
constexpr int64_t CLOSEST_NS = std::chrono::nanoseconds(LATE_GAP).count();
// The queue's clock and the steady clock may drift apart: the offset is
// taken afresh when the line has been idle this long, never in the middle of
// a message, whose bytes keep their spacing exactly.
constexpr auto RESYNC_AFTER = std::chrono::seconds(1);

constexpr unsigned MIDI_TYPES =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr unsigned SENDS = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned RECEIVES = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

bool offered(const SeqPort& p, int own)
{
    return p.client != own && p.client != SND_SEQ_CLIENT_SYSTEM && !(p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) &&
           (p.type & MIDI_TYPES);
}

bool has(const SeqPort& p, unsigned caps) { return (p.capability & caps) == caps; }

std::string name_of(const SeqPort& p) { return p.client_name + ":" + p.port_name; }

std::optional<SeqAddress> parse_address(std::string_view text)
{
    SeqAddress a;
    const char* end = text.data() + text.size();
    auto [colon, e1] = std::from_chars(text.data(), end, a.client);
    if (e1 != std::errc() || colon == text.data() || colon == end || *colon != ':')
        return std::nullopt;
    auto [last, e2] = std::from_chars(colon + 1, end, a.port);
    if (e2 != std::errc() || last == colon + 1 || last != end)
        return std::nullopt;
    return a;
}

std::string reason(const AlsaLibrary& alsa, int err) { return alsa.strerror(err); }

int64_t steady_ns(clock::time_point t) { return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count(); }

bool is_sysex_piece(std::span<const uint8_t> m)
{
    return m[0] == 0xF0 || (m.size() == 1 && (m[0] < 0x80 || m[0] == 0xF7));
}

struct Timed {
    uint8_t byte;
    clock::time_point wire;
};

// Puts incoming bytes into their order on the wire: a real-time byte that
// came while a System Exclusive message is under way is held until the next
// piece of it, whose bytes from before the real-time byte's time go first.
class WireOrder {
public:
    bool holding() const { return !held_.empty(); }

    void take(std::span<const Timed> bytes, clock::time_point now, std::vector<Timed>& out)
    {
        if (bytes.empty())
            return;
        if (in_sysex_ && bytes.size() == 1 && bytes[0].byte >= 0xF8) {
            held_.push_back({bytes[0], now});
            return;
        }
        // Anything but the rest of the message under way comes after every
        // byte held.
        if (!(in_sysex_ && (bytes[0].byte < 0x80 || bytes[0].byte == 0xF7)))
            release(out);
        std::size_t next = 0;
        for (const Timed& t : bytes) {
            while (next < held_.size() && held_[next].first.wire < t.wire)
                out.push_back(held_[next++].first);
            pass(t, out);
        }
        held_.erase(held_.begin(), held_.begin() + long(next));
        release(out);
    }

    void release_due(clock::time_point now, std::vector<Timed>& out)
    {
        if (!held_.empty() && now - held_.front().second >= HOLD)
            release(out);
    }

private:
    void pass(const Timed& t, std::vector<Timed>& out)
    {
        if (t.byte == 0xF0)
            in_sysex_ = true;
        else if (t.byte >= 0x80 && t.byte < 0xF8)
            in_sysex_ = false;
        out.push_back(t);
    }

    // Every byte still held, in the order it came, after what has passed.
    void release(std::vector<Timed>& out)
    {
        for (const auto& h : held_)
            out.push_back(h.first);
        held_.clear();
    }

    bool in_sysex_ = false;
    std::vector<std::pair<Timed, clock::time_point>> held_; // and when each came
};

class AlsaSeqCable final : public AlsaCable {
public:
    AlsaSeqCable(const AlsaLibrary& alsa, std::unique_ptr<Sequencer> seq, bool sysex_whole)
        : alsa_(alsa),
          seq_(std::move(seq)),
          parser_(sysex_whole ? MidiStreamParser::Sysex::whole : MidiStreamParser::Sysex::pieces,
                  [this](std::span<const uint8_t> message) { queue_out(message); })
    {
    }

    ~AlsaSeqCable() override
    {
        if (reader_.joinable()) {
            stopping_ = true;
            seq_->wake();
            reader_.join();
        }
        let_queue_out();
        if (encoder_)
            alsa_.midi_event_free(encoder_);
        if (decoder_)
            alsa_.midi_event_free(decoder_);
    }

    AlsaSeqCable(const AlsaSeqCable&) = delete;
    AlsaSeqCable& operator=(const AlsaSeqCable&) = delete;

    // The queue, the ports and the clock; the refusal in `detail` if not.
    bool open(std::string& detail)
    {
        if (alsa_.midi_event_new(16, &encoder_) < 0 || alsa_.midi_event_new(16, &decoder_) < 0) {
            detail = reason(-ENOMEM);
            return false;
        }
        alsa_.midi_event_no_status(decoder_, 1);
        queue_ = seq_->make_queue();
        if (queue_ < 0) {
            detail = "no queue: " + reason(queue_);
            return false;
        }
        const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
        in_port_ = seq_->make_port("in", RECEIVES, type, queue_);
        out_port_ = in_port_ < 0 ? in_port_ : seq_->make_port("out", SENDS, type, -1);
        if (out_port_ < 0) {
            detail = "no port: " + reason(out_port_);
            return false;
        }
        const int err = seq_->start_queue(queue_);
        if (err < 0) {
            detail = "the queue did not start: " + reason(err);
            return false;
        }
        const int clock_err = sample_clock();
        if (clock_err < 0) {
            detail = "the queue's time can't be read: " + reason(clock_err);
            return false;
        }
        last_call_ = clock::now();
        return true;
    }

    Sequencer& sequencer() { return *seq_; }

    bool connect(const PortChoice& choice, std::string& detail)
    {
        int err = 0;
        if (choice.from && (err = seq_->connect_from(in_port_, choice.from->client, choice.from->port)) < 0) {
            detail = "no connection from " + std::to_string(choice.from->client) + ":" +
                     std::to_string(choice.from->port) + ": " + reason(err);
            return false;
        }
        if (choice.to && (err = seq_->connect_to(out_port_, choice.to->client, choice.to->port)) < 0) {
            detail = "no connection to " + std::to_string(choice.to->client) + ":" + std::to_string(choice.to->port) +
                     ": " + reason(err);
            return false;
        }
        return true;
    }

    // The input thread, once everything it uses exists.
    void start_reader() { reader_ = std::thread([this] { read_loop(); }); }

    void start(Receiver receive) override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = std::move(receive);
    }

    void send(uint8_t byte, clock::time_point at) override
    {
        std::lock_guard lock(send_mutex_);
        const clock::time_point now = clock::now();
        if (now - last_call_ > RESYNC_AFTER)
            (void)sample_clock();
        last_call_ = now;
        sending_at_ = at;
        parser_.feed(byte);
    }

    void stop() override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = nullptr;
    }

    AlsaSendFault fault() const override
    {
        std::lock_guard lock(send_mutex_);
        return fault_;
    }
    int queue() const override { return queue_; }
    int in_port() const override { return in_port_; }
    int out_port() const override { return out_port_; }

private:
    std::string reason(int err) const { return pc::ports::reason(alsa_, err); }

    // Closing the client drops what its queue still holds: the last bytes
    // of a Transmit that ends the program go out first. Bounded, should the
    // queue's clock stand still.
    void let_queue_out()
    {
        if (!placed_)
            return;
        const clock::time_point limit = clock::now() + latency + CLOSE_MARGIN * 10;
        for (;;) {
            nanoseconds q{};
            if (seq_->queue_time(queue_, q) < 0)
                return;
            const nanoseconds left = nanoseconds(last_out_) + CLOSE_MARGIN - q;
            if (left <= nanoseconds(0) || clock::now() >= limit)
                return;
            std::this_thread::sleep_for(left);
        }
    }

    // The queue's time less the steady clock's, read between two looks at
    // the steady clock.
    int sample_clock()
    {
        nanoseconds q{};
        const clock::time_point before = clock::now();
        const int err = seq_->queue_time(queue_, q);
        const clock::time_point after = clock::now();
        if (err < 0) {
            log_midi("alsa", "the queue's time can't be read (" + reason(err) + ")");
            return err;
        }
        offset_ns_ = q.count() - steady_ns(before + (after - before) / 2);
        return 0;
    }

    // One message from the parser (send_mutex_ held), as an event on the
    // queue at its last byte's wire time plus the latency.
    void queue_out(std::span<const uint8_t> message)
    {
        const bool sysex = is_sysex_piece(message);
        if (dropping_sysex_ && sysex && message[0] != 0xF0) {
            if (message.back() == 0xF7)
                dropping_sysex_ = false;
            return;
        }
        if (message[0] < 0xF8)
            dropping_sysex_ = false;

        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (sysex) {
            snd_seq_ev_set_sysex(&ev, message.size(), const_cast<uint8_t*>(message.data()));
        } else {
            alsa_.midi_event_reset_encode(encoder_);
            if (alsa_.midi_event_encode(encoder_, message.data(), long(message.size()), &ev) < 0 ||
                ev.type == SND_SEQ_EVENT_NONE)
                return; // no event carries it (F9, FD)
        }
        snd_seq_ev_set_source(&ev, out_port_);
        snd_seq_ev_set_subs(&ev);
        const int64_t offset = offset_ns_.load();
        int64_t t = steady_ns(sending_at_) + offset + nanoseconds(latency).count();
        // An event whose time has passed goes now. Never before the last
        // one (the queue keeps events of one time in order, not events of
        // different times), and no closer to it than their gap on the wire
        // or, for a wider gap, than CLOSEST: a late run of a Transmit's bytes
        // catches up without bunching at the far end.
        if (placed_) {
            int64_t floor = last_out_;
            if (sending_at_ >= last_at_)
                floor += std::min(steady_ns(sending_at_) - steady_ns(last_at_), CLOSEST_NS);
            t = std::max(t, floor);
        }
        t = std::max(t, steady_ns(clock::now()) + offset);
        const snd_seq_real_time_t when{unsigned(t / 1'000'000'000), unsigned(t % 1'000'000'000)};
        snd_seq_ev_schedule_real(&ev, queue_, 0, &when);

        int err = seq_->output(ev);
        if (err < 0)
            return refused(AlsaSendStep::write, err, sysex && message.back() != 0xF7);
        err = seq_->drain();
        if (err != 0)
            return refused(AlsaSendStep::drain, err < 0 ? err : -EAGAIN, sysex && message.back() != 0xF7);
        failing_ = false;
        placed_ = true;
        last_at_ = sending_at_;
        last_out_ = t;
    }

    // Nothing refused stays behind to go out with a later event; a System
    // Exclusive message that lost a byte loses the rest too, so that the far
    // end never takes it as whole.
    void refused(AlsaSendStep step, int err, bool inside_sysex)
    {
        seq_->drop_output();
        fault_ = {step, err, fault_.count + 1};
        dropping_sysex_ = inside_sysex;
        if (!failing_)
            log_midi("alsa", std::string("the sequencer refused a MIDI event on ") +
                                 (step == AlsaSendStep::write ? "writing" : "draining") + " (" + reason(err) + ")" +
                                 (inside_sysex ? ": the rest of its System Exclusive message is dropped" : ""));
        failing_ = true;
    }

    clock::time_point from_queue(const snd_seq_real_time_t& t) const
    {
        const int64_t ns = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        return clock::time_point(std::chrono::duration_cast<clock::duration>(nanoseconds(ns - offset_ns_.load())));
    }

    // An event's bytes, its last one at the event's stamp on our queue (or
    // now, unstamped), the ones before it a character apart.
    void take(const snd_seq_event_t& ev, clock::time_point now, std::vector<Timed>& out)
    {
        uint8_t buffer[16];
        std::span<const uint8_t> bytes;
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            if ((ev.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE)
                return;
            bytes = {static_cast<const uint8_t*>(ev.data.ext.ptr), ev.data.ext.len};
        } else {
            const long n = alsa_.midi_event_decode(decoder_, buffer, sizeof buffer, &ev);
            if (n <= 0)
                return; // not a MIDI message
            bytes = {buffer, std::size_t(n)};
        }
        const bool stamped = (ev.flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL && ev.queue == queue_;
        const clock::time_point last = stamped ? from_queue(ev.time.time) : now;
        timed_.clear();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            timed_.push_back({bytes[i], last - MIDI_CHARACTER * long(bytes.size() - 1 - i)});
        order_.take(timed_, now, out);
    }

    void read_loop()
    {
        std::vector<Timed> out;
        while (!stopping_) {
            snd_seq_event_t* ev = nullptr;
            const int got = seq_->input(ev, order_.holding() ? HOLD_CHECK : IDLE_WAIT);
            if (stopping_)
                return;
            const clock::time_point now = clock::now();
            out.clear();
            if (got == 1) {
                take(*ev, now, out);
            } else if (got == -ENOSPC) {
                log_midi("alsa", "incoming MIDI events lost: the sequencer's input queue overflowed");
            } else if (got < 0) {
                log_midi("alsa", "reading from the sequencer failed (" + reason(got) + "): nothing more comes in");
                return;
            }
            order_.release_due(now, out);
            if (out.empty())
                continue;
            std::lock_guard lock(receive_mutex_);
            if (receive_)
                for (const Timed& t : out)
                    receive_(t.byte, t.wire);
        }
    }

    const AlsaLibrary& alsa_;
    std::unique_ptr<Sequencer> seq_;
    int queue_ = -1;
    int in_port_ = -1;
    int out_port_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    std::atomic<int64_t> offset_ns_{0};

    mutable std::mutex send_mutex_;
    clock::time_point last_call_;
    clock::time_point sending_at_;
    // The last event sent: its wire time and its time on the queue.
    bool placed_ = false;
    clock::time_point last_at_;
    int64_t last_out_ = 0;
    bool dropping_sysex_ = false;
    bool failing_ = false;
    AlsaSendFault fault_;
    MidiStreamParser parser_;

    // The input thread's own.
    WireOrder order_;
    std::vector<Timed> timed_;

    std::mutex receive_mutex_;
    Receiver receive_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace

PortChoice choose_alsa_ports(const std::vector<SeqPort>& ports, int own, std::string_view peer)
{
    const std::optional<SeqAddress> address = parse_address(peer);
    PortChoice choice;
    for (const SeqPort& p : ports) {
        if (!offered(p, own))
            continue;
        if (address ? !(p.client == address->client && p.port == address->port) : !contains_nocase(name_of(p), peer))
            continue;
        if (!choice.from && has(p, SENDS))
            choice.from = SeqAddress{p.client, p.port};
        if (!choice.to && has(p, RECEIVES))
            choice.to = SeqAddress{p.client, p.port};
    }
    return choice;
}

PortNames alsa_port_names(const std::vector<SeqPort>& ports, int own)
{
    PortNames names;
    for (const SeqPort& p : ports) {
        if (!offered(p, own))
            continue;
        if (has(p, SENDS))
            names.sources.push_back(name_of(p));
        if (has(p, RECEIVES))
            names.sinks.push_back(name_of(p));
    }
    return names;
}

std::unique_ptr<AlsaCable> open_alsa_cable_on(std::unique_ptr<Sequencer> seq, std::optional<std::string_view> peer,
                                              bool sysex_whole, PortRefusal& why, std::string& detail)
{
    // The cable's MIDI converters are alsa-lib's, whatever the sequencer.
    const AlsaLibrary* alsa = alsa_library(detail);
    if (!alsa) {
        why = PortRefusal::no_library;
        return nullptr;
    }
    auto cable = std::make_unique<AlsaSeqCable>(*alsa, std::move(seq), sysex_whole);
    why = PortRefusal::unusable;
    if (!cable->open(detail))
        return nullptr;
    if (peer) {
        // Listed once, with our own ports there already and left out, and
        // connected by address, as found.
        std::vector<SeqPort> ports;
        const int err = cable->sequencer().ports(ports);
        if (err < 0) {
            detail = "the ports can't be listed: " + reason(*alsa, err);
            return nullptr;
        }
        const PortChoice choice = choose_alsa_ports(ports, cable->sequencer().client(), *peer);
        if (!choice.from && !choice.to) {
            why = PortRefusal::no_match;
            return nullptr;
        }
        if (!cable->connect(choice, detail))
            return nullptr;
    }
    cable->start_reader();
    why = PortRefusal::none;
    return cable;
}

std::optional<PortNames> alsa_ports(PortRefusal& why, std::string& detail)
{
    const AlsaLibrary* alsa = alsa_library(detail);
    if (!alsa) {
        why = PortRefusal::no_library;
        return std::nullopt;
    }
    why = PortRefusal::no_service;
    std::unique_ptr<Sequencer> seq = open_sequencer("orvek-list", detail);
    if (!seq)
        return std::nullopt;
    std::vector<SeqPort> ports;
    const int err = seq->ports(ports);
    if (err < 0) {
        detail = reason(*alsa, err);
        return std::nullopt;
    }
    why = PortRefusal::none;
    return alsa_port_names(ports, seq->client());
}

std::unique_ptr<MidiCable> open_alsa_cable(std::optional<std::string_view> peer, std::string_view name,
                                           bool sysex_whole, PortRefusal& why, std::string& detail)
{
    if (!alsa_library(detail)) {
        why = PortRefusal::no_library;
        return nullptr;
    }
    std::unique_ptr<Sequencer> seq = open_sequencer(name, detail);
    if (!seq) {
        why = PortRefusal::no_service;
        return nullptr;
    }
    return open_alsa_cable_on(std::move(seq), peer, sysex_whole, why, detail);
}

} // namespace pc::ports
