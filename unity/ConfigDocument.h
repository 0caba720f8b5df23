#pragma once
// config.json as every program reads it: the keys, their built-in defaults and the checked parse.
// Not locked: an owner shared between threads guards it (ConfigMgr does).
#include <json/json.h>

#include <string>

class ConfigDocument {
public:
    static constexpr const char* kDefaultServer = "http://127.0.0.1:18080";
    static constexpr const char* kDefaultOssEndpoint = "http://127.0.0.1:18083";

    // folder + "/config/config.json".
    static std::string pathIn(const std::string& folder) { return folder + "/config/config.json"; }

    // False for an unreadable file, text that is not JSON or a top level that is not an object;
    // the former document is kept then and error says why, naming the file, for the user. A
    // version written as a number means the text as written.
    bool load(const std::string& path, std::string* error = nullptr);
    bool empty() const { return m_doc.empty(); }
    const Json::Value& doc() const { return m_doc; }

    // The member as text; def when it is missing, null or not text.
    std::string text(const char* key, const std::string& def) const;
    // A TCP port (1 to 65535); def otherwise.
    int port(const char* key, int def) const;

    std::string httpsServer() const { return text("https_server", kDefaultServer); }
    std::string logServer() const { return text("log_server", kDefaultServer); }
    std::string version() const { return text("version", "1.0.0"); }
    int deviceCount() const;
    // "ws_url", else "wss://" + the API host + ":443/wss".
    std::string wsUrl() const;
    std::string uploadServiceUrl() const { return text("upload_service_url", "http://127.0.0.1:20080"); }
    // Object storage (host or host:port): the simulator's by default.
    std::string ossEndpoint() const { return text("oss_endpoint", kDefaultOssEndpoint); }

    // The document as it may be logged: keys and account numbers masked.
    std::string loggable() const;

private:
    Json::Value m_doc;
};
