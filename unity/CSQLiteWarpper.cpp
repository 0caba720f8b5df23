/*
 * Keeps text values under text keys in one SQLite table, datas, behind a mutex that every public
 * method takes. open() records the mode, drops the cache and any old connection, then connects and
 * looks for the table; ensureTable() stores what it found in m_table, and Unknown makes readOnce()
 * and storeValue() look again. Reads consult the write cache first and then the file, retrying
 * with growing pauses; writes fill the cache before touching the file. Each SQL operation builds
 * its own Statement, which is finalized when that operation returns. exec() runs caller SQL and
 * updateValue() runs a read-modify-write transaction on the same connection.
 */
#include "CSQLiteWarpper.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "log.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCreateTable[] = "CREATE TABLE datas(key TEXT PRIMARY KEY,value TEXT NOT NULL);";
constexpr char kFindTable[] = "SELECT name FROM sqlite_master WHERE type='table' AND name='datas';";
constexpr char kSelectValue[] = "SELECT value FROM datas WHERE key=?;";
// REPLACE deletes a row with the same primary key and inserts the new one, so writing an existing
// key overwrites its value.
constexpr char kReplaceValue[] = "REPLACE INTO datas (key, value) VALUES (?, ?);";

// One prepared statement, finalized when the operation that made it returns.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, const char** tail = nullptr)
    {
        // A length of -1 reads sql up to its NUL; on failure m_stmt stays null, so ok() is false
        // and finalizing null in the destructor does nothing.
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, tail);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    bool bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so text may be destroyed before step();
        // the explicit size keeps embedded NUL bytes.
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    int step() { return sqlite3_step(m_stmt); }
    // SQLite reports success with no statement when the text holds only white space or comments;
    // exec() skips such pieces.
    bool empty() const { return m_rc == SQLITE_OK && !m_stmt; }  // only blanks or a comment
    int parameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }
    int columnCount() const { return sqlite3_column_count(m_stmt); }
    std::string name(int column) const
    {
        const char* p = sqlite3_column_name(m_stmt, column);
        return p ? p : "";
    }
    std::string text(int column)
    {
        const auto* p = sqlite3_column_text(m_stmt, column);
        // The byte count keeps embedded NULs; an SQL NULL yields a null pointer and so "".
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, column)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    // Starts as an error so an object whose prepare never ran is not ok().
    int m_rc = SQLITE_ERROR;
};

// Creates a missing database file owner-only before SQLite opens it; SQLite gives its journal
// the same mode. An empty file is a valid empty database.
bool createPrivateFile(const std::string& path)
{
    std::error_code ec;
    // A bare file name has an empty parent, and the file then lands in the current directory.
    fs::path parent = fs::path(path).parent_path();
    // Every missing level is made private, not only the last one.
    if (!parent.empty() && !fs::exists(parent, ec) && !platform::ensurePrivateDir(fs::absolute(parent, ec).string()))
        return false;
    // O_EXCL leaves an existing file untouched, so the 0600 mode applies only to a file made here;
    // O_NOFOLLOW refuses a symbolic link as the last component.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    // An existing file counts as success and is left for SQLite to open; errno is read only when
    // open failed.
    return fd >= 0 || errno == EEXIST;
}

}  // namespace

CSQLiteWarpper::CSQLiteWarpper() = default;

CSQLiteWarpper::~CSQLiteWarpper()
{
    close();
}

bool CSQLiteWarpper::open(const std::string& path, int mode, bool createTable)
{
    if (path.empty()) return false;
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_createTable = createTable;
    // Values cached for the former file would otherwise shadow the new one.
    m_cache.clear();
    closeLocked();
    // When ensureTable() fails the connection stays open with m_table Unknown, so later reads and
    // writes look for the table again.
    return openLocked(path) && ensureTable();
}

