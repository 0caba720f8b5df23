#pragma once
// Order step 2 against the fake pay-account, payment and order endpoints, with the trade watch
// beside it wired as the main window wires them: a matter the page lets go lives on in the watch,
// one that needs the page again is shown there, and the watch's boxes are kept in told (closed by
// closeTold(), as the user would).
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "CloudSuccess.h"
#include "CloudWidget2.h"
#include "FakeMailOrderService.h"
#include "FakePayService.h"
#include "MoneyJournal.h"
#include "OpenQuestion.h"
#include "OrderRows.h"
#include "PayWidget.h"
#include "Status.h"
#include "TradeWatch.h"

namespace step2test {

using fakes::FakeMailOrderService;
using fakes::FakePayService;
using fakes::Reply;
using Choice = MoneyMatter::Choice;
using Heard = MoneyMatter::Heard;

inline Json::Value accounts(std::initializer_list<std::tuple<int, const char*, int64_t>> list)
{
    Json::Value out(Json::arrayValue);
    for (const auto& [id, name, amount] : list) {
        Json::Value a;
        a["company_id"] = id;
        a["company_name"] = name;
        a["amount"] = static_cast<Json::Int64>(amount);
        out.append(a);
    }
    return out;
}

// An entry of this program's user 7, as a start finds it.
inline MoneyJournal::Entry keptEntry(MoneyJournal::State state)
{
    MoneyJournal::Entry e;
    e.id = MoneyJournal::newId();
    e.program = MoneyJournal::kQvrdriver;
    e.user = "7";
    e.state = state;
    return e;
}

// A WeChat order of 18.00 for document d-1 as an earlier run wrote it, its code that trade.
inline OrderJournal::Order keptQrOrder(const char* trade, bool paid)
{
    OrderJournal::Order kept;
    kept.body = QJsonObject{{QStringLiteral("print_file"),
                             QJsonArray{QJsonObject{{QStringLiteral("document_id"), QStringLiteral("d-1")},
                                                    {QStringLiteral("document_name"), QStringLiteral("d-1.pdf")}}}}};
    kept.pay_type = CloudWidget2::PayWechat;
    kept.total = 1800;
    kept.provider = QStringLiteral("城东快印");
    kept.payment = {QStringLiteral("weixin://x"), QString::fromUtf8(trade)};
    kept.paid = paid;
    return kept;
}

// What a trade of the page's matter last heard.
inline bool heard(const CloudWidget2& p, Heard h)
{
    if (!p.matter()) return false;
    for (const MoneyMatter::Trade& t : p.matter()->trades())
        if (t.use == MoneyMatter::Use::Open && t.heard == h) return true;
    return false;
}

class Step2 : public ::testing::Test {
protected:
    struct Told {
        std::string id, tell;
        QString words;
    };

