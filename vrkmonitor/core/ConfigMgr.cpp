/*
 * Loads the configuration document, sorts the API server into production, development or test, and
 * notes at init whether other users can read the signing keys or write the config folder. Every
 * getter takes m_mutex and asks the document, passing its own built-in default. Reading any
 * signing key first calls warnAboutExposedConfig, which logs the noted exposure at most once per
 * init; before the first init the flag is already set, so nothing is warned.
 */
#include "ConfigMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "log.h"

namespace {

// A server name containing ".dev" gives 1 and wins over ".test" (2); any other name, the empty one
// included, gives 0, production.
int environmentOf(const std::string& server)
{
    if (server.find(".dev") != std::string::npos) return 1;
    if (server.find(".test") != std::string::npos) return 2;
    return 0;
}

// Only these keys are tested by exposedKeys, and their order is the order of the names in the
// warning.
const char* const kSigningKeys[] = {"box_sign_key", "log_sign_key", "produce_sign_key", "ws_sign_key",
                                    "ws_sign_key_dev"};

// What other users can do with a file or folder of this status (readBits: the reading that
// counts), else an owner other than root and this user; "" when neither.
std::string exposure(const struct stat& st, mode_t readBits)
{
    char text[96];
    // change counts group or other write bits; the owner check runs only when neither reading nor
    // change applies, so one message names one cause.
    const bool read = st.st_mode & readBits, change = st.st_mode & (S_IWGRP | S_IWOTH);
    if (read || change)
        std::snprintf(text, sizeof text, "other users can %s (mode %04o)",
                      read && change ? "read and change" : read ? "read" : "change",
                      static_cast<unsigned>(st.st_mode & 07777));
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        std::snprintf(text, sizeof text, "belongs to another user (uid %u)", static_cast<unsigned>(st.st_uid));
    else
        return {};
    return text;
}

}  // namespace

ConfigMgr* ConfigMgr::instance()
{
    // Built on the first call, once even when threads race, and never deleted.
    static ConfigMgr* mgr = new ConfigMgr;
    return mgr;
}

bool ConfigMgr::init(const std::string& strWorkPath)
{
    // The lock covers the whole reload, so no getter sees a half-updated set of fields.
    std::lock_guard lock(m_mutex);
    m_lastError.clear();
    if (strWorkPath.empty()) {
        m_lastError = "no program folder";
        LOG_ERROR("strWorkPath is empty");
        return false;
    }
    m_configPath = ConfigDocument::pathIn(strWorkPath);
    if (!m_config.load(m_configPath, &m_lastError)) {
        LOG_ERROR("Parser file %s failed. %s", m_configPath.c_str(), m_lastError.c_str());
        return false;
    }
    m_environment = environmentOf(m_config.httpsServer());
    m_exposedKeys = exposedKeys(m_configPath, m_config, m_exposedWhy);
    m_exposedFolder = exposedFolder(m_configPath);
    m_keysChecked = false;  // the log may not be open yet: the first key read tells
    LOG_INFO("Show Config: device count = %d", m_config.deviceCount());
    LOG_INFO("Configure is : \n%s", m_config.loggable().c_str());
    return true;
}

std::string ConfigMgr::lastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

std::string ConfigMgr::text(const char* key, const std::string& def)
{
    std::lock_guard lock(m_mutex);
    return m_config.text(key, def);
}

int ConfigMgr::port(const char* key, int def)
{
    std::lock_guard lock(m_mutex);
    return m_config.port(key, def);
}

std::string ConfigMgr::getHttpsServer()
{
    std::lock_guard lock(m_mutex);
    return m_config.httpsServer();
}
std::string ConfigMgr::getLogServer()
{
    std::lock_guard lock(m_mutex);
    return m_config.logServer();
}
std::string ConfigMgr::getVersion()
{
    std::lock_guard lock(m_mutex);
    return m_config.version();
}

