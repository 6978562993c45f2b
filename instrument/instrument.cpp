#include "instrument/instrument.h"


namespace instrument {

namespace {

// The message format, the instrument's own copy (see MEMORY_SIZE).
constexpr uint8_t SYSEX = 0xF0;
constexpr uint8_t EOX = 0xF7;
constexpr uint8_t HEADER[4] = {0xF0, 0x42, 0x21, 0x06};
constexpr uint8_t DUMP_REQUEST = 0x10;

// Where the 64 programs start in the memory, 21 bytes each.
constexpr std::size_t PROGRAMS_AT = 288;
constexpr std::size_t PROGRAM_SIZE = 21;

bool is_realtime(uint8_t byte)
{
    return byte >= 0xF8;
}

bool has_header(const std::vector<uint8_t>& m)
{
    return m.size() >= 4 && m[0] == HEADER[0] && m[1] == HEADER[1] && m[2] == HEADER[2] && m[3] == HEADER[3];
}

} // namespace

uint8_t checksum(const Memory& memory)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < CHECKSUM_AT; i++)
        sum += memory[i];
    return static_cast<uint8_t>(sum);
}

Memory demo_bank()
{
    Memory m{};
    // A small linear congruential generator keeps the bank the same on every run.
    uint32_t seed = 0x4F52564Bu;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };

    m[0] = 0x00; // MIDI channel 1
    for (std::size_t i = 1; i <= 256; i++)
        m[i] = next();
    m[257] = 0x3C;
    for (std::size_t i = 258; i <= 265; i++)
        m[i] = next();
    for (std::size_t i = 266; i < PROGRAMS_AT; i++)
        m[i] = static_cast<uint8_t>(i);

    for (std::size_t p = 0; p < 64; p++) {
        uint8_t* prog = &m[PROGRAMS_AT + PROGRAM_SIZE * p];
        for (std::size_t b = 0; b < PROGRAM_SIZE; b++)
            prog[b] = next();
        // MODE (byte 2 bit 6) on for every other program.
        if (p % 2 == 0)
            prog[2] |= 0x40;
        else
            prog[2] &= static_cast<uint8_t>(~0x40);
        // CUTOFF (byte 6 bits 0-6): one in four programs at 100 or more.
        const uint8_t cutoff = p % 4 == 1 ? static_cast<uint8_t>(100 + p % 28) : static_cast<uint8_t>(next() % 100);
        prog[6] = static_cast<uint8_t>((prog[6] & 0x80) | cutoff);
    }
    m[1632] = 0x00;
    m[CHECKSUM_AT] = checksum(m);
    return m;
}

Instrument::Instrument(const Memory& memory, Timing timing) : timing_(timing), memory_(memory)
{
    message_.reserve(DUMP_LENGTH);
}

Instrument::~Instrument()
{
    stop();
}

void Instrument::start(Output output)
{
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = std::move(output);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void Instrument::attach(Output output)
{
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = std::move(output);
    stopping_ = false;
}

void Instrument::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Instrument::receive(uint8_t byte)
{
    std::lock_guard<std::mutex> lock(mutex_);
    take(byte);
}

void Instrument::take(uint8_t byte)
{
    if (is_realtime(byte))
        return;
    if (byte == SYSEX) {
        message_.clear();
        message_.push_back(byte);
        in_message_ = true;
        return;
    }
    if (!in_message_)
        return;
    if (byte & 0x80 && byte != EOX) {
        // Any other status byte ends the message unfinished.
        in_message_ = false;
        return;
    }
    if (message_.size() == DUMP_LENGTH) {
        in_message_ = false;
        return;
    }
    message_.push_back(byte);
    if (byte != EOX)
        return;
    in_message_ = false;

    if (!has_header(message_))
        return;
    if (message_.size() == 6 && message_[4] == DUMP_REQUEST) {
        if (reply_next_ < reply_.size())
            return; // still answering the last request
        reply_.clear();
        reply_.insert(reply_.end(), HEADER, HEADER + 4);
        for (uint8_t b : memory_) {
            reply_.push_back(b & 0x0F);
            reply_.push_back(b >> 4);
        }
        reply_.push_back(EOX);
        reply_next_ = 0;
        reply_start_ = std::chrono::steady_clock::now() + timing_.think_time;
        wake_.notify_all();
        return;
    }
    if (message_.size() == DUMP_LENGTH) {
        for (std::size_t i = 4; i + 1 < DUMP_LENGTH; i++)
            if (message_[i] > 0x0F)
                return;
        Memory m{};
        for (std::size_t i = 0; i < MEMORY_SIZE; i++)
            m[i] = static_cast<uint8_t>(message_[4 + 2 * i] | message_[5 + 2 * i] << 4);
        memory_ = m;
        dumps_++;
    }
}

std::chrono::steady_clock::time_point Instrument::byte_due(std::size_t i) const
{
    return reply_start_ + timing_.byte_time * static_cast<long>(i + 1);
}

std::chrono::steady_clock::time_point Instrument::hand_over_at(std::chrono::steady_clock::time_point due) const
{
    if (timing_.hand_over > std::chrono::nanoseconds(0))
        return std::max(due, handed_over_ + timing_.hand_over);
    return due;
}

void Instrument::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || reply_next_ < reply_.size(); });
        if (stopping_)
            return;
        // Byte i is handed over once its last bit has left.
        const auto due = byte_due(reply_next_);
        const auto now = std::chrono::steady_clock::now();
        // A wait whose time has passed would still cost a system call.
        if (now < due) {
            const auto wake = hand_over_at(due);
            if (wake_.wait_until(lock, wake, [this] { return stopping_; }))
                return;
            handed_over_ = wake;
            hand_overs_++;
        }
        const uint8_t byte = reply_[reply_next_];
        lock.unlock();
        output_(byte, due);
        lock.lock();
        if (++reply_next_ == reply_.size())
            replies_++;
    }
}

std::chrono::steady_clock::time_point Instrument::due() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || reply_next_ == reply_.size())
        return std::chrono::steady_clock::time_point::max();
    return hand_over_at(byte_due(reply_next_));
}

void Instrument::pump(std::chrono::steady_clock::time_point now)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || reply_next_ == reply_.size())
        return;
    const auto wake = hand_over_at(byte_due(reply_next_));
    if (now < wake)
        return;
    handed_over_ = wake;
    hand_overs_++;
    while (!stopping_ && reply_next_ < reply_.size() && byte_due(reply_next_) <= now) {
        const uint8_t byte = reply_[reply_next_];
        const auto due = byte_due(reply_next_);
        lock.unlock();
        output_(byte, due);
        lock.lock();
        if (++reply_next_ == reply_.size())
            replies_++;
    }
}

Memory Instrument::memory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_;
}

unsigned Instrument::replies_sent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
}

unsigned Instrument::dumps_taken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dumps_;
}

unsigned Instrument::hand_overs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hand_overs_;
}

} // namespace instrument
