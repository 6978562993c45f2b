#include "pc/cable/route.h"

#include <algorithm>
#include <vector>

namespace pc {

const RouteKindInfo& info(RouteKind kind)
{
    return *std::find_if(std::begin(ROUTE_KINDS), std::end(ROUTE_KINDS),
                         [kind](const RouteKindInfo& k) { return k.kind == kind; });
}

namespace {

std::vector<std::string> words(const RouteKindInfo& k)
{
    if (k.name.empty())
        return {"a device path"};
    std::vector<std::string> w{std::string(k.name)};
    if (!k.argument.empty())
        w.push_back(std::string(k.name) + ":" + std::string(k.argument));
    return w;
}

std::string joined(const std::vector<std::string>& w, std::string_view last)
{
    std::string text;
    for (std::size_t i = 0; i < w.size(); i++) {
        if (i > 0)
            text += i + 1 == w.size() ? last : ", ";
        text += w[i];
    }
    return text;
}

} // namespace

std::string forms(RouteKind kind)
{
    return joined(words(info(kind)), ", ");
}

std::string forms(std::span<const RouteKind> kinds)
{
    std::vector<std::string> w;
    for (const RouteKindInfo& k : ROUTE_KINDS)
        if (std::find(kinds.begin(), kinds.end(), k.kind) != kinds.end())
            for (std::string& one : words(k))
                w.push_back(std::move(one));
    return joined(w, " or ");
}

std::string forms(std::initializer_list<RouteKind> kinds)
{
    return forms(std::span<const RouteKind>(kinds.begin(), kinds.size()));
}

std::optional<Route> parse_route(std::string_view value)
{
    if (value.empty())
        return Route{RouteKind::sim, {}};
    if (value.starts_with("/") || value.starts_with("."))
        return Route{RouteKind::device, std::string(value)};
    for (const RouteKindInfo& k : ROUTE_KINDS) {
        if (k.name.empty() || !value.starts_with(k.name))
            continue;
        const std::string_view rest = value.substr(k.name.size());
        if (rest.empty())
            return Route{k.kind, {}};
        if (!k.argument.empty() && rest.size() > 1 && rest[0] == ':')
            return Route{k.kind, std::string(rest.substr(1))};
    }
    return std::nullopt;
}

} // namespace pc
