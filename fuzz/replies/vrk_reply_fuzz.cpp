// Any bytes as the reply to each VrkMonitor call that reads one: the first byte picks the call,
// the rest is what a loopback fake answers it with, cut at NUL bytes into one reply per request
// (see ReplyPeer). The calls run unchanged, from the request to the fields they take out of the
// reply: the login, upgrade and campaign replies, the address book, the self-service panel's
// account, price, confirmation and payment replies, the mail order's merchants with each one's
// configuration, payment and order, the cross-network conversion polls, the print box's
// printerinfo, isCanPrint, portControl and keep-alive, the service's data for the boxes a scan
// found, the mail order's pay accounts, and the upload: the storage credentials, then the
// storage's answer (200 with the service's callback reply, or an XML error), once as one call and
// once as the cross-network upload thread with its attempts. A piece may set its status (a 4xx, a
// 5xx, a cut body): a payment poll that was not answered whole is never paid nor refused.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Alarm.h"
#include "AddressBookApi.h"
#include "Files.h"
#include "Money.h"
#include "LaunchArgument.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "cloud/CNetPrint.h"
#include "cloud/COss.h"
#include "cloud/CNetUpload.h"
#include "cloud/CServicerManager.h"
#include "cloud/MailOrderController.h"
#include "cloud/MailOrderSubmit.h"
#include "cloud/ShareApi.h"
#include "core/AdLoader.h"
#include "core/CUpgradeMgr.h"
#include "core/ConfigMgr.h"
#include "core/PrintJobInfo.h"
#include "core/WaitController.h"
#include "jobs/CScanDevice.h"
#include "jobs/PrintBoxApi.h"
#include "ui/LoginController.h"
#include "ui/LoginMsgController.h"

