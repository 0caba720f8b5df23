#pragma once
#include <json/json.h>

#include <mutex>
#include <string>

#include "LegacyJsonStore.h"

// The machine's state between runs: row "status_data" of status_data.db in the data
// folder's config folder (system_uuid, system_os_type, upgrade bookkeeping, the account
// and device last chosen, the SMS login). Setters change the document only; call save().
// Getters give "" or the default for a missing or wrongly typed member and before init.
class CStatusData {
public:
    static constexpr const char* kPlaceholderUuid = "03000200-0400-0500-0006-000700080009";

    static CStatusData* instance();

    // Opens the database read-write (creating it). False for an empty folder or a stored
    // document that could not be read; saves are refused then, so it is never lost.
    bool init(const std::string& strWorkPath);
    std::string getWorkPath();

    std::string getSystemUuid();
    std::string getSystemOsType();
    void setSystemUuid(const std::string& uuid);
    void setSystemOsType(const std::string& osType);

    // For the keys other parts own (default_enterprise_id, default_device_id, ...).
    std::string getString(const std::string& key);
    int getInt(const std::string& key, int def = 0);
    void setString(const std::string& key, const std::string& value);
    void setInt(const std::string& key, int value);

    // The SMS login. An empty token removes login_token.
    void setLoginToken(const std::string& token);
    void setLoginTime(int time);
    void setUserId(const std::string& userId);
    void setUserName(const std::string& userName);  // UTF-8

    // Upgrade bookkeeping.
    void setSkipPackage(const std::string& version);  // appends version + ";"
    bool isUpgradePackage(const std::string& version);
    void clearUpgradePackage();
    void setUpgradePackagePath(const std::string& path);

    // False when refused (see init).
    bool save();
    // Empties the SMS login in the status document and the saved QR login (row login_data),
    // and saves both.
    void clearLogin();

private:
    CStatusData();

    std::mutex m_mutex;
    Json::Value m_doc;
    LegacyJsonStore m_store;
};
