/*
 * Reads and writes the shared saved login as one JSON row of a key-value store. load parses the
 * row into a SavedLogin, save rewrites the four login members inside the store's read-modify-write
 * callback, and isValid decides whether a loaded login may be reused.
 */
#include "LoginRow.h"

#include "CSQLiteWarpper.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "platform/TextCodec.h"

namespace {

constexpr const char* kMembers[] = {"login_token", "login_time", "user_id", "user_name"};

Json::Value rowObject(const std::string& text)
{
    Json::Value doc;
    // Text that is empty or not a JSON object becomes an empty object, so load finds no members
    // and save starts from nothing.
    if (!jsonfields::parseObject(text, doc)) doc = Json::Value(Json::objectValue);
    return doc;
}

}  // namespace

std::string LoginRow::defaultFolder()
{
    const std::string data = platform::dataDir();
    return data.empty() ? std::string() : data + "/config";
}

std::optional<SavedLogin> LoginRow::load(bool* failed) const
{
    std::string text;
    const bool unreadable = m_store.readValue(kKey, text) == CSQLiteWarpper::Read::Failed;
    if (failed) *failed = unreadable;
    const Json::Value doc = rowObject(text);
    bool any = false;
    for (const char* key : kMembers) any = any || doc.isMember(key);
    if (!any) return std::nullopt;
    SavedLogin login;
    login.token = jsonfields::text(doc, "login_token");
    login.time = jsonfields::integer(doc, "login_time", 0);
    login.userId = jsonfields::text(doc, "user_id");
    login.userName = platform::utf8OrGbkToUtf8(jsonfields::text(doc, "user_name"));
    return login;
}

bool LoginRow::save(const SavedLogin& login)
{
    return m_store.updateValue(kKey, [&login](const std::string& current) -> std::optional<std::string> {
        Json::Value doc = rowObject(current);
        doc["login_token"] = login.token;
        // Keeps only the low 32 bits as a signed number, so a time above 2147483647 is stored as a
        // negative value.
        doc["login_time"] = static_cast<int32_t>(static_cast<uint32_t>(login.time));
        doc["user_id"] = login.userId;
        doc["user_name"] = login.userName;
        return doc.toStyledString();
    });
}

bool LoginRow::isValid(const std::string& token, int64_t loginTime, int64_t now)
{
    // Example: loginTime 1000 stays valid until now reaches 605800, the first second at which it
    // is rejected.
    return token.find('-') != std::string::npos && now < loginTime + kValidSeconds;
}
