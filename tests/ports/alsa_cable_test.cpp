// The ALSA cable above its sequencer calls, against a stand-in sequencer:
// which ports a PORT picks, the events and times a Transmit hands over, what
// a refused send does, the order and times of what comes in, and a shutdown
// while events arrive.
#include "fake_sequencer.h"

#include "pc/cable/ports/alsa_cable.h"
#include "pc/cable/ports/library_log.h"
#include "tests/support/dump_message.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using pc::ports::PortRefusal;
using pc::ports::AlsaSendStep;
using pc::ports::SeqAddress;
using pc::ports::SeqPort;
using ports_test::FakeSequencer;
using ports_test::FakeSequencerState;

constexpr auto kWait = 20s;

constexpr unsigned R = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned W = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned MIDI = SND_SEQ_PORT_TYPE_MIDI_GENERIC;
constexpr unsigned APP = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr int OWN = 129;

// A sequencer as a machine with one interface and a few programs shows it.
// Our client is 129: one peer took the number below it, one the number above.
const std::vector<SeqPort> machine = {
    {0, 0, "System", "Timer", R | W, 0},
    {0, 1, "System", "Announce", R, 0},
    {14, 0, "Midi Through", "Midi Through Port-0", R | W, MIDI},
    {24, 0, "UM-ONE", "UM-ONE MIDI 1", R | W, MIDI | SND_SEQ_PORT_TYPE_HARDWARE},
    {120, 0, "Synth", "Synth input", W, APP},
    {128, 0, "orvek-instrument", "in", W, APP},
    {128, 1, "orvek-instrument", "out", R, APP},
    {OWN, 0, "orvek", "in", W, APP},
    {OWN, 1, "orvek", "out", R, APP},
    {130, 0, "Keys", "Keys out", R, APP},
    {130, 1, "Keys", "Keys in", W, APP},
    {131, 0, "Hidden", "port", R | W | SND_SEQ_PORT_CAP_NO_EXPORT, APP},
};

std::string show(const std::optional<SeqAddress>& a)
{
    return a ? std::to_string(a->client) + ":" + std::to_string(a->port) : "none";
}

