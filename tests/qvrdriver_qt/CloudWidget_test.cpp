/*
 * Tests the first order step, CloudWidget, against a FakeMailOrderService answering on a
 * FakeHttpServer. The page loads the user's addresses, then the providers for the chosen address,
 * fills the two combos and emits servicer_changed with the chosen provider. The Step1 fixture
 * builds one page per test and waits until it has settled; useBook drives the address book, and
 * serveDocument decides how far an added file gets. Other tests cover network failure and retry,
 * one-line display of names, and the message that "下 一 步" shows when it refuses to go on.
 */
#include "CloudWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "AddrListWidget.h"
#include "Config.h"
#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "QtTestSupport.h"
#include "SlowReplies.h"
#include "QvrUIFile.h"
#include "QvrUIFileList.h"
#include "PrintPrice.h"
#include "Servicer.h"
#include "ServicerList.h"
#include "Status.h"
#include "TestHome.h"

using fakes::FakeHttpServer;
using fakes::FakeMailOrderService;
using fakes::Reply;

namespace {

// The fake service, and a push channel that finds nobody listening.
QString configFile(const TestHome& home, const FakeHttpServer& server)
{
    const auto path = home / "config.json";
    TestHome::writeFile(path, R"({"https_server":")" + server.baseUrl() + R"(","ws_url":"ws://127.0.0.1:9/wss"})");
    return QString::fromStdString(path.string());
}

// Members are built in declaration order, so server and home must come before config: configFile
// reads the server's base URL and writes into home.
class Step1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before any widget is built; the same user is put into
        // the Status singleton before each test.
        testApp();
        Status::instance()->set_user(QStringLiteral("tok"), QStringLiteral("7"), QStringLiteral("张三"));
    }
    // Every servicer_changed is recorded in applied. A page that never settles fails the test
    // through EXPECT but is still returned.
    std::unique_ptr<CloudWidget> page()
    {
        auto p = std::make_unique<CloudWidget>(config, nullptr);
        QObject::connect(p.get(), &CloudWidget::servicer_changed, [this](Servicer* s) { applied.push_back(s); });
        EXPECT_TRUE(settle(*p));
        return p;
    }
    static bool settle(CloudWidget& p)
    {
        // Settled means no load is running and at least one provider row exists, so a page without
        // providers never counts as settled.
        return pumpUntil([&] { return !p.is_loading() && p.cbx_servicer->count() > 0; });
    }
    // Opens the book, lets it load, then closes it with f.
    void useBook(CloudWidget& p, const std::function<void(AddrListWidget&)>& f)
    {
        // The click opens the book, and address_book() returns it while it is open.
        p.btn_addr->click();
        AddrListWidget* book = p.address_book();
        ASSERT_NE(book, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !book->is_loading(); }));
        f(*book);
        // Closing the book makes the page load again, so this waits both for the book to go and
        // for that load to end.
        ASSERT_TRUE(pumpUntil([&] { return p.address_book() == nullptr && !p.is_loading(); }));
    }
    // Every document is known to the server with this check answer, id and page count.
    void serveDocument(int check, int id, int pageCount)
    {
        Json::Value data;
        data["check"] = check;
        data["user_document_id"] = id;
        server.reply("/c2/document/checkDocument", Reply::ok(data));
        Json::Value pages;
        pages["filepage"] = pageCount;
        server.reply("/c2/upload/yunPan", Reply::ok(pages));
    }
    FakeHttpServer server;
    FakeMailOrderService service{server};
    TestHome home;
    Config config{configFile(home, server)};
    std::vector<Servicer*> applied;
};

TEST_F(Step1, TheDefaultAddressAndItsProvidersAreChosen)
{
    auto p = page();
    ASSERT_NE(p->current_address(), nullptr);
    EXPECT_EQ(p->current_address()->name, QStringLiteral("李四"));
    // The count is checked for the default address's city.
    EXPECT_EQ(p->cbx_servicer->count(), 2) << "上海市 has no campus merchant";
    ASSERT_FALSE(applied.empty());
    // The last emitted provider is the one the page now holds.
    EXPECT_EQ(applied.back(), p->current_servicer());
    EXPECT_EQ(applied.back()->name, QStringLiteral("城东快印"));
    EXPECT_TRUE(p->cbx_addr->isEnabled());

    // Changing the index emits at once: the check follows without pumping events.
    p->cbx_servicer->setCurrentIndex(1);
    EXPECT_EQ(applied.back()->name, QStringLiteral("西城图文"));
    // A fixed size keeps the screenshot comparable between runs.
    p->resize(908, 378);
    saveScreenshot(*p, "qvrdriver_step1");
}

