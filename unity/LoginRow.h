#pragma once
// The saved QR login that VrkMonitor and the mail-order programs share: row "login_data" of
// status_data.db in the data folder's config folder. A JSON object with login_token,
// login_time (seconds since 1970, signed 32 bits), user_id and user_name (UTF-8); other
// members of the row are kept.
#include <cstdint>
#include <optional>
#include <string>

class CSQLiteWarpper;

struct SavedLogin {
    std::string token;
    int64_t time = 0;
    std::string userId;
    std::string userName;  // UTF-8
};

class LoginRow {
public:
    static constexpr int64_t kValidSeconds = 604800;  // seven days
    static constexpr const char* kKey = "login_data";

    // The store must be open (read-write to save) and outlive the row.
    explicit LoginRow(CSQLiteWarpper& store) : m_store(store) {}

    // The data folder's config folder, where status_data.db lives; "" when there is no data folder.
    static std::string defaultFolder();
    static std::string databasePath(const std::string& folder) { return folder + "/status_data.db"; }

    // The row as it stands now. Nothing when it holds none of the four members or could not be
    // read (failed then tells, when given); a missing or wrongly typed member reads as "" or 0; a
    // name that is not UTF-8 is read as GBK.
    std::optional<SavedLogin> load(bool* failed = nullptr) const;
    // Replaces the four members of the row as it stands in the file, in one transaction; a row
    // that cannot be read is never written over.
    bool save(const SavedLogin& login);
    bool clear() { return save(SavedLogin{}); }

    // A saved login is reused while its token has a "-" and less than seven days passed.
    static bool isValid(const std::string& token, int64_t loginTime, int64_t now);

private:
    CSQLiteWarpper& m_store;
};
