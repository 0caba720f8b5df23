/*
 * Drives MailOrderController through the whole form against a fake mail-order service on a local
 * HTTP server: address, merchant and account lists arrive, a file is chosen and inspected, options
 * are set, and then the live price, the pay method and the print job record are checked. Each list
 * is fetched with a fetch call and handed to the matching arrived call. Every test feeds them in
 * the same order: addresses, a selected address, the merchants for that selection's generation,
 * then accounts. Each controller fills in the job record it was constructed with as its options
 * are checked.
 */
#include "cloud/MailOrderController.h"

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "LoggedLines.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "cloud/AddressApi.h"
#include "platform/JsonFields.h"

namespace {

using fakes::FakeMailOrderService;
using fakes::Reply;

// c = 50 a page (mono A4 single-sided, 70 g), binding 骑马钉 300 a copy, freight 1000 lowered by
// 500 from 2000 and by 800 from 5000.
CServicer priced(int id = 7)
{
    CServicer s;
    s.nId = id;
    s.strDisplay = u"测试商家（支持）";
    s.nFixedFreight = 1000;
    s.mapFreightReductions = {{2000, 500}, {5000, 800}};
    s.isColor = true;
    s.isDuplex = true;
    s.setPaperSizes = {u"A4", u"A3", u"8K", u"16K"};
    CPriceGroup g;
    g.nWeight = 70;
    // Every rule key gets the same 50, so any colour, duplex or paper choice prices alike and only
    // pages and copies change the total.
    for (const char* key : CPriceGroup::ruleKeys()) g.mapRules[key] = 50;
    // The same group is stored again under weight 60, so 60 g paper also finds a price group with
    // these rules.
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70] = g;
    g.nWeight = 60;
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[60] = g;
    s.mapBindings["1"] = TextPair{"1", u"骑马钉", 300};
    return s;
}

// Company id 0 stands for the personal account. The tests below show it is the only one given
// school prices and the only one allowed another pay method when its balance falls short.
CompanyInfo account(int id, int64_t amount)
{
    CompanyInfo a;
    a.nCompanyId = id;
    a.nAmount = amount;
    a.strCompanyName = id ? u"公司" : u"个人账户";
    return a;
}

// The name is built from one digit character, so ids must stay from 0 to 9. isDefault marks the
// entry the controller should preselect.
AddressInfo addressWithDefault(int id, int isDefault)
{
    AddressInfo a;
    a.nAddressId = id;
    a.strName = u"N" + std::u16string(1, u'0' + id);
    a.strMobile = u"1";
    a.nDefault = isDefault;
    a.strDisplay = AddressApi::displayText(a);
    return a;
}

class MailOrder : public ::testing::Test {
protected:
    // The fake server's base URL plus the signed-in user as token, user id and name. The user id
    // is what the company list request carries as user_id.
    MailOrderController::Deps deps() const { return {server.baseUrl(), {"tok-1", "10086", u"张三"}}; }

    // A controller with one address, the given merchant and account, and a chosen 10-page file.
    void ready(MailOrderController& c, const CServicer& s, const CompanyInfo& a)
    {
        c.addressesArrived(std::vector<AddressInfo>{addressWithDefault(1, 1)});
        // A merchant list is only taken for the selected address's generation, so an address must
        // be selected first.
        ASSERT_TRUE(c.selectAddress(0));
        // The generation is read after selectAddress, so the list counts as the reply for this
        // address.
        c.servicersArrived(c.servicerGeneration(), std::vector<CServicer>{s});
        c.accountsArrived(std::vector<CompanyInfo>{a});
        c.chooseFile("/data/报告.pdf");
        // The inspection reports the path just chosen, at 100 KiB with no PDF page count, so the
        // last page has to be set by hand.
        c.fileInspected({"/data/报告.pdf", 100, 0});
        // Pages 1 to 10 in 2 copies with binding come to 2600 fen with priced(): 1000 + (10 x 50 +
        // 300) x 2.
        c.setToPage("10");
        c.setCopies("2");
        c.setBinding(true);
    }

    // Temporary directory for the files the tests write.
    TestHome home;
    fakes::FakeHttpServer server;
    // Registers its endpoints on server, so it has to be declared after it.
    FakeMailOrderService service{server};
    // Print job record that the controller built on it fills in.
    _tagPrintJobInfo job;
};

