/*
 * Stores the user's token, id and name under their own keys.
 */
#include "Status.h"

void Status::set_user(const QString& token, const QString& user_id, const QString& user_name)
{
    set(QStringLiteral("token"), token);
    set(QStringLiteral("user_id"), user_id);
    set(QStringLiteral("user_name"), user_name);
}
