/*
 * Tests the platform text conversions. Strict UTF-8 to UTF-16 rejects overlong forms, encoded
 * surrogates, values out of range, cut-short sequences and stray bytes. A replace mode puts one
 * replacement character in place of each bad sequence. UTF-16 to UTF-8 rejects lone surrogates
 * unless they are allowed. GBK converts both ways, and a lenient GBK decoder and a UTF-8-or-GBK
 * fallback are also covered.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

using platform::Malformed;

TEST(TextCodecTest, Utf8ToUtf16Strict)
{
    struct Case {
        std::string in;
        bool ok;
        std::u16string out;
    } cases[] = {
        {"", true, u""},
        {"a\xC3\xA9", true, u"a\u00E9"},
        {"\xE4\xBD\xA0", true, u"\u4F60"},
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},  // four bytes give a surrogate pair
        {"\xC0\xAF", false, u""},                   // overlong '/'
        {"\xE0\x80\xAF", false, u""},               // overlong
        {"\xED\xA0\x80", false, u""},               // encoded surrogate
        {"\xF4\x90\x80\x80", false, u""},           // above 10FFFF
        {"\xE4\xBD", false, u""},                   // cut short
        {"\x80", false, u""},                       // stray continuation
        {"\xFF", false, u""},
    };
    for (const auto& c : cases) {
        // The output starts as junk so each case shows that a failed conversion leaves it empty
        // rather than untouched.
        std::u16string out = u"junk";
        EXPECT_EQ(platform::utf8ToUtf16(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
        // isValidUtf8 must agree with the strict converter on every case.
        EXPECT_EQ(platform::isValidUtf8(c.in), c.ok) << c.in;
    }
}

TEST(TextCodecTest, ReplaceModeSubstitutesEachBadSequence)
{
    std::u16string out;
    EXPECT_TRUE(
        platform::utf8ToUtf16("a\xFF"
                              "b\xE4\xBD"
                              "c",
                              out, {Malformed::Replace, false}));
    // The cut-short two-byte sequence yields a single replacement, not one per byte.
    EXPECT_EQ(out, u"a\uFFFDb\uFFFDc");
    std::string narrow;
    EXPECT_TRUE(
        platform::utf16ToUtf8(std::u16string(u"x") + char16_t(0xD800) + u"y", narrow, {Malformed::Replace, false}));
    EXPECT_EQ(narrow, "x\xEF\xBF\xBDy");
}

TEST(TextCodecTest, Utf16ToUtf8PairsAndLoneSurrogates)
{
    std::string out;
    EXPECT_TRUE(platform::utf16ToUtf8(u"\u4F60\U0001F600", out));
    EXPECT_EQ(out, "\xE4\xBD\xA0\xF0\x9F\x98\x80");

    std::u16string lone{char16_t(0xDC00), u'a', char16_t(0xD83D)};
    EXPECT_FALSE(platform::utf16ToUtf8(lone, out));
    // A rejected conversion leaves the output empty.
    EXPECT_EQ(out, "");
    // Allowed surrogates survive a round trip.
    ASSERT_TRUE(platform::utf16ToUtf8(lone, out, {Malformed::Reject, true}));
    EXPECT_EQ(out,
              "\xED\xB0\x80"
              "a\xED\xA0\xBD");
    std::u16string back;
    ASSERT_TRUE(platform::utf8ToUtf16(out, back, {Malformed::Reject, true}));
    EXPECT_EQ(back, lone);
}

TEST(TextCodecTest, GbkBothWays)
{
    const std::string gbk = "\xC4\xE3\xBA\xC3";  // 你好
    const std::string utf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
    std::string out;
    ASSERT_TRUE(platform::gbkToUtf8(gbk, out));
    EXPECT_EQ(out, utf8);
    ASSERT_TRUE(platform::utf8ToGbk(utf8, out));
    EXPECT_EQ(out, gbk);
    EXPECT_FALSE(platform::utf8ToGbk("\xF0\x9F\x98\x80", out));  // no emoji in GBK
    EXPECT_FALSE(platform::gbkToUtf8("\xC4", out));              // cut short
    // The lenient form replaces the invalid trailing byte and keeps everything before it.
    EXPECT_EQ(platform::gbkToUtf8Lenient("a\xC4\xE3\xFF"), "a\xE4\xBD\xA0\xEF\xBF\xBD");
}

TEST(TextCodecTest, Utf8OrGbkFallback)
{
    EXPECT_EQ(platform::utf8OrGbkToUtf8("\xE4\xBD\xA0 ok"), "\xE4\xBD\xA0 ok");
    // Input that is not valid UTF-8 is read as GBK; the ASCII suffix comes through unchanged.
    EXPECT_EQ(platform::utf8OrGbkToUtf8("\xC4\xE3\xBA\xC3.pdf"), "\xE4\xBD\xA0\xE5\xA5\xBD.pdf");
}

}  // namespace