// Names with line breaks show on one line in the boxes and their rows; while the page loads, a
// line says what it waits for.
TEST_F(Step1, NamesShowOnOneLineAndALoadSaysWhatItWaitsFor)
{
    std::vector<fakes::FakeAddress> addresses = FakeMailOrderService::sampleAddresses();
    addresses[1].name = "李\r\n四";
    addresses[1].address = "世纪大道\n100号\u2028二楼";
    service.setAddresses(addresses);
    Json::Value merchants = FakeMailOrderService::sampleMerchants();
    merchants[0]["name"] = "城东\r\n快印";
    service.setMerchants(merchants);
    // The delay keeps the page in its provider phase long enough for the second waiting text to be
    // seen.
    service.setMerchantListDelay("上海市", std::chrono::milliseconds(300));
    CloudWidget p(config, nullptr);
    // The text is already shown on construction, before any event has been processed.
    EXPECT_TRUE(p.lb_wait->isVisibleTo(&p));
    EXPECT_EQ(p.lb_wait->text(), QStringLiteral("正在读取收件信息，请稍候…"));
    ASSERT_TRUE(pumpUntil([&] { return p.lb_wait->text() == QStringLiteral("正在读取服务商，请稍候…"); }));
    ASSERT_TRUE(settle(p));
    EXPECT_FALSE(p.lb_wait->isVisibleTo(&p));
    for (QComboBox* combo : {p.cbx_addr, p.cbx_servicer}) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString row = combo->itemText(i);
            // U+2028 is the Unicode line separator, checked along with CR and LF.
            for (const QChar breaking : {QChar('\r'), QChar('\n'), QChar(0x2028)})
                EXPECT_FALSE(row.contains(breaking)) << row.toStdString();
        }
    }
    // "李\r\n四" shows as "李 四": a CR LF pair becomes one space, not two.
    EXPECT_TRUE(p.cbx_addr->currentText().contains(QStringLiteral("李 四"))) << p.cbx_addr->currentText().toStdString();
    EXPECT_TRUE(p.cbx_servicer->itemText(0).contains(QStringLiteral("城东 快印"))) << p.cbx_servicer->itemText(0).toStdString();
    p.resize(908, 378);
    saveScreenshot(p, "qvrdriver_step1_one_line_names");
}

TEST_F(Step1, CombosAreDisabledWhileProvidersLoad)
{
    auto p = page();
    // The delay is set after the page has settled, so only the reload for the newly chosen address
    // is slow.
    service.setMerchantListDelay("北京市", std::chrono::milliseconds(400));
    p->cbx_addr->setCurrentIndex(0);
    // Both combos are disabled before setCurrentIndex returns, with no event processing in
    // between.
    EXPECT_FALSE(p->cbx_addr->isEnabled());
    EXPECT_FALSE(p->cbx_servicer->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !p->is_loading(); }));
    EXPECT_TRUE(p->cbx_servicer->isEnabled());
    EXPECT_EQ(p->cbx_servicer->count(), 3);
}

TEST_F(Step1, ClosingTheBookWithoutAChoiceKeepsTheAddress)
{
    auto p = page();
    // reject closes the book without a choice.
    useBook(*p, [](AddrListWidget& book) { book.reject(); });
    EXPECT_EQ(p->current_address()->name, QStringLiteral("李四"));

    // The first entry goes away meanwhile: the same address is found by id at its new place.
    useBook(*p, [&](AddrListWidget& book) {
        // The entry with id 1 is removed while the book is open; the wait ends once the book's own
        // list has shrunk to one.
        book.remove_id(1);
        ASSERT_TRUE(pumpUntil([&] { return book.addresses.size() == 1; }));
        book.reject();
    });
    // The kept address now sits at index 0, so the page found it by id and not by its old row.
    EXPECT_EQ(p->cbx_addr->currentIndex(), 0);
    EXPECT_EQ(p->current_address()->name, QStringLiteral("李四"));
}

