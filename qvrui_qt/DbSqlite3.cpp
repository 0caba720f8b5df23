/*
 * Adapts CSQLiteWarpper to DbBase. open() uses connection[1], and exec() forwards the SQL and
 * binds. Each row the store reports becomes an MDBRow appended to result.
 */
#include "DbSqlite3.h"

#include "MDBData.h"

bool DbSqlite3::open()
{
    // The file is named by connection[1], the second connection text.
    m_open = m_store.open(connection[1], CSQLiteWarpper::kReadWrite, false);
    return m_open;
}

bool DbSqlite3::exec(const std::string& sql, const std::vector<std::string>& binds, MDBData* result)
{
    // Fails without touching the store until open() has succeeded.
    if (!m_open) return false;
    return m_store.exec(sql, binds, [result](const std::vector<std::string>& names, const std::vector<std::string>& values) {
        // With no result, rows are dropped, but the statements still run.
        if (!result) return;
        MDBRow row;
        for (size_t i = 0; i < names.size(); ++i) row.append(MDBElement(names[i], values[i]));
        result->append(std::move(row));
    });
}

bool DbSqlite3::close()
{
    m_store.close();
    m_open = false;
    return true;
}