TEST(AlsaPortChoice, PortPicksByNameOrAddressNeverOurOwn)
{
    struct Case {
        const char* peer;
        std::optional<SeqAddress> from, to;
    };
    const Case cases[] = {
        {"orvek-instrument", SeqAddress{128, 1}, SeqAddress{128, 0}}, // numbered below us
        {"ORVEK-Instrument", SeqAddress{128, 1}, SeqAddress{128, 0}},
        {"orvek-instrument:in", std::nullopt, SeqAddress{128, 0}},
        {"orvek:", std::nullopt, std::nullopt}, // only our own ports carry it
        {"keys", SeqAddress{130, 0}, SeqAddress{130, 1}}, // numbered above us
        {"keys in", std::nullopt, SeqAddress{130, 1}},    // a port's name alone
        {"um-one", SeqAddress{24, 0}, SeqAddress{24, 0}},
        {"midi 1", SeqAddress{24, 0}, SeqAddress{24, 0}},
        {"midi", SeqAddress{14, 0}, SeqAddress{14, 0}}, // the first in the sequencer's order
        {"synth", std::nullopt, SeqAddress{120, 0}},
        {"20", std::nullopt, std::nullopt},  // numbers are no part of a name
        {"120", std::nullopt, std::nullopt},
        {"120:0", std::nullopt, SeqAddress{120, 0}}, // an address as itself
        {"128:1", SeqAddress{128, 1}, std::nullopt},
        {"24:0", SeqAddress{24, 0}, SeqAddress{24, 0}},
        {"129:0", std::nullopt, std::nullopt}, // our own address
        {"130:5", std::nullopt, std::nullopt}, // no such port
        {"system", std::nullopt, std::nullopt},
        {"0:0", std::nullopt, std::nullopt},
        {"hidden", std::nullopt, std::nullopt},
        {"no such thing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        const pc::ports::PortChoice got = pc::ports::choose_alsa_ports(machine, OWN, c.peer);
        EXPECT_EQ(show(got.from), show(c.from));
        EXPECT_EQ(show(got.to), show(c.to));
    }
}

TEST(AlsaPortChoice, ListShowsPeersByNameWithoutOursOrTheSystems)
{
    const pc::ports::PortNames names = pc::ports::alsa_port_names(machine, OWN);
    EXPECT_EQ(names.sources, (std::vector<std::string>{"Midi Through:Midi Through Port-0", "UM-ONE:UM-ONE MIDI 1",
                                                       "orvek-instrument:out", "Keys:Keys out"}));
    EXPECT_EQ(names.sinks, (std::vector<std::string>{"Midi Through:Midi Through Port-0", "UM-ONE:UM-ONE MIDI 1",
                                                     "Synth:Synth input", "orvek-instrument:in", "Keys:Keys in"}));
}

// A cable on a stand-in sequencer that holds `machine`'s peers.
struct Rig {
    std::shared_ptr<FakeSequencerState> state = std::make_shared<FakeSequencerState>();
    std::unique_ptr<pc::ports::AlsaCable> cable;
    PortRefusal why = PortRefusal::none;
    std::string detail;

    explicit Rig(std::optional<std::string_view> peer = std::nullopt, bool sysex_whole = false,
                 bool probe_early_reader = false)
    {
        state->probe_early_reader = probe_early_reader;
        for (const SeqPort& p : machine)
            if (p.client != OWN)
                state->ports.push_back(p);
        cable = pc::ports::open_alsa_cable_on(std::make_unique<FakeSequencer>(state), peer, sysex_whole, why, detail);
    }

    std::vector<ports_test::SeqRecord> sent()
    {
        std::lock_guard lock(state->mutex);
        return state->sent;
    }
};

int64_t stamp_ns(const snd_seq_event_t& e)
{
    return int64_t(e.time.time.tv_sec) * 1'000'000'000 + e.time.time.tv_nsec;
}

TEST(AlsaCable, OpensItsPortsStampedOnItsQueueAndConnectsByAddress)
{
    Rig rig("keys");
    ASSERT_TRUE(rig.cable) << rig.detail;
    std::lock_guard lock(rig.state->mutex);
    ASSERT_EQ(rig.state->made.size(), 2u);
    EXPECT_EQ(rig.state->made[0].name, "in");
    EXPECT_EQ(rig.state->made[0].capability & W, W);
    EXPECT_EQ(rig.state->made[0].stamp_queue, rig.state->queue);
    EXPECT_EQ(rig.state->made[1].name, "out");
    EXPECT_EQ(rig.state->made[1].capability & R, R);
    EXPECT_TRUE(rig.state->queue_started);
    ASSERT_EQ(rig.state->connections.size(), 2u);
    EXPECT_TRUE(rig.state->connections[0].into_us);
    EXPECT_EQ(rig.state->connections[0].own_port, rig.cable->in_port());
    EXPECT_EQ(rig.state->connections[0].client, 130);
    EXPECT_EQ(rig.state->connections[0].port, 0);
    EXPECT_FALSE(rig.state->connections[1].into_us);
    EXPECT_EQ(rig.state->connections[1].own_port, rig.cable->out_port());
    EXPECT_EQ(rig.state->connections[1].client, 130);
    EXPECT_EQ(rig.state->connections[1].port, 1);
}

TEST(AlsaCable, PortThatMatchesNothingIsRefusedBeforeAnythingRuns)
{
    for (const char* peer : {"orvek:", "nothing here", "129:1"}) {
        SCOPED_TRACE(peer);
        Rig rig(peer);
        EXPECT_FALSE(rig.cable);
        EXPECT_EQ(rig.why, PortRefusal::no_match);
        std::lock_guard lock(rig.state->mutex);
        EXPECT_TRUE(rig.state->connections.empty());
        EXPECT_TRUE(rig.state->destroyed);
    }
}

TEST(AlsaCable, SequencerThatRefusesASetupStepIsToldWithItsReason)
{
    struct Case {
        const char* call;
        const char* detail;
    };
    const Case cases[] = {
        {"make_queue", "no queue: Cannot allocate memory"},
        {"make_port", "no port: Cannot allocate memory"},
        {"start_queue", "the queue did not start: Cannot allocate memory"},
        {"queue_time", "the queue's time can't be read: Cannot allocate memory"},
        {"ports", "the ports can't be listed: Cannot allocate memory"},
        {"connect_from", "no connection from 130:0: Cannot allocate memory"},
        {"connect_to", "no connection to 130:1: Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto state = std::make_shared<FakeSequencerState>();
        state->ports = {machine.begin(), machine.end()};
        std::erase_if(state->ports, [](const SeqPort& p) { return p.client == OWN; });
        state->refuse_call = c.call;
        state->refusal = -ENOMEM;
        PortRefusal why = PortRefusal::none;
        std::string detail;
        auto cable = pc::ports::open_alsa_cable_on(std::make_unique<FakeSequencer>(state), "keys", false, why, detail);
        EXPECT_FALSE(cable);
        EXPECT_EQ(why, PortRefusal::unusable);
        EXPECT_EQ(detail, c.detail);
        std::lock_guard lock(state->mutex);
        EXPECT_TRUE(state->destroyed);
    }
}

// The dump as the UART sends it: a byte each millisecond from `t0`.
void transmit(pc::MidiCable& cable, const Bytes& bytes, clock_type::time_point t0)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        cable.send(bytes[i], t0 + std::chrono::milliseconds(i));
}

Bytes dump()
{
    std::array<uint8_t, 1634> image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + 3);
    return testing_support::dump_message(image);
}

