#include "pc/cable/ports/rtmidi_cable.h"

#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/midi_stream.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cctype>
#include <iostream>
#include <map>
#include <sstream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace pc::ports {

namespace {

RtMidi::Api api_of(Stack stack) { return stack == Stack::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

// Logged; while the ports are opened, the first report of all also lands in
// the string that `failure` points to (with the server there, opening says
// nothing, not even a warning).
void rtmidi_error(RtMidiError::Type, const std::string& text, void* failure)
{
    log_midi("rtmidi", text);
    if (failure && static_cast<std::string*>(failure)->empty())
        *static_cast<std::string*>(failure) = text;
}

bool contains_nocase(std::string_view hay, std::string_view needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != hay.end();
}

// RtMidi's constructors report on std::cerr before an error callback can be
// set: while one runs, std::cerr goes to the log instead.
class CerrToLog {
public:
    CerrToLog() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CerrToLog()
    {
        std::cerr.rdbuf(saved_);
        std::istringstream lines(text_.str());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                log_midi("rtmidi", line);
    }
    CerrToLog(const CerrToLog&) = delete;
    CerrToLog& operator=(const CerrToLog&) = delete;

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

template <typename Port> std::vector<std::string> port_names(Port& port)
{
    std::vector<std::string> names;
    unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.push_back(port.getPortName(i));
    return names;
}

std::optional<unsigned> find_port(const std::vector<std::string>& names, std::string_view peer)
{
    for (unsigned i = 0; i < names.size(); ++i)
        if (contains_nocase(names[i], peer))
            return i;
    return std::nullopt;
}

// RtMidi's JACK output waits, spinning, for room in its ring, which only
// the server's cycles empty: with the server gone it would wait forever. A
// client of our own follows the cycles and the server's shutdown, so that a
// message is dropped instead when the ring might be full.
class JackWatch {
public:
    explicit JackWatch(const std::string& name)
    {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client_)
            return;
        jack_on_shutdown(client_, [](void* self) { static_cast<JackWatch*>(self)->gone_ = true; }, this);
        jack_set_process_callback(client_, &JackWatch::cycle, this);
        if (jack_activate(client_) != 0)
            gone_ = true;
    }
    ~JackWatch()
    {
        if (client_)
            jack_client_close(client_);
    }

    bool running() const { return client_ && !gone_; }

    // Whether `size` more bytes surely fit RtMidi's ring; counts them if so.
    bool room_for(std::size_t size)
    {
        std::size_t need = size + sizeof(int); // the ring holds a length before each message
        if (!client_ || gone_ || added_ - drained_.load() + need > ring_budget)
            return false;
        added_ += need;
        return true;
    }

private:
    // What RtMidi's ring holds (16384 bytes), less a margin.
    static constexpr std::size_t ring_budget = 12000;

    // Everything added before the cycle before last has been taken by
    // RtMidi's own process callback, whatever the order of clients.
    static int cycle(jack_nframes_t, void* arg)
    {
        auto* self = static_cast<JackWatch*>(arg);
        self->drained_ = self->mark_before_.load();
        self->mark_before_ = self->mark_.load();
        self->mark_ = self->added_.load();
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<bool> gone_{false};
    std::atomic<std::size_t> added_{0};
    std::atomic<std::size_t> mark_{0};
    std::atomic<std::size_t> mark_before_{0};
    std::atomic<std::size_t> drained_{0};
};

class RtMidiCable final : public MidiCable {
public:
    RtMidiCable(MidiStreamParser::Sysex mode, std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out,
                std::unique_ptr<JackWatch> watch)
        : in_(std::move(in)), out_(std::move(out)), watch_(std::move(watch)),
          parser_(mode, [this](std::span<const uint8_t> message) { pass_on(message); })
    {
        in_->setCallback(&RtMidiCable::incoming, this);
    }

    ~RtMidiCable() override
    {
        stop();
        in_->cancelCallback();
    }

    void start(Receiver receive) override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = std::move(receive);
    }

    void send(uint8_t byte) override
    {
        std::lock_guard lock(send_mutex_);
        parser_.feed(byte);
    }

    void stop() override
    {
        std::lock_guard lock(receive_mutex_);
        receive_ = nullptr;
    }

private:
    void pass_on(std::span<const uint8_t> message)
    {
        if (watch_ && !watch_->room_for(message.size())) {
            if (!dropping_)
                log_midi("jack", "the JACK server takes no more MIDI: messages are dropped");
            dropping_ = true;
            return;
        }
        dropping_ = false;
        out_->sendMessage(message.data(), message.size());
    }

    static void incoming(double, std::vector<unsigned char>* message, void* self)
    {
        auto* cable = static_cast<RtMidiCable*>(self);
        std::lock_guard lock(cable->receive_mutex_);
        if (!cable->receive_)
            return;
        for (unsigned char byte : *message)
            cable->receive_(byte);
    }

    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<JackWatch> watch_;
    std::mutex send_mutex_;
    bool dropping_ = false;
    MidiStreamParser parser_;
    std::mutex receive_mutex_;
    Receiver receive_;
};

} // namespace

std::string stack_problem(Stack stack)
{
    quiet_midi_libraries();
    if (stack == Stack::jack) {
        // A busy server can fail a client now and then: a few tries.
        for (int tries = 0; tries < 3; ++tries) {
            jack_status_t status{};
            // libjack names a client's socket after the client, not the
            // server: a name of this process's own.
            std::string probe_name = "orvek-probe-" + std::to_string(getpid());
            if (jack_client_t* probe = jack_client_open(probe_name.c_str(), JackNoStartServer, &status)) {
                jack_client_close(probe);
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return "no JACK server is running - start one first (jackd, qjackctl)";
    }
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0)
        return std::string("no ALSA sequencer (") + snd_strerror(err) +
               ") - is the snd-seq kernel module loaded, and /dev/snd/seq yours to open?";
    snd_seq_close(seq);
    return {};
}

namespace {

// One try at opening the ports; `busy` when the server refused a client it
// has, which a busy server does now and then.
std::unique_ptr<MidiCable> try_open(Stack stack, std::optional<std::string_view> peer, std::string_view name,
                                    bool sysex_whole, std::string& error, bool& busy)
{
    std::string base(name);
    try {
        std::string failure;
        std::unique_ptr<RtMidiIn> in;
        std::unique_ptr<RtMidiOut> out;
        {
            CerrToLog quiet;
            in = std::make_unique<RtMidiIn>(api_of(stack), base + "-in");
            in->setErrorCallback(rtmidi_error, &failure);
            out = std::make_unique<RtMidiOut>(api_of(stack), base + "-out");
            out->setErrorCallback(rtmidi_error, &failure);
        }
        in->ignoreTypes(false, false, false); // System Exclusive, timing and sensing all reach the UART

        std::optional<unsigned> from, to;
        if (peer) {
            // Both lists are taken before either port exists, so that a
            // PORT like "orvek" never matches the program's own ports.
            from = find_port(port_names(*in), *peer);
            to = find_port(port_names(*out), *peer);
            if (!failure.empty()) {
                error = "the MIDI ports could not be listed (" + failure + ")";
                busy = true;
                return nullptr;
            }
            if (!from && !to) {
                error = "no MIDI port matches \"" + std::string(*peer) + "\" (ORVEK_MIDI=list shows the ports).";
                return nullptr;
            }
        }
        if (from)
            in->openPort(*from, "in");
        else
            in->openVirtualPort("in");
        if (to)
            out->openPort(*to, "out");
        else
            out->openVirtualPort("out");
        in->setErrorCallback(rtmidi_error, nullptr);
        out->setErrorCallback(rtmidi_error, nullptr);
        if (!failure.empty()) {
            error = "the MIDI ports could not be opened (" + failure + ")";
            busy = true;
            return nullptr;
        }
        // RtMidi's ALSA encoder wants each message whole; JACK takes the
        // pieces of a System Exclusive message as separate events.
        auto mode = stack == Stack::jack && !sysex_whole ? MidiStreamParser::Sysex::pieces
                                                         : MidiStreamParser::Sysex::whole;
        std::unique_ptr<JackWatch> watch;
        if (stack == Stack::jack) {
            watch = std::make_unique<JackWatch>(base + "-watch-" + std::to_string(getpid()));
            if (!watch->running()) {
                error = "the JACK server refused a client";
                busy = true;
                return nullptr;
            }
        }
        return std::make_unique<RtMidiCable>(mode, std::move(in), std::move(out), std::move(watch));
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return nullptr;
    }
}

} // namespace

std::unique_ptr<MidiCable> open_rtmidi_cable(Stack stack, std::optional<std::string_view> peer,
                                             std::string_view name, bool sysex_whole, std::string& error)
{
    if (std::string problem = stack_problem(stack); !problem.empty()) {
        error = problem + ".";
        return nullptr;
    }
    for (int tries = 1;; ++tries) {
        bool busy = false;
        std::unique_ptr<MidiCable> cable = try_open(stack, peer, name, sysex_whole, error, busy);
        if (cable || !busy || tries == 3)
            return cable;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

StackPorts list_ports(Stack stack)
{
    StackPorts listed;
    if (std::string problem = stack_problem(stack); !problem.empty()) {
        listed.problem = problem;
        return listed;
    }
    try {
        std::optional<CerrToLog> quiet(std::in_place);
        RtMidiIn in(api_of(stack), "orvek-list");
        in.setErrorCallback(rtmidi_error, nullptr);
        RtMidiOut out(api_of(stack), "orvek-list");
        out.setErrorCallback(rtmidi_error, nullptr);
        quiet.reset();
        // Ports grouped by their client (the part before the colon), since
        // a client's name connects both of its directions at once.
        std::map<std::string, std::vector<PortEntry>> clients;
        auto add = [&](const std::string& port, bool sends) {
            // A program's two clients, "NAME-in" and "NAME-out", as one.
            std::string client = port.substr(0, port.find(':'));
            for (std::string_view suffix : {"-in", "-out"})
                if (client.size() > suffix.size() && client.ends_with(suffix))
                    client.resize(client.size() - suffix.size());
            clients[client].push_back({port, sends});
        };
        for (const std::string& port : port_names(in))
            add(port, true);
        for (const std::string& port : port_names(out))
            add(port, false);
        listed.clients.assign(clients.begin(), clients.end());
    } catch (const RtMidiError& e) {
        listed.problem = e.getMessage();
    }
    return listed;
}

} // namespace pc::ports
