/*
 * Keeps one JSON document as a row of an SQLite database, falling back to the legacy JSON file and
 * its backup only while no database file exists. load decides which source counts and, when
 * writable, copies a legacy document straight into the new row; save writes the whole document
 * back as styled text unless load found the row unreadable.
 */
#include "LegacyJsonStore.h"

#include <filesystem>
#include <system_error>

#include "Redact.h"
#include "log.h"
#include "platform/JsonFields.h"

namespace fs = std::filesystem;

void LegacyJsonStore::setWorkPath(const std::string& workPath)
{
    m_workPath = workPath;
    while (m_workPath.size() > 1 && m_workPath.back() == '/') m_workPath.pop_back();
}

bool LegacyJsonStore::load(bool readOnly, Json::Value& doc)
{
    std::error_code ec;
    // The error code keeps a failed check from throwing; a failed check then counts as no
    // database.
    bool dbExisted = fs::exists(dbPath(), ec);
    m_unreadable = false;
    doc = Json::Value();
    // Before the first save there is no database: a read-only start reads the legacy file alone.
    if (dbExisted || !readOnly)
        m_store.open(dbPath(), readOnly ? 0 : CSQLiteWarpper::kReadWrite);
    else
        m_store.close();
    if (dbExisted) return loadRow(doc);
    doc = loadLegacy();
    // A non-object document, as when neither legacy file parses, is not written, so the new
    // database holds no row yet.
    if (!readOnly && doc.isObject()) save(doc);
    return true;
}

bool LegacyJsonStore::loadRow(Json::Value& doc)
{
    std::string row;
    switch (m_store.readValue(m_names.rowKey, row)) {
        case CSQLiteWarpper::Read::Failed:
            m_unreadable = true;
            LOG_ERROR("%s data in %s cannot be read; it is kept and not saved over in this run.", m_names.label,
                      dbPath().c_str());
            return false;
        case CSQLiteWarpper::Read::Missing:
            LOG_INFO("%s data has no row yet.", m_names.label);
            return true;
        case CSQLiteWarpper::Read::Found:
            break;
    }
    // A row that does not parse is logged but still returns true, so save may later write over it.
    if (jsonfields::parse(row, doc)) return true;
    if (m_names.logRowText)
        LOG_ERROR("Parser %s json data failed. %s", m_names.backupLabel, row.c_str());
    else
        LOG_ERROR("Parser %s json data failed.", m_names.backupLabel);
    return true;
}

Json::Value LegacyJsonStore::loadLegacy()
{
    Json::Value value;
    if (!jsonfields::parse(jsonfields::readFile(jsonPath()), value)) {
        LOG_INFO("%s file read failed.", m_names.label);
        std::error_code ec;
        if (fs::exists(backupPath(), ec)) {
            LOG_INFO("Attempt to read backup %s file.", m_names.backupLabel);
            if (!jsonfields::parse(jsonfields::readFile(backupPath()), value))
                LOG_INFO("Read backup %s file failed.", m_names.backupLabel);
            // The backup replaces the main file even when it did not parse either.
            fs::remove(jsonPath(), ec);
            fs::rename(backupPath(), jsonPath(), ec);
        }
    }
    LOG_INFO("%s is : \n%s", m_names.label, redactForLog(value.toStyledString()).c_str());
    return value;
}

bool LegacyJsonStore::save(const Json::Value& doc)
{
    if (m_unreadable) {
        LOG_ERROR("%s data not saved: the stored row could not be read.", m_names.label);
        return false;
    }
    return m_store.storeValue(m_names.rowKey, doc.toStyledString());
}
