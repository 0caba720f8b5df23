#pragma once
// The logged-in user of the program (token, user_id, user_name) and the drag hint switch.
// GUI thread only.
#include <QMap>
#include <QString>

#include "MSingleton.h"

class Status : public MSingleton<Status> {
public:
    bool drag_enabled = true;  // off when started with a login argument
    QMap<QString, QString> values;

    void set(const QString& key, const QString& value) { values.insert(key, value); }
    // An absent key is added with an empty value.
    QString get(const QString& key) { return values[key]; }
    QString get_token() { return get(QStringLiteral("token")); }
    QString get_user_id() { return get(QStringLiteral("user_id")); }
    QString get_user_name() { return get(QStringLiteral("user_name")); }
    void set_user(const QString& token, const QString& user_id, const QString& user_name);
};
