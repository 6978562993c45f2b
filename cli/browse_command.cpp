#include "cli/browse_command.h"

#include <langinfo.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "browse/app.h"
#include "library/store.h"

namespace cli {

int browse_command(std::span<const std::string_view> operands, const Options& options)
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
    return browse::run(settings);
}

} // namespace cli
