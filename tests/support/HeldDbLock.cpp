/*
 * Opens an existing SQLite file read-write, without creating it, and takes BEGIN EXCLUSIVE. held()
 * is true only when both steps succeed. release() commits at most once, and the destructor
 * releases before closing.
 */
#include "HeldDbLock.h"

#include <sqlite3.h>

HeldDbLock::HeldDbLock(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

HeldDbLock::~HeldDbLock()
{
    release();
    sqlite3_close(m_db);
}

void HeldDbLock::release()
{
    if (m_held) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    m_held = false;
}