TEST(AlsaCable, TransmitGoesOutAByteAnEventAMillisecondApart)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    const Bytes bytes = dump();
    ASSERT_EQ(bytes.size(), 3273u);
    const clock_type::time_point t0 = clock_type::now();
    transmit(*rig.cable, bytes, t0);

    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), bytes.size());
    const int64_t first = stamp_ns(sent[0].event);
    const int64_t expected_first =
        (rig.state->queue_time_of(t0) + pc::ports::AlsaCable::latency).count();
    EXPECT_NEAR(double(first), double(expected_first), 2e6) << "not at the first byte's wire time plus the latency";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const snd_seq_event_t& e = sent[i].event;
        ASSERT_EQ(e.type, SND_SEQ_EVENT_SYSEX);
        ASSERT_EQ(sent[i].data, Bytes{bytes[i]});
        ASSERT_EQ(e.queue, rig.state->queue);
        ASSERT_EQ(e.flags & SND_SEQ_TIME_STAMP_MASK, unsigned(SND_SEQ_TIME_STAMP_REAL));
        ASSERT_EQ(e.flags & SND_SEQ_TIME_MODE_MASK, unsigned(SND_SEQ_TIME_MODE_ABS));
        ASSERT_EQ(e.source.port, rig.cable->out_port());
        ASSERT_EQ(e.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);
        // The clocks are read again only after a second's silence, never inside one message.
        if (i > 0) {
            ASSERT_EQ(stamp_ns(e) - stamp_ns(sent[i - 1].event), 1'000'000);
        }
    }
    EXPECT_EQ(rig.cable->fault().step, AlsaSendStep::none);
}

TEST(AlsaCable, LateTransmitCatchesUpWithoutBunching)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    const Bytes bytes = dump();
    // Every byte's wire time plus the latency has passed when it is sent.
    const clock_type::time_point start = clock_type::now();
    transmit(*rig.cable, bytes, start - 4s);

    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), bytes.size());
    EXPECT_GE(stamp_ns(sent[0].event), rig.state->queue_time_of(start).count());
    for (std::size_t i = 1; i < sent.size(); ++i)
        ASSERT_GE(stamp_ns(sent[i].event) - stamp_ns(sent[i - 1].event), 900'000) << i;
    EXPECT_LT(stamp_ns(sent.back().event) - stamp_ns(sent[0].event), 3'272'000'000) << "no catching up";
}

TEST(AlsaCable, ClosingWaitsForTheQueueToLetItsEventsOut)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    transmit(*rig.cable, {0xF0, 0x42, 0x21, 0x06, 0xF7}, clock_type::now());
    const int64_t last = stamp_ns(rig.sent().back().event);
    rig.cable.reset();
    std::lock_guard lock(rig.state->mutex);
    EXPECT_GE(rig.state->closed_at.count(), last) << "the client closed with events still on its queue";
}

