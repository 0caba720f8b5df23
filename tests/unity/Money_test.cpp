/*
 * Checks the money helpers on whole fen counts: formatting as units with two decimals, and sums
 * and products that become unknown past the cap or on unknown or negative input. Also checks the
 * JSON field readers that take whole numbers from numbers or digit texts.
 */
#include "Money.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/JsonFields.h"

namespace {

// Each fen count prints as units and two decimals, so 2599 gives "25.99" and -5 gives "-0.05". The
// INT64_MIN case needs formatting that never negates the value, since its magnitude does not fit
// in int64_t.
TEST(Money, FormatsWithIntegerArithmetic)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0.00"}, {5, "0.05"}, {100, "1.00"}, {2599, "25.99"}, {-5, "-0.05"}, {-1234, "-12.34"},
        {16777217, "167772.17"},  // beyond float precision
        {INT64_MAX, "92233720368547758.07"}, {INT64_MIN, "-92233720368547758.08"},
    };
    for (const auto& [fen, text] : cases) EXPECT_EQ(money::formatFen(fen), text) << fen;
}

// add and mul take optional fen counts; a result above kMaxFen, an unknown operand or a negative
// operand yields nullopt.
TEST(Money, SumsAndProductsBeyondTheCapOrOfUnknownAmountsAreUnknown)
{
    using money::Fen;
    EXPECT_EQ(money::add(Fen(2), Fen(3)), Fen(5));
    EXPECT_EQ(money::mul(Fen(50), Fen(20)), Fen(1000));
    // A product of zero with the cap stays at zero and so stays known.
    EXPECT_EQ(money::mul(Fen(0), Fen(money::kMaxFen)), Fen(0));
    EXPECT_EQ(money::add(Fen(money::kMaxFen), Fen(0)), Fen(money::kMaxFen));
    EXPECT_FALSE(money::add(Fen(money::kMaxFen), Fen(1)));
    // Half the cap plus one, doubled, lands one or two fen past the cap.
    EXPECT_FALSE(money::mul(Fen(money::kMaxFen / 2 + 1), Fen(2)));
    // The product of two INT64_MAX values must come out unknown rather than wrap around.
    EXPECT_FALSE(money::mul(Fen(INT64_MAX), Fen(INT64_MAX)));
    EXPECT_FALSE(money::add(std::nullopt, Fen(1)));
    EXPECT_FALSE(money::mul(Fen(3), std::nullopt));
    // The sum here is 0, yet a negative operand still makes it unknown.
    EXPECT_FALSE(money::add(Fen(-1), Fen(1)));
}

// wholeNumber takes JSON integers, whole doubles such as 3.0, and texts of an optional minus and
// digits. Fractions, padded or empty texts, values past int64_t, other types and missing keys give
// nullopt.
TEST(JsonWholeNumber, NumbersAndDigitTextsOnly)
{
    Json::Value doc;
    ASSERT_TRUE(jsonfields::parseObject(
        R"({"n":15,"t":"15","neg":"-7","f":0.5,"whole":3.0,"frac":"0.5","blank":" 15","e":"","big":"99999999999999999999",)"
        R"("obj":{},"b":true,"null":null,"huge":1e30,"max":"9223372036854775807"})",
        doc));
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"n", 15},         {"t", 15},           {"neg", -7},          {"f", std::nullopt},    {"whole", 3},
        {"frac", std::nullopt}, {"blank", std::nullopt}, {"e", std::nullopt}, {"big", std::nullopt}, {"obj", std::nullopt},
        {"b", std::nullopt}, {"null", std::nullopt}, {"huge", std::nullopt}, {"missing", std::nullopt},
        {"max", INT64_MAX},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(jsonfields::wholeNumber(doc, key), want) << key;
    // textOrNumber gives a number as its text, and gives the fallback for a value that is neither
    // text nor number.
    EXPECT_EQ(jsonfields::textOrNumber(doc, "n"), "15");
    EXPECT_EQ(jsonfields::textOrNumber(doc, "t"), "15");
    EXPECT_EQ(jsonfields::textOrNumber(doc, "obj", "x"), "x");
}

}  // namespace
