#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "CSQLiteWarpper.h"
#include "LoginRow.h"

// VrkMonitor's side of the saved QR login that it shares with the mail-order programs (the row
// itself: LoginRow). Reads the row once when made; built on the stack where it is needed.
class CLoginStore {
public:
    static constexpr int64_t kValidSeconds = LoginRow::kValidSeconds;

    // The status store's folder, or the data folder's config folder before the status
    // store was opened.
    CLoginStore();
    explicit CLoginStore(const std::string& workPath);
    ~CLoginStore();
    CLoginStore(const CLoginStore&) = delete;
    CLoginStore& operator=(const CLoginStore&) = delete;

    // False, leaving the outputs alone, when the row holds none of the four members. A user
    // name that is not UTF-8 is read as GBK.
    bool load(std::string& token, int64_t& time, std::string& userId, std::u16string& userName);
    // Replaces the four members (others stay) and writes the row. False, writing nothing, when
    // the row could not be read when this store was made, or cannot be now.
    bool save(const std::string& token, int64_t time, const std::string& userId, const std::u16string& userName);
    bool clear();

    // A saved login is reused while its token has a "-" and less than seven days passed.
    static bool isValid(const std::string& token, int64_t loginTime, int64_t now)
    {
        return LoginRow::isValid(token, loginTime, now);
    }
    static std::string defaultWorkPath() { return LoginRow::defaultFolder(); }

private:
    CSQLiteWarpper m_store;
    LoginRow m_row{m_store};
    std::optional<SavedLogin> m_saved;
    bool m_unreadable = false;
};
