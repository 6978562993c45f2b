#include <cstdio>
#include <string>

#include "app/app.h"
#include "cli/cli.h"
#include "cli/files.h"
#include "pc/machine.h"

// With arguments the program runs one command without a screen. Without,
// the stand-in PC is switched on first, as the real one was before DOS ran
// the program, and the menu runs.
int main(int argc, char** argv)
{
    if (argc > 1)
        return cli::run(argc, argv);
    std::string message;
    pc::Settings settings = pc::settings_from_environment();
    settings.read_bank = cli::read_bank;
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
    return MAIN(argc, argv);
}
