// Any text as a programs --where condition, a name and a .syx file of
// several dumps: a condition is taken or refused with a reason, a taken one
// reads the same when written back by its column's number, and the dumps of
// a file are found one after another, each further on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bank/syx.h"
#include "library/refs.h"
#include "library/sound.h"
#include "program/model.h"

static void require(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<library::Condition> c = library::parse_condition(text, why);
    if (!c) {
        require(!why.empty());
    } else {
        require(c->column >= 0 && c->column < program::COUNT);
        static const char* const OPS[] = {"=", "!=", "<", "<=", ">", ">="};
        const std::string again =
            std::to_string(program::PARAMS[c->column].number) + OPS[static_cast<int>(c->op)] + std::to_string(c->value);
        const std::optional<library::Condition> d = library::parse_condition(again, why);
        require(d && d->column == c->column && d->op == c->op && d->value == c->value);
    }
    std::string name_why;
    if (!library::valid_name(text, name_why))
        require(!name_why.empty());

    static unsigned char image[IMAGESIZE];
    size_t at = 0;
    for (int dumps = 0; SYXDECODEFROM(data, size, &at, image) == SYXOK; dumps++) {
        require(at <= size && at >= static_cast<size_t>(DUMPSIZE) * (dumps + 1));
    }
    return 0;
}
