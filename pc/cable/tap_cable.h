// A cable in front of another that tells an observer of every byte it
// carries either way, for a progress display; the bytes pass unchanged.
#pragma once

#include <functional>
#include <memory>

#include "pc/cable/cable.h"

namespace pc {

enum class Direction { sent, received };

class TapCable : public MidiCable {
public:
    // Called from the thread that carries the byte.
    using Observer = std::function<void(Direction)>;

    TapCable(std::unique_ptr<MidiCable> inner, Observer observer)
        : inner_(std::move(inner)), observer_(std::move(observer))
    {
    }

    void start(Receiver receive) override
    {
        inner_->start([this, receive = std::move(receive)](uint8_t byte, clock::time_point wire) {
            observer_(Direction::received);
            receive(byte, wire);
        });
    }

    void send(uint8_t byte, clock::time_point at) override
    {
        inner_->send(byte, at);
        observer_(Direction::sent);
    }

    void stop() override { inner_->stop(); }

    std::string lost() const override { return inner_->lost(); }
    clock::time_point due() const override { return inner_->due(); }
    void run(clock::time_point now) override { inner_->run(now); }

private:
    std::unique_ptr<MidiCable> inner_;
    Observer observer_;
};

} // namespace pc