bool CSQLiteWarpper::openLocked(const std::string& path)
{
    // Any other mode skips file creation and opens read-only, so a missing file makes open fail.
    bool readWrite = m_mode == kReadWrite;
    if (readWrite && !createPrivateFile(path)) {
        LOG_ERROR("CSQLiteWarpper::open cannot create %s", path.c_str());
        return false;
    }
    int flags = readWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    // No SQLITE_OPEN_CREATE flag: the file must already exist, which createPrivateFile() has
    // ensured in read-write mode.
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle carrying the message; without one only the
        // code's text is available.
        LOG_ERROR("CSQLiteWarpper::open %s failed: %s", path.c_str(), m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // A locked database is waited on for up to kBusyTimeoutMs before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return true;
}

// Caller holds m_mutex. A row means Present; no row means Absent in a read-only store or when
// creation was not asked for, else the table is created and Present. A failed query or create
// returns false and leaves m_table unchanged.
bool CSQLiteWarpper::ensureTable()
{
    Statement find(m_db, kFindTable);
    if (!find.ok()) {
        logError("query tables");
        return false;
    }
    int rc = find.step();
    if (rc == SQLITE_ROW) {
        m_table = Table::Present;
        return true;
    }
    if (rc != SQLITE_DONE) {
        logError("query tables");
        return false;
    }
    // A read-only store without the table is not an error: reads then answer Missing without
    // querying.
    if (m_mode != kReadWrite) {
        LOG_WARNING("CSQLiteWarpper::open: table datas missing in a read-only database");
        m_table = Table::Absent;
        return true;
    }
    if (!m_createTable) {
        m_table = Table::Absent;
        return true;
    }
    Statement create(m_db, kCreateTable);
    if (!create.ok() || create.step() != SQLITE_DONE) {
        logError("create table datas");
        return false;
    }
    m_table = Table::Present;
    return true;
}

void CSQLiteWarpper::close()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    closeLocked();
}

void CSQLiteWarpper::closeLocked()
{
    m_table = Table::Unknown;
    if (!m_db) return;
    // When the close is refused the handle is kept, not dropped, and the failure is logged.
    if (sqlite3_close(m_db) == SQLITE_OK)
        m_db = nullptr;
    else
        logError("close");
}

std::string CSQLiteWarpper::getValue(const std::string& key)
{
    std::string value;
    // Missing and Failed both come back as "".
    return readValue(key, value) == Read::Found ? value : std::string();
}

CSQLiteWarpper::Read CSQLiteWarpper::readValue(const std::string& key, std::string& value)
{
    // Cleared first so Missing and Failed never leave an older value in the caller's string.
    value.clear();
    if (key.empty()) return Read::Missing;
    std::lock_guard lock(m_mutex);
    // The cache wins over the file, so a value written through the store is returned even if its
    // write to the file failed.
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        value = it->second;
        return Read::Found;
    }
    if (!m_db) {
        LOG_ERROR("CSQLiteWarpper read of %s failed: no open database", key.c_str());
        return Read::Failed;
    }
    Read result = Read::Failed;
    // With kReadTries 3 the pauses are 100 ms after the first failure and 200 ms after the second,
    // none after the last; the mutex is held throughout, so other callers wait too.
    for (int attempt = 1; attempt <= kReadTries; ++attempt) {
        result = readOnce(key, value);
        if (result != Read::Failed) break;
        if (attempt < kReadTries) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    return result;
}

CSQLiteWarpper::Read CSQLiteWarpper::readOnce(const std::string& key, std::string& value)
{
    // Unknown after a failed table lookup at open or after exec(); the lookup is retried here and
    // its failure counts as a failed read.
    if (m_table == Table::Unknown && !ensureTable()) return Read::Failed;
    if (m_table == Table::Absent) return Read::Missing;
    Statement select(m_db, kSelectValue);
    if (!select.ok() || !select.bind(1, key)) {
        logError("read");
        return Read::Failed;
    }
    int rc = select.step();
    if (rc == SQLITE_ROW) {
        value = select.text(0);
        return Read::Found;
    }
    if (rc == SQLITE_DONE) return Read::Missing;
    logError("read");
    return Read::Failed;
}

int CSQLiteWarpper::setValue(const std::string& key, const std::string& value)
{
    storeValue(key, value);
    return 0;
}