// Out-of-range values from the service are not taken as they stand. A balance beyond what fits is
// read as 0, and a negative company id drops the account; each case leaves a log line.
TEST_F(MailOrder, AnAccountsImpossibleBalanceOrIdIsLogged)
{
    Json::Value list;
    jsonfields::parse(R"([{"company_id":0,"company_name":"个人账户","amount":9223372036854775807},
                          {"company_id":-3,"company_name":"无号","amount":1},
                          {"company_id":31,"company_name":"启明","amount":700}])",
                      list);
    service.setAccounts(list);
    LoggedLines logged;
    MailOrderController c(deps(), job);
    // fetchAccounts calls the fake service, and accountsArrived returns true for a list that came
    // back.
    ASSERT_TRUE(c.accountsArrived(c.fetchAccounts()));
    ASSERT_EQ(c.accounts().size(), 2u);
    EXPECT_EQ(c.accounts()[0].nAmount, 0) << "no balance to pay from";
    EXPECT_EQ(c.accounts()[1].nAmount, 700);
    EXPECT_TRUE(logged.any(R"(account 0 "个人账户": balance 9223372036854775807 refused, read as 0)"));
    EXPECT_TRUE(logged.any(R"(account -3 "无号" skipped: no company id from 0 to 2147483647)"));
}

TEST_F(MailOrder, ListsFromTheServiceAndALivePrice)
{
    MailOrderController c(deps(), job);
    ASSERT_TRUE(c.addressesArrived(c.fetchAddresses()));
    EXPECT_EQ(c.addressIndex(), 1);  // the default one
    ASSERT_TRUE(c.selectAddress(c.addressIndex()));
    // Kept so the merchant reply below is matched to this address's selection.
    const uint64_t generation = c.servicerGeneration();
    ASSERT_TRUE(c.servicersArrived(generation, c.fetchServicers(c.addresses()[1])));
    EXPECT_EQ(c.servicers().size(), 2u);  // 上海市: not the 北京 merchant
    EXPECT_EQ(c.servicer().nId, FakeMailOrderService::kFullMerchant);
    ASSERT_TRUE(c.accountsArrived(c.fetchAccounts()));
    ASSERT_EQ(c.accounts().size(), 3u);
    EXPECT_EQ(c.accounts()[1].strCompanyName, u"启明教育集团");
    EXPECT_EQ(c.balance(), 5000);
    EXPECT_EQ(server.requests(FakeMailOrderService::kCompanyList)[0].param("user_id"), "10086");
    // With no file chosen yet there is no price, so the fee reads as dashes.
    EXPECT_EQ(c.price().fee, "--");

    const std::string pdf = makeTextPdf(home.path(), "三页", 3);
    ASSERT_FALSE(pdf.empty());
    c.chooseFile(pdf);
    EXPECT_EQ(c.fileInspected(MailOrderController::inspectFile(pdf)), "");
    EXPECT_EQ(c.options().toPage, "3");  // a PDF's page count fills the empty last page
    // Personal account: school prices (8 a page), 3 pages, freight 1000.
    EXPECT_EQ(c.total(), money::Fen(1024));
    // 1024 fen is 3 pages at 8 (24) plus 1000 freight, shown with two decimals as 10.24.
    EXPECT_EQ(c.price().fee, "10.24");
    // The three detail strings line up row by row: a heading, then printing, binding and freight.
    // Binding shows 0.00 because none was chosen.
    EXPECT_EQ(c.price().detailOptions, "费用明细：\n   黑白A4单面\n   装订费\n   快递费");
    EXPECT_EQ(c.price().detailRates, "\n0.08 zu/页× 3页\n\n");
    EXPECT_EQ(c.price().detailAmounts, "\n0.24 zu\n0.00 zu\n10.00 zu");
    // Pay type 1 is the balance, taken because 5000 covers 1024.
    EXPECT_EQ(c.payType(), 1);
    EXPECT_TRUE(c.canSubmit());
    EXPECT_EQ(job.strDocumentName, u"三页.pdf");

    c.selectAccount(1);  // a company pays the ordinary prices: 10 a page
    // 3 pages at 10 plus 1000 freight.
    EXPECT_EQ(c.total(), money::Fen(1030));
}