TEST(AlsaCable, WholeSysexGoesOutAsOneEventAtItsLastByte)
{
    Rig rig(std::nullopt, true);
    ASSERT_TRUE(rig.cable) << rig.detail;
    const Bytes bytes = dump();
    const clock_type::time_point t0 = clock_type::now();
    transmit(*rig.cable, bytes, t0);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, bytes);
    const auto last = t0 + std::chrono::milliseconds(bytes.size() - 1);
    EXPECT_NEAR(double(stamp_ns(sent[0].event)),
                double((rig.state->queue_time_of(last) + pc::ports::AlsaCable::latency).count()), 2e6);
}

TEST(AlsaCable, RealTimeByteInsideADumpGoesOutInItsPlace)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    const Bytes stream = {0xF0, 0x42, 0x21, 0xF8, 0x06, 0x01, 0xFE, 0xF7, 0x90, 0x3C, 0x64};
    transmit(*rig.cable, stream, clock_type::now());
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 9u); // the note on is one event of three bytes
    const std::vector<int> types = {SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_SYSEX,
                                    SND_SEQ_EVENT_CLOCK, SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_SYSEX,
                                    SND_SEQ_EVENT_SENSING, SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_NOTEON};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].event.type, types[i]);
        if (i > 0) {
            EXPECT_GT(stamp_ns(sent[i].event), stamp_ns(sent[i - 1].event));
        }
    }
    EXPECT_EQ(sent[4].data, Bytes{0x06});
    EXPECT_EQ(sent[8].event.data.note.note, 0x3C);
    EXPECT_EQ(sent[8].event.data.note.velocity, 0x64);
    // The note on's last byte left 10 ms after the F0.
    EXPECT_EQ(stamp_ns(sent[8].event) - stamp_ns(sent[0].event), 10'000'000);
}

TEST(AlsaCable, RefusedSendIsReportedAndNeverDeliveredLater)
{
    struct Case {
        const char* what;
        bool on_drain;
        int error;
    };
    const Case cases[] = {
        {"write refused", false, -EAGAIN},
        {"drain refused", true, -ENOMEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.cable) << rig.detail;
        const Bytes bytes = dump();
        {
            std::lock_guard lock(rig.state->mutex);
            rig.state->refusal = c.error;
            (c.on_drain ? rig.state->refuse_drain_from : rig.state->refuse_output_from) = 100u;
        }
        const clock_type::time_point t0 = clock_type::now();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            rig.cable->send(bytes[i], t0 + std::chrono::milliseconds(i));
            if (i == 100) {
                // The refusal lifts at once: what was refused must not come later.
                std::lock_guard lock(rig.state->mutex);
                rig.state->refuse_drain_from.reset();
                rig.state->refuse_output_from.reset();
            }
            if (i == 200)
                rig.cable->send(0xF8, t0 + std::chrono::milliseconds(i)); // real time still goes
        }
        const pc::ports::AlsaSendFault fault = rig.cable->fault();
        EXPECT_EQ(fault.step, c.on_drain ? AlsaSendStep::drain : AlsaSendStep::write);
        EXPECT_EQ(fault.error, c.error);
        EXPECT_EQ(fault.count, 1u);
        EXPECT_NE(pc::ports::last_midi_log().find("the rest of its System Exclusive message is dropped"),
                  std::string::npos)
            << pc::ports::last_midi_log();

        auto sent = rig.sent();
        ASSERT_EQ(sent.size(), 101u) << "bytes of the cut dump went out";
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(sent[i].data, Bytes{bytes[i]}) << i;
        EXPECT_EQ(sent[100].event.type, SND_SEQ_EVENT_CLOCK);
        {
            std::lock_guard lock(rig.state->mutex);
            EXPECT_GE(rig.state->drops, 1u);
            EXPECT_TRUE(rig.state->buffered.empty());
        }

        // The next message goes out whole.
        transmit(*rig.cable, bytes, clock_type::now());
        sent = rig.sent();
        ASSERT_EQ(sent.size(), 101u + bytes.size());
        EXPECT_EQ(sent[101].data, Bytes{0xF0});
        EXPECT_EQ(sent.back().data, Bytes{0xF7});
        EXPECT_EQ(rig.cable->fault().count, 1u);
    }
}

