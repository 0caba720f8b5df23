/*
 * Keeps the installation settings as one JSON document guarded by a mutex and persisted through
 * LegacyJsonStore. init points the store at the work folder and loads the document, and the
 * getters read members with their defaults. Setters change only the in-memory copy, and save
 * writes it back. Every public method takes the mutex, so the single instance can be shared
 * between threads.
 */
#include "CSettingData.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace fs = std::filesystem;

namespace {

PrinterInfo printerFromJson(const Json::Value& item)
{
    PrinterInfo info;
    // An id stored as text is parsed with atoi, so "12" gives 12 and "abc" gives 0; a numeric id
    // is read directly, with 0 when it is missing.
    const Json::Value* id = jsonfields::member(item, "id");
    if (id && id->isString())
        info.nID = std::atoi(id->asCString());
    else
        info.nID = jsonfields::integer(item, "id", 0);
    info.strBrand = jsonfields::text(item, "brand");
    info.strCode = jsonfields::text(item, "code");
    info.strColor = jsonfields::text(item, "color");
    info.strDisplay = utf8ToWide(jsonfields::text(item, "display"));
    info.strIP = jsonfields::text(item, "ip");
    info.strPaperSize = jsonfields::text(item, "paper_size");
    return info;
}

}  // namespace

CSettingData::CSettingData() : m_store({"setting_data", "KEY_Setting_Data", "Setting", "Setting", /*logRowText=*/true})
{
}

CSettingData* CSettingData::instance()
{
    // Never deleted, so threads still reading at exit never meet a destroyed object.
    static CSettingData* data = new CSettingData;
    return data;
}

bool CSettingData::init(const std::string& strWorkPath, bool readOnly)
{
    std::lock_guard lock(m_mutex);
    if (strWorkPath.empty()) {
        LOG_ERROR("strWorkPath is empty");
        return false;
    }
    m_store.setWorkPath(strWorkPath);
    std::error_code ec;
    // The old status file is copied in as the JSON file only when none of the database, the JSON
    // file or its backup exists; a missing source or a failed copy is ignored through ec.
    if (!fs::exists(m_store.dbPath(), ec) && !fs::exists(m_store.jsonPath(), ec) &&
        !fs::exists(m_store.backupPath(), ec)) {
        // The oldest installations kept their settings in the status file.
        fs::copy_file(m_store.workPath() + "/status_data.json", m_store.jsonPath(),
                      fs::copy_options::overwrite_existing, ec);
    }
    return m_store.load(readOnly, m_doc);
}

unsigned int CSettingData::getRunMode()
{
    std::lock_guard lock(m_mutex);
    const Json::Value* v = jsonfields::member(m_doc, "run_mode");
    // A missing, negative or non-integer run_mode gives 2, and so does any value above 6; for
    // example, 9 gives 2.
    if (!v || !v->isUInt()) return 2;
    unsigned int mode = v->asUInt();
    return mode <= 6 ? mode : 2;
}

int CSettingData::getLogRemote()
{
    std::lock_guard lock(m_mutex);
    return jsonfields::integer(m_doc, "log_remote", 0);
}

int CSettingData::getProducePrint()
{
    std::lock_guard lock(m_mutex);
    return jsonfields::integer(m_doc, "produce_print", 0);
}

int CSettingData::getAgencyId()
{
    std::lock_guard lock(m_mutex);
    return jsonfields::integer(m_doc, "agency_id", -1);
}

std::string CSettingData::getContactMobile()
{
    std::lock_guard lock(m_mutex);
    return jsonfields::text(m_doc, "contact_mobile");
}

std::map<std::string, PrinterInfo> CSettingData::getPrinterList()
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, PrinterInfo> printers;
    const Json::Value* list = jsonfields::member(m_doc, "printer_lists");
    // A missing or non-array printer_lists gives an empty map.
    if (!list || !list->isArray()) return printers;
    for (const Json::Value& item : *list) {
        PrinterInfo info = printerFromJson(item);
        // Keyed by strCode, so of two entries with one code the later one stays, and an entry
        // without a code lands under "".
        printers[info.strCode] = info;
    }
    return printers;
}

std::string CSettingData::getWorkPath()
{
    std::lock_guard lock(m_mutex);
    return m_store.workPath();
}

void CSettingData::setInt(const std::string& key, int value)
{
    std::lock_guard lock(m_mutex);
    jsonfields::set(m_doc, key.c_str(), value);
}

void CSettingData::setText(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    jsonfields::set(m_doc, key.c_str(), value);
}

bool CSettingData::save()
{
    std::lock_guard lock(m_mutex);
    return m_store.save(m_doc);
}
