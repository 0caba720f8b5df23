/*
 * Opens status_data.db through MDatabase's SQLite back-end and makes sure table datas exists. It
 * then reads the saved login row once into m_record. get() reads that copy; set() replaces it and
 * writes it through LoginRow.
 */
#include "LoginData.h"

#include "CSQLiteWarpper.h"
#include "MDBData.h"

namespace {

constexpr char kFindTable[] = "SELECT name FROM sqlite_master WHERE type='table' AND name='datas';";
constexpr char kCreateTable[] = "CREATE TABLE datas(key TEXT PRIMARY KEY,value TEXT NOT NULL);";

}  // namespace

LoginData::LoginData() : LoginData(LoginRow::defaultFolder()) {}

LoginData::LoginData(const std::string& folder)
{
    // With an empty folder nothing is opened or loaded, so get() returns false.
    if (folder.empty()) return;
    set_connection(kSqlite, "", LoginRow::databasePath(folder), "", "");
    open();
    set_charset(1);
    MDBData tables;
    // A failed query or a missing table leads to creating the table; nothing is loaded then, so
    // get() returns false.
    if (!exec(kFindTable, &tables) || tables.size() == 0) {
        exec(kCreateTable, nullptr);
        return;
    }
    if (CSQLiteWarpper* db = store()) m_record = LoginRow(*db).load();
}

LoginData::~LoginData() = default;

bool LoginData::get(QString& token, int& login_time, QString& user_id, QString& user_name) const
{
    if (!m_record) return false;
    token = QString::fromStdString(m_record->token);
    login_time = static_cast<int>(m_record->time);
    user_id = QString::fromStdString(m_record->userId);
    user_name = QString::fromStdString(m_record->userName);
    return true;
}

bool LoginData::set(const QString& token, int login_time, const QString& user_id, const QString& user_name)
{
    // The copy is replaced even when the write below fails.
    m_record = SavedLogin{token.toStdString(), login_time, user_id.toStdString(), user_name.toStdString()};
    CSQLiteWarpper* db = store();
    return db && LoginRow(*db).save(*m_record);
}

bool LoginData::clear()
{
    // Writes empty strings and 0; m_record stays set, so get() afterwards returns true with empty
    // values.
    return set(QString(), 0, QString(), QString());
}
