/*
 * Keeps the machine's status as one mutex-guarded JSON document, loaded from and saved to the work
 * folder through LegacyJsonStore. Typed getters and setters work on the in-memory document, and
 * save persists it. clearLogin also empties the saved QR login kept by CLoginStore in the same
 * folder.
 */
#include "CStatusData.h"

#include "CLoginStore.h"
#include "log.h"
#include "platform/JsonFields.h"

CStatusData::CStatusData() : m_store({"status_data", "status_data", "Status", "status", /*logRowText=*/false}) {}

CStatusData* CStatusData::instance()
{
    static CStatusData* data = new CStatusData;
    return data;
}

bool CStatusData::init(const std::string& strWorkPath)
{
    std::lock_guard lock(m_mutex);
    if (strWorkPath.empty()) {
        LOG_ERROR("strWorkPath is empty");
        return false;
    }
    m_store.setWorkPath(strWorkPath);
    // Always loaded read-write, unlike the settings store, which can be read-only.
    return m_store.load(/*readOnly=*/false, m_doc);
}

std::string CStatusData::getWorkPath()
{
    std::lock_guard lock(m_mutex);
    return m_store.workPath();
}

std::string CStatusData::getString(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    return jsonfields::text(m_doc, key.c_str());
}

int CStatusData::getInt(const std::string& key, int def)
{
    std::lock_guard lock(m_mutex);
    return jsonfields::integer(m_doc, key.c_str(), def);
}

void CStatusData::setString(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    jsonfields::set(m_doc, key.c_str(), value);
}

void CStatusData::setInt(const std::string& key, int value)
{
    std::lock_guard lock(m_mutex);
    jsonfields::set(m_doc, key.c_str(), value);
}

// These named accessors lock only inside getString and setString; calling any of them while
// m_mutex is held would deadlock, since std::mutex is not recursive.
std::string CStatusData::getSystemUuid()
{
    return getString("system_uuid");
}
std::string CStatusData::getSystemOsType()
{
    return getString("system_os_type");
}
void CStatusData::setSystemUuid(const std::string& uuid)
{
    setString("system_uuid", uuid);
}
void CStatusData::setSystemOsType(const std::string& osType)
{
    setString("system_os_type", osType);
}

void CStatusData::setLoginToken(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    // An empty token removes the member instead of storing ""; the isObject check keeps
    // removeMember to a document that is an object.
    if (!token.empty())
        jsonfields::set(m_doc, "login_token", token);
    else if (m_doc.isObject())
        m_doc.removeMember("login_token");
}

void CStatusData::setLoginTime(int time)
{
    setInt("login_time", time);
}
void CStatusData::setUserId(const std::string& userId)
{
    setString("user_id", userId);
}
void CStatusData::setUserName(const std::string& userName)
{
    setString("user_name", userName);
}

void CStatusData::setSkipPackage(const std::string& version)
{
    std::lock_guard lock(m_mutex);
    // Versions accumulate: declining 1.2 and then 1.3 leaves "1.2;1.3;", and the upgrade check
    // splits this into whole entries; a repeated version is appended again.
    jsonfields::set(m_doc, "skip_package", jsonfields::text(m_doc, "skip_package") + version + ";");
}

bool CStatusData::isUpgradePackage(const std::string& version)
{
    std::string accepted = getString("upgrade_package");
    // An empty stored value never matches, so an empty version is never taken as accepted.
    return !accepted.empty() && accepted == version;
}

void CStatusData::clearUpgradePackage()
{
    setString("upgrade_package", "");
}
void CStatusData::setUpgradePackagePath(const std::string& path)
{
    setString("upgrade_package_path", path);
}

bool CStatusData::save()
{
    std::lock_guard lock(m_mutex);
    return m_store.save(m_doc);
}

void CStatusData::clearLogin()
{
    std::lock_guard lock(m_mutex);
    // Unlike setLoginToken(""), this keeps login_token as an empty string rather than removing it.
    jsonfields::set(m_doc, "login_token", "");
    jsonfields::set(m_doc, "login_time", 0);
    jsonfields::set(m_doc, "user_id", "");
    jsonfields::set(m_doc, "user_name", "");
    // The save result is not checked, so the saved QR login below is cleared even when this save
    // was refused.
    m_store.save(m_doc);
    // Built with the path already at hand because the default constructor would call getWorkPath,
    // which locks m_mutex again while it is held here.
    if (!m_store.workPath().empty()) CLoginStore(m_store.workPath()).clear();
}
