/*
 * Reads and writes the saved login through LoginRow over an SQLite database in the work folder.
 * The row is read once in the constructor, load serves that copy, and save writes straight through
 * but is refused when that first read failed.
 */
#include "CLoginStore.h"

#include "CStatusData.h"
#include "log.h"
#include "toolkit.h"

namespace {

std::string statusWorkPath()
{
    std::string path = CStatusData::instance()->getWorkPath();
    // An empty status work path, as before the status store was initialised, falls back to the
    // default folder.
    return path.empty() ? CLoginStore::defaultWorkPath() : path;
}

}  // namespace

CLoginStore::CLoginStore() : CLoginStore(statusWorkPath()) {}

CLoginStore::CLoginStore(const std::string& workPath)
{
    if (workPath.empty()) {
        m_unreadable = true;  // no data folder: nowhere to keep a login
        return;
    }
    m_store.open(LoginRow::databasePath(workPath), CSQLiteWarpper::kReadWrite);
    // m_unreadable comes from this one read; save checks it so that a row that could not be read
    // is never overwritten.
    m_saved = m_row.load(&m_unreadable);
}

CLoginStore::~CLoginStore()
{
    m_store.close();
}

bool CLoginStore::load(std::string& token, int64_t& time, std::string& userId, std::u16string& userName)
{
    // save does not refresh m_saved, so load keeps giving what was read when this store was made.
    if (!m_saved) return false;
    token = m_saved->token;
    time = m_saved->time;
    userId = m_saved->userId;
    userName = utf8ToWide(m_saved->userName);
    return true;
}

bool CLoginStore::save(const std::string& token, int64_t time, const std::string& userId,
                       const std::u16string& userName)
{
    if (m_unreadable) {
        LOG_ERROR("Login not saved: the stored login could not be read.");
        return false;
    }
    return m_row.save({token, time, userId, wideToUtf8(userName)});
}

bool CLoginStore::clear()
{
    return save("", 0, "", u"");
}
