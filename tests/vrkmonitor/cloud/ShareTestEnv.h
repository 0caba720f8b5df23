#pragma once
// The self-service panel's logic against the loopback device and printing services: a view that
// records what it was told, blocking work run when the test says so, and a small set of
// accounts and devices.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeDeviceService.h"
#include "FakeHttpServer.h"
#include "FakePrintingService.h"
#include "cloud/PayPollController.h"
#include "cloud/ShareController.h"
#include "jobs/ProduceData.h"

// Blocking work and its completion, queued until the test runs them (in order).
class ManualAsync {
public:
    ShareController::Async async()
    {
        return [this](std::function<void()> work, std::function<void()> done) {
            m_pending.push_back({std::move(work), std::move(done)});
        };
    }
    size_t pending() const { return m_pending.size(); }
    // Runs the oldest task; false when none waits.
    bool runOne()
    {
        if (m_pending.empty()) return false;
        auto task = std::move(m_pending.front());
        m_pending.pop_front();
        task.first();
        task.second();
        return true;
    }
    // Runs tasks, also those they start, until none is left.
    void runAll()
    {
        while (runOne()) {
        }
    }

private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_pending;
};

class RecordingView : public ShareView {
public:
    struct Message {
        std::string caption, text;
    };
    // A pay window that polls until the payment arrived, at most `polls` times, and is then
    // closed by the user, which makes the last poll.
    static PayEnd pollWindow(const PayRequest& r, int polls = 20)
    {
        PayPollController pay(r.baseUrl, r.token, r.outTradeNo, r.statusPath, r.payType, r.timeoutMs);
        for (int i = 0; i < polls && !pay.paid(); ++i) {
            pay.pollStarted();
            pay.pollArrived(pay.poll());
        }
        if (!pay.closeRequested()) {
            pay.pollStarted();
            pay.pollArrived(pay.poll());
        }
        return pay.end();
    }
    // What the pay window does once shown.
    std::function<PayEnd(const PayRequest&)> payWindow = [](const PayRequest& r) { return pollWindow(r); };

    void listsChanged() override { ++lists; }
    void stateChanged() override { ++states; }
    void message(const std::string& caption, const std::string& text, MsgIcon) override
    {
        messages.push_back({caption, text});
    }
    // The money matter's boxes: closed by the user at once, unless the test keeps them open.
    void tell(const std::string& text, std::function<void()> closed) override
    {
        tells.push_back(text);
        if (keepBoxesOpen)
            openBoxes.push_back(std::move(closed));
        else
            closed();
    }
    void ask(const std::string&, const std::string& text, std::function<void(bool)> answer) override
    {
        questions.push_back(text);
        answer(yes);
    }
    void openPay(const PayRequest& request, std::function<void(PayEnd)> done) override
    {
        payRequests.push_back(request);
        done(payWindow(request));
    }
    void closePay() override { ++payClosed; }
    void closeWindow() override { ++windowClosed; }
    void jobSettled() override { ++settled; }
    void leaveMayGoOn() override { ++leaves; }

    std::string lastMessage() const { return messages.empty() ? "" : messages.back().text; }
    std::string lastTell() const { return tells.empty() ? "" : tells.back(); }

    int lists = 0;
    int states = 0;
    int settled = 0;
    int leaves = 0;
    int payClosed = 0;
    int windowClosed = 0;
    std::vector<Message> messages;
    std::vector<std::string> tells;
    bool keepBoxesOpen = false;
    std::vector<std::function<void()>> openBoxes;
    std::vector<std::string> questions;
    bool yes = true;  // the answer to every question
    std::vector<PayRequest> payRequests;
};

class ShareTest : public ::testing::Test {
protected:
    static constexpr int kIdleBox = 11;    // colour, behind a box on the LAN
    static constexpr int kBusyBox = 12;    // busy
    static constexpr int kMobile = 13;     // black and white, no LAN address
    static constexpr int kCompanyA = 501;  // devices 11, 12
    static constexpr int kCompanyB = 502;  // colour-limited; devices 11, 13
    static constexpr int kAgency = 77;

    ShareTest()
    {
        devices.addDevice({kIdleBox, "BOX11", "前台", "KONICA MIN", "bizhub C554", "A3", "color", "127.0.0.1", 3,
                           "copier", "pin1234"});
        devices.addDevice({kBusyBox, "BOX12", "二楼", "KONICA MIN", "bizhub 367", "A3", "black", "127.0.0.1", 4});
        devices.addDevice({kMobile, "4G13", "图书馆", "SHARP", "MX-M2658N", "A4", "black", "", 11});
        devices.addAccount({kCompanyA, "示范企业", false, {kIdleBox, kBusyBox}});
        devices.addAccount({kCompanyB, "实验学校", true, {kIdleBox, kMobile}});
        devices.setAgency(kAgency, {kIdleBox, kMobile});
        job->nPageNums = 3;
        job->nCopies = 2;
        job->nPaperSize = 1;
    }

    ShareController::Deps deps(unsigned runMode = 2)
    {
        ShareController::Deps d;
        d.baseUrl = server.baseUrl();
        d.runMode = runMode;
        d.agencyId = kAgency;
        d.lanDevices = [this](const std::string&, bool first) {
            firstScans.push_back(first);
            return lan;
        };
        d.checkPrinter = [this](const PrinterInfo& device) {
            checkedBoxes.push_back(device.strCode);
            return boxVerdict;
        };
        d.loadDefaults = [this] { return defaults; };
        d.saveDefaults = [this](int account, int device) { saved = {account, device}; };
        d.produce = &produce;
        d.async = work.async();
        return d;
    }

    // A started panel whose first refresh and price are done.
    ShareController& open(ShareController::Deps d)
    {
        controller = std::make_unique<ShareController>(std::move(d), user, job, view);
        controller->start();
        work.runAll();
        return *controller;
    }
    ShareController& open(unsigned runMode = 2) { return open(deps(runMode)); }

    // A panel whose cross-network prints go through the test's own route, printing to company
    // B's mobile-network printer once.
    void printAcrossNetworks(std::shared_ptr<NetPrintRoute> route)
    {
        auto d = deps(2);
        d.netPrint = [route] { return route; };
        open(std::move(d));
        controller->selectAccount(accountAt(kCompanyB));
        controller->selectDevice(1);
        work.runAll();
        controller->print();
        work.runAll();
    }

    // Index of the account with this id, -1 when absent.
    int accountAt(int id) const
    {
        const auto& list = controller->accounts();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].nCompanyId == id && !list[i].isPersonal) return static_cast<int>(i);
        return -1;
    }
    std::vector<int> deviceIds(const CompanyInfo& account) const
    {
        std::vector<int> ids;
        for (const auto& d : account.vecDevices) ids.push_back(d.nID);
        return ids;
    }

    fakes::FakeHttpServer server;
    fakes::FakeDeviceService devices{server};
    fakes::FakePrintingService printing{server};
    ProduceData produce{[] { return std::string("ProduceKey"); }};
    ManualAsync work;
    RecordingView view;
    UserInfo user{"tok-1", "10086", u"张三"};
    PrintJobPtr job = std::make_shared<_tagPrintJobInfo>();
    std::map<std::string, PrinterInfo> lan;
    std::u16string boxVerdict;
    std::vector<std::string> checkedBoxes;
    std::vector<bool> firstScans;
    std::pair<int, int> defaults{0, 0};
    std::pair<int, int> saved{0, 0};
    std::unique_ptr<ShareController> controller;
};
