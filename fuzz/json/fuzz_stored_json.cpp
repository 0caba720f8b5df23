// Any bytes as config.json, as the settings and status rows and as the saved login, read
// through the stores and their getters as a start-up reads them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "CSQLiteWarpper.h"
#include "app/CLoginStore.h"
#include "app/CSettingData.h"
#include "app/CStatusData.h"
#include "app/ConfigMgr.h"

namespace {

const std::string& workDir()
{
    static const std::string dir = [] {
        // tmpfs when there is one: every run writes three rows.
        std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/fuzz_stored_json.XXXXXX"
                                                                      : "/tmp/fuzz_stored_json.XXXXXX";
        const char* made = ::mkdtemp(tmpl.data());
        std::string d = made ? made : "/tmp/fuzz_stored_json";
        std::filesystem::create_directories(d + "/config");
        return d;
    }();
    return dir;
}

void readConfig(const std::string& text)
{
    std::ofstream(workDir() + "/config/config.json", std::ios::binary | std::ios::trunc) << text;
    ConfigMgr* config = ConfigMgr::instance();
    config->init(workDir());
    (void)config->getVersion();
    (void)config->getDeviceCount();
    (void)config->getWsUrl();
    (void)config->getProducePort();
    (void)config->windowTitle("x");
}

void readRows(const std::string& text)
{
    const std::string dir = workDir() + "/config";
    {
        CSQLiteWarpper db;
        db.open(dir + "/setting_data.db", CSQLiteWarpper::kReadWrite);
        db.setValue("KEY_Setting_Data", text);
        CSQLiteWarpper status;
        status.open(dir + "/status_data.db", CSQLiteWarpper::kReadWrite);
        status.setValue("status_data", text);
        status.setValue("login_data", text);
    }
    CSettingData* settings = CSettingData::instance();
    settings->init(dir, true);
    (void)settings->getRunMode();
    (void)settings->getAgencyId();
    (void)settings->getPrinterList();
    CStatusData* status = CStatusData::instance();
    status->init(dir);
    (void)status->getSystemUuid();
    (void)status->getInt("login_time");
    std::string token, userId;
    int64_t time = 0;
    std::u16string userName;
    CLoginStore(dir).load(token, time, userId, userName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    readConfig(text);
    readRows(text);
    return 0;
}
