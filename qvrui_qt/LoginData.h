#pragma once
// The stored QR login that this library shares with VrkMonitor (row login_data of
// status_data.db in the data folder). Read once when made; each use makes its own.
#include <QString>
#include <optional>

#include "LoginRow.h"
#include "MDatabase.h"

class LoginData : public MDatabase {
public:
    // The data folder's status_data.db; folder is the folder that holds it, for tests.
    LoginData();
    explicit LoginData(const std::string& folder);
    ~LoginData() override;

    // False, outputs untouched, when nothing is stored; otherwise all four set.
    bool get(QString& token, int& login_time, QString& user_id, QString& user_name) const;
    // Replaces the four members of the row (others stay); true when it was written.
    bool set(const QString& token, int login_time, const QString& user_id, const QString& user_name);
    bool clear();

private:
    std::optional<SavedLogin> m_record;
};
