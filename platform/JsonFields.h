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

// The one checked parse for every JSON text the programs read (network, files, stored rows).
// Never throws: a syntax error, trailing garbage or nesting beyond kMaxDepth gives false,
// out null and the reason in errors.
bool parse(std::string_view text, Json::Value& out, std::string* errors = nullptr);
// parse, and the document must be an object.
bool parseObject(std::string_view text, Json::Value& out, std::string* errors = nullptr);

// The whole file as text; "" when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace jsonfields
