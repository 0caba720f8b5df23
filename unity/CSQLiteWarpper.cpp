#include "CSQLiteWarpper.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "log.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCreateTable[] = "CREATE TABLE datas(key TEXT PRIMARY KEY,value TEXT NOT NULL);";
constexpr char kFindTable[] = "SELECT name FROM sqlite_master WHERE type='table' AND name='datas';";
constexpr char kSelectValue[] = "SELECT value FROM datas WHERE key=?;";
constexpr char kReplaceValue[] = "REPLACE INTO datas (key, value) VALUES (?, ?);";

// One prepared statement, finalized when the operation that made it returns.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    bool bind(int index, const std::string& text)
    {
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    int step() { return sqlite3_step(m_stmt); }
    std::string text(int column)
    {
        const auto* p = sqlite3_column_text(m_stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, column)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Creates a missing database file owner-only before SQLite opens it; SQLite gives its journal
// the same mode. An empty file is a valid empty database.
bool createPrivateFile(const std::string& path)
{
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::exists(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) return false;
        fs::permissions(parent, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0 || errno == EEXIST;
}

}  // namespace

CSQLiteWarpper::CSQLiteWarpper() = default;

CSQLiteWarpper::~CSQLiteWarpper()
{
    close();
}

bool CSQLiteWarpper::open(const std::string& path, int mode)
{
    if (path.empty()) return false;
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_cache.clear();
    closeLocked();
    return openLocked(path) && ensureTable();
}

bool CSQLiteWarpper::openLocked(const std::string& path)
{
    bool readWrite = m_mode == kReadWrite;
    if (readWrite && !createPrivateFile(path)) {
        LOG_ERROR("CSQLiteWarpper::open cannot create %s", path.c_str());
        return false;
    }
    int flags = readWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        LOG_ERROR("CSQLiteWarpper::open %s failed: %s", path.c_str(), m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return true;
}

bool CSQLiteWarpper::ensureTable()
{
    Statement find(m_db, kFindTable);
    if (!find.ok()) {
        logError("query tables");
        return false;
    }
    int rc = find.step();
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        logError("query tables");
        return false;
    }
    if (m_mode != kReadWrite) {
        LOG_WARNING("CSQLiteWarpper::open: table datas missing in a read-only database");
        return true;
    }
    Statement create(m_db, kCreateTable);
    if (!create.ok() || create.step() != SQLITE_DONE) logError("create table datas");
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
    if (!m_db) return;
    if (sqlite3_close(m_db) == SQLITE_OK)
        m_db = nullptr;
    else
        logError("close");
}

std::string CSQLiteWarpper::getValue(const std::string& key)
{
    if (key.empty()) return {};
    std::lock_guard lock(m_mutex);
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    if (!m_db) return {};
    Statement select(m_db, kSelectValue);
    if (!select.ok() || !select.bind(1, key)) {
        logError("read");
        return {};
    }
    int rc = select.step();
    if (rc == SQLITE_ROW) return select.text(0);
    if (rc != SQLITE_DONE) logError("read");
    return {};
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
    Statement replace(m_db, kReplaceValue);
    if (!replace.ok() || !replace.bind(1, key) || !replace.bind(2, value) || replace.step() != SQLITE_DONE) {
        logError("write");
        return false;
    }
    return true;
}

void CSQLiteWarpper::logError(const char* what)
{
    LOG_ERROR("CSQLiteWarpper %s failed: %s", what, sqlite3_errmsg(m_db));
}