// Each selectAddress starts a new generation. A merchant reply carrying an older generation is
// refused and leaves the list as it was.
TEST_F(MailOrder, AReplyForAnEarlierAddressIsDropped)
{
    MailOrderController c(deps(), job);
    c.addressesArrived(std::vector<AddressInfo>{addressWithDefault(1, 0), addressWithDefault(2, 0)});
    ASSERT_TRUE(c.selectAddress(0));
    const uint64_t first = c.servicerGeneration();
    ASSERT_TRUE(c.selectAddress(1));
    EXPECT_TRUE(c.servicersArrived(c.servicerGeneration(), std::vector<CServicer>{priced(8)}));
    // The reply for the first address comes last but is dropped, so merchant 8 stays.
    EXPECT_FALSE(c.servicersArrived(first, std::vector<CServicer>{priced(7), priced(9)}));
    ASSERT_EQ(c.servicers().size(), 1u);
    EXPECT_EQ(c.servicer().nId, 8);

    // A failed list for a new address leaves no merchant of the old one.
    ASSERT_TRUE(c.selectAddress(0));
    // A failed list (nullopt) returns false, yet it still clears the previous address's merchants,
    // leaving a default servicer whose id is 0.
    EXPECT_FALSE(c.servicersArrived(c.servicerGeneration(), std::nullopt));
    EXPECT_TRUE(c.servicers().empty());
    EXPECT_EQ(c.servicer().nId, 0);
}

TEST_F(MailOrder, AddressSelection)
{
    MailOrderController c(deps(), job);
    c.addressesArrived(std::vector<AddressInfo>{addressWithDefault(1, 0), addressWithDefault(2, 1),
                                                addressWithDefault(3, 0), addressWithDefault(4, 1)});
    EXPECT_EQ(c.addressIndex(), 3) << "a later default wins";
    // With no default among the entries, the first one is selected.
    c.addressesArrived(std::vector<AddressInfo>{addressWithDefault(1, 0), addressWithDefault(2, 0)});
    EXPECT_EQ(c.addressIndex(), 0);
    // A failed fetch leaves the previous list in place.
    EXPECT_FALSE(c.addressesArrived(std::nullopt));
    EXPECT_EQ(c.addresses().size(), 2u);
    // Selects the entry matching the given address; address 2 sits at index 1.
    c.selectAddressLike(addressWithDefault(2, 0));
    EXPECT_EQ(c.addressIndex(), 1);
    // An empty list leaves nothing selected (index -1), and -1 cannot be selected.
    c.addressesArrived(std::vector<AddressInfo>{});
    EXPECT_EQ(c.addressIndex(), -1);
    EXPECT_FALSE(c.selectAddress(-1));
}

TEST_F(MailOrder, TheMerchantsOffersShapeTheOptions)
{
    MailOrderController c(deps(), job);
    CServicer plain = priced();
    plain.isColor = false;
    plain.isDuplex = false;
    plain.setPaperSizes = {u"A4", u"A3"};
    plain.mapBindings.clear();
    CServicer only16k = priced(8);
    only16k.setPaperSizes = {u"A4", u"16K"};
    c.addressesArrived(std::vector<AddressInfo>{addressWithDefault(1, 1)});
    c.selectAddress(0);
    // Three merchants for one address. The first offers everything and is the one the checks below
    // start with.
    c.servicersArrived(c.servicerGeneration(), std::vector<CServicer>{priced(), plain, only16k});

    // Everything offered: 60 g paper takes 8K; A3 takes back 70 g; colour is refused on 8K and 16K.
    c.setMaterial60(true);
    // Paper sizes are numbered 1 A4, 2 A3, 3 8K, 4 16K, so choosing 60 g moved the paper to 8K.
    EXPECT_EQ(c.options().paperSize, 3);
    // setColour returns the text to show when colour is refused, and an empty string when it is
    // taken.
    EXPECT_EQ(c.setColour(true), MailOrderController::kColourRefusedText);
    EXPECT_FALSE(c.options().colour);
    c.setPaperSize(2);
    EXPECT_FALSE(c.options().material60());
    EXPECT_EQ(c.setColour(true), "");
    c.setPaperSize(4);
    EXPECT_TRUE(c.options().colour) << "choosing 16K with colour keeps colour";
    c.setDuplex(true);
    c.setBinding(true);

    // A merchant without them forces mono, single-sided, A4 and 70 g, no binding.
    c.selectServicer(1);
    const MailOrderOffers o = c.offers();
    // offers() reports what the selected merchant allows, and options outside it are reset when
    // that merchant is selected.
    EXPECT_FALSE(o.colour || o.duplex || o.paper8k || o.paper16k || o.material60() || o.binding);
    EXPECT_FALSE(c.options().colour);
    EXPECT_FALSE(c.options().duplex);
    EXPECT_EQ(c.options().paperSize, 1);
    EXPECT_FALSE(c.options().binding);
    // Choices this merchant does not offer are also ignored when they are set afterwards.
    c.setMaterial60(true);
    c.setPaperSize(3);
    c.setColour(true);
    EXPECT_EQ(c.options().paperSize, 1);
    EXPECT_FALSE(c.options().colour);

    // Test paper where only 16K is printed.
    c.selectServicer(2);
    c.setMaterial60(true);
    // With 16K but no 8K on offer, 60 g moves the paper to 16K instead.
    EXPECT_EQ(c.options().paperSize, 4);
}

