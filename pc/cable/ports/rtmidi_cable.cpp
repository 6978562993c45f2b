#include "pc/cable/ports/rtmidi_cable.h"

#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/midi_stream.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace pc::ports {

namespace {

using clock = MidiCable::clock;


// Logged; while the ports are opened, the first report of all also lands in
// the string that `failure` points to (with the sequencer there, opening
// says nothing, not even a warning).
void rtmidi_error(RtMidiError::Type, const std::string& text, void* failure)
{
    log_midi("rtmidi", text);
    if (failure && static_cast<std::string*>(failure)->empty())
        *static_cast<std::string*>(failure) = text;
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

class RtMidiCable final : public MidiCable {
public:
    RtMidiCable(std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out)
        : in_(std::move(in)), out_(std::move(out)),
          parser_(MidiStreamParser::Sysex::whole,
                  [this](std::span<const uint8_t> message) { out_->sendMessage(message.data(), message.size()); })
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

    void send(uint8_t byte, clock::time_point) override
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
    // RtMidi hands a message over once its last byte is in: that byte
    // arrived now, the ones before it were on the wire a character apart.
    static void incoming(double, std::vector<unsigned char>* message, void* self)
    {
        auto* cable = static_cast<RtMidiCable*>(self);
        const clock::time_point last = clock::now();
        std::lock_guard lock(cable->receive_mutex_);
        if (!cable->receive_)
            return;
        const std::size_t n = message->size();
        for (std::size_t i = 0; i < n; ++i)
            cable->receive_((*message)[i], last - MIDI_CHARACTER * static_cast<long>(n - 1 - i));
    }

    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    std::mutex send_mutex_;
    MidiStreamParser parser_;
    std::mutex receive_mutex_;
    Receiver receive_;
};

// One try at opening the ports; `busy` when the sequencer failed a request
// that may succeed when made again.
std::unique_ptr<MidiCable> try_open(std::optional<std::string_view> peer, std::string_view name, AlsaRefusal& why,
                                    std::string& detail, bool& busy)
{
    std::string base(name);
    try {
        std::string failure;
        std::unique_ptr<RtMidiIn> in;
        std::unique_ptr<RtMidiOut> out;
        {
            CerrToLog quiet;
            in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, base + "-in");
            in->setErrorCallback(rtmidi_error, &failure);
            out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, base + "-out");
            out->setErrorCallback(rtmidi_error, &failure);
        }
        in->ignoreTypes(false, false, false); // System Exclusive, timing and sensing all reach the UART

        std::optional<std::size_t> from, to;
        if (peer) {
            // Both lists are taken before either port exists, so that a
            // PORT like "orvek" never matches the program's own ports.
            from = find_port(port_names(*in), *peer);
            to = find_port(port_names(*out), *peer);
            if (!failure.empty()) {
                why = AlsaRefusal::unusable;
                detail = failure;
                busy = true;
                return nullptr;
            }
            if (!from && !to) {
                why = AlsaRefusal::no_match;
                return nullptr;
            }
        }
        if (from)
            in->openPort(unsigned(*from), "in");
        else
            in->openVirtualPort("in");
        if (to)
            out->openPort(unsigned(*to), "out");
        else
            out->openVirtualPort("out");
        in->setErrorCallback(rtmidi_error, nullptr);
        out->setErrorCallback(rtmidi_error, nullptr);
        if (!failure.empty()) {
            why = AlsaRefusal::unusable;
            detail = failure;
            busy = true;
            return nullptr;
        }
        why = AlsaRefusal::none;
        return std::make_unique<RtMidiCable>(std::move(in), std::move(out));
    } catch (const RtMidiError& e) {
        why = AlsaRefusal::unusable;
        detail = e.getMessage();
        return nullptr;
    }
}

} // namespace

bool alsa_usable(std::string& detail)
{
    quiet_midi_libraries();
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) {
        detail = snd_strerror(err);
        return false;
    }
    snd_seq_close(seq);
    return true;
}

std::optional<PortNames> alsa_ports(std::string& detail)
{
    if (!alsa_usable(detail))
        return std::nullopt;
    try {
        std::optional<CerrToLog> quiet(std::in_place);
        RtMidiIn in(RtMidi::LINUX_ALSA, "orvek-list");
        in.setErrorCallback(rtmidi_error, nullptr);
        RtMidiOut out(RtMidi::LINUX_ALSA, "orvek-list");
        out.setErrorCallback(rtmidi_error, nullptr);
        quiet.reset();
        return PortNames{port_names(in), port_names(out)};
    } catch (const RtMidiError& e) {
        detail = e.getMessage();
        return std::nullopt;
    }
}

std::unique_ptr<MidiCable> open_alsa_cable(std::optional<std::string_view> peer, std::string_view name,
                                           AlsaRefusal& why, std::string& detail)
{
    if (!alsa_usable(detail)) {
        why = AlsaRefusal::no_sequencer;
        return nullptr;
    }
    for (int tries = 1;; ++tries) {
        bool busy = false;
        std::unique_ptr<MidiCable> cable = try_open(peer, name, why, detail, busy);
        if (cable || !busy || tries == 3)
            return cable;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace pc::ports
