// Any bytes from the terminal decode into keys: the decoder never waits on
// bytes once the pause after them is over, never uses more than it was
// given, gives only codes a PC keyboard could, and reads the same keys
// whether the bytes came one by one or all at once, so no key is misread
// because of how the bytes before it arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/console/keys.h"

using pc::console::decode_key;
using pc::console::Key;

static void require(bool ok)
{
    if (!ok)
        abort();
}

struct Read {
    int code;
    int scan;
    bool operator==(const Read&) const = default;
};

static void take(std::vector<unsigned char>& pending, bool complete, std::vector<Read>& keys)
{
    while (!pending.empty()) {
        const Key k = decode_key(pending.data(), pending.size(), complete);
        require(k.length <= pending.size());
        if (complete)
            require(k.length > 0);
        if (k.length == 0)
            return;
        require(k.code >= -1 && k.code <= 255);
        if (k.code == 0)
            require(k.scan > 0 && k.scan <= 255);
        keys.push_back({k.code, k.scan});
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(k.length));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Read> one_by_one, at_once;

    std::vector<unsigned char> pending;
    for (size_t i = 0; i < size; i++) {
        pending.push_back(data[i]);
        take(pending, false, one_by_one);
    }
    take(pending, true, one_by_one);
    require(pending.empty());

    pending.assign(data, data + size);
    take(pending, false, at_once);
    take(pending, true, at_once);
    require(pending.empty());

    require(one_by_one == at_once);
    return 0;
}
