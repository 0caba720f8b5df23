#include "platform/JsonFields.h"

#include <gtest/gtest.h>

namespace {

size_t valuesIn(const Json::Value& v)
{
    size_t n = 1;
    for (const Json::Value& child : v) n += valuesIn(child);
    return n;
}

std::string nested(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Each text is parsed with a budget of exactly its own values and depth (it passes) and of one
// less of either (it is refused), so the count matches what the parser builds, whatever hides
// brackets in strings or comments.
TEST(JsonBudget, CountsTheValuesAndNestingTheParserBuilds)
{
    const struct {
        const char* text;
        size_t values;
        int depth;
    } cases[] = {
        {"7", 1, 0},
        {"[]", 1, 1},
        {"[[],[],[]]", 4, 2},
        {R"({"a":1,"b":[true,null,"x"],"c":{}})", 7, 2},
        {R"({"[[[":"]]],{{","k\"[":[1]})", 4, 2},                // brackets and quotes inside strings
        {"[1, /* [[[ \" */ 2 // ]]] \"\r, 3]", 4, 1},           // and inside comments, as the parser skips them
        {"  { \"a\" : [ -1.5e3 , 2 ] }  ", 4, 2},
        {R"({"orderid":"x","a":[[],[],[[]]]})", 7, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value doc;
        ASSERT_TRUE(jsonfields::parse(c.text, doc, nullptr, {c.values, c.depth}));
        EXPECT_EQ(valuesIn(doc), c.values);
        std::string why;
        EXPECT_FALSE(jsonfields::parse(c.text, doc, &why, {c.values - 1, c.depth}));
        EXPECT_NE(why.find("values"), std::string::npos) << why;
        EXPECT_TRUE(doc.isNull());
        if (c.depth > 0) {
            EXPECT_FALSE(jsonfields::parse(c.text, doc, &why, {c.values, c.depth - 1}));
            EXPECT_NE(why.find("nested"), std::string::npos) << why;
        }
    }
}

TEST(JsonBudget, TheDefaultBudgetRefusesHostileDocumentsBeforeBuildingThem)
{
    std::string wide = R"({"code":201,"msg":"wait","data":[)";
    for (size_t i = 0; i <= jsonfields::kMaxElements; ++i) wide += i ? ",[]" : "[]";
    wide += "]}";
    const std::string cases[] = {
        wide,
        nested(jsonfields::kMaxDepth + 1),
        "[" + std::string(jsonfields::kMaxDepth + 1, '{'),  // broken as well as deep
    };
    for (const std::string& text : cases) {
        Json::Value doc;
        std::string why;
        EXPECT_FALSE(jsonfields::withinBudget(text, {}));
        EXPECT_FALSE(jsonfields::parseObject(text, doc, &why)) << text.substr(0, 40);
        EXPECT_TRUE(doc.isNull());
        EXPECT_FALSE(why.empty());
    }
    // What the budget lets through still has to be JSON, and the default takes ordinary documents.
    Json::Value doc;
    EXPECT_FALSE(jsonfields::parse(R"({"a" 1})", doc));
    EXPECT_TRUE(jsonfields::parse(nested(jsonfields::kMaxDepth), doc));
    EXPECT_TRUE(jsonfields::parseObject(R"({"code":0,"data":{"list":[{"id":1},{"id":2}]}})", doc));
    EXPECT_EQ(doc["data"]["list"][1]["id"].asInt(), 2);
}

// A reply whose meaning depends on which of two members wins, or that goes on after its value, is
// no answer at all: a paying request read either way could charge twice.
TEST(JsonParse, DuplicateMembersAndTextAfterTheValueAreRefused)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"code":0,"data":{"order_id":"PO1"},"code":1})", false},
        {R"({"code":0,"data":{"order_id":"PO1","order_id":""}})", false},
        {R"({"code":1,"msg":"no"}<html>)", false},
        {R"({"code":1} {"code":0})", false},
        {R"({"code":1,"msg":"no"} )" "\n\t", true},
        {R"({"code":0,"data":{"a":{"x":1},"b":{"x":2}}})", true},  // one name in two objects
    };
    for (const auto& c : cases) {
        Json::Value doc;
        std::string why;
        EXPECT_EQ(jsonfields::parse(c.text, doc, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(doc.isNull()) << c.text;
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

}  // namespace
