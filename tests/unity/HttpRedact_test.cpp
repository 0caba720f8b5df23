/*
 * Checks the redaction and excerpt helpers from Redact.h only through their outputs. redactForLog
 * masks the values of secret keys in query strings, free text and JSON text, and redactJson does
 * the same on a parsed Json::Value. logExcerpt, logLine and replyExcerpt turn any bytes into one
 * bounded, escaped line. Each table row pairs an input with its exact expected output, and logLine
 * rows must also come out unchanged from a second pass.
 */
#include <gtest/gtest.h>

#include "Redact.h"

// The rows fix the matching rules. A key counts when its name is a secret word or holds one as a
// separated part, like box_sign_key, but not when the word only sits inside another word, like
// monkey or designer. A value that is an object stays as written, and text with an unterminated
// string passes through untouched. A secret value embedded in a URL string is masked by its query
// rule.
TEST(HttpRedact, MasksSecretValuesInQueriesAndJson)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=1&token=abc&sign=0f&b=2&", "a=1&token=***&sign=***&b=2&"},
        {"http://h/p?cmd=open&key=K&ts=1", "http://h/p?cmd=open&key=***&ts=1"},
        {"login_token=x-y password=p%20q end", "login_token=*** password=*** end"},
        {R"({"token" : "abc", "code" : 0, "msg" : "ok"})", R"({"token" : "***", "code" : 0, "msg" : "ok"})"},
        {R"({"data":{"SecurityToken":"st","AccessKeySecret":"as","AccessKeyId":"id"}})",
         R"({"data":{"SecurityToken":"***","AccessKeySecret":"***","AccessKeyId":"id"}})"},
        {R"({"sign":12345,"mobile_code":"6789","device_code":"D1"})",
         R"({"sign":***,"mobile_code":"***","device_code":"D1"})"},
        {R"({"esc":"a\"token\":\"no\"","pwd":"p\"w"})", R"({"esc":"a\"token\":\"no\"","pwd":"***"})"},
        {R"({"url":"http://h/x?token=t1&id=2"})", R"({"url":"http://h/x?token=***&id=2"})"},
        {R"({"token":{"inner":"kept"}})", R"({"token":{"inner":"kept"}})"},
        {"nothing secret here: code=5 msg=x", "nothing secret here: code=5 msg=x"},
        {"monkey=1&designer=2", "monkey=1&designer=2"},
        {R"({"box_sign_key":"k1","sharp_account_number":"77","produce_port":1})",
         R"({"box_sign_key":"***","sharp_account_number":"***","produce_port":1})"},  // names that merely contain a secret word
        {R"({"unterminated":"tok)", R"({"unterminated":"tok)"},
        {R"({"\u0073ign":"s1","pass\u0057ord":2,"s\"ign":"kept","\u0441ign":"kept"})",
         R"({"\u0073ign":"***","pass\u0057ord":***,"s\"ign":"kept","\u0441ign":"kept"})"},  // names as parsed
        {"", ""},
    };
    // The input is streamed after a failure so the failing row is named in the report.
    for (const auto& c : cases) EXPECT_EQ(redactForLog(c.in), c.out) << c.in;
}

// redactJson works on the tree, so keys are the decoded names. A secret key whose value is an
// object becomes the string "***" as a whole, unlike the text form, which keeps {"inner":"kept"}.
// Strings inside arrays still get query masking, and members that are not secret keep their type,
// as "n" stays the integer 5.
TEST(HttpRedact, MasksTheParsedDocumentWhateverEscapesNameTheKeys)
{
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(R"({"\u0073ign":"s1","list":[{"Pass\u0057ord":"p1"},"?token=t1&a=1"],
        "nested":{"api_key":{"deep":"k1"}},"orderid":"o-1","n":5})",
                                     doc));
    // The result is read back by decoded names ("sign", "PassWord"), so the output keeps the keys
    // as the parser decoded them.
    Json::Value out = redactJson(doc);
    EXPECT_EQ(out["sign"].asString(), "***");
    EXPECT_EQ(out["list"][0]["PassWord"].asString(), "***");
    EXPECT_EQ(out["list"][1].asString(), "?token=***&a=1");
    EXPECT_EQ(out["nested"]["api_key"].asString(), "***");
    EXPECT_EQ(out["orderid"].asString(), "o-1");
    EXPECT_EQ(out["n"].asInt(), 5);
}

