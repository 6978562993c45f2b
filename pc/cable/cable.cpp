#include "pc/cable/make_cable.h"

#include <optional>

namespace pc {

std::unique_ptr<MidiCable> open_route(std::string_view value, const CableMakers& makers, CableRefusal& why,
                                      std::string& error)
{
    const std::optional<Route> route = parse_route(value);
    if (!route) {
        why = CableRefusal::no_route;
        return nullptr;
    }
    const auto maker = makers.find(route->kind);
    if (maker == makers.end() || !maker->second) {
        why = CableRefusal::not_served;
        return nullptr;
    }
    std::unique_ptr<MidiCable> cable = maker->second(*route, error);
    why = cable ? CableRefusal::none : CableRefusal::failed;
    return cable;
}

} // namespace pc
