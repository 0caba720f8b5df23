#pragma once
// A private home with the status store and the log in it, and the login endpoints of the
// service on loopback: what the login controllers and windows are tested against.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CSQLiteWarpper.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "TestHome.h"
#include "core/CLoginStore.h"
#include "core/CStatusData.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "ui/LoginController.h"
#include "ui/LoginMsgController.h"

class LoginTestEnv : public ::testing::Test {
protected:
    static constexpr int64_t kNow = 1'700'000'000;
    static constexpr const char* kCode = "AbCdEf0123456789";

    void SetUp() override
    {
        std::filesystem::create_directories(configDir());
        std::filesystem::create_directories(logDir());
        ASSERT_TRUE(CStatusData::instance()->init(configDir()));
        initLog(logDir());  // the first call wins; later tests read the upload queue
        setLogUpload(true);
        LogRecord drop;
        while (logQueuePop(drop)) {
        }
    }

    void TearDown() override { setLogUpload(false); }

    // What was logged since the test began, one "<level> message" line each (<3> is an error).
    std::string logged() const
    {
        std::string text;
        LogRecord record;
        while (logQueuePop(record)) text += "<" + std::to_string(record.syslogLevel) + "> " + record.msg + "\n";
        return text;
    }

    std::string configDir() const { return (home / "config").string(); }
    std::string logDir() const { return (home / "log").string(); }

    LoginController::Deps qrDeps(unsigned runMode = 2) const
    {
        LoginController::Deps deps;
        deps.baseUrl = server.baseUrl();
        deps.runMode = runMode;
        deps.storeFolder = configDir();
        deps.now = [] { return kNow; };
        deps.makeCode = [] { return std::string(kCode); };
        return deps;
    }

    LoginMsgController::Deps smsDeps() const
    {
        LoginMsgController::Deps deps;
        deps.baseUrl = server.baseUrl();
        deps.now = [] { return kNow; };
        return deps;
    }

    void saveLogin(const std::string& token, int64_t time, const std::string& userId = "7",
                   const std::u16string& name = u"李四")
    {
        CLoginStore(configDir()).save(token, time, userId, name);
    }

    struct Saved {
        bool present = false;
        std::string token;
        int64_t time = 0;
        std::string userId;
        std::u16string userName;
    };
    Saved savedLogin() const
    {
        Saved s;
        s.present = CLoginStore(configDir()).load(s.token, s.time, s.userId, s.userName);
        return s;
    }

    // The status document as it was written to status_data.db.
    Json::Value statusRow() const
    {
        CSQLiteWarpper db;
        db.open(configDir() + "/status_data.db", 0);
        Json::Value doc;
        jsonfields::parse(db.getValue("status_data"), doc);
        return doc;
    }

    TestHome home;
    fakes::FakeHttpServer server;
    fakes::FakeLoginService service{server};
};