int ConfigMgr::getDeviceCount()
{
    std::lock_guard lock(m_mutex);
    return m_config.deviceCount();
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

// Takes no lock itself: getVersion and getEnvSuffix each lock m_mutex, which is not recursive, so
// holding it here would deadlock.
std::string ConfigMgr::windowTitle(const std::string& caption)
{
    return caption + " v" + getVersion() + getEnvSuffix();
}

std::string ConfigMgr::getWsUrl()
{
    std::lock_guard lock(m_mutex);
    return m_config.wsUrl();
}

std::string ConfigMgr::getUploadServiceUrl()
{
    std::lock_guard lock(m_mutex);
    return m_config.uploadServiceUrl();
}
// Ports and programs fall back to these built-in values; the signing keys below fall back to an
// empty string.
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
    return signingKey("box_sign_key");
}
std::string ConfigMgr::getLogSignKey()
{
    return signingKey("log_sign_key");
}
std::string ConfigMgr::getProduceSignKey()
{
    return signingKey("produce_sign_key");
}
std::string ConfigMgr::getWsSignKey()
{
    return signingKey("ws_sign_key");
}
std::string ConfigMgr::getWsSignKeyDev()
{
    return signingKey("ws_sign_key_dev");
}

std::string ConfigMgr::signingKey(const char* key)
{
    // Runs before the read so that even the first key handed out is preceded by any exposure
    // warning.
    warnAboutExposedConfig();
    return text(key, "");
}

void ConfigMgr::warnAboutExposedConfig()
{
    // exchange lets only the first caller after init go on; a concurrent or later caller sees true
    // and returns at once.
    if (m_keysChecked.exchange(true)) return;
    std::string keys, why, path, folder;
    {
        // The fields are copied under the lock and logged after it is released, so logging never
        // runs with m_mutex held.
        std::lock_guard lock(m_mutex);
        keys = m_exposedKeys;
        why = m_exposedWhy;
        path = m_configPath;
        folder = m_exposedFolder;
    }
    // Whoever can read a signing key can sign production jobs and log batches as this user.
    if (!keys.empty())
        LOG_WARNING("The signing keys %s come from %s, which %s: keep it mode 0600, owned by the user who "
                    "runs VrkMonitor.",
                    keys.c_str(), path.c_str(), why.c_str());
    // Whoever can write into the folder can swap the file: its service addresses, keys and programs.
    if (!folder.empty())
        LOG_WARNING("The folder %s, so another user could put a config.json of their own there: keep it "
                    "writable only by root or the user who runs VrkMonitor.",
                    folder.c_str());
}

std::string ConfigMgr::exposedFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The folder is everything before the last slash: "/opt/app/config/config.json" gives
    // "/opt/app/config", "/config.json" gives "/" through max(0, 1) = 1, and a path with no slash
    // gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
    struct stat st {};
    // A folder that stat cannot examine is not reported.
    if (::stat(folder.c_str(), &st) != 0) return {};
    // Read bits do not count for the folder: only group or other write access or an owner other
    // than root and this user makes it exposed.
    const std::string why = exposure(st, 0);
    return why.empty() ? why : folder + ": " + why;
}

std::string ConfigMgr::exposedKeys(const std::string& path, const ConfigDocument& config, std::string& why)
{
    // Collects the name of every signing key with a non-empty value, comma-separated, so
    // box_sign_key and ws_sign_key give "box_sign_key, ws_sign_key".
    std::string keys;
    for (const char* key : kSigningKeys)
        if (!config.text(key, "").empty()) keys += (keys.empty() ? "" : ", ") + std::string(key);
    struct stat st {};
    // No configured key, or a file that stat cannot reach, means nothing to warn about; why is
    // then left as it was.
    if (keys.empty() || ::stat(path.c_str(), &st) != 0) return {};
    why = exposure(st, S_IRGRP | S_IROTH);
    return why.empty() ? why : keys;
}

std::string ConfigMgr::getSharpAccountNumber()
{
    return text("sharp_account_number", "");
}
std::string ConfigMgr::getOssEndpoint()
{
    return text("oss_endpoint", kDefaultOssEndpoint);
}

std::string ConfigMgr::getAfterSalesPhone()
{
    return text("after_sales_phone", "");
}
std::string ConfigMgr::getAuthBypassMobile()
{
    return text("auth_bypass_mobile", "");
}

std::string ConfigMgr::configPath()
{
    std::lock_guard lock(m_mutex);
    return m_configPath;
}
