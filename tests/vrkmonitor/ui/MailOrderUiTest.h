#pragma once
// The mail-order windows' tests: offscreen Qt, a private home, the mail-order endpoints on
// loopback and the built province file.
#include <QLabel>
#include <QMessageBox>

#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "cloud/AddressApi.h"

class MailOrderUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
    }

    static std::string provinceFile()
    {
        const QByteArray bin = qgetenv("VRK_BIN_DIR");
        return (bin.isEmpty() ? platform::programDir() + "/../bin" : bin.toStdString()) + "/config/province.json";
    }

    AddressApi api() const { return AddressApi(server.baseUrl(), "tok-1"); }

    // Closes the next message box once it shows and gives its text through *text.
    static void answerMessageBox(QString* text)
    {
        when([] { return modalWindow<QMessageBox>() != nullptr; },
             [text] {
                 QMessageBox* box = modalWindow<QMessageBox>();
                 *text = box->text();
                 box->accept();
             });
    }

    TestHome home;
    fakes::FakeHttpServer server;
    fakes::FakeMailOrderService service{server};
};
