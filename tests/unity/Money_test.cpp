#include "Money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(Money, FormatsFenWithTwoDecimalsExactly)
{
    struct Case {
        int64_t fen;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00"},
        {5, "0.05"},
        {1234, "12.34"},
        {100, "1.00"},
        {-120, "-1.20"},
        {-5, "-0.05"},
        // Beyond float precision: a float would print 167772.17 as 167772.16.
        {16777217, "167772.17"},
        {std::numeric_limits<int64_t>::max(), "92233720368547758.07"},
        {std::numeric_limits<int64_t>::min(), "-92233720368547758.08"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFen(c.fen), c.text) << c.fen;
}