bool CSQLiteWarpper::storeValue(const std::string& key, const std::string& value)
{
    if (key.empty()) return false;
    std::lock_guard lock(m_mutex);
    // Cached before the mode and connection checks, so even a refused or failed write is what
    // later reads return until open() or close().
    m_cache[key] = value;
    // The value may hold a login token, so only its size is logged.
    if (m_mode != kReadWrite) {
        LOG_WARNING("CSQLiteWarpper::setValue not supported. key = %s, value = <%zu bytes>", key.c_str(), value.size());
        return false;
    }
    if (!m_db) {
        LOG_ERROR("CSQLiteWarpper::setValue: no open database, key = %s", key.c_str());
        return false;
    }
    // The REPLACE is tried whatever ensureTable() finds; with no datas table it fails to prepare
    // and is logged as a write failure.
    if (m_table == Table::Unknown) ensureTable();  // the first look was refused (locked)
    Statement replace(m_db, kReplaceValue);
    if (!replace.ok() || !replace.bind(1, key) || !replace.bind(2, value) || replace.step() != SQLITE_DONE) {
        logError("write");
        return false;
    }
    return true;
}

void CSQLiteWarpper::logError(const char* what)
{
    // The message and extended code describe the latest failing call on m_db.
    LOG_ERROR("CSQLiteWarpper %s failed: %s (code %d)", what, sqlite3_errmsg(m_db), sqlite3_extended_errcode(m_db));
}

bool CSQLiteWarpper::exec(const std::string& sql, const std::vector<std::string>& binds, const RowCallback& onRow)
{
    std::lock_guard lock(m_mutex);
    if (!m_db) return false;
    // m_table set to Unknown makes the next read or write look for the table again.
    m_cache.clear();  // the statements may change rows, or make the table, behind the store's back
    m_table = Table::Unknown;
    const char* next = sql.c_str();
    // Each prepare compiles one statement and tail points past it: for "SELECT 1; SELECT 2" the
    // first pass runs "SELECT 1;" and the second " SELECT 2".
    while (*next) {
        const char* tail = nullptr;
        Statement statement(m_db, next, &tail);
        // A null or unmoved tail jumps to the end of the text, so the loop cannot spin on the same
        // position.
        next = tail && tail > next ? tail : next + std::char_traits<char>::length(next);
        if (statement.empty()) continue;
        if (!statement.ok()) return false;
        // Every statement binds from binds[0] again; extra binds are ignored and parameters left
        // unbound are NULL.
        const int params = std::min<int>(statement.parameterCount(), static_cast<int>(binds.size()));
        for (int i = 0; i < params; ++i)
            if (!statement.bind(i + 1, binds[static_cast<size_t>(i)])) return false;
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            // Without a callback the rows are still stepped, so the statement runs to completion.
            if (!onRow) continue;
            std::vector<std::string> names, values;
            for (int c = 0; c < statement.columnCount(); ++c) {
                names.push_back(statement.name(c));
                values.push_back(statement.text(c));
            }
            onRow(names, values);
        }
        // A failing statement ends exec() at once; statements already run keep their effects, as
        // no transaction is opened here.
        if (rc != SQLITE_DONE) return false;
    }
    return true;
}

bool CSQLiteWarpper::updateValue(const std::string& key, const Change& change)
{
    if (key.empty()) return false;
    std::lock_guard lock(m_mutex);
    if (!m_db || m_mode != kReadWrite) return false;
    // IMMEDIATE takes the write lock before the read, waiting up to the busy timeout, so no other
    // writer can change the row between read and write.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logError("begin");
        return false;
    }
    // COMMIT runs only when updateLocked() succeeded.
    if (updateLocked(key, change) && sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    logError("update");
    sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    // updateLocked() may have cached the new value before a failed COMMIT; erasing the key stops
    // the rolled-back value from being read.
    m_cache.erase(key);
    return false;
}

bool CSQLiteWarpper::updateLocked(const std::string& key, const Change& change)
{
    Statement select(m_db, kSelectValue);
    if (!select.ok() || !select.bind(1, key)) return false;
    const int rc = select.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    // The value comes from the file inside the transaction; a missing row hands change an empty
    // string.
    const std::optional<std::string> value = change(rc == SQLITE_ROW ? select.text(0) : std::string());
    // nullopt counts as success: the transaction commits with nothing written.
    if (!value) return true;
    Statement replace(m_db, kReplaceValue);
    if (!replace.ok() || !replace.bind(1, key) || !replace.bind(2, *value) || replace.step() != SQLITE_DONE)
        return false;
    m_cache[key] = *value;
    return true;
}
