#pragma once
// Writes a config.json for the print-box tests into a private program folder and loads it, so
// every address and port points at loopback fakes.
#include <json/json.h>

#include <filesystem>
#include <string>

#include "FakePrintBox.h"
#include "FakeRawSink.h"
#include "TestHome.h"
#include "core/ConfigMgr.h"

inline constexpr const char* kTestBoxKey = "TestBoxKey123456";

// Merges `extra` over loopback defaults and makes ConfigMgr read it.
inline bool loadBoxConfig(const TestHome& home, const Json::Value& extra = Json::Value(Json::objectValue))
{
    Json::Value cfg(Json::objectValue);
    cfg["https_server"] = "http://127.0.0.1:1";
    cfg["box_sign_key"] = kTestBoxKey;
    cfg["discovery_subnet"] = "127.0.0.0/28";
    cfg["sharp_account_number"] = "12345678";
    for (const auto& key : extra.getMemberNames()) cfg[key] = extra[key];
    const auto folder = home / "program";
    std::filesystem::create_directories(folder / "config");
    Json::StreamWriterBuilder w;
    TestHome::writeFile(folder / "config" / "config.json", Json::writeString(w, cfg));
    return ConfigMgr::instance()->init(folder.string());
}

// A print box on 127.0.0.1 whose printer is a raw sink on 127.0.0.2, and the config members
// that point at them.
struct BoxAndPrinter {
    fakes::FakePrintBox box{kTestBoxKey, "127.0.0.1"};
    fakes::FakeRawSink printer{"127.0.0.2"};

    BoxAndPrinter() { box.setPrinterInfo(0, "127.0.0.2"); }
    bool ok() const { return box.ok() && printer.ok(); }
    Json::Value config() const
    {
        Json::Value cfg(Json::objectValue);
        cfg["box_http_port"] = box.port();
        cfg["raw_port"] = printer.port();
        return cfg;
    }
};