TEST_F(MailOrder, OptionsAreCheckedIntoTheJob)
{
    struct Case {
        const char* what;
        // File size in KiB as inspection reports it; -1 means the size could not be read.
        int sizeKiB;
        // Page count read from the PDF, 0 when it did not read as one. When it is set, the last
        // page may not go beyond it.
        int pdfPages;
        std::string from, to, copies;
        std::u16string error;  // empty: accepted
    };
    // Sizes from 1 KiB to 524288 KiB (512 MiB) are accepted, and smaller ones too when the PDF
    // reads. Pages start at 1 and the last page stays under 100000. Copies run from 1 to 9999.
    const Case cases[] = {
        {"one KiB", 1, 0, "1", "1", "1", u""},
        {"under one KiB", 0, 0, "1", "1", "1", u"文件异常\n/d/a\\b\"c.pdf"},
        {"under one KiB, a PDF that reads", 0, 1, "1", "1", "1", u""},
        {"size unreadable", -1, 0, "1", "1", "1", u"文件异常\n/d/a\\b\"c.pdf"},
        {"512 MiB", 524288, 0, "1", "1", "1", u""},
        {"over 512 MiB", 524289, 0, "1", "1", "1", u"文件异常\n/d/a\\b\"c.pdf"},
        {"range backwards", 10, 0, "5", "3", "1", u"打印范围异常"},
        {"one page", 10, 0, "3", "3", "1", u""},
        {"last page empty", 10, 0, "1", "", "1", u"打印范围异常"},
        {"first page 0", 10, 0, "0", "3", "1", u"打印范围异常"},
        {"beyond the PDF", 10, 4, "1", "5", "1", u"打印范围异常"},
        {"the PDF's last page", 10, 4, "2", "4", "1", u""},
        {"too many pages", 10, 0, "1", "100000", "1", u"打印范围异常"},
        {"copies 0", 10, 0, "1", "1", "0", u"打印份数异常"},
        {"copies empty", 10, 0, "1", "1", "", u"打印份数异常"},
        {"too many copies", 10, 0, "1", "1", "10000", u"打印份数异常"},
        {"most copies", 10, 0, "1", "1", "9999", u""},
    };
    // A path holding a backslash and a quote checks that the error text and the document name keep
    // them as they are.
    const std::string path = "/d/a\\b\"c.pdf";
    for (const Case& k : cases) {
        _tagPrintJobInfo record;
        // A fresh controller and record for each case, so no state carries over between cases.
        MailOrderController c(deps(), record);
        c.chooseFile(path);
        c.fileInspected({path, k.sizeKiB, k.pdfPages});
        c.setFromPage(k.from);
        c.setToPage(k.to);
        c.setCopies(k.copies);
        std::u16string error;
        // collectOptions returns true only when it leaves no error text, and on success it writes
        // the job fields checked below.
        EXPECT_EQ(c.collectOptions(error), k.error.empty()) << k.what;
        EXPECT_EQ(error, k.error) << k.what;
        if (!k.error.empty()) continue;
        // The page count is to - from + 1; for example, pages 2 to 4 give 3.
        EXPECT_EQ(record.nPageNums, std::stoi(k.to) - std::stoi(k.from) + 1) << k.what;
        EXPECT_EQ(record.strDocumentName, u"a\\b\"c.pdf") << "the file's own name, never cut at a backslash";
        EXPECT_EQ(record.strPdfPath, path);
        EXPECT_EQ(record.nFileSize, k.sizeKiB);
    }
}

