// Start-up of the real program on a pseudo-terminal.
#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

TEST(StartUp, WithoutUltrasndPrintsTwoLinesAndDrawsNoScreen)
{
    harness::Options o;
    o.env["ULTRASND"] = std::nullopt;
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row_text(1).substr(0, 37), "ULTRASND environment string not found");
    EXPECT_EQ(s.row_text(2).substr(0, 27), "Check your Ultrasound setup");
    EXPECT_EQ(s.output(), "ULTRASND environment string not found\r\nCheck your Ultrasound setup\r\n");
    EXPECT_FALSE(s.alt_screen());
}

} // namespace