namespace {

const char* const kBox = "127.0.0.1";
const char* const kToken = "fuzz-token";
constexpr unsigned kCalls = 25;  // what the first byte picks from, modulo

struct Setup {
    std::string base;
    std::string upload;  // a small file the storage calls send
    UserInfo user{kToken, "7", u"fuzz"};
};

// config.json points the box requests at the peer; the service calls take its address directly.
const Setup& setup()
{
    static const Setup* s = [] {
        auto* s = new Setup;
        ReplyPeer& peer = ReplyPeer::instance();
        s->base = peer.baseUrl();
        const std::string dir = fuzzsupport::runFolder("vrk_reply_fuzz");
        std::filesystem::create_directories(dir + "/config");
        std::ofstream(dir + "/config/config.json")
            << "{\"https_server\":\"" << s->base << "\",\"box_http_port\":" << peer.port()
            << ",\"box_sign_key\":\"fuzz-box-key\",\"oss_endpoint\":\"http://127.0.0.1:" << peer.port() << "\"}";
        if (!ConfigMgr::instance()->init(dir)) std::abort();
        s->upload = dir + "/job.pdf";
        std::ofstream(s->upload) << "%PDF-1.4\n";
        return s;
    }();
    return *s;
}

COss::Options storageOptions()
{
    COss::Options o;
    o.apiBase = setup().base;
    o.endpoint = "http://127.0.0.1:" + std::to_string(ReplyPeer::instance().port());
    o.connectTimeoutMs = 5000;
    o.stallSeconds = 5;
    return o;
}

PrintJobPtr job()
{
    auto job = std::make_shared<_tagPrintJobInfo>();
    job->strPdfPath = setup().upload;
    job->strDocumentName = u"doc.pdf";
    job->strDocumentId = "d1";
    job->nPageNums = 2;
    job->nCopies = 1;
    return job;
}

// The first piece as the credentials, the last as the storage's answer to the upload, with a
// status the call byte picks.
void storage(const std::string& body, int status)
{
    ReplyPeer::instance().answer([cut = fuzzsupport::splitAtNul(body), status](const fakes::RecordedRequest& request,
                                                                         size_t) {
        if (request.method != "PUT") return fakes::Reply::text(cut.front(), 200, "application/json");
        return fakes::Reply::text(cut.back(), status, status == 200 ? "application/json" : "application/xml");
    });
    COss oss(kToken, false, storageOptions());
    PrintJobPtr uploaded = job();
    uploaded->strDocumentId.clear();
    if (MailOrderSubmit::upload(oss, *uploaded, {}) ? uploaded->strDocumentId.empty() || status != 200
                                                    : !uploaded->strDocumentId.empty())
        std::abort();
}

void login(unsigned which)
{
    LoginController::Deps deps;
    deps.baseUrl = setup().base;
    deps.now = [] { return int64_t{1700000000}; };
    deps.makeCode = [] { return std::string("ABCDEFGHIJKLMNOP"); };
    const LoginController controller(deps);
    if (which == 0) {
        (void)controller.requestLoginUrl();
    } else if (which == 1) {
        // A login handed on must be one the launch argument can carry; the rest is refused.
        const LoginController::Poll poll = controller.pollLogin(true);
        if (poll.kind == LoginController::Poll::Kind::LoggedIn &&
            !launcharg::canHandOver({poll.user.strToken, poll.user.strUserId, "x"}))
            std::abort();
    } else {
        const LoginMsgController sms({setup().base, [] { return int64_t{1700000000}; }});
        (void)sms.mobileCodeLogin("13800000000", "1234");
    }
}

void upgrade()
{
    CUpgradeMgr::Deps deps;
    deps.baseUrl = setup().base;
    deps.version = "1.0.0";
    CUpgradeMgr(deps).getUpgradeVersion();
}

void campaign()
{
    AdLoader::Config config;
    config.baseUrl = setup().base;
    AdInfo ad;
    (void)AdLoader(config).fetchAdList(AdLoader::kBannerCampaign, kToken, ad);
}

void addressBook(bool list)
{
    const AddressBookApi api(setup().base, kToken);
    if (list) {
        (void)api.list();
    } else {
        AddressRecord a;
        a.name = "n";
        (void)api.add(a);
    }
}

void selfService(unsigned which, unsigned char b, const std::string& body)
{
    const ShareApi api(setup().base);
    if (which == 0) {
        (void)api.deviceList(b % 4, kToken, "7", 3);
    } else if (which == 1) {
        BudgetQuery q;
        q.token = kToken;
        q.pages = 1 + b;
        const ApiResult<Budget> r = api.budget(q);
        // A balance may be below nothing (an account in debt); a price never is.
        if (r.ok() && r.value.printAmount < 0) std::abort();
    } else if (which == 2) {
        ConfirmQuery q;
        q.token = kToken;
        q.orderId = "o1";
        q.payType = 1 + b % 3;
        (void)api.confirmPrint(q);
    } else {
        // Paid only on the service's own "code" 0; a refusal only in its own words.
        const PayPoll poll = api.paySee(ShareApi::kPaySee, kToken, "t1");
        const fakes::Reply a = ReplyPeer::replyOf(fuzzsupport::splitAtNul(body).front());
        const bool whole = a.status == 200 && !(a.truncateTo && *a.truncateTo < a.body.size());
        if (!whole && (poll.state == PayState::Paid || poll.state == PayState::Refused)) std::abort();
    }
}

void mailOrder(unsigned which)
{
    if (which == 0) {
        CServicerManager merchants(setup().base);
        AddressInfo address;
        address.strProvince = u"p";
        merchants.setQuery(kToken, "7", &address);
        if (merchants.getMerchantList() && !merchants.servicers().empty()) {
            CServicer first = merchants.servicers().front();
            (void)merchants.getConfig(first);
        }
        return;
    }
    MailOrderPlan plan;
    plan.user = setup().user;
    plan.baseUrl = setup().base;
    plan.companyId = 3;
    plan.amount = 100;
    plan.order = Json::Value(Json::objectValue);
    if (which == 1)
        (void)MailOrderSubmit::thirdPay(plan);
    else
        (void)MailOrderSubmit::createOrder(plan, "d1");
}

// The pay accounts of the mail order: each one has an id and a balance within the bounds.
void payAccounts()
{
    MailOrderController::Deps deps;
    deps.baseUrl = setup().base;
    deps.user = setup().user;
    _tagPrintJobInfo printJob;
    const auto accounts = MailOrderController(deps, printJob).fetchAccounts();
    if (!accounts) return;
    for (const CompanyInfo& a : *accounts)
        if (a.nCompanyId < 0 || a.nAmount < -money::kMaxFen || a.nAmount > money::kMaxFen) std::abort();
}

// The upload thread of cross-network printing, its attempts each a credentials reply and the
// storage's answer: uploaded exactly when it kept a document id.
void uploadThread()
{
    PrintJobPtr converted = job();
    converted->isConverted = true;
    converted->hasPdf = true;
    CNetUpload upload(setup().user, converted, storageOptions());
    fuzzsupport::withoutAlarm([&] { upload.start(); });
    while (upload.outcome() == CNetUpload::kPending) MThread::msleep(1);
    upload.stopAndWait();
    if ((upload.outcome() == CNetUpload::kUploaded) == upload.documentId().empty()) std::abort();
}

void crossNetwork(unsigned which)
{
    WaitController wait([](WaitController&, std::uint64_t) {});
    CNetPrint::Options options;
    options.apiBase = setup().base;
    options.oss = storageOptions();
    options.wait = &wait;
    CNetPrint print(setup().user, job(), options);
    if (which == 2)
        (void)print.assignDocument();
    else
        (void)print.getDocConvertInfo(which + 1);
}

void printBox(unsigned which)
{
    if (which == 0) {
        int tid = 0;
        std::string address;
        (void)getPrinterInfo(kBox, kToken, tid, address);
    } else if (which == 1) {
        (void)checkPrinterStatus(kBox, "DEV1", kToken);
    } else if (which == 2) {
        (void)printbox::portControl(kBox, kToken, true, "o1", 3, false);
    } else if (which == 3) {
        (void)printbox::keepAlive(kBox, kToken);
    } else {
        // The service's data for boxes the scan found.
        PrinterInfo found;
        found.strCode = "BOX1";
        found.isLan = true;
        std::map<std::string, PrinterInfo> devices{{"BOX1", found}, {"BOX2", found}};
        devices["BOX2"].strCode = "BOX2";
        (void)CScanDevice::getInstance()->getDeviceList(kToken, devices);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    setup();
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned pick = data[0] % kCalls;
    const unsigned char b = data[0] / kCalls;
    if (pick != 22) ReplyPeer::instance().answer(body);
    switch (pick) {
    case 0: case 1: case 2: login(pick); break;
    case 3: upgrade(); break;
    case 4: campaign(); break;
    case 5: case 6: addressBook(pick == 5); break;
    case 7: case 8: case 9: case 10: selfService(pick - 7, b, body); break;
    case 11: case 12: case 13: mailOrder(pick - 11); break;
    case 14: case 15: case 16: crossNetwork(pick - 14); break;
    case 17: case 18: case 19: case 20: case 21: printBox(pick - 17); break;
    case 23: payAccounts(); break;
    case 24: uploadThread(); break;
    default: storage(body, b % 3 == 0 ? 200 : b % 3 == 1 ? 403 : 500); break;
    }
    return 0;
}
