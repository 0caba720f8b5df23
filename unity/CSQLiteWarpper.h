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

    CSQLiteWarpper();
    ~CSQLiteWarpper();
    CSQLiteWarpper(const CSQLiteWarpper&) = delete;
    CSQLiteWarpper& operator=(const CSQLiteWarpper&) = delete;

    // path is UTF-8. Mode 1 creates a missing file (0600) and its folder (0700) and the table.
    bool open(const std::string& path, int mode);
    void close();
    // "" when absent or on any failure.
    std::string getValue(const std::string& key);
    // Always 0; failures are logged.
    int setValue(const std::string& key, const std::string& value);
    // As setValue; true only when the value reached the database file.
    bool storeValue(const std::string& key, const std::string& value);

private:
    void closeLocked();
    bool openLocked(const std::string& path);
    bool ensureTable();
    void logError(const char* what);

    std::map<std::string, std::string> m_cache;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    int m_mode = 0;
};
