#pragma once
// The SQLite back-end, over unity's store (busy time-out, private file mode, bound parameters).
#include "CSQLiteWarpper.h"
#include "DbBase.h"

class DbSqlite3 : public DbBase {
public:
    // Opens (and creates) the file named by connection text 2 read-write.
    bool open() override;
    bool exec(const std::string& sql, const std::vector<std::string>& binds, MDBData* result) override;
    bool close() override;

    CSQLiteWarpper& store() { return m_store; }

private:
    CSQLiteWarpper m_store;
    bool m_open = false;
};
