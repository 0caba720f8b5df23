#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "ConfigDocument.h"

// The read-only configuration: config/config.json beside the program. Read once at
// start-up; every getter may be called from any thread and gives the built-in default
// when the member is missing, null or of the wrong type.
class ConfigMgr {
public:
    static ConfigMgr* instance();

    // Reads strWorkPath + "/config/config.json". False for an empty folder, an unreadable
    // file, text that is not JSON or a top level that is not an object; the former
    // document is kept then.
    bool init(const std::string& strWorkPath);
    // Why the last init failed, for the user; "" after a successful one.
    std::string lastError();

    std::string getHttpsServer();
    std::string getLogServer();
    std::string getVersion();
    int getDeviceCount();
    // " - devlop", " - test" or "" after the API address.
    std::string getEnvSuffix();
    // caption + " v" + version + suffix: the title of every dialog that shows the version.
    std::string windowTitle(const std::string& caption);

    std::string getWsUrl();
    std::string getUploadServiceUrl();
    std::string getCaFile();
    int getBoxHttpPort();
    int getRawPort();
    int getRawPortAlt();
    int getDiscoveryPort();
    std::string getDiscoverySubnet();
    std::string getProduceListen();
    int getProducePort();
    std::string getGsProgram();
    std::string getPcl2pdfProgram();
    std::string getBoxSignKey();
    std::string getLogSignKey();
    std::string getProduceSignKey();
    std::string getWsSignKey();
    std::string getWsSignKeyDev();
    std::string getSharpAccountNumber();
    std::string getAfterSalesPhone();   // the support number the settings page shows; "" when unset
    std::string getAuthBypassMobile();  // a contact number accepted without confirmation; "" when unset
    // Object storage: "host[:port]", optionally with an http:// or https:// scheme (https when none).
    std::string getOssEndpoint();

    std::string configPath();
    // Warns, once after each init, when other users can read the signing keys in config.json or
    // change the folder it is in; start-up calls it once the log is open, and the first key read
    // does too.
    void warnAboutExposedConfig();

    static constexpr const char* kDefaultServer = ConfigDocument::kDefaultServer;
    static constexpr const char* kDefaultOssEndpoint = "http://127.0.0.1:18083";

private:
    ConfigMgr() = default;
    std::string text(const char* key, const std::string& def);
    // A signing key; the first one read after init warns when other users can read the file.
    std::string signingKey(const char* key);
    // The configured signing keys, when the file they came from is open to other users.
    static std::string exposedKeys(const std::string& path, const ConfigDocument& config, std::string& why);
    // Why other users could put a config.json of their own in the file's folder; "" when they cannot.
    static std::string exposedFolder(const std::string& path);
    int port(const char* key, int def);

    std::mutex m_mutex;
    ConfigDocument m_config;
    std::string m_configPath;
    std::string m_lastError;
    int m_environment = 0;  // 0 production, 1 development, 2 test
    std::string m_exposedKeys;  // "" when none
    std::string m_exposedWhy;
    std::string m_exposedFolder;  // why the folder is open to others; "" when it is not
    std::atomic<bool> m_keysChecked{true};
};
