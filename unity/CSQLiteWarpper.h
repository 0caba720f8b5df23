#pragma once
// Text values under text keys in one SQLite file (table datas). Values written through the
// store are cached and win over the file until the next open() or close().
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

    // path is UTF-8. Mode 1 creates a missing file (0600) and its folder (0700) and, unless
    // told otherwise, the table.
    bool open(const std::string& path, int mode, bool createTable = true);
    void close();
    // "" when absent or on any failure.
    std::string getValue(const std::string& key);
    // Tells a key that is not there from a read that failed (no database, locked beyond the
    // busy timeout, I/O error). A failed read is tried kReadTries times; the cause is logged.
    Read readValue(const std::string& key, std::string& value);
    // Always 0; failures are logged.
    int setValue(const std::string& key, const std::string& value);
    // As setValue; true only when the value reached the database file.
    bool storeValue(const std::string& key, const std::string& value);

    // One result row: the column names and their texts (SQL NULL gives "").
    using RowCallback = std::function<void(const std::vector<std::string>& names, const std::vector<std::string>& values)>;
    // Runs each statement of sql in turn, binding binds in order to every statement's parameters.
    // False when the store is closed or a statement fails; rows already delivered stay delivered.
    bool exec(const std::string& sql, const std::vector<std::string>& binds, const RowCallback& onRow);

    // Reads the key's value from the file (never the cache; "" when absent), lets change make the
    // new value and writes it, in one immediate transaction, so a writer in another process
    // cannot slip in between. change returning nullopt writes nothing. False when the store is
    // read-only or closed, or a step failed.
    using Change = std::function<std::optional<std::string>(const std::string& current)>;
    bool updateValue(const std::string& key, const Change& change);

private:
    bool updateLocked(const std::string& key, const Change& change);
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
    bool m_createTable = true;
    Table m_table = Table::Unknown;
};
