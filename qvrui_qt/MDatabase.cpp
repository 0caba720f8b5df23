/*
 * Keeps connection settings apart from the one SQLite back-end they build. set_connection only
 * stores the type and four texts, open builds and opens the back-end from them, and exec,
 * get_error and store forward to it while it exists. close drops it, so a later open builds a new
 * one from the stored settings.
 */
#include "MDatabase.h"

#include "DbSqlite3.h"
#include "MDBData.h"

MDatabase::MDatabase() = default;

MDatabase::~MDatabase()
{
    // Destruction releases the back-end the same way an explicit close does.
    close();
}

void MDatabase::set_connection(int type, const std::string& text1, const std::string& text2, const std::string& text3,
                               const std::string& text4)
{
    m_type = type;
    m_texts[0] = text1;
    m_texts[1] = text2;
    m_texts[2] = text3;
    m_texts[3] = text4;
}

bool MDatabase::open()
{
    // An attached back-end returns here before the stored settings are read, so settings changed
    // after a successful open apply only after close.
    if (m_backend) return true;
    if (m_type != kSqlite) return false;
    m_backend = std::make_unique<DbSqlite3>();
    for (int i = 0; i < 4; ++i) m_backend->connection[i] = m_texts[i];
    return m_backend->open();
}

void MDatabase::set_charset(int code)
{
    if (m_backend) m_backend->charset = code == 2 ? "gbk" : "utf8";
}

bool MDatabase::exec(const std::string& sql, MDBData* result)
{
    return exec(sql, {}, result);
}

bool MDatabase::exec(const std::string& sql, const std::vector<std::string>& binds, MDBData* result)
{
    return m_backend && m_backend->exec(sql, binds, result);
}

bool MDatabase::close()
{
    if (m_backend) m_backend->close();
    m_backend.reset();
    return true;
}

std::string MDatabase::get_error() const
{
    return m_backend ? m_backend->error : std::string();
}

CSQLiteWarpper* MDatabase::store()
{
    return m_backend ? &m_backend->store() : nullptr;
}