TEST_F(Step1, ADoubleClickedAddressBecomesCurrent)
{
    auto p = page();
    useBook(*p, [](AddrListWidget& book) {
        // Row 0 is the other address; the double click alone must close the book, since useBook
        // then waits for it to go.
        emit book.treeWidget->doubleClicked(book.treeWidget->model()->index(0, 1));
    });
    EXPECT_EQ(p->current_address()->name, QStringLiteral("张三"));
    ASSERT_TRUE(settle(*p));
    // The newly chosen address's city has three providers.
    EXPECT_EQ(p->cbx_servicer->count(), 3);
}

TEST_F(Step1, ReloadingTheAddressesKeepsTheBindingOfAReadyDocument)
{
    serveDocument(1, 71, 4);
    auto p = page();
    TestHome::writeFile(home / "bound.pdf", "%PDF-1.4\n");
    ASSERT_EQ(p->m_file_list->add(QString::fromStdString((home / "bound.pdf").string())), 0);
    QvrUIFile* row = p->m_file_list->get_uifiles().at(0);
    ASSERT_TRUE(pumpUntil([&] { return row->m_status == QvrUIFile::EF_READY; }));
    // The binding option is set by hand, and update_info recomputes the row's fee from it.
    row->m_binding = 2;  // 胶装, 5.00 a copy
    row->update_info();
    ASSERT_EQ(row->m_binding_fee, 500);
    Servicer* before = p->current_servicer();

    useBook(*p, [](AddrListWidget& book) { book.reject(); });
    ASSERT_TRUE(settle(*p));
    // Reloading the providers builds new objects, so the row must be moved to the new pointer
    // rather than keep the old one.
    ASSERT_NE(p->current_servicer(), before) << "the providers were loaded again";
    EXPECT_EQ(row->m_servicer, p->current_servicer());
    EXPECT_EQ(row->m_binding, 2);
    EXPECT_EQ(row->m_binding_fee, 500);
    EXPECT_FALSE(row->m_price_error);
}

TEST_F(Step1, AReloadWhoseConfigurationTimesOutChangesNoChoice)
{
    serveDocument(1, 71, 4);
    auto p = page();
    p->set_retry_delays(60000, 60000);  // only the button loads again here
    TestHome::writeFile(home / "chosen.pdf", "%PDF-1.4\n");
    ASSERT_EQ(p->m_file_list->add(QString::fromStdString((home / "chosen.pdf").string())), 0);
    QvrUIFile* row = p->m_file_list->get_uifiles().at(0);
    ASSERT_TRUE(pumpUntil([&] { return row->m_status == QvrUIFile::EF_READY; }));
    row->m_color = 1;
    row->m_duplex = 1;
    row->m_binding = 2;  // 胶装
    row->update_info();
    ASSERT_FALSE(row->m_price_error);
    // The total is taken before the reload so that it can be compared afterwards.
    const int price = row->m_total_price;
    const auto choicesKept = [&](const char* when) {
        EXPECT_EQ(row->m_servicer, p->current_servicer()) << when;
        EXPECT_EQ(row->options().color, 1) << when;
        EXPECT_EQ(row->options().duplex, 1) << when;
        EXPECT_EQ(row->options().binding, 2) << when;
        EXPECT_EQ(row->m_total_price, price) << when;
        EXPECT_FALSE(row->m_price_error) << when;
    };

    // Every provider's configuration of the next reload goes unanswered within the time-out.
    p->findChild<ServicerList*>()->set_timeout_ms(300);
    // The normal handler is saved here and put back before the retry, so that the retry gets
    // answers.
    const auto answers = server.handler(FakeMailOrderService::kGetConfig);
    // The replies are held for 3000 ms, well past the 300 ms time-out set above.
    fakes::slowReplies(server, FakeMailOrderService::kGetConfig, 100, std::chrono::milliseconds(3000));
    useBook(*p, [](AddrListWidget& book) { book.reject(); });
    ASSERT_TRUE(settle(*p));
    // The page still settles, because the provider list itself arrived; only the configuration
    // failed, and that is reported.
    EXPECT_TRUE(p->network_failed()) << "the failure is still told";
    choicesKept("after the failed reload");
    server.handle(FakeMailOrderService::kGetConfig, answers);

    p->btn_retry->click();
    ASSERT_TRUE(settle(*p));
    ASSERT_FALSE(p->network_failed());
    choicesKept("after the next good reload");
}

