#pragma once
// Typed, never-throwing access to members of the stores' JSON documents: a missing
// member, a wrongly typed one or a document that is not an object gives the default.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jsonfields {

// The member, or nullptr when doc is not an object or lacks it.
const Json::Value* member(const Json::Value& doc, const char* key);

std::string text(const Json::Value& doc, const char* key, const std::string& def = "");
// Whole numbers within int range (3.0 counts, 2.5 does not) and booleans.
int integer(const Json::Value& doc, const char* key, int def = 0);

// A whole number sent as a JSON number or as decimal digits in a text ("15", " 15" and "1.5" are
// not the same: only an optional minus sign and digits count): nullopt for anything else, a
// fraction, or a value outside 64 bits. Never throws.
std::optional<int64_t> wholeNumber(const Json::Value& value);
std::optional<int64_t> wholeNumber(const Json::Value& doc, const char* key);
// Texts as they stand, whole numbers as decimal text; anything else gives def.
std::string textOrNumber(const Json::Value& doc, const char* key, const std::string& def = "");

// Makes doc an object (a null or broken document starts empty) and sets the member.
void set(Json::Value& doc, const char* key, Json::Value value);

// Nesting deeper than this is refused: jsoncpp would otherwise throw (or recurse) on it.
inline constexpr int kMaxDepth = 200;
// Values (containers and scalars, member names aside) one document may hold. A parsed document
// takes about 50 bytes per byte of its text, and up to ~200 bytes per value: this bounds a parse
// to some 20 MB whatever the text, and is far above any document the programs read.
inline constexpr size_t kMaxElements = 100000;

// Index after the JSON string whose opening quote is text[open], or npos when it never closes.
size_t stringEnd(std::string_view text, size_t open);

// What one parse may build; a text past it is refused before anything is built.
struct Budget {
    size_t maxElements = kMaxElements;
    int maxDepth = kMaxDepth;
};

// Whether text stays within budget: one pass over the bytes that allocates nothing. A text that
// is no JSON may pass; the parse refuses it then. why, when given, says what was passed.
bool withinBudget(std::string_view text, const Budget& budget, std::string* why = nullptr);

// The one checked parse for every JSON text the programs read (network, files, stored rows).
// Never throws: a syntax error, a duplicate member, trailing garbage, or a text past the budget
// (values or nesting) gives false, out null and the reason in errors.
bool parse(std::string_view text, Json::Value& out, std::string* errors = nullptr, const Budget& budget = {});
// parse, and the document must be an object.
bool parseObject(std::string_view text, Json::Value& out, std::string* errors = nullptr,
                 const Budget& budget = {});

// The whole file as text; "" when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace jsonfields
