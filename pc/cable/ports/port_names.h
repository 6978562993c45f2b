// The ports a MIDI stack offers, as names, and how a PORT given by the user
// picks one of them.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::ports {

// Why a stack gives no cable or no list of its ports; `detail` beside it
// says more where there is more to say.
enum class PortRefusal {
    none,
    no_library, // its library can't be loaded; `detail` says why, naming it
    no_service, // no sequencer or server to open; `detail` says why, if anything
    unusable,   // the client, its queue, ports or connections were refused
    no_match,   // the peer matches no port on either side
};

struct PortNames {
    std::vector<std::string> sources; // ports that send (to orvek's input)
    std::vector<std::string> sinks;   // ports that receive (from orvek's output)
};

inline bool contains_nocase(std::string_view hay, std::string_view needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != hay.end();
}

// The first of `names` that contains `peer`, in any case.
inline std::optional<std::size_t> find_port(const std::vector<std::string>& names, std::string_view peer)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (contains_nocase(names[i], peer))
            return i;
    return std::nullopt;
}

} // namespace pc::ports