// logExcerpt lets printable UTF-8 pass. It writes \n, \r, \t and the backslash as C escapes, and
// writes other control bytes and bytes that are not valid UTF-8 as \xNN. Past max bytes it appends
// a note counting the input bytes left: 1000 a's with max 10 keep 10 and report 990. With max 1
// the first three-byte character of "报告" is kept whole and 3 bytes are reported.
TEST(HttpRedact, ExcerptsAreOneBoundedEscapedLine)
{
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"plain 报告 text", 100, "plain 报告 text"},
        {"a\nb\r\tc\\", 100, "a\\nb\\r\\tc\\\\"},
        {std::string("x\x00\x1b\x7f", 4), 100, "x\\x00\\x1b\\x7f"},
        {"\xff\xc0\x80\xed\xa0\x80", 100, "\\xff\\xc0\\x80\\xed\\xa0\\x80"},  // not UTF-8: bytes shown
        {std::string(1000, 'a'), 10, std::string(10, 'a') + "...(990 more bytes)"},
        {"报告", 1, "报...(3 more bytes)"},  // a character is never cut
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(logExcerpt(c.in, c.max), c.out) << c.in;
}

// Unlike logExcerpt, logLine leaves a backslash as it is, which is what keeps a second pass
// stable. It also writes the C1 control U+009B, line and paragraph separators and bidirectional
// marks as bytes. The second argument is the full length of the original when the input is only
// its beginning: "abc" with 1000 reports 997 more. With no full length given, a line is held to
// kLogLineBytes with 48 bytes kept for the note.
TEST(HttpRedact, LogLinesAreBoundedEscapedAndStableUnderASecondPass)
{
    const std::string big(100000, 'a');
    struct Case {
        std::string in;
        size_t full;
        std::string out;
    } cases[] = {
        {"a\nb\r\x1b[2J\\n", SIZE_MAX, "a\\nb\\r\\x1b[2J\\n"},  // a backslash stays as it is
        {"\xc2\x9b""31m 报告", SIZE_MAX, "\\xc2\\x9b31m 报告"},      // U+009B, a terminal's escape too
        // Valid UTF-8 that breaks a line or reorders it on screen is shown as its bytes too.
        {"a\u2028b\u2029c", SIZE_MAX, "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
        {"\u202a\u202b\u202c\u202d\u202e", SIZE_MAX,
         "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x80\\xae"},
        {"\u2066\u2067\u2068\u2069", SIZE_MAX, "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
        {"\u200e\u200f\u061c", SIZE_MAX, "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
        {"\u2027\u202f\u2065\u206a 报告", SIZE_MAX, "\u2027\u202f\u2065\u206a 报告"},  // their neighbours stay
        {std::string("a\0b", 3), 10, "a\\x00b...(7 more bytes)"},
        {big, SIZE_MAX, big.substr(0, kLogLineBytes - 48) + "...(" + std::to_string(big.size() - kLogLineBytes + 48) + " more bytes)"},
        {"abc", 1000, "abc...(997 more bytes)"},  // only the beginning was formatted
    };
    for (const Case& c : cases) {
        // Each row is checked three ways: the exact text, a second pass that changes nothing, and
        // the kLogLineBytes bound.
        const std::string once = logLine(c.in, c.full);
        EXPECT_EQ(once, c.out) << c.in.substr(0, 40);
        EXPECT_EQ(logLine(once), once);
        EXPECT_LE(once.size(), kLogLineBytes);
    }
    // Through the logger's "%s": a NUL or a separator in a reply neither ends the line nor drops the note.
    const std::string withNul = std::string("id=1\0after\u2028", 13) + std::string(2000, 'x');
    const std::string excerpt1 = replyExcerpt(withNul, 100);
    // Rebuilding through c_str shows no NUL is left that would stop a "%s" early.
    EXPECT_EQ(std::string(excerpt1.c_str()), excerpt1);
    EXPECT_EQ(excerpt1.rfind("id=1\\x00after\\xe2\\x80\\xa8xxx", 0), 0u) << excerpt1;
    EXPECT_NE(excerpt1.find("x...(1913 more bytes)"), std::string::npos) << excerpt1;
    EXPECT_EQ(logLine(excerpt1), excerpt1);
    // The secret sits before the cut, so the default replyExcerpt must mask it as well as bound
    // the text to kReplyExcerptBytes plus the note.
    const std::string reply = R"({"token":"tk-1","msg":")" + std::string(5000, 'x') + "\"}";
    const std::string excerpt = replyExcerpt(reply);
    EXPECT_EQ(excerpt.find("tk-1"), std::string::npos);
    EXPECT_NE(excerpt.find("more bytes)"), std::string::npos);
    EXPECT_LT(excerpt.size(), kReplyExcerptBytes + 64);
}
