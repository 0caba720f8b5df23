/*
 * Loads one JSON document from a row of the SQLite-backed store. It falls back to a JSON file and
 * that file's backup only when the database file did not exist before this call opened it. In that
 * case a writable load copies an object document into the row, so later loads read the row
 * instead. m_names supplies the row key, the labels used in log lines and whether a broken row's
 * text is logged.
 */
#include "LegacyJsonStore.h"

#include <filesystem>
#include <system_error>

#include "JsonFields.h"
#include "Redact.h"
#include "log.h"

namespace fs = std::filesystem;

void LegacyJsonStore::setWorkPath(const std::string& workPath)
{
    m_workPath = workPath;
    while (m_workPath.size() > 1 && m_workPath.back() == '/') m_workPath.pop_back();
}

void LegacyJsonStore::load(bool readOnly, Json::Value& doc)
{
    std::error_code ec;
    // The check runs before open, so the result describes the file as it was before this call
    // opened it.
    bool dbExisted = fs::exists(dbPath(), ec);
    m_store.open(dbPath(), readOnly ? 0 : CSQLiteWarpper::kReadWrite);
    if (dbExisted) {
        loadRow(doc);
        return;
    }
    doc = loadLegacy();
    if (!readOnly && doc.isObject()) save(doc);
}

void LegacyJsonStore::loadRow(Json::Value& doc)
{
    std::string row = m_store.getValue(m_names.rowKey);
    // On a parse failure the error is only logged, and doc holds whatever the reader left in it.
    if (jsonfields::parse(row, doc)) return;
    if (m_names.logRowText)
        LOG_ERROR("Parser %s json data failed. %s", m_names.backupLabel, row.c_str());
    else
        LOG_ERROR("Parser %s json data failed.", m_names.backupLabel);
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
            // The backup replaces the main file whether or not the backup parsed. The remove comes
            // first so that the rename has no existing file in its way.
            fs::remove(jsonPath(), ec);
            fs::rename(backupPath(), jsonPath(), ec);
        }
    }
    LOG_INFO("%s is : \n%s", m_names.label, redactForLog(value.toStyledString()).c_str());
    return value;
}

bool LegacyJsonStore::save(const Json::Value& doc)
{
    return m_store.storeValue(m_names.rowKey, doc.toStyledString());
}
