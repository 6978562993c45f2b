#include "cli/browse_command.h"

#include <langinfo.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "browse/app.h"
#include "cli/commands.h"
#include "cli/link.h"
#include "library/store.h"

namespace cli {

int browse_command(Operands operands, const Options& options)
{
    if (operands.size() > 1)
        return usage_error("browse takes [--no-mouse] [BANK]");
    const char* term = std::getenv("TERM");
    browse::Settings settings;
    settings.terminal_type = term ? std::optional<std::string>(term) : std::nullopt;
    settings.codeset = nl_langinfo(CODESET);
    settings.library_path = library::library_path();
    if (!operands.empty())
        settings.bank = std::string(operands[0]);
    settings.mouse = !options.has("no-mouse");
    settings.instrument.open = [](std::function<void()> byte, std::string& error) {
        return open_link([byte](pc::Direction) { byte(); }, error);
    };
    settings.instrument.send = [](const program::Image& image, std::string& error) { return send_image(image, error); };
    settings.instrument.receive = [](program::Image& image, std::string& error) { return receive_into(image, error); };
    settings.instrument.route = [] { return link_route(); };
    settings.instrument.close = [] { close_link(); };
    return browse::run(settings);
}

} // namespace cli
