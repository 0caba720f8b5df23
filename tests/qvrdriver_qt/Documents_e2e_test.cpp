// The real qvrdriver_qt, offscreen, against the service, upload and push fakes: a document handed
// over by a later start is looked up, uploaded, converted and becomes ready with its page count.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DriverRun.h"
#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "FakeOssStorage.h"
#include "FakePushServer.h"
#include "FakeUploadService.h"
#include "LaunchArgument.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "toolkit.h"

namespace {

using fakes::FakeDocumentService;
using fakes::FakeUploadService;

// The same key goes to the push fake and into the driver's config as ws_sign_key, so the fake can
// judge the driver's websocket login as valid.
const char* const kKey = "e2e-push-key";

// Checks done before each wait and then every 100 ms; it returns false only once the deadline has
// passed with done still false, so 120 seconds means about 1200 polls.
bool waitUntil(const std::function<bool()>& done, int seconds = 120)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class Documents : public ::testing::Test {
protected:
    Documents()
    {
        // For each hand-over the upload fake asks for an id: the page count is read from the
        // uploaded file and the document is registered in the document fake under the file's hash
        // and name.
        upload.setIdSource([this](const Json::Value& h) {
            const int pages = getPdfPageCount(h["m_file_path"].asString());
            return docs.addDocument(h["m_file_hash"].asString(), h["m_file_name"].asString(), pages, false);
        });
        // The service converts the document as soon as it has its id, and says so on the websocket.
        upload.onUploaded([this](const std::string& id) {
            docs.markConverted(id);
            push.pushConvert(id, "5");
        });
        Json::Value config;
        config["https_server"] = api.baseUrl();
        config["upload_service_url"] = local.baseUrl();
        config["oss_endpoint"] = "http://127.0.0.1:" + std::to_string(storage.port());
        config["ws_url"] = push.url();
        config["ws_sign_key"] = kKey;
        // The config points the driver at the fakes: the API server, the local upload service, the
        // storage port and the push URL.
        driver.setConfig(config.toStyledString());
    }
    // Driver processes are killed before the servers stop, so no running instance keeps calling a
    // stopped fake.
    ~Documents() override
    {
        for (pid_t pid : driver.running()) driver.kill(pid);
        api.stop();
        local.stop();
    }

    TestHome home;
    fakes::FakeHttpServer api;
    fakes::FakeHttpServer local;
    fakes::FakeOssStorage storage;
    fakes::FakePushServer push{kKey};
    // Members are built in declaration order, so api, local, storage and push already exist when
    // docs, mail and upload take them.
    FakeDocumentService docs{api, storage};
    fakes::FakeMailOrderService mail{api};
    FakeUploadService upload{local};
    DriverRun driver{home.path(), api.baseUrl()};
};

TEST_F(Documents, ADocumentOfALaterStartBecomesReadyWithItsPageCount)
{
    // The login entry carries token e2e-tok, user id 77 and name 王五, which the account, push-login
    // and log checks below rely on.
    driver.startFirst({"token="}, {std::string(launcharg::kLoginEnv) + "=e2e-tok;77;王五"});
    ASSERT_TRUE(driver.waitForAccount("王五"));
    ASSERT_TRUE(push.waitFor([](const fakes::FakePushServer& p) { return !p.logins().empty(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(push.logins().at(0).valid);
    EXPECT_EQ(push.logins().at(0).userId, "77");

    const std::string pdf = makeTextPdf(home.path(), "报告 第1版", 3);
    ASSERT_FALSE(pdf.empty());
    // The PDF goes to the already running instance, whose output confirms the hand-over.
    const auto handed = driver.laterStart({pdf});
    EXPECT_NE(handed.output.find("the document was handed to it."), std::string::npos) << handed.output;

    ASSERT_TRUE(waitUntil([&] { return driver.log().find("is ready to print") != std::string::npos; }))
        << driver.log();
    EXPECT_NE(driver.log().find("document 报告 第1版.pdf is ready to print: 3 pages"), std::string::npos) << driver.log();
    // Exactly one upload, and the last kYunPan request names the only document's id.
    EXPECT_EQ(upload.handoffs().size(), 1u);
    EXPECT_GE(api.requestCount(FakeDocumentService::kYunPan), 1u);
    const auto documents = docs.documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(api.requests(FakeDocumentService::kYunPan).back().param("document_id"), documents[0].id);
    // The login token must never appear in the log.
    EXPECT_EQ(driver.log().find("e2e-tok"), std::string::npos);
}

}  // namespace
