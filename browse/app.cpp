#include "browse/app.h"

#include <cstdio>

#include "browse/draw.h"
#include "browse/library_store.h"
#include "browse/state.h"
#include "pc/console/loop.h"

namespace browse {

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

    pc::console::loop::Screen screen;
    screen.draw = [&](const pc::console::Region& r, const pc::console::Canvas& canvas) { draw(state, r, canvas); };
    screen.key = [&](const pc::console::Key& k) {
        press(state, k);
        if (state.want_transmit || state.want_receive) {
            state.want_transmit = state.want_receive = false;
            state.status = "the instrument is not reached from this screen yet: orvek transmit and orvek backup do it";
            state.status_error = true;
        }
        return state.quit ? pc::console::loop::Next::quit : pc::console::loop::Next::go_on;
    };
    const std::string failed = pc::console::loop::run(screen, settings.terminal_type, settings.codeset);
    if (!failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    return 0;
}

} // namespace browse
