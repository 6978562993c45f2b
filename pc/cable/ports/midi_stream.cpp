#include "pc/cable/ports/midi_stream.h"

namespace pc::ports {

namespace {

// Length of a message with this status byte, status included; 0 for the
// status bytes that start no message of their own.
std::size_t message_length(uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        break;
    default:
        return 3;
    }
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF6: // tune request
        return 1;
    default:   // F4, F5 undefined
        return 0;
    }
}

} // namespace

MidiStreamParser::MidiStreamParser(Sysex mode, Sink sink) : mode_(mode), sink_(std::move(sink)) {}

void MidiStreamParser::end_sysex()
{
    in_sysex_ = false;
    sysex_too_long_ = false;
    sysex_.clear();
}

void MidiStreamParser::feed(uint8_t byte)
{
    if (byte >= 0xF8) { // real time: at once, wherever it comes
        emit({&byte, 1});
        return;
    }
    if (byte & 0x80) {
        if (byte == 0xF7) {
            if (in_sysex_) {
                if (mode_ == Sysex::pieces) {
                    emit({&byte, 1});
                } else if (!sysex_too_long_) {
                    sysex_.push_back(byte);
                    emit(sysex_);
                }
                end_sysex();
            }
            running_ = 0;
            have_ = 0;
            return;
        }
        // Any other status byte ends a System Exclusive message cut short:
        // in pieces it has gone out already; whole, it is dropped, since no
        // stack can carry it without an F7 that would make it look complete.
        end_sysex();
        have_ = 0;
        if (byte == 0xF0) {
            running_ = 0;
            in_sysex_ = true;
            if (mode_ == Sysex::pieces)
                emit({&byte, 1});
            else
                sysex_.push_back(byte);
            return;
        }
        running_ = byte < 0xF0 ? byte : 0;
        need_ = message_length(byte);
        if (need_ == 1) {
            emit({&byte, 1});
        } else if (need_ > 1) {
            message_[0] = byte;
            have_ = 1;
        }
        return;
    }
    if (in_sysex_) {
        if (mode_ == Sysex::pieces) {
            emit({&byte, 1});
        } else if (sysex_.size() + 1 >= max_sysex) {
            sysex_too_long_ = true;
            sysex_.clear();
        } else if (!sysex_too_long_) {
            sysex_.push_back(byte);
        }
        return;
    }
    if (have_ == 0) {
        if (running_ == 0)
            return; // a data byte with no status to belong to
        message_[0] = running_;
        need_ = message_length(running_);
        have_ = 1;
    }
    message_[have_++] = byte;
    if (have_ == need_) {
        emit({message_, need_});
        have_ = 0;
    }
}

} // namespace pc::ports
