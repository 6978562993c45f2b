// SysEx files: what the lenient reader takes and refuses, and round trips
// between the two file kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bank/syx.h"
#include "files/bank_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

program::Image random_image(unsigned seed)
{
    std::mt19937 rng(seed);
    program::Image image{};
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++) {
        image[i] = static_cast<unsigned char>(rng());
        sum += image[i];
    }
    image[IMAGESIZE - 1] = static_cast<unsigned char>(sum % 256);
    return image;
}

Bytes dump_of(const program::Image& image)
{
    Bytes message(DUMPSIZE);
    EXPECT_EQ(SYXENCODE(image.data(), message.data()), DUMPSIZE);
    return message;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Syx, TheWrittenDumpIsWhatTransmitSends)
{
    const program::Image image = random_image(1);
    const Bytes m = dump_of(image);
    ASSERT_EQ(m.size(), 3273u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{0xF0, 0x42, 0x21, 0x06}));
    EXPECT_EQ(m.back(), 0xF7);
    for (int i = 0; i < IMAGESIZE; i++) {
        ASSERT_EQ(m[4 + 2 * i], image[i] & 0x0F) << i;
        ASSERT_EQ(m[5 + 2 * i], image[i] >> 4) << i;
    }
}

TEST(Syx, LenientReading)
{
    const program::Image a = random_image(2);
    const program::Image b = random_image(3);
    const Bytes good = dump_of(a);
    Bytes realtime = good;
    for (std::size_t at : {3000u, 1000u, 5u, 2u})
        realtime.insert(realtime.begin() + static_cast<long>(at), static_cast<unsigned char>(0xF8 + at % 8));
    Bytes status = good;
    status[2000] = 0x90;
    Bytes high = good;
    high[2001] = 0x10;
    Bytes bad_sum = good;
    bad_sum[4] ^= 0x01;
    Bytes longer = good;
    longer.insert(longer.end() - 1, 0x00);
    const Bytes other = {0xF0, 0x43, 0x10, 0x01, 0x02, 0xF7};
    const Bytes request = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};
    const Bytes junk = {0x12, 0x90, 0x40, 0x7F, 0xFE};

    struct Case {
        const char* what;
        Bytes input;
        int result;
        const program::Image* image;
    };
    const std::vector<Case> cases = {
        {"good", good, SYXOK, &a},
        {"other messages first", cat({junk, other, request, good}), SYXOK, &a},
        {"real-time bytes inside", realtime, SYXOK, &a},
        {"junk after", cat({good, junk, other}), SYXOK, &a},
        {"two dumps: the first wins", cat({good, dump_of(b)}), SYXOK, &a},
        {"the second dump after a broken first is not taken", cat({Bytes(good.begin(), good.begin() + 100), dump_of(b)}),
         SYXSTATUS, nullptr},
        {"cut short", Bytes(good.begin(), good.end() - 10), SYXSHORT, nullptr},
        {"ended early by F7", cat({Bytes(good.begin(), good.begin() + 50), {0xF7}}), SYXSHORT, nullptr},
        {"no end byte", Bytes(good.begin(), good.end() - 1), SYXSHORT, nullptr},
        {"a status byte inside", status, SYXSTATUS, nullptr},
        {"a data byte above 0x0F", high, SYXDATA, nullptr},
        {"more data than a bank", longer, SYXLONG, nullptr},
        {"a wrong checksum", bad_sum, SYXCHECKSUM, nullptr},
        {"only other messages", cat({other, request, junk}), SYXNODUMP, nullptr},
        {"empty", {}, SYXNODUMP, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program::Image out;
        out.fill(0xAA);
        EXPECT_EQ(SYXDECODE(c.input.data(), c.input.size(), out.data()), c.result) << SYXREASON(c.result);
        if (c.image)
            EXPECT_EQ(out, *c.image);
        else
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char x) { return x == 0xAA; }))
                << "a refused file changed the image";
    }
}

TEST(Syx, RoundTripsThroughBothKinds)
{
    for (unsigned seed = 10; seed < 40; seed++) {
        const program::Image image = random_image(seed);
        const std::string syx = files::encode(files::FileKind::syx, image);
        program::Image back{};
        ASSERT_EQ(SYXDECODE(reinterpret_cast<const unsigned char*>(syx.data()), syx.size(), back.data()), SYXOK);
        EXPECT_EQ(back, image);
        EXPECT_EQ(files::encode(files::FileKind::bank, back), std::string(image.begin(), image.end()));
    }
}

TEST(Syx, KindIsTakenFromTheName)
{
    EXPECT_EQ(files::kind_of("a.syx"), files::FileKind::syx);
    EXPECT_EQ(files::kind_of("dir/A.SyX"), files::FileKind::syx);
    EXPECT_EQ(files::kind_of("a.pch"), files::FileKind::bank);
    EXPECT_EQ(files::kind_of("syx"), files::FileKind::bank);
    EXPECT_EQ(files::kind_of("a.syx.pch"), files::FileKind::bank);
}

} // namespace
