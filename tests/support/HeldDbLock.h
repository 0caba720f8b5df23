#pragma once
// Another process's write transaction on an SQLite file, as a test needs it: while it is held,
// every other connection's read is refused as "database is locked".
#include <string>

struct sqlite3;

class HeldDbLock {
public:
    explicit HeldDbLock(const std::string& path);
    ~HeldDbLock();
    HeldDbLock(const HeldDbLock&) = delete;
    HeldDbLock& operator=(const HeldDbLock&) = delete;

    bool held() const { return m_held; }
    void release();

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};
