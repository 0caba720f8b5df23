/*
 * Keeps the last login as one JSON object in the "login_data" row of status_data.db under the work
 * path. The constructor reads the row once into m_doc, load answers from that copy, and save
 * updates the copy and writes the whole object back. A row that could not be read marks the store
 * unreadable, and every later save, clear included, is then refused.
 */
#include "CLoginStore.h"

#include "CStatusData.h"
#include "JsonFields.h"
#include "log.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "toolkit.h"

namespace {

constexpr const char* kRow = "login_data";
constexpr const char* kMembers[] = {"login_token", "login_time", "user_id", "user_name"};

std::string statusWorkPath()
{
    std::string path = CStatusData::instance()->getWorkPath();
    // An empty work path from the status data falls back to the config folder under the data
    // folder.
    return path.empty() ? CLoginStore::defaultWorkPath() : path;
}

}  // namespace

std::string CLoginStore::defaultWorkPath()
{
    std::string data = platform::dataDir();
    return data.empty() ? std::string() : data + "/config";
}

CLoginStore::CLoginStore() : CLoginStore(statusWorkPath()) {}

CLoginStore::CLoginStore(const std::string& workPath)
{
    std::string row;
    if (workPath.empty()) {
        m_unreadable = true;  // no data folder: nowhere to keep a login
    } else {
        m_store.open(workPath + "/status_data.db", CSQLiteWarpper::kReadWrite);
        m_unreadable = m_store.readValue(kRow, row) == CSQLiteWarpper::Read::Failed;
    }
    // An empty or unparseable row starts as an empty object, so saving still works.
    if (!jsonfields::parseObject(row, m_doc)) m_doc = Json::Value(Json::objectValue);
}

CLoginStore::~CLoginStore()
{
    m_store.close();
}

bool CLoginStore::load(std::string& token, int64_t& time, std::string& userId, std::u16string& userName)
{
    bool any = false;
    // Gives false only when none of the four members exists; members that are absent then read as
    // "" or 0.
    for (const char* key : kMembers) any = any || m_doc.isMember(key);
    if (!any) return false;
    token = jsonfields::text(m_doc, "login_token");
    time = jsonfields::integer(m_doc, "login_time", 0);
    userId = jsonfields::text(m_doc, "user_id");
    userName = utf8ToWide(platform::utf8OrGbkToUtf8(jsonfields::text(m_doc, "user_name")));
    return true;
}

bool CLoginStore::save(const std::string& token, int64_t time, const std::string& userId,
                       const std::u16string& userName)
{
    if (m_unreadable) {
        LOG_ERROR("Login not saved: the stored login could not be read.");
        return false;
    }
    m_doc["login_token"] = token;
    // Only the low 32 bits of the time are kept, read back as a signed number.
    m_doc["login_time"] = static_cast<int32_t>(static_cast<uint32_t>(time));
    m_doc["user_id"] = userId;
    m_doc["user_name"] = wideToUtf8(userName);
    m_store.setValue(kRow, m_doc.toStyledString());
    return true;
}

bool CLoginStore::clear()
{
    return save("", 0, "", u"");
}

bool CLoginStore::isValid(const std::string& token, int64_t loginTime, int64_t now)
{
    // A token without '-' is never valid. Any other token is valid while now is less than
    // loginTime + kValidSeconds.
    return token.find('-') != std::string::npos && now < loginTime + kValidSeconds;
}