// What the cable hands the UART.
struct Taken {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint8_t, clock_type::time_point>> bytes;

    void start(pc::MidiCable& cable)
    {
        cable.start([this](uint8_t b, clock_type::time_point t) {
            std::lock_guard lock(mutex);
            bytes.emplace_back(b, t);
            changed.notify_all();
        });
    }
    bool wait_for(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWait, [&] { return bytes.size() >= n; });
    }
    Bytes values()
    {
        std::lock_guard lock(mutex);
        Bytes out;
        for (const auto& b : bytes)
            out.push_back(b.first);
        return out;
    }
};

TEST(AlsaCable, IncomingBytesCarryTheirWireTimes)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    Taken taken;
    taken.start(*rig.cable);

    // Stamped on our queue: the last byte at the stamp, those before it a
    // character apart.
    const clock_type::time_point at = clock_type::now() - 50ms;
    rig.state->deliver({0x90, 0x3C, 0x64}, rig.state->queue_time_of(at));
    ASSERT_TRUE(taken.wait_for(3));
    // Not stamped: the last byte when it came.
    const clock_type::time_point before = clock_type::now();
    rig.state->deliver({0xF0, 0x42, 0x21, 0x06});
    ASSERT_TRUE(taken.wait_for(7));
    const clock_type::time_point after = clock_type::now();

    std::lock_guard lock(taken.mutex);
    ASSERT_EQ(taken.bytes.size(), 7u);
    // The two clocks' offset is read to well within a millisecond.
    EXPECT_NEAR(double((taken.bytes[2].second - at).count()), 0, 2e6);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(taken.bytes[2].second - taken.bytes[i].second, 320us * (2 - i)) << i;
    EXPECT_GE(taken.bytes[6].second, before);
    EXPECT_LE(taken.bytes[6].second, after);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(taken.bytes[6].second - taken.bytes[i].second, 320us * (6 - i)) << i;
}

