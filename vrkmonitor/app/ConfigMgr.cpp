/*
 * Loads config/config.json under a work path through init and answers typed lookups from the
 * parsed document, each taken under one mutex. init parses the file, rejects a top level that is
 * not an object, works out the environment from the https_server host and logs a masked copy
 * before moving the document in. When init fails, m_doc keeps whatever it held before. Text
 * getters fall back to their defaults through jsonfields::text. Port getters also turn values
 * outside 1..65535 into their defaults. getWsUrl and windowTitle are built from other getters.
 */
#include "ConfigMgr.h"

#include "JsonFields.h"
#include "Redact.h"
#include "log.h"

namespace {

// Matching is by substring and ".dev" is tested first, so a host containing both ".dev" and
// ".test" counts as 1; getEnvSuffix turns 1 and 2 into a title suffix and 0 into none.
int environmentOf(const std::string& server)
{
    if (server.find(".dev") != std::string::npos) return 1;
    if (server.find(".test") != std::string::npos) return 2;
    return 0;
}

// The configuration as it may be logged: keys and account numbers masked.
std::string loggable(const Json::Value& doc)
{
    // The masking is done on a copy, so m_doc keeps the real values. Only members that are present
    // are overwritten, so no masked member is added. The styled text then also goes through
    // redactForLog.
    static const char* const kSecrets[] = {"box_sign_key", "log_sign_key",    "produce_sign_key",
                                           "ws_sign_key",  "ws_sign_key_dev", "sharp_account_number"};
    Json::Value copy = doc;
    for (const char* key : kSecrets)
        if (copy.isMember(key)) copy[key] = "***";
    return redactForLog(copy.toStyledString());
}

}  // namespace

ConfigMgr* ConfigMgr::instance()
{
    // Created on first use; the initialisation of the static local runs once, even when first
    // calls come from several threads.
    static ConfigMgr* mgr = new ConfigMgr;
    return mgr;
}

bool ConfigMgr::init(const std::string& strWorkPath)
{
    // The whole load runs under the lock, so a getter on another thread waits for it to finish.
    std::lock_guard lock(m_mutex);
    if (strWorkPath.empty()) {
        LOG_ERROR("strWorkPath is empty");
        return false;
    }
    // This is set before parsing, so configPath() names this file even when the parse below fails
    // and m_doc still holds the earlier document.
    m_configPath = strWorkPath + "/config/config.json";
    Json::Value doc;
    std::string errors;
    if (!jsonfields::parse(jsonfields::readFile(m_configPath), doc, &errors)) {
        LOG_ERROR("Parser file %s failed. %s", m_configPath.c_str(), errors.c_str());
        return false;
    }
    // A top level that is an array or a scalar would make every lookup fall back to its default,
    // so it is treated as a failed load.
    if (!doc.isObject()) {
        LOG_ERROR("Parser file %s failed. %s", m_configPath.c_str(), "The top level is not an object.");
        return false;
    }
    m_environment = environmentOf(jsonfields::text(doc, "https_server"));
    const Json::Value* devices = jsonfields::member(doc, "device_list");
    LOG_INFO("Show Config: device count = %d", devices && devices->isArray() ? static_cast<int>(devices->size()) : 0);
    LOG_INFO("Configure is : \n%s", loggable(doc).c_str());
    m_doc = std::move(doc);
    return true;
}

std::string ConfigMgr::text(const char* key, const std::string& def)
{
    std::lock_guard lock(m_mutex);
    return jsonfields::text(m_doc, key, def);
}

int ConfigMgr::port(const char* key, int def)
{
    int value = 0;
    {
        std::lock_guard lock(m_mutex);
        value = jsonfields::integer(m_doc, key, def);
    }
    // The lock is released before the range check. Zero, negative values and values above 65535
    // give def; for example, raw_port 70000 gives 9100. A member that is not an integer already
    // gives def inside jsonfields::integer.
    return value > 0 && value <= 65535 ? value : def;
}

std::string ConfigMgr::getHttpsServer()
{
    return text("https_server", kDefaultServer);
}
std::string ConfigMgr::getLogServer()
{
    return text("log_server", kDefaultServer);
}
std::string ConfigMgr::getVersion()
{
    return text("version", "1.0.0");
}

int ConfigMgr::getDeviceCount()
{
    std::lock_guard lock(m_mutex);
    const Json::Value* devices = jsonfields::member(m_doc, "device_list");
    return devices && devices->isArray() ? static_cast<int>(devices->size()) : 0;
}

std::string ConfigMgr::getEnvSuffix()
{
    std::lock_guard lock(m_mutex);
    switch (m_environment) {
        case 1:
            return " - devlop";
        case 2:
            return " - test";
        default:
            return "";
    }
}

std::string ConfigMgr::windowTitle(const std::string& caption)
{
    // For example, caption "Monitor" with version "1.0.0" in the test environment gives "Monitor
    // v1.0.0 - test". Each of the two getters takes the lock separately.
    return caption + " v" + getVersion() + getEnvSuffix();
}

std::string ConfigMgr::getWsUrl()
{
    std::string url = text("ws_url", "");
    if (!url.empty()) return url;
    // The websocket lives on the API host: everything after the scheme, then ":443/wss".
    std::string server = getHttpsServer();
    size_t scheme = server.find("://");
    return "wss://" + (scheme == std::string::npos ? server : server.substr(scheme + 3)) + ":443/wss";
}

std::string ConfigMgr::getUploadServiceUrl()
{
    return text("upload_service_url", "http://127.0.0.1:20080");
}
std::string ConfigMgr::getCaFile()
{
    return text("ca_file", "");
}
int ConfigMgr::getBoxHttpPort()
{
    return port("box_http_port", 80);
}
int ConfigMgr::getRawPort()
{
    return port("raw_port", 9100);
}
int ConfigMgr::getRawPortAlt()
{
    return port("raw_port_alt", 19879);
}
int ConfigMgr::getDiscoveryPort()
{
    return port("discovery_port", 20417);
}
std::string ConfigMgr::getDiscoverySubnet()
{
    return text("discovery_subnet", "auto");
}
std::string ConfigMgr::getProduceListen()
{
    return text("produce_listen", "127.0.0.1");
}
int ConfigMgr::getProducePort()
{
    return port("produce_port", 19878);
}
std::string ConfigMgr::getGsProgram()
{
    return text("gs_program", "gs");
}
std::string ConfigMgr::getPcl2pdfProgram()
{
    return text("pcl2pdf_program", "");
}
std::string ConfigMgr::getBoxSignKey()
{
    // The keys are returned unmasked; masking applies only to what loggable writes to the log.
    return text("box_sign_key", "");
}
std::string ConfigMgr::getLogSignKey()
{
    return text("log_sign_key", "");
}
std::string ConfigMgr::getProduceSignKey()
{
    return text("produce_sign_key", "");
}
std::string ConfigMgr::getWsSignKey()
{
    return text("ws_sign_key", "");
}
std::string ConfigMgr::getWsSignKeyDev()
{
    return text("ws_sign_key_dev", "");
}
std::string ConfigMgr::getSharpAccountNumber()
{
    return text("sharp_account_number", "");
}
std::string ConfigMgr::getOssEndpoint()
{
    return text("oss_endpoint", kDefaultOssEndpoint);
}

std::string ConfigMgr::configPath()
{
    std::lock_guard lock(m_mutex);
    return m_configPath;
}
