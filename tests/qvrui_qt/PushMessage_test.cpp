/*
 * Checks PushMessage::read, which turns one pushed text into a kind and the fields that kind uses,
 * and falls back to Other on anything malformed, over budget or missing what it acts on; excerpt
 * shortens texts with a note of how much was cut.
 */
#include "PushMessage.h"

#include <gtest/gtest.h>

namespace {

using Kind = PushMessage::Kind;

TEST(PushMessage, ReadsTheMembersTheChannelActsOn)
{
    struct Case {
        const char* text;
        Kind kind;
        const char* field;  // client id, login text or document id
        int number;         // login code or row state
    };
    // Only a string client id is taken; return_code may be text or number, but 99999999999 reads
    // as 0; the convert status is mapped, "5" to row state 4, 4 to 5, "3" to 0, and a missing
    // status makes it Other.
    const Case cases[] = {
        {R"({"type":"init","data":{"client_id":"c-1"}})", Kind::Init, "c-1", 0},
        {R"({"type":"init","data":{"client_id":7}})", Kind::Init, "", 0},
        {R"({"type":"init"})", Kind::Init, "", 0},
        {R"({"type":"login","return_code":"18001","message":"<b>x</b>"})", Kind::Login, "<b>x</b>", 18001},
        {R"({"type":"login","return_code":0})", Kind::Login, "", 0},
        {R"({"type":"login","return_code":99999999999})", Kind::Login, "", 0},
        {R"({"type":"pdf_convert","data":{"user_document_id":"11","status":"5"}})", Kind::Convert, "11", 4},
        {R"({"type":"pdf_convert","data":{"user_document_id":12,"status":4}})", Kind::Convert, "12", 5},
        {R"({"type":"pdf_convert","data":{"user_document_id":"13","status":"3"}})", Kind::Convert, "13", 0},
        {R"({"type":"pdf_convert","data":{"user_document_id":"14"}})", Kind::Other, "", 0},
        {R"({"type":"pdf_convert","data":[1]})", Kind::Other, "", 0},
        {R"({"type":5})", Kind::Other, "", 0},
        {R"([1,2])", Kind::Other, "", 0},
        {R"({"type":"init")", Kind::Other, "", 0},
        {"", Kind::Other, "", 0},
    };
    for (const Case& c : cases) {
        const PushMessage m = PushMessage::read(QString::fromUtf8(c.text));
        EXPECT_EQ(m.kind, c.kind) << c.text;
        const QString field = m.kind == Kind::Init ? m.client_id : m.kind == Kind::Login ? m.text : m.document_id;
        EXPECT_EQ(field, QString::fromUtf8(c.field)) << c.text;
        EXPECT_EQ(m.kind == Kind::Login ? m.code : m.row_state, c.number) << c.text;
    }
}

// The budget counts values and nesting depth: kMaxValues plus one numbers, or kMaxDepth brackets
// inside the two enclosing objects, make the message Other, while [[]] passes.
TEST(PushMessage, AMessageBeyondTheBudgetIsNotParsed)
{
    const QString push = QStringLiteral(R"({"type":"pdf_convert","data":{"user_document_id":"1","status":"5","pad":%1}})");
    // Values and brackets inside texts do not count.
    EXPECT_EQ(PushMessage::read(push.arg(QStringLiteral("\"[[[[[[[[[[,,,,\\\"[[[[\""))).kind, Kind::Convert);
    const QString many = QStringLiteral("[") + QStringLiteral("0,").repeated(PushMessage::kMaxValues) + QStringLiteral("0]");
    EXPECT_EQ(PushMessage::read(push.arg(many)).kind, Kind::Other);
    const QString deep = QStringLiteral("[").repeated(PushMessage::kMaxDepth) + QStringLiteral("]").repeated(PushMessage::kMaxDepth);
    EXPECT_EQ(PushMessage::read(push.arg(deep)).kind, Kind::Other);
    const QString shallow = QStringLiteral("[[]]");
    EXPECT_EQ(PushMessage::read(push.arg(shallow)).kind, Kind::Convert);
}

// Up to the limit a text is returned as is; "abcdef" at 2 keeps "ab" and notes the 4 characters
// dropped.
TEST(PushMessage, AnExcerptIsCutWithANoteOfTheRest)
{
    EXPECT_EQ(PushMessage::excerpt(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(PushMessage::excerpt(QStringLiteral("abcdef"), 2), QStringLiteral("ab...(4 more characters)"));
}

}  // namespace