TEST(AlsaCable, RealTimeByteInsideAnIncomingDumpStaysInItsPlace)
{
    struct Event {
        Bytes bytes;
        int at_us; // its stamp, from the start
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        Bytes wire;
    };
    const Case cases[] = {
        {"a peer that sends byte by byte, clock in between",
         {{{0xF0}, 0}, {{0x42}, 1000}, {{0xF8}, 1500}, {{0x21}, 2000}, {{0x06}, 3000}, {{0xF7}, 4000}},
         {0xF0, 0x42, 0xF8, 0x21, 0x06, 0xF7}},
        // An interface's bytes as the sequencer's converter hands them on:
        // the clock at once, the piece around it once its last byte is in.
        {"the clock handed on before the piece it came in",
         {{{0xF0, 0x42, 0x21, 0x06}, 0}, {{0xF8}, 1100}, {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 1000 + 4 * 320},
          {{0xF7}, 1000 + 5 * 320}},
         {0xF0, 0x42, 0x21, 0x06, 0x01, 0x02, 0xF8, 0x03, 0x04, 0x05, 0x06, 0xF7}},
        {"two real-time bytes in one piece's time",
         {{{0xF0, 0x42}, 0}, {{0xF8}, 700}, {{0xFE}, 1400}, {{0x01, 0x02, 0x03, 0x04, 0xF7}, 1600}},
         {0xF0, 0x42, 0x01, 0x02, 0xF8, 0x03, 0x04, 0xFE, 0xF7}},
        // Until its first piece is in, nothing shows that a dump has begun.
        {"a clock inside a dump's first piece goes before it",
         {{{0xF8}, 1000}, {{0xF0, 0x42, 0x21, 0x06, 0x01, 0x02, 0x03, 0x04}, 1000 + 4 * 320}},
         {0xF8, 0xF0, 0x42, 0x21, 0x06, 0x01, 0x02, 0x03, 0x04}},
        {"outside a dump nothing waits",
         {{{0xF8}, 0}, {{0x90, 0x3C, 0x64}, 1000}, {{0xFE}, 2000}},
         {0xF8, 0x90, 0x3C, 0x64, 0xFE}},
        {"a dump cut short lets the clock go before the next message",
         {{{0xF0, 0x42}, 0}, {{0xF8}, 700}, {{0x90, 0x3C, 0x64}, 900}},
         {0xF0, 0x42, 0xF8, 0x90, 0x3C, 0x64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.cable) << rig.detail;
        Taken taken;
        taken.start(*rig.cable);
        const auto start = rig.state->queue_time_of(clock_type::now());
        for (const Event& e : c.events)
            rig.state->deliver(e.bytes, start + std::chrono::microseconds(e.at_us));
        ASSERT_TRUE(taken.wait_for(c.wire.size())) << "got " << taken.values().size();
        EXPECT_EQ(taken.values(), c.wire);
    }
}

TEST(AlsaCable, RealTimeByteHeldInAStalledDumpGoesOnAfterAWhile)
{
    Rig rig;
    ASSERT_TRUE(rig.cable) << rig.detail;
    Taken taken;
    taken.start(*rig.cable);
    rig.state->deliver({0xF0, 0x42});
    rig.state->deliver({0xFE});
    ASSERT_TRUE(taken.wait_for(3));
    EXPECT_EQ(taken.values(), (Bytes{0xF0, 0x42, 0xFE}));
}

// Events keep coming from another thread while the cable is stopped and
// destroyed: no byte after stop(), and the input thread is gone before the
// sequencer it reads.
TEST(AlsaCable, ShutsDownCleanlyWhileEventsArrive)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto rig = std::make_unique<Rig>("keys", false, true);
        ASSERT_TRUE(rig->cable) << rig->detail;
        std::shared_ptr<FakeSequencerState> state = rig->state;
        std::atomic<bool> stopped{false};
        std::atomic<bool> after_stop{false};
        std::mutex got_mutex;
        std::condition_variable got_more;
        unsigned got = 0;
        rig->cable->start([&](uint8_t, clock_type::time_point) {
            if (stopped)
                after_stop = true;
            std::lock_guard lock(got_mutex);
            ++got;
            got_more.notify_all();
        });
        std::atomic<bool> quit{false};
        std::thread sender([&] {
            while (!quit) {
                state->deliver({0xFE});
                state->deliver({0xF0, 0x42, 0x21});
                state->deliver({0xF8});
                state->deliver({0x06, 0xF7});
                std::unique_lock lock(state->mutex);
                state->changed.wait_for(lock, 1ms, [&] { return state->incoming.size() < 64 || state->destroyed; });
            }
        });
        {
            std::unique_lock lock(got_mutex);
            EXPECT_TRUE(got_more.wait_for(lock, kWait, [&] { return got >= 20; })) << got;
        }
        rig->cable->stop();
        stopped = true;
        rig->cable->send(0xF8, clock_type::now()); // the sending side works on meanwhile
        rig.reset();
        quit = true;
        sender.join();
        EXPECT_FALSE(after_stop);
        std::lock_guard lock(state->mutex);
        EXPECT_TRUE(state->destroyed);
        EXPECT_FALSE(state->destroyed_while_reading);
        EXPECT_FALSE(state->input_before_ready);
    }
}

} // namespace
