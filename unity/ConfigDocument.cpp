/*
 * Loads config.json into a Json::Value and answers typed lookups on it with fallbacks. load()
 * parses into a local value and replaces m_doc only when the text is a JSON object, after turning
 * a numeric version into its written text; the getters read m_doc through the jsonfields helpers,
 * and loggable() prints a masked copy.
 */
#include "ConfigDocument.h"

#include "Redact.h"
#include "platform/JsonFields.h"

namespace {

// A version written as a number ("version": 2.10) means the text as written, not a float.
void keepVersionText(Json::Value& doc, const std::string& text)
{
    const Json::Value* found = jsonfields::member(doc, "version");
    if (!found || !found->isNumeric()) return;
    Json::Value& version = doc["version"];
    // The parser's offsets point into text, so "version": 2.10 yields the substring "2.10" as
    // written.
    const auto start = static_cast<size_t>(version.getOffsetStart());
    const auto limit = static_cast<size_t>(version.getOffsetLimit());
    // Offsets outside the text fall back to the number's own string form.
    if (start < limit && limit <= text.size())
        version = text.substr(start, limit - start);
    else
        version = version.asString();
}

bool fail(std::string* error, std::string why)
{
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

bool ConfigDocument::load(const std::string& path, std::string* error)
{
    const std::string text = jsonfields::readFile(path);
    Json::Value doc;
    std::string errors;
    if (!jsonfields::parse(text, doc, &errors))
        return fail(error, path + (text.empty() ? " is missing, empty or unreadable" : " is not valid JSON: " + errors));
    if (!doc.isObject()) return fail(error, path + ": the top level is not an object");
    keepVersionText(doc, text);
    m_doc = std::move(doc);
    return true;
}

int ConfigDocument::deviceCount() const
{
    const Json::Value* devices = jsonfields::member(m_doc, "device_list");
    return devices && devices->isArray() ? static_cast<int>(devices->size()) : 0;
}

std::string ConfigDocument::text(const char* key, const std::string& def) const
{
    return jsonfields::text(m_doc, key, def);
}

int ConfigDocument::port(const char* key, int def) const
{
    const int value = jsonfields::integer(m_doc, key, def);
    // Zero, negatives and values past 65535, for example 70000, give def.
    return value > 0 && value <= 65535 ? value : def;
}

std::string ConfigDocument::wsUrl() const
{
    std::string url = text("ws_url", "");
    if (!url.empty()) return url;
    // The websocket lives on the API host: everything after the scheme, then ":443/wss".
    const std::string server = httpsServer();
    const size_t scheme = server.find("://");
    return "wss://" + (scheme == std::string::npos ? server : server.substr(scheme + 3)) + ":443/wss";
}

std::string ConfigDocument::loggable() const
{
    static const char* const kSecrets[] = {"box_sign_key", "log_sign_key",    "produce_sign_key",
                                           "ws_sign_key",  "ws_sign_key_dev", "sharp_account_number"};
    // Masks a copy so m_doc keeps the secrets; only keys present are replaced, none are added.
    Json::Value copy = m_doc;
    for (const char* key : kSecrets)
        if (copy.isMember(key)) copy[key] = "***";
    return redactForLog(copy.toStyledString());
}