TEST_F(Step1, WithoutAddressesNoProviderIsChosen)
{
    // With no addresses the page never asks for providers, as the final check shows.
    service.setAddresses({});
    CloudWidget p(config, nullptr);
    // The connection is made after construction but before any pumping, and the nullptr emission
    // is still caught.
    QObject::connect(&p, &CloudWidget::servicer_changed, [this](Servicer* s) { applied.push_back(s); });
    ASSERT_TRUE(pumpUntil([&] { return !applied.empty(); }));
    EXPECT_EQ(applied.back(), nullptr);
    EXPECT_EQ(p.current_address(), nullptr);
    EXPECT_TRUE(server.requests(FakeMailOrderService::kMerchantList).empty());
}

// The page's own words when "下 一 步" is refused; empty when it went on.
QString nextSays(CloudWidget& p)
{
    p.btn_next->click();
    std::unique_ptr<QMessageBox> box(p.findChild<QMessageBox*>());
    return box ? box->text() : QString();
}

// The messages below are only checked to start with this text; the page may add more after it.
const QString kNetworkFailed = QStringLiteral("网络连接失败，未能获取收件信息和服务商。");

TEST(Step1Network, AStartWithTheServiceStoppedSaysSoAndFillsOnItsOwnOnceItRuns)
{
    testApp();
    Status::instance()->set_user(QStringLiteral("tok"), QStringLiteral("7"), QStringLiteral("张三"));
    TestHome home;
    int port = 0;
    std::string url;
    {
        FakeHttpServer probe;  // a loopback port with nobody behind it
        port = probe.port();
        url = probe.baseUrl();
    }
    const auto path = home / "config.json";
    TestHome::writeFile(path, R"({"https_server":")" + url + R"(","ws_url":"ws://127.0.0.1:9/wss"})");
    Config config(QString::fromStdString(path.string()));
    CloudWidget p(config, nullptr);
    // Short delays make the page's automatic retries come soon, which the wait after the restart
    // relies on.
    p.set_retry_delays(300, 600);
    p.resize(908, 378);
    ASSERT_TRUE(pumpUntil([&] { return p.lb_net->isVisibleTo(&p); }));
    EXPECT_TRUE(p.lb_net->text().startsWith(kNetworkFailed)) << p.lb_net->text().toStdString();
    EXPECT_TRUE(p.btn_retry->isVisibleTo(&p));
    EXPECT_TRUE(nextSays(p).startsWith(kNetworkFailed)) << "not the provider's prices";
    saveScreenshot(p, "qvrdriver_step1_network_failed");

    // A new server on the same port: the list fills with no click, so only the automatic retry can
    // bring it back.
    FakeHttpServer server(port);
    FakeMailOrderService service(server);
    ASSERT_TRUE(pumpUntil([&] { return p.cbx_servicer->count() > 0 && !p.is_loading(); }));
    EXPECT_EQ(p.current_address()->name, QStringLiteral("李四"));
    EXPECT_FALSE(p.lb_net->isVisibleTo(&p));
    EXPECT_FALSE(p.btn_retry->isVisibleTo(&p));
    // Once the lists have loaded, the only thing left missing is a file.
    EXPECT_EQ(nextSays(p), QStringLiteral("请添加文件。\n谢谢！"));
    server.stop();
}

TEST_F(Step1, TheRetryButtonLoadsAFailedListAgainAtOnce)
{
    // One failure per load stage: addresses, providers, and the chosen provider's configuration.
    const std::pair<const char*, Reply> failures[] = {
        {FakeMailOrderService::kAddressList, Reply::htmlError()},
        {FakeMailOrderService::kMerchantList, Reply::htmlError()},
        {FakeMailOrderService::kGetConfig, Reply::empty()},  // the chosen provider's, unanswered
    };
    for (const auto& [failing, reply] : failures) {
        // A single bad reply is queued for the path; after it, the path answers normally, so the
        // retry succeeds.
        service.queueBadReplies(failing, {reply});
        CloudWidget p(config, nullptr);
        p.set_retry_delays(60000, 60000);  // only the button can bring it back here
        ASSERT_TRUE(pumpUntil([&] { return p.btn_retry->isVisibleTo(&p) && !p.is_loading(); })) << failing;
        // While failed, the label also counts down to the automatic retry.
        EXPECT_TRUE(p.lb_net->text().contains(QStringLiteral("秒后自动重试"))) << p.lb_net->text().toStdString();
        EXPECT_TRUE(nextSays(p).startsWith(kNetworkFailed)) << failing;
        p.btn_retry->click();
        ASSERT_TRUE(settle(p)) << failing;
        EXPECT_FALSE(p.network_failed()) << failing;
        EXPECT_FALSE(p.lb_net->isVisibleTo(&p)) << failing;
    }
}

TEST_F(Step1, NextNamesWhatIsMissingBeforeBlamingThePrices)
{
    serveDocument(1, 72, 2);
    auto p = page();
    TestHome::writeFile(home / "n.pdf", "%PDF-1.4\n");
    p->m_file_list->add(QString::fromStdString((home / "n.pdf").string()));
    QvrUIFile* row = p->m_file_list->get_uifiles().at(0);
    ASSERT_TRUE(pumpUntil([&] { return row->m_status == QvrUIFile::EF_READY; }));
    // An empty result means the page went on: no box was shown.
    ASSERT_EQ(nextSays(*p), QString());

    // An empty provider array: no provider serves any address from now on.
    service.setMerchants(Json::Value(Json::arrayValue));  // nobody delivers there now
    useBook(*p, [](AddrListWidget& book) { book.reject(); });
    // A missing provider is named before any price problem.
    EXPECT_EQ(nextSays(*p), QStringLiteral("当前收件地址暂无服务商，请更换收件信息。\n谢谢！"));
    service.setAddresses({});
    useBook(*p, [](AddrListWidget& book) { book.reject(); });
    // With no addresses and no providers, the missing address is the one named.
    EXPECT_EQ(nextSays(*p), QStringLiteral("请先添加收件信息。\n谢谢！"));
}

TEST_F(Step1, NextWithoutDocumentsAsksForThem)
{
    auto p = page();
    // No file was added, so this is the first thing asked for.
    p->btn_next->click();
    auto* box = p->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("请添加文件。\n谢谢！"));
}