TEST_F(MailOrder, FilesAreMeasuredOnDisk)
{
    // Size in KiB is the byte count divided by 1024, rounded down: 3000 bytes give 2, and 1023
    // give 0.
    const std::pair<size_t, int> sizes[] = {{1024, 1}, {1023, 0}, {0, 0}, {3000, 2}};
    for (const auto& [bytes, kib] : sizes) {
        const auto path = home / ("f" + std::to_string(bytes) + ".doc");
        TestHome::writeFile(path, std::string(bytes, 'x'));
        EXPECT_EQ(MailOrderController::inspectFile(path.string()).sizeKiB, kib) << bytes;
    }
    // A missing file reads as -1.
    EXPECT_EQ(MailOrderController::inspectFile((home / "missing.pdf").string()).sizeKiB, -1);
    // A PDF under 1 KiB is taken when it reads as one; a file that only bears the name is not.
    const struct {
        const char* name;
        std::string bytes;
        int pdfPages;
    } pdfs[] = {{"tiny.pdf", tinyPdf(), 1}, {"fake.pdf", std::string(2048, 'x'), 0}, {"small-fake.pdf", "%PDF-1.4 x", 0}};
    for (const auto& f : pdfs) {
        TestHome::writeFile(home / f.name, f.bytes);
        const MailOrderFile file = MailOrderController::inspectFile((home / f.name).string());
        EXPECT_EQ(file.pdfPages, f.pdfPages) << f.name;
        EXPECT_EQ(file.acceptable(), f.pdfPages > 0 || f.bytes.size() >= 1024) << f.name;
    }
    // Confirms the tiny PDF really is under 1 KiB, so its acceptance rests only on its page count.
    ASSERT_LT(tinyPdf().size(), 1024u);

    MailOrderController c(deps(), job);
    c.chooseFile("/x/a.pdf");
    // A size of -1 for the chosen path gets the too-large text.
    EXPECT_EQ(c.fileInspected({"/x/a.pdf", -1, 0}), MailOrderController::kTooLargeText);
    EXPECT_EQ(c.fileInspected({"/x/older.pdf", -1, 0}), "") << "a file chosen before is no longer looked at";
}

TEST_F(MailOrder, PayMethodFollowsTheBalance)
{
    struct Case {
        const char* what;
        CompanyInfo account;
        int payType;
        bool canSubmit;
        const char* balanceText;
    };
    // The total is 2600: 1000 freight + (10 x 50 + 300) x 2. A personal account short of it falls
    // back to pay type 2. A company stays on the balance and cannot submit.
    const Case cases[] = {
        {"personal, enough", account(0, 2600), 1, true, "余额支付（剩余26.00zu）"},
        {"personal, one fen short", account(0, 2599), 2, true, "余额支付（余额不足，剩余25.99zu）"},
        {"company, enough", account(31, 2600), 1, true, "余额支付（剩余26.00zu）"},
        {"company, short: no hidden pay method", account(31, 2599), 1, false, "余额支付（余额不足，剩余25.99zu）"},
    };
    for (const Case& k : cases) {
        _tagPrintJobInfo record;
        MailOrderController c(deps(), record);
        ready(c, priced(), k.account);
        EXPECT_EQ(c.total(), money::Fen(2600)) << k.what;  // 1000 + (500 + 300) x 2
        EXPECT_EQ(c.payType(), k.payType) << k.what;
        EXPECT_EQ(c.canSubmit(), k.canSubmit) << k.what;
        // The balance button shows what remains and flags a shortfall, while both QR buttons show
        // the total.
        EXPECT_EQ(c.price().balanceButton, k.balanceText) << k.what;
        EXPECT_EQ(c.price().wechatButton, "微信支付（26.00元）") << k.what;
        EXPECT_EQ(c.price().alipayButton, "支付宝（26.00元）") << k.what;
        EXPECT_EQ(c.price().detailRates, "\n0.50 zu/页× 20页\n3.00 zu/份× 2份\n") << k.what;
        // Only the personal account may switch to pay type 3.
        c.choosePay(3);
        EXPECT_EQ(c.payType(), k.account.nCompanyId == 0 ? 3 : k.payType) << k.what;
    }
}

TEST_F(MailOrder, AnUnknownPriceIsNeitherShownAsANumberNorSubmitted)
{
    CServicer noFreight = priced();
    noFreight.nFixedFreight = std::nullopt;
    MailOrderController c(deps(), job);
    ready(c, noFreight, account(0, 100000));
    // calculated is true because the options are valid, but the freight is unknown, so the total
    // is empty and shown as 未知.
    EXPECT_TRUE(c.price().calculated);
    EXPECT_FALSE(c.total());
    EXPECT_EQ(c.price().fee, "未知");
    EXPECT_EQ(c.price().wechatButton, "微信支付");
    // The known rows still show: 50 x 10 x 2 = 1000 gives 10.00, and binding 300 x 2 = 600 gives
    // 6.00, while the freight reads --.
    EXPECT_EQ(c.price().detailAmounts, "\n10.00 zu\n6.00 zu\n-- zu");
    EXPECT_FALSE(c.canSubmit());

    // Options that no longer add up take the price away rather than leave the old one.
    MailOrderController d(deps(), job);
    ready(d, priced(), account(0, 100000));
    ASSERT_TRUE(d.total());
    // Zero copies fail the option check, so calculated drops and the fee goes back to dashes.
    d.setCopies("0");
    EXPECT_FALSE(d.price().calculated);
    EXPECT_EQ(d.price().fee, "--");
    EXPECT_FALSE(d.canSubmit());
}

}  // namespace
