#include "pc/cable/route.h"

namespace pc {

namespace {

struct Named {
    std::string_view name;
    RouteKind kind;
    // Whether "NAME:ARGUMENT" is a route too.
    bool takes_argument;
};

constexpr Named NAMED[] = {
    {"sim", RouteKind::sim, true},   {"alsa", RouteKind::alsa, true}, {"jack", RouteKind::jack, true},
    {"list", RouteKind::list, false}, {"pty", RouteKind::pty, false},
};

} // namespace

std::optional<Route> parse_route(std::string_view value)
{
    if (value.empty())
        return Route{RouteKind::sim, {}};
    if (value.starts_with("/") || value.starts_with("."))
        return Route{RouteKind::device, std::string(value)};
    for (const Named& n : NAMED) {
        if (!value.starts_with(n.name))
            continue;
        std::string_view rest = value.substr(n.name.size());
        if (rest.empty())
            return Route{n.kind, {}};
        if (n.takes_argument && rest.size() > 1 && rest[0] == ':')
            return Route{n.kind, std::string(rest.substr(1))};
    }
    return std::nullopt;
}

} // namespace pc