    void SetUp() override
    {
        Status::instance()->set_user(QStringLiteral("tok"), QStringLiteral("7"), QStringLiteral("张三"));
        mail.setAccounts(accounts({{0, "个人账户", 5000}, {31, "启明教育集团", 1200000}}));
        servicer.id = 101;
        servicer.name = QStringLiteral("城东快印");
        servicer.fixed_freight = 800;
        PriceRule rule;
        rule.cloud_price_id = 55;
        servicer.price_rules.insert(2, rule);
        address.name = QStringLiteral("李四");
        address.province = QStringLiteral("上海市");
        state->rows = &rows;
        state->servicer = &servicer;
        state->address = &address;
        watch.set_interval(60'000);
        QObject::connect(&watch, &TradeWatch::tell, [this](const QString& id, const QString& tell, const QString& words) {
            told.push_back({id.toStdString(), tell.toStdString(), words});
        });
    }
    // A page wired to the watch, not yet loaded.
    std::unique_ptr<CloudWidget2> bare()
    {
        auto p = std::make_unique<CloudWidget2>(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
        QObject::connect(p.get(), &CloudWidget2::commit_stopped, [this](const QString& m) { stops.push_back(m); });
        QObject::connect(p.get(), &CloudWidget2::go_hide, [this] { ++hides; });
        QObject::connect(p.get(), &CloudWidget2::go_success, [this] { ++successes; });
        p->set_watch(&watch);
        QPointer<CloudWidget2> page(p.get());
        watch.set_elsewhere([page](const std::string& id, const TradeWatch::Drive& d) { return page && page->drive(id, d); });
        QObject::connect(&watch, &TradeWatch::wants_page, p.get(), [this, page] { showWaiting(*page); });
        return p;
    }
    // The page with its accounts loaded, priced as the window does when it shows it.
    std::unique_ptr<CloudWidget2> page()
    {
        auto p = bare();
        EXPECT_TRUE(pumpUntil([&] { return p->cbx_pay->count() > 0; }));
        p->resize(908, 390);
        p->refresh_price();
        return p;
    }
    // As the main window does: the first matter waiting for the page is shown there.
    void showWaiting(CloudWidget2& p)
    {
        const std::vector<std::string> waiting = watch.waiting_for_page();
        if (waiting.empty() || p.locked()) return;
        if (std::optional<MoneyMatter> m = watch.give(waiting.front()))
            p.take(std::move(*m), [this](bool s) { shown = s; });
    }
    // As a start does: every entry of the journal into the watch, each as its matter.
    void start()
    {
        shown.reset();
        OrderJournal::Kept kept = OrderJournal::sort_kept(journal());
        for (MoneyMatter& m : kept.matters) watch.resume(std::move(m), kept.shared);
    }
    // Closes the watch's boxes, as the user would.
    void closeTold()
    {
        for (const Told& t : std::exchange(told, {})) watch.told(t.id, t.tell);
    }
    bool toldHas(const QString& part) const
    {
        for (const Told& t : told)
            if (t.words.contains(part)) return true;
        return false;
    }
    bool stopped(size_t n) { return pumpUntil([&] { return stops.size() >= n; }); }
    static std::vector<MoneyJournal::Entry> journal()
    {
        return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries;
    }
    // Writes that follow an answer run off the GUI thread, so a box or note may come first: waits
    // until the journal holds one entry in state.
    static bool journalSays(MoneyJournal::State state)
    {
        return pumpUntil([state] {
            const auto kept = journal();
            return kept.size() == 1 && kept[0].state == state;
        });
    }
    // What the journal held each time a request for that path arrived.
    std::shared_ptr<std::vector<std::vector<MoneyJournal::Entry>>> journalAtEach(const char* path)
    {
        auto seen = std::make_shared<std::vector<std::vector<MoneyJournal::Entry>>>();
        const fakes::FakeHttpServer::Handler inner = server.handler(path);
        server.handle(path, [seen, inner](const fakes::RecordedRequest& r) {
            seen->push_back(journal());
            return inner(r);
        });
        return seen;
    }
    // Runs the pay window of a commit to its end: paid (after the fake's polls) or closed.
    void payThroughQr(CloudWidget2& p, bool pay = true)
    {
        ASSERT_TRUE(pumpUntil([&] { return p.pay_window() != nullptr; }));
        PayWidget* w = p.pay_window();
        w->set_poll_interval(30);
        w->set_close_delay(50);
        if (!pay) {
            ASSERT_TRUE(pumpUntil([&] { return !w->out_trade_no().isEmpty(); }));
            w->reject();
        }
        ASSERT_TRUE(pumpUntil([&] { return p.pay_window() == nullptr; }));
    }
    // A page whose unpaid WeChat code is on screen.
    std::unique_ptr<CloudWidget2> codeOnScreen()
    {
        auto p = page();
        p->btn_wxp->click();
        payService.neverConfirm();
        p->btn_commit->click();
        EXPECT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        return p;
    }
    // A page whose WeChat pay window the user closed, its last poll saying unpaid.
    std::unique_ptr<CloudWidget2> closedUnpaid()
    {
        auto p = page();
        p->btn_wxp->click();
        payService.neverConfirm();
        p->btn_commit->click();
        payThroughQr(*p, false);
        return p;
    }
    // Clicks the page's button for that way out, once the matter offers it.
    void choose(CloudWidget2& p, Choice c)
    {
        ASSERT_TRUE(pumpUntil([&] { return p.choice_button(c) && p.choice_button(c)->isEnabled(); }))
            << MoneyMatter::name(c) << " not offered";
        p.choice_button(c)->click();
    }
    void closeSuccess(CloudWidget2& p)
    {
        ASSERT_TRUE(pumpUntil([&] { return p.success_window() != nullptr; }));
        p.success_window()->confirm_button()->click();
        ASSERT_TRUE(pumpUntil([&] { return successes == 1; }));
    }

    fakes::FakeHttpServer server;
    FakeMailOrderService mail{server};
    FakePayService payService{server};
    OrderRows rows{server};
    Servicer servicer;
    Address address;
    std::shared_ptr<TestOrderSource::State> state = std::make_shared<TestOrderSource::State>();
    TradeWatch watch{rows.config->get_url(), MoneyJournal::defaultPath()};
    std::vector<QString> stops;
    std::vector<Told> told;
    std::optional<bool> shown;
    int hides = 0;
    int successes = 0;
};

}  // namespace step2test
