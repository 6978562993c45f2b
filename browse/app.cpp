#include "browse/app.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "bank/dumpmsg.h"
#include "browse/draw.h"
#include "browse/library_store.h"
#include "browse/state.h"
#include "pc/console/loop.h"
#include "pc/dos.h"

namespace browse {

namespace {

using clock = std::chrono::steady_clock;

// A dump on the wire: 10 bits a byte at 31250 baud.
constexpr double kSecondsPerByte = 10.0 / 31250.0;
// How often the screen is brought up to date while a dump is under way.
constexpr auto kPumpEvery = std::chrono::milliseconds(40);
// The last bytes reach the cable a little after the send returns.
constexpr unsigned kLastBytesMs = 1000;

// The exchange with the instrument under way, for the wait hook.
struct Exchange {
    State* state = nullptr;
    std::string what;
    std::atomic<int> bytes{0};
    clock::time_point pumped{};
    bool running = false;
};
Exchange g_exchange;

void show_progress()
{
    Exchange& x = g_exchange;
    if (!x.running || clock::now() - x.pumped < kPumpEvery)
        return;
    x.pumped = clock::now();
    const int n = std::min(x.bytes.load(), DUMPSIZE);
    const int left = static_cast<int>((DUMPSIZE - n) * kSecondsPerByte + 0.99);
    x.state->busy = x.what + " " + progress_bar(static_cast<double>(n) / DUMPSIZE, left, 30) +
                    "  (keys still work; q quits once it is done)";
    pc::console::loop::pump();
}

class Link {
public:
    Link(State& s, const Instrument& i) : s_(s), i_(i) {}
    ~Link()
    {
        if (open_ && i_.close)
            i_.close();
    }

    void transmit()
    {
        if (!begin("transmit"))
            return;
        // The bank as it stands now; changes made meanwhile go with the next send.
        const program::Image image = *s_.bank();
        std::string error;
        const bool ok = i_.send(image, error);
        for (unsigned ms = 0; ok && ms < kLastBytesMs && g_exchange.bytes.load() < DUMPSIZE; ++ms)
            delay(1);
        end();
        if (!ok)
            fail("transmit failed: " + error);
        else
            tell("transmitted the working bank to " + i_.route());
    }

    void receive()
    {
        if (!begin("receive"))
            return;
        program::Image image{};
        std::string error;
        const bool ok = i_.receive(image, error);
        end();
        if (!ok) {
            fail("receive failed: " + error + "; the working bank is as it was");
            return;
        }
        int64_t id = 0;
        if (s_.writable && !s_.store->keep(image, "", id, error, i_.route())) {
            fail("received, but not kept: " + error);
            return;
        }
        const std::string ref = "@" + std::to_string(id);
        command(s_, "open " + ref);
        if (!s_.status_error)
            tell("received and kept as " + ref + ", now the working bank; u goes back");
    }

private:
    bool begin(const std::string& what)
    {
        if (s_.bank() == nullptr && what == "transmit") {
            fail("no working bank to transmit");
            return false;
        }
        std::string error;
        if (!open_) {
            if (!i_.open || !i_.open([] { g_exchange.bytes.fetch_add(1, std::memory_order_relaxed); }, error)) {
                fail(error.empty() ? "no instrument" : error);
                return false;
            }
            open_ = true;
            pc::dos::on_wait(show_progress);
        }
        g_exchange.state = &s_;
        g_exchange.what = what;
        g_exchange.bytes = 0;
        g_exchange.pumped = clock::now();
        g_exchange.running = true;
        return true;
    }
    void end()
    {
        g_exchange.running = false;
        s_.busy.clear();
    }
    void fail(const std::string& why)
    {
        s_.status = why;
        s_.status_error = true;
    }
    void tell(const std::string& what)
    {
        s_.status = what;
        s_.status_error = false;
    }

    State& s_;
    const Instrument& i_;
    bool open_ = false;
};

} // namespace

int run(const Settings& settings)
{
    bool writable = false;
    std::string why;
    std::unique_ptr<Store> store = open_library(settings.library_path, writable, why);
    if (!store) {
        std::fprintf(stderr, "orvek: %s\n", why.c_str());
        return 1;
    }
    State state;
    state.store = store.get();
    state.writable = writable;
    state.why_read_only = why;
    if (!start(state, settings.bank, why)) {
        std::fprintf(stderr, "orvek: %s\n", why.c_str());
        return 1;
    }
    if (!writable)
        state.status = "read-only: " + state.why_read_only;

    Link link(state, settings.instrument);
    bool exchanging = false;
    pc::console::loop::Screen screen;
    screen.draw = [&](const pc::console::Region& r, const pc::console::Canvas& canvas) { draw(state, r, canvas); };
    screen.key = [&](const pc::console::Key& k) {
        press(state, k);
        // A send or receive holds this key's turn; keys that come meanwhile
        // are answered through the pump, but start no second one.
        if (!exchanging && (state.want_transmit || state.want_receive)) {
            exchanging = true;
            const bool send = state.want_transmit;
            state.want_transmit = state.want_receive = false;
            if (send)
                link.transmit();
            else
                link.receive();
            exchanging = false;
        }
        state.want_transmit = state.want_receive = false;
        return state.quit ? pc::console::loop::Next::quit : pc::console::loop::Next::go_on;
    };
    if (settings.mouse)
        screen.mouse = [&](const pc::console::loop::Mouse& m) {
            click(state, m.button, m.col, m.row);
            return pc::console::loop::Next::go_on;
        };
    const std::string failed = pc::console::loop::run(screen, settings.terminal_type, settings.codeset);
    if (!failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    return 0;
}

} // namespace browse
