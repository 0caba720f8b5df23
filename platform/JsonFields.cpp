/*
 * Reads typed fields from jsoncpp values, with a default for missing or mistyped members, and
 * parses text only after a linear pre-scan, withinBudget, has bounded nesting depth and value
 * count. The scan tracks brackets, strings, literals and comments closely enough to count without
 * building anything; parse then runs jsoncpp with duplicate keys and trailing text refused and its
 * stack limit one above the budget. A failed parse always leaves out null.
 */
#include "JsonFields.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace jsonfields {

const Json::Value* member(const Json::Value& doc, const char* key)
{
    if (!doc.isObject()) return nullptr;
    // Anything other than an object has no members, so arrays and scalars give nullptr.
    return doc.find(key, key + std::char_traits<char>::length(key));
}

std::string text(const Json::Value& doc, const char* key, const std::string& def)
{
    const Json::Value* v = member(doc, key);
    return v && v->isString() ? v->asString() : def;
}

int integer(const Json::Value& doc, const char* key, int def)
{
    const Json::Value* v = member(doc, key);
    if (!v) return def;
    // A bool reads as 1 or 0; doubles, strings and out-of-range numbers give def.
    if (v->isBool()) return v->asBool() ? 1 : 0;
    return v->isInt() ? v->asInt() : def;
}

std::optional<int64_t> wholeNumber(const Json::Value& value)
{
    if (value.isInt64()) return value.asInt64();
    if (value.isDouble()) {
        const double d = value.asDouble();
        // Within +-2^63 and without a fraction (3.0 counts, 2.5 does not).
        if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
        return std::nullopt;
    }
    if (!value.isString()) return std::nullopt;
    const std::string s = value.asString();
    // A leading '-' counts only with digits after it: "" is refused here, and "-" alone fails on
    // its '-' in the loop.
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    uint64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        // Refuses the step that would pass INT64_MAX: "9223372036854775807" is read,
        // "9223372036854775808" is not, and so neither is "-9223372036854775808".
        if (n > (uint64_t{INT64_MAX} - static_cast<uint64_t>(s[i] - '0')) / 10) return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return s[0] == '-' ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
}

std::optional<int64_t> wholeNumber(const Json::Value& doc, const char* key)
{
    const Json::Value* v = member(doc, key);
    return v ? wholeNumber(*v) : std::nullopt;
}

std::string textOrNumber(const Json::Value& doc, const char* key, const std::string& def)
{
    const Json::Value* v = member(doc, key);
    if (!v) return def;
    if (v->isString()) return v->asString();
    // Signed first so negatives keep their sign; only values above INT64_MAX take the unsigned
    // branch, and doubles give def.
    if (v->isInt64()) return std::to_string(v->asInt64());
    if (v->isUInt64()) return std::to_string(v->asUInt64());
    return def;
}

void set(Json::Value& doc, const char* key, Json::Value value)
{
    // A null, array or scalar doc is replaced by an empty object, dropping what it held.
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    doc[key] = std::move(value);
}

size_t stringEnd(std::string_view text, size_t open)
{
    // A backslash skips the next character, so for "a\"b" starting at 0 the result is 6; an
    // unterminated string gives npos.
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool endsLiteral(char c)
{
    // '/' ends a literal so a comment right after it is seen as one.
    return isBlank(c) || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' || c == '"' || c == '/';
}

// Index after the comment at text[at] ("//" to a CR or LF, or "/* */"), as the parser skips it;
// at + 1 when no comment starts there.
size_t commentEnd(std::string_view text, size_t at)
{
    if (at + 1 >= text.size()) return at + 1;
    if (text[at + 1] == '/') {
        // A line comment ends after its line break; an unclosed comment of either kind runs to the
        // end of the text.
        size_t end = text.find_first_of("\r\n", at + 2);
        return end == std::string_view::npos ? text.size() : end + 1;
    }
    // A '/' that starts no comment is passed over as a single character.
    if (text[at + 1] != '*') return at + 1;
    size_t end = text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
}

bool refuse(std::string* why, const std::string& reason)
{
    if (why) *why = reason;
    return false;
}

}  // namespace

// Each container opening, string or literal standing where a value is due counts once, member
// names never: {"a":[1,2]} counts 4 values.
bool withinBudget(std::string_view text, const Budget& budget, std::string* why)
{
    std::string open;       // the containers around the current place, innermost last: '[' or '{'
    bool valueNext = true;  // what starts here is a value, not a member name
    size_t values = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (c == '/') {
            i = commentEnd(text, i);
            continue;
        }
        if (valueNext && c != ']' && c != '}' && c != ',' && c != ':' && ++values > budget.maxElements)
            return refuse(why, "more than " + std::to_string(budget.maxElements) + " values");
        switch (c) {
        case '[':
        case '{':
            // maxDepth 2 allows [[1]] and refuses [[[1]]] at its third bracket.
            if (open.size() >= static_cast<size_t>(budget.maxDepth))
                return refuse(why, "nested deeper than " + std::to_string(budget.maxDepth));
            open += c;
            valueNext = c == '[';
            ++i;
            break;
        case ']':
        case '}':
            // A closer with nothing open is passed over by the scan.
            if (!open.empty()) open.pop_back();
            valueNext = false;
            ++i;
            break;
        case ',':
            // After a comma, an array expects a value and an object a member name.
            valueNext = !open.empty() && open.back() == '[';
            ++i;
            break;
        case ':':
            valueNext = true;
            ++i;
            break;
        case '"':
            // An unterminated string ends the scan.
            i = std::min(stringEnd(text, i), text.size());
            valueNext = false;
            break;
        default:  // a number, true, false, null, or something the parser refuses
            while (i < text.size() && !endsLiteral(text[i])) ++i;
            valueNext = false;
            break;
        }
    }
    return true;
}

bool parse(std::string_view text, Json::Value& out, std::string* errors, const Budget& budget)
{
    std::string err;
    bool ok = false;
    if (withinBudget(text, budget, &err)) {
        Json::CharReaderBuilder builder;
        // One more than the budget's depth: the budget decides, jsoncpp's own limit only backs it up.
        builder["stackLimit"] = budget.maxDepth + 1;
        builder["collectComments"] = false;
        // A second member of one name or text after the value makes the meaning a guess (which
        // "code" holds?): refused, never read one way or the other.
        builder["rejectDupKeys"] = true;
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        try {
            ok = reader->parse(text.data(), text.data() + text.size(), &out, &err);
        } catch (const std::exception& e) {  // jsoncpp throws past stackLimit
            err = e.what();
        }
    }
    // A failed or refused parse leaves out null even when jsoncpp had filled part of it.
    if (!ok) out = Json::Value();
    if (errors) *errors = err;
    return ok;
}

bool parseObject(std::string_view text, Json::Value& out, std::string* errors, const Budget& budget)
{
    if (!parse(text, out, errors, budget)) return false;
    if (out.isObject()) return true;
    // Parsed text that is not an object is treated as a failure, with out reset to null.
    if (errors) *errors = "not a JSON object";
    out = Json::Value();
    return false;
}

std::string readFile(const std::string& path)
{
    // A missing or unreadable file gives "", the same as an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace jsonfields
