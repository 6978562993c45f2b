#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app.h"
#include "cli/cli.h"
#include "files/bank_files.h"
#include "instrument/sim_cable.h"
#include "pc/console/console.h"
#include "pc/machine.h"

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

// With arguments the program runs one command without a screen. Without,
// the stand-in PC is switched on first, as the real one was before DOS ran
// the program, and the menu runs.
int main(int argc, char** argv)
{
    pc::CableMakers makers{{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};
    if (argc > 1)
        return cli::run(argc, argv, std::move(makers));
    pc::Settings settings{variable("ULTRASND"), variable("ORVEK_MIDI"), variable("ORVEK_MIDI_LOG"), std::move(makers),
                          {}};
    std::string message;
    switch (pc::switch_on(settings, message)) {
    case pc::SwitchOn::on:
        break;
    case pc::SwitchOn::listed:
        std::fputs(message.c_str(), stdout);
        return 0;
    case pc::SwitchOn::refused:
        std::printf("%s\n", message.c_str());
        return 0;
    }
    // The screen's terminal: its type, and the locale whose codeset it shows.
    std::setlocale(LC_CTYPE, "");
    pc::console::set_terminal_type(variable("TERM"));
    return MAIN(argc, argv);
}
