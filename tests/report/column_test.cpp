// The decoder and the column values on explicit stores give what the
// menu's path through buf and TempBank gives, and leave those stores alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bank/bank.h"
#include "report/column.h"
#include "report/report.h"

namespace {

using Image = std::vector<unsigned char>;

Image filled(unsigned char byte)
{
    return Image(IMAGESIZE, byte);
}

Image random_image(unsigned seed)
{
    std::mt19937 gen(seed);
    Image image(IMAGESIZE);
    for (unsigned char& b : image)
        b = static_cast<unsigned char>(gen());
    return image;
}

const COLUMN& column(int number)
{
    for (const COLUMN& c : COLUMNS)
        if (c.number == number)
            return c;
    ADD_FAILURE() << "no column " << number;
    return COLUMNS[0];
}

TEST(ExplicitDecoder, MatchesTheMenusPathAndTouchesNeitherStore)
{
    for (const Image& image : {filled(0), filled(0xFF), filled(0xA5), random_image(1), random_image(2),
                               random_image(3)}) {
        // What the menu's path makes of it.
        std::memcpy(buf, image.data(), IMAGESIZE);
        CONVERTFROMBUF();
        const auto expected = std::make_unique<ORVEKBANK>(TempBank);

        // Other contents in both stores, which the explicit path must not read or change.
        std::memset(buf, 0x3C, IMAGESIZE);
        std::memset(&TempBank, 0, sizeof TempBank);
        const auto bank = std::make_unique<ORVEKBANK>();
        std::memset(bank.get(), 0x7F, sizeof *bank);
        DECODEIMAGE(image.data(), *bank);
        // Elements 8 to 99 of EOX and ChkSum are never written by a decoder.
        std::memset(bank->EOX + 8, 0, sizeof bank->EOX - 8 * sizeof bank->EOX[0]);
        std::memset(bank->ChkSum + 8, 0, sizeof bank->ChkSum - 8 * sizeof bank->ChkSum[0]);
        EXPECT_EQ(std::memcmp(bank.get(), expected.get(), sizeof *bank), 0);
        EXPECT_EQ(Image(buf, buf + IMAGESIZE), filled(0x3C));
        const auto zero = std::make_unique<ORVEKBANK>();
        EXPECT_EQ(std::memcmp(&TempBank, zero.get(), sizeof TempBank), 0);

        // Every column of every program, both ways.
        std::memcpy(buf, image.data(), IMAGESIZE);
        CONVERTFROMBUF();
        for (int16_t p = 0; p < 64; p++)
            for (const COLUMN& c : COLUMNS) {
                ASSERT_EQ(COLUMNBLANKIN(c, bank->Prog[p]), COLUMNBLANK(c, p)) << c.number;
                ASSERT_EQ(COLUMNVALUEIN(c, bank->Prog[p]), COLUMNVALUE(c, p)) << c.number;
            }
    }
}

TEST(ExplicitDecoder, ColumnValuesOfOneProgram)
{
    struct Case {
        int byte;           // program byte set
        unsigned char value;
        int column;
        int shown;
        bool blank;
    };
    // DCO 1 LEVEL is split over bytes 4 and 5; MODE (byte 2, bit 6) opens DCO 2.
    const Case cases[] = {
        {4, 0xE0, 17, 28, false}, {5, 0x03, 17, 3, false},  {0, 0x03, 11, 4, false},
        {6, 0xFF, 41, 127, false}, {2, 0x40, 18, 2, false}, {2, 0x00, 21, 1, true},
        {2, 0x40, 21, 1, false},   {2, 0x80, 48, 0, false}, {2, 0x00, 48, 1, false},
    };
    for (const Case& k : cases) {
        unsigned char bytes[21] = {};
        bytes[k.byte] = k.value;
        int16_t prog[168];
        DECODEPROGRAM(bytes, prog);
        SCOPED_TRACE(k.column);
        EXPECT_EQ(COLUMNVALUEIN(column(k.column), prog), k.shown);
        EXPECT_EQ(COLUMNBLANKIN(column(k.column), prog), k.blank);
    }
}

} // namespace
