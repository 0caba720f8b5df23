// Any bytes as config.json, as the settings and status rows and as the saved login, read
// through the stores and their getters as a start-up reads them. The rows live in memory:
// SQLite's in-memory file system is made the default, so a row written here is read back by the
// stores' own code without a file or a sync per input.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "CSQLiteWarpper.h"
#include "RunFolder.h"
#include "core/CLoginStore.h"
#include "core/CSettingData.h"
#include "core/CStatusData.h"
#include "core/ConfigMgr.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

// SQLite's own memory is not what is fuzzed here, and its connections make thousands of small
// allocations each: they come straight from the C library, past ASan's allocator and quarantine.
// Each block keeps its size in front of it, as SQLite asks to be told.
constexpr size_t kHeader = 16;

void* sqliteMalloc(int size)
{
    auto* block = static_cast<char*>(__libc_malloc(kHeader + static_cast<size_t>(size)));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = static_cast<size_t>(size);
    return block + kHeader;
}
void sqliteFree(void* p)
{
    if (p) __libc_free(static_cast<char*>(p) - kHeader);
}
void* sqliteRealloc(void* p, int size)
{
    auto* block = static_cast<char*>(__libc_realloc(static_cast<char*>(p) - kHeader, kHeader + static_cast<size_t>(size)));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = static_cast<size_t>(size);
    return block + kHeader;
}
int sqliteSize(void* p) { return static_cast<int>(*reinterpret_cast<size_t*>(static_cast<char*>(p) - kHeader)); }
int sqliteRoundup(int size) { return (size + 7) & ~7; }
int sqliteInit(void*) { return SQLITE_OK; }
void sqliteShutdown(void*) {}

struct Workspace {
    std::string dir;     // the run's private folder: config.json is a real file
    std::string config;  // dir + "/config", the stores' folder
    CSQLiteWarpper settingRows;
    CSQLiteWarpper statusRows;
};

Workspace& workspace()
{
    static Workspace* w = [] {
        static const sqlite3_mem_methods kLibcMemory = {sqliteMalloc,  sqliteFree,     sqliteRealloc, sqliteSize,
                                                         sqliteRoundup, sqliteInit,     sqliteShutdown, nullptr};
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kLibcMemory) != SQLITE_OK) std::abort();
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);  // one thread runs every input
        // Every database opened from here on is a named in-memory one: names that begin with
        // "/" are shared by all connections of the process while one of them stays open.
        sqlite3_vfs* memory = sqlite3_vfs_find("memdb");
        if (!memory || sqlite3_vfs_register(memory, 1) != SQLITE_OK) std::abort();
        auto* ws = new Workspace;
        ws->dir = fuzzsupport::runFolder("fuzz_stored_json");
        ws->config = ws->dir + "/config";
        std::filesystem::create_directories(ws->config);
        // The stores look for their database files before they open them: empty files stand
        // for them, and the connections below hold the in-memory databases for the whole run.
        for (const char* name : {"/setting_data.db", "/status_data.db"}) std::ofstream(ws->config + name);
        if (!ws->settingRows.open(ws->config + "/setting_data.db", CSQLiteWarpper::kReadWrite) ||
            !ws->statusRows.open(ws->config + "/status_data.db", CSQLiteWarpper::kReadWrite))
            std::abort();
        return ws;
    }();
    return *w;
}

void readConfig(Workspace& ws, const std::string& text)
{
    std::ofstream(ws.config + "/config.json", std::ios::binary | std::ios::trunc) << text;
    ConfigMgr* config = ConfigMgr::instance();
    config->init(ws.dir);
    (void)config->getVersion();
    (void)config->getDeviceCount();
    (void)config->getWsUrl();
    (void)config->getProducePort();
    (void)config->getProduceSignKey();
    (void)config->windowTitle("x");
}

void readRows(Workspace& ws, const std::string& text)
{
    ws.settingRows.setValue("KEY_Setting_Data", text);
    ws.statusRows.setValue("status_data", text);
    ws.statusRows.setValue("login_data", text);
    CSettingData* settings = CSettingData::instance();
    settings->init(ws.config, true);
    (void)settings->getRunMode();
    (void)settings->getAgencyId();
    (void)settings->getPrinterList();
    CStatusData* status = CStatusData::instance();
    status->init(ws.config);
    (void)status->getSystemUuid();
    (void)status->getInt("login_time");
    std::string token, userId;
    int64_t time = 0;
    std::u16string userName;
    CLoginStore(ws.config).load(token, time, userId, userName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Workspace& ws = workspace();
    const std::string text(reinterpret_cast<const char*>(data), size);
    readConfig(ws, text);
    readRows(ws, text);
    return 0;
}
