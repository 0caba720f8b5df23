#include "JsonFields.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace jsonfields {

const Json::Value* member(const Json::Value& doc, const char* key)
{
    if (!doc.isObject()) return nullptr;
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
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    uint64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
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
    if (v->isInt64()) return std::to_string(v->asInt64());
    if (v->isUInt64()) return std::to_string(v->asUInt64());
    return def;
}

void set(Json::Value& doc, const char* key, Json::Value value)
{
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    doc[key] = std::move(value);
}

bool parse(std::string_view text, Json::Value& out, std::string* errors)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = kMaxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string err;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &out, &err);
    } catch (const std::exception& e) {  // jsoncpp throws past stackLimit
        err = e.what();
    }
    if (!ok) out = Json::Value();
    if (errors) *errors = err;
    return ok;
}

bool parseObject(std::string_view text, Json::Value& out, std::string* errors)
{
    if (!parse(text, out, errors)) return false;
    if (out.isObject()) return true;
    if (errors) *errors = "not a JSON object";
    out = Json::Value();
    return false;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace jsonfields
