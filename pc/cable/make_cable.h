// The cable that a route names, made by whoever serves that kind of route:
// the program that owns the cable hands in one maker per kind it serves (the
// built-in instrument, the real ports), so this layer knows none of them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pc/cable/cable.h"
#include "pc/cable/route.h"

namespace pc {

// The cable for `route`; null and a one-line reason in `error` when it
// can't be opened.
using CableMaker = std::function<std::unique_ptr<MidiCable>(const Route& route, std::string& error)>;
using CableMakers = std::map<RouteKind, CableMaker>;

enum class CableRefusal {
    none,
    no_route,   // the value names no route
    not_served, // a route, but no maker serves its kind
    failed,     // the maker could not open it; `error` says why
};

// The cable that `value` names, by the maker of its route's kind. Null with
// the refusal otherwise; the caller words it for its user.
std::unique_ptr<MidiCable> open_route(std::string_view value, const CableMakers& makers, CableRefusal& why,
                                      std::string& error);

} // namespace pc
