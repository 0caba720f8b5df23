#include "ConfigDocument.h"

#include "JsonFields.h"
#include "Redact.h"

bool ConfigDocument::load(const std::string& path, std::string* errors)
{
    Json::Value doc;
    if (!jsonfields::parse(jsonfields::readFile(path), doc, errors)) return false;
    if (!doc.isObject()) {
        if (errors) *errors = "The top level is not an object.";
        return false;
    }
    m_doc = std::move(doc);
    return true;
}

std::string ConfigDocument::text(const char* key, const std::string& def) const
{
    return jsonfields::text(m_doc, key, def);
}

int ConfigDocument::port(const char* key, int def) const
{
    const int value = jsonfields::integer(m_doc, key, def);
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
    Json::Value copy = m_doc;
    for (const char* key : kSecrets)
        if (copy.isMember(key)) copy[key] = "***";
    return redactForLog(copy.toStyledString());
}
