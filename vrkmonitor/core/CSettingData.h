#pragma once
#include <json/json.h>

#include <map>
#include <mutex>
#include <string>

#include "LegacyJsonStore.h"
#include "PrinterInfo.h"

// The installation's settings: row "KEY_Setting_Data" of setting_data.db in the data
// folder's config folder. Normal mode reads them; the settings page writes them after
// reopening the store read-write. Getters give their default for a missing or wrongly
// typed member and before init.
class CSettingData {
public:
    static CSettingData* instance();

    // False for an empty folder or stored settings that could not be read (the getters then
    // give their defaults and save() writes nothing).
    bool init(const std::string& strWorkPath, bool readOnly);

    unsigned int getRunMode();                            // 0 to 6; 2 otherwise
    int getLogRemote();                                   // 0 when missing
    int getProducePrint();                                // 0 when missing
    int getAgencyId();                                    // -1 when missing
    std::string getContactMobile();                       // "" when missing
    std::map<std::string, PrinterInfo> getPrinterList();  // keyed by code; a later code wins
    std::string getWorkPath();

    void setInt(const std::string& key, int value);
    void setText(const std::string& key, const std::string& value);
    // False when the document did not reach the database (the store was opened read-only,
    // the file cannot be written).
    bool save();

private:
    CSettingData();

    std::mutex m_mutex;
    Json::Value m_doc;
    LegacyJsonStore m_store;
};
