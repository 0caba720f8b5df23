#pragma once
#include <json/json.h>

#include <string>

#include "CSQLiteWarpper.h"

// One JSON document kept as a row of <work>/<base>.db. Installations that predate the
// database kept it in <base>.json with a backup <base>_backup.json; those are read only
// while the database file does not exist. Not thread-safe: the owning store locks.
class LegacyJsonStore {
public:
    struct Names {
        const char* baseName;     // "setting_data"
        const char* rowKey;       // "KEY_Setting_Data"
        const char* label;        // "Setting": "<label> file read failed.", "<label> is : ..."
        const char* backupLabel;  // "Setting": "Attempt to read backup <backupLabel> file."
        bool logRowText;          // put the text of a row that does not parse in the log
    };

    explicit LegacyJsonStore(Names names) : m_names(names) {}

    void setWorkPath(const std::string& workPath);
    const std::string& workPath() const { return m_workPath; }
    std::string dbPath() const { return path(".db"); }
    std::string jsonPath() const { return path(".json"); }
    std::string backupPath() const { return path("_backup.json"); }

    // Opens the database (read-write creates it) and loads the document into doc. A database
    // created here from the legacy files receives their document at once, so a later start
    // that finds the database does not lose it. False when the stored row could not be read
    // (as opposed to missing): doc is then empty and save() refuses to write over the row.
    bool load(bool readOnly, Json::Value& doc);
    // False when refused (see load) or the row did not reach the database file.
    bool save(const Json::Value& doc);

private:
    std::string path(const char* suffix) const { return m_workPath + "/" + m_names.baseName + suffix; }
    bool loadRow(Json::Value& doc);
    Json::Value loadLegacy();

    Names m_names;
    std::string m_workPath;
    CSQLiteWarpper m_store;
    bool m_unreadable = false;  // the stored row exists or may exist but could not be read
};
