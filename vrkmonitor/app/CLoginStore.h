#pragma once
#include <json/json.h>

#include <cstdint>
#include <string>

#include "CSQLiteWarpper.h"

// The saved QR login: row "login_data" of status_data.db, shared with the mail-order
// programs. A JSON object with login_token, login_time (seconds since 1970, signed 32 bits),
// user_id and user_name (UTF-8). Built on the stack where it is needed.
class CLoginStore {
public:
    static constexpr int64_t kValidSeconds = 604800;  // seven days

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
    // the row could not be read when this store was made.
    bool save(const std::string& token, int64_t time, const std::string& userId, const std::u16string& userName);
    bool clear();

    // A saved login is reused while its token has a "-" and less than seven days passed.
    static bool isValid(const std::string& token, int64_t loginTime, int64_t now);
    static std::string defaultWorkPath();

private:
    CSQLiteWarpper m_store;
    Json::Value m_doc;
    bool m_unreadable = false;
};