TEST_F(Step1, NextWaitsForEveryDocumentToBeReadyAndPriced)
{
    // Check 2 keeps the document converting until pdf_convert below ends it.
    serveDocument(2, 70, 2);
    auto p = page();
    bool next = false;
    QObject::connect(p.get(), &CloudWidget::go_next, [&] { next = true; });
    TestHome::writeFile(home / "doc.pdf", "%PDF-1.4\n");
    ASSERT_EQ(p->m_file_list->add(QString::fromStdString((home / "doc.pdf").string())), 0);
    QvrUIFile* row = p->m_file_list->get_uifiles().at(0);
    ASSERT_TRUE(pumpUntil([&] { return row->m_status == QvrUIFile::EF_CONVERTING; }));
    EXPECT_EQ(row->m_servicer, p->current_servicer());

    // This local lambda hides the file-level nextSays. It deletes each box, so the findChild after
    // the successful click sees nullptr.
    const auto nextSays = [&](const QString& title, const QString& text) {
        p->btn_next->click();
        auto* box = p->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), title);
        EXPECT_EQ(box->text(), text);
        delete box;
    };
    nextSays(QStringLiteral("提示"), QStringLiteral("部分文件转码未完成，请稍等。\n谢谢！"));
    // Conversion is finished by hand with the id given in serveDocument.
    row->pdf_convert(QStringLiteral("70"), QvrUIFile::EF_READY);
    ASSERT_TRUE(pumpUntil([&] { return row->m_status == QvrUIFile::EF_READY; }));
    ASSERT_FALSE(row->m_price_error) << "the provider has a price for the default options";
    p->btn_next->click();
    EXPECT_TRUE(next);
    EXPECT_EQ(p->findChild<QMessageBox*>(), nullptr);

    next = false;
    // Removing the provider from every row leaves them without a price, and the box's title
    // changes from 提示 to 错误.
    p->m_file_list->update_servicer(nullptr);  // no provider: no price
    nextSays(QStringLiteral("错误"),
             QStringLiteral("部分文件因服务商未设置价格，无法正确计算价格，请联系服务商解决。\n谢谢！"));
    EXPECT_FALSE(next);
}

}  // namespace
