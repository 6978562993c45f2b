#include "fake_sequencer.h"

#include <algorithm>
#include <cerrno>

namespace ports_test {

void FakeSequencerState::deliver(const std::vector<uint8_t>& bytes, std::optional<std::chrono::nanoseconds> stamp)
{
    SeqRecord r;
    snd_seq_ev_clear(&r.event);
    if (bytes[0] == 0xF0 || bytes[0] < 0x80 || bytes[0] == 0xF7) {
        r.data = bytes;
        snd_seq_ev_set_sysex(&r.event, r.data.size(), nullptr);
    } else {
        snd_midi_event_t* encoder = nullptr;
        snd_midi_event_new(16, &encoder);
        snd_midi_event_encode(encoder, bytes.data(), long(bytes.size()), &r.event);
        snd_midi_event_free(encoder);
    }
    std::lock_guard lock(mutex);
    if (stamp) {
        r.event.flags |= SND_SEQ_TIME_STAMP_REAL;
        r.event.queue = static_cast<unsigned char>(queue);
        r.event.time.time.tv_sec = unsigned(stamp->count() / 1'000'000'000);
        r.event.time.time.tv_nsec = unsigned(stamp->count() % 1'000'000'000);
    }
    incoming.push_back(std::move(r));
    changed.notify_all();
}

FakeSequencer::~FakeSequencer()
{
    std::lock_guard lock(s_->mutex);
    if (s_->reading)
        s_->destroyed_while_reading = true;
    s_->destroyed = true;
    s_->closed_at = s_->queue_time_of(FakeSequencerState::clock::now());
    s_->changed.notify_all();
}

int FakeSequencer::client()
{
    std::lock_guard lock(s_->mutex);
    return s_->client;
}

int FakeSequencer::ports(std::vector<pc::ports::SeqPort>& into)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("ports"))
        return s_->refusal;
    // The sequencer lists every client in number order, ours among them.
    std::vector<pc::ports::SeqPort> all = s_->ports;
    for (std::size_t i = 0; i < s_->made.size(); ++i)
        all.push_back({s_->client, int(i), "orvek", s_->made[i].name, s_->made[i].capability, s_->made[i].type});
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.client < b.client; });
    into.insert(into.end(), all.begin(), all.end());
    return 0;
}

int FakeSequencer::make_queue()
{
    std::unique_lock lock(s_->mutex);
    if (s_->refuses("make_queue"))
        return s_->refusal;
    if (s_->probe_early_reader)
        s_->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return s_->input_before_ready; });
    s_->queue = 3;
    return s_->queue;
}

int FakeSequencer::start_queue(int queue)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("start_queue"))
        return s_->refusal;
    if (queue != s_->queue)
        return -EINVAL;
    s_->queue_started = true;
    return 0;
}

int FakeSequencer::queue_time(int queue, std::chrono::nanoseconds& now)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("queue_time"))
        return s_->refusal;
    if (queue != s_->queue || !s_->queue_started)
        return -EINVAL;
    now = s_->queue_time_of(FakeSequencerState::clock::now());
    return 0;
}

int FakeSequencer::make_port(const char* name, unsigned capability, unsigned type, int stamp_queue)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("make_port"))
        return s_->refusal;
    s_->made.push_back({name, capability, type, stamp_queue});
    return int(s_->made.size() - 1);
}

int FakeSequencer::connect_from(int own_port, int client, int port)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("connect_from"))
        return s_->refusal;
    s_->connections.push_back({true, own_port, client, port});
    return 0;
}

int FakeSequencer::connect_to(int own_port, int client, int port)
{
    std::lock_guard lock(s_->mutex);
    if (s_->refuses("connect_to"))
        return s_->refusal;
    s_->connections.push_back({false, own_port, client, port});
    return 0;
}

int FakeSequencer::output(const snd_seq_event_t& event)
{
    std::lock_guard lock(s_->mutex);
    const unsigned index = s_->outputs++;
    if (s_->refuse_output_from && index >= *s_->refuse_output_from)
        return s_->refusal;
    SeqRecord r{event, {}};
    if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE) {
        const auto* p = static_cast<const uint8_t*>(event.data.ext.ptr);
        r.data.assign(p, p + event.data.ext.len);
        r.event.data.ext.ptr = nullptr;
    }
    s_->buffered.push_back(std::move(r));
    return int(s_->buffered.size());
}

int FakeSequencer::drain()
{
    std::lock_guard lock(s_->mutex);
    const unsigned index = s_->drains++;
    if (s_->refuse_drain_from && index >= *s_->refuse_drain_from)
        return s_->refusal;
    for (SeqRecord& r : s_->buffered)
        s_->sent.push_back(std::move(r));
    s_->buffered.clear();
    s_->changed.notify_all();
    return 0;
}

void FakeSequencer::drop_output()
{
    std::lock_guard lock(s_->mutex);
    s_->buffered.clear();
    ++s_->drops;
}

int FakeSequencer::input(snd_seq_event_t*& event, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(s_->mutex);
    if (!s_->queue_started || s_->made.size() < 2) {
        s_->input_before_ready = true;
        s_->changed.notify_all();
    }
    s_->reading = true;
    s_->changed.wait_for(lock, timeout, [&] { return !s_->incoming.empty() || s_->woken; });
    s_->reading = false;
    if (s_->woken) {
        s_->woken = false;
        return 0;
    }
    if (s_->incoming.empty())
        return 0;
    current_ = std::move(s_->incoming.front());
    s_->incoming.pop_front();
    if ((current_.event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE)
        current_.event.data.ext.ptr = current_.data.data();
    event = &current_.event;
    s_->changed.notify_all();
    return 1;
}

void FakeSequencer::wake()
{
    std::lock_guard lock(s_->mutex);
    s_->woken = true;
    s_->changed.notify_all();
}

} // namespace ports_test
