#pragma once
// Text values under text keys in one SQLite file (table datas). Values written through the
// store are cached and win over the file until the next open() or close().
#include <map>
#include <mutex>
#include <string>

struct sqlite3;

class CSQLiteWarpper {
public:
    static constexpr int kReadWrite = 1;  // any other mode opens read-only
    static constexpr int kBusyTimeoutMs = 2000;
    static constexpr int kReadTries = 3;

    enum class Read { Found, Missing, Failed };

    CSQLiteWarpper();
    ~CSQLiteWarpper();
    CSQLiteWarpper(const CSQLiteWarpper&) = delete;
    CSQLiteWarpper& operator=(const CSQLiteWarpper&) = delete;

    // path is UTF-8. Mode 1 creates a missing file (0600) and its folder (0700) and the table.
    bool open(const std::string& path, int mode);
    void close();
    // "" when absent or on any failure.
    std::string getValue(const std::string& key);
    // Tells a key that is not there from a read that failed (no database, locked beyond the
    // busy timeout, I/O error). A failed read is tried kReadTries times; the cause is logged.
    Read readValue(const std::string& key, std::string& value);
    // Always 0; failures are logged.
    int setValue(const std::string& key, const std::string& value);

private:
    void closeLocked();
    bool openLocked(const std::string& path);
    bool ensureTable();
    Read readOnce(const std::string& key, std::string& value);
    void logError(const char* what);

    enum class Table { Unknown, Present, Absent };

    std::map<std::string, std::string> m_cache;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    int m_mode = 0;
    Table m_table = Table::Unknown;
};
