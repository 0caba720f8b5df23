#include "ShareController.h"

#include <thread>

#include "CNetPrintRoute.h"
#include "Money.h"
#include "ShareAccounts.h"
#include "core/CSettingData.h"
#include "core/CStatusData.h"
#include "core/ConfigMgr.h"
#include "jobs/CScanDevice.h"
#include "jobs/KeptJobFiles.h"
#include "jobs/PrintBoxApi.h"
#include "jobs/ProduceData.h"
#include "log.h"
#include "toolkit.h"

namespace {

constexpr const char* kDefaultAccountKey = "default_enterprise_id";
constexpr const char* kDefaultDeviceKey = "default_device_id";

// The boxes found on the LAN, completed by the service. A refresh by the user first waits for a
// scan under way (at most about 5 s) or runs one of its own.
std::map<std::string, PrinterInfo> lanBoxes(const std::string& token, bool firstRefresh)
{
    CScanDevice* scanner = CScanDevice::getInstance();
    if (!firstRefresh) {
        if (scanner->isScanning()) {
            for (int round = 0; round < 50 && scanner->isScanning(); ++round)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            scanner->scan(20);
        }
    }
    auto found = scanner->foundDevices();
    if (!found.empty()) scanner->getDeviceList(token, found);
    return found;
}

bool needsNetPrint(const PrinterInfo& device)
{
    if (device.strBrand == "HANSA CANO" && device.strModel == "G5080") {
        LOG_INFO("HANSA CANO G5080 go net");
        return true;
    }
    if (device.strIP.empty()) {
        LOG_INFO("4G online go net");
        return true;
    }
    return false;
}

std::string budgetFailure(const ApiResult<Budget>& result)
{
    switch (result.status) {
        case ApiReply::Failed:
            return "网络异常，无法获取打印费用，请点击刷新重试";
        case ApiReply::Refused:
            return "无法获取打印费用：" + result.msg;
        default:
            return "无法获取打印费用，请点击刷新重试";
    }
}

// What to tell of a confirmation that did not go through.
std::string failureText(const PayingAnswer& a)
{
    if (!a.reply.isObject()) return ShareController::kNetworkError;  // no answer of the service's own
    if (a.refused() && !a.msg.empty()) return a.msg;
    return ShareController::kPayFailed;
}

using State = MoneyJournal::State;

// Nobody to show anything to: a quiet job reports through its status and the log only.
class NoView : public ShareView {
public:
    void listsChanged() override {}
    void stateChanged() override {}
    void message(const std::string&, const std::string&, MsgIcon) override {}
    void ask(const std::string&, const std::string&, std::function<void(bool)> answer) override { answer(false); }
    void openPay(const PayRequest&, std::function<void(PayEnd)> done) override { done(PayEnd::Unpaid); }
    void jobSettled() override {}
    void leaveMayGoOn() override {}
};

}  // namespace

std::map<std::string, PrinterInfo> ShareController::scannedBoxes(const std::string& token, bool firstRefresh)
{
    return lanBoxes(token, firstRefresh);
}

ShareController::Deps ShareController::Deps::fromApp()
{
    Deps deps;
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.agencyId = CSettingData::instance()->getAgencyId();
    deps.lanDevices = lanBoxes;
    deps.checkPrinter = [](const PrinterInfo& d) { return checkPrinterStatus(d.strIP, d.strCode, randomString()); };
    deps.loadDefaults = [] {
        CStatusData* status = CStatusData::instance();
        return std::make_pair(status->getInt(kDefaultAccountKey), status->getInt(kDefaultDeviceKey));
    };
    deps.saveDefaults = [](int accountId, int deviceId) {
        CStatusData* status = CStatusData::instance();
        status->setInt(kDefaultAccountKey, accountId);
        status->setInt(kDefaultDeviceKey, deviceId);
        status->save();
    };
    deps.produce = ProduceData::getInstance();
    deps.netPrint = [] { return std::make_shared<CNetPrintRoute>(); };
    deps.journal = std::make_shared<MoneyJournal>();
    deps.keptRoot = KeptJobFiles::defaultRoot();
    return deps;
}

ShareController::ShareController(Deps deps, UserInfo user, PrintJobPtr job, ShareView& view)
    : m_deps(std::move(deps)), m_api(m_deps.baseUrl, m_deps.timeoutMs), m_user(std::move(user)), m_job(std::move(job)), m_view(view)
{
    m_documentReady = !m_job->strDocumentId.empty();
    if (m_deps.journal) m_writer.emplace(m_deps.journal, m_deps.keptRoot);
}

ShareController::~ShareController()
{
    // What this window leaves open is watched from now on like an entry of an earlier run (the
    // user saw its code: no word that it is watched). A job going on to the send step is the
    // send step's to settle.
    auto watch = [](const std::string& id) {
        JobMoneyEntry::markWatchTold(id);
        JobMoneyEntry::release(id);
    };
    for (const std::string& id : m_earlierEntries) watch(id);
    if (m_job->nStatus == kJobPaid) return;
    if (m_entryReleased) {
        // Files kept for an entry the service settled go once nothing prints from them.
        m_deps.async([kept = KeptJobFiles(m_deps.keptRoot), id = m_entryId] { kept.drop(id); }, [] {});
    } else if (!m_entryId.empty()) {
        watch(m_entryId);
    }
}

// A confirmation, or why it was not sent: its journal entry could not be written.
struct ShareController::Sent {
    MoneyJournal::Fault fault = MoneyJournal::Fault::None;
    ConfirmAnswer answer;
};

template <class R, class W, class D>
void ShareController::later(W work, D done)
{
    auto slot = std::make_shared<std::optional<R>>();
    m_deps.async([slot, work = std::move(work)]() mutable { slot->emplace(work()); },
                 [slot, done = std::move(done)]() mutable { done(std::move(**slot)); });
}

const CompanyInfo* ShareController::account() const
{
    if (m_accountIndex < 0 || m_accountIndex >= static_cast<int>(m_accounts.size())) return nullptr;
    return &m_accounts[m_accountIndex];
}

const PrinterInfo* ShareController::device() const
{
    const CompanyInfo* a = account();
    if (!a || m_deviceIndex < 0 || m_deviceIndex >= static_cast<int>(a->vecDevices.size())) return nullptr;
    return &a->vecDevices[m_deviceIndex];
}

bool ShareController::qrPayVisible() const
{
    const CompanyInfo* a = account();
    return a && a->isPersonal;
}

void ShareController::decideQuietJob(Deps deps, const UserInfo& user, const PrintJobPtr& job)
{
    deps.async = [](std::function<void()> work, std::function<void()> done) {
        work();
        done();
    };
    NoView view;
    ShareController controller(std::move(deps), user, job, view);
    controller.start();
}

void ShareController::start()
{
    auto fresh = [this] {
        m_firstRefresh = true;
        refresh();
    };
    if (!m_deps.journal || m_job->strMoneyEntry.empty()) return fresh();
    // The journal's lock is waited for off the GUI thread.
    later<std::optional<MoneyJournal::Entry>>(
        [journal = m_deps.journal, id = m_job->strMoneyEntry] { return journal->get(id); },
        [this, fresh](std::optional<MoneyJournal::Entry> entry) {
            if (!entry || entry->state == State::Notice) return fresh();
            resume(*entry);
        });
}

bool ShareController::idMissing() const
{
    return (m_deps.runMode == 0 || m_deps.runMode == 3) && m_deps.agencyId < 0;
}

void ShareController::refresh()
{
    if (m_refreshing || choiceLocked()) return;
    m_refreshing = true;
    requestPrice();  // the old price belongs to the old lists
    const bool serverList = m_deps.runMode == 0 || m_deps.runMode == 2 || m_deps.runMode == 3;
    Loaded request;
    request.requested = serverList && !idMissing();
    const bool scan = serverList && m_deps.runMode != 3 && m_deps.lanDevices;
    later<Loaded>(
        [api = m_api, mode = m_deps.runMode, user = m_user, agency = m_deps.agencyId, lan = m_deps.lanDevices,
         first = m_firstRefresh, request, scan]() mutable {
            if (request.requested) request.accounts = api.deviceList(mode, user.strToken, user.strUserId, agency);
            if (scan) request.lan = lan(user.strToken, first);
            return request;
        },
        [this](Loaded loaded) { applyRefresh(std::move(loaded)); });
}

void ShareController::applyRefresh(Loaded loaded)
{
    m_refreshing = false;
    // A failed list keeps the last one; the personal account is rebuilt from it each time.
    if (loaded.accounts.ok()) m_serverAccounts = std::move(loaded.accounts.value);
    std::vector<CompanyInfo> list = m_serverAccounts;
    shareaccounts::addPersonalAccount(list, m_deps.runMode, m_deps.agencyId);
    if (m_deps.runMode != 3) shareaccounts::addLocalDevices(list, loaded.lan);
    shareaccounts::sortDevices(list);
    const auto defaults = m_deps.loadDefaults ? m_deps.loadDefaults() : std::make_pair(0, 0);
    shareaccounts::selectDefaults(list, defaults.first, defaults.second);
    m_accounts = std::move(list);
    m_accountIndex = 0;
    m_deviceIndex = 0;
    if (m_job->isProduce && (m_deps.runMode == 2 || m_deps.runMode == 0) && !m_accounts.empty())
        m_accountIndex = static_cast<int>(m_accounts.size()) - 1;  // the personal account
    m_payType = 1;
    m_view.listsChanged();
    requestPrice();
    if (idMissing()) {
        m_note = m_deps.runMode == 0 ? "未设置代理商ID，无法获取打印机列表，请在设置中填写"
                                     : "未设置企业ID，无法获取打印机列表，请在设置中填写";
    } else if (loaded.requested && !loaded.accounts.ok()) {
        m_note = loaded.accounts.status == ApiReply::Refused ? "获取打印机列表失败：" + loaded.accounts.msg
                                                             : "获取打印机列表失败，请点击刷新重试";
    }
    m_view.stateChanged();
    if (m_firstRefresh) {
        m_firstRefresh = false;
        if (m_job->isQuietSend) checkProducePrinter();
    }
}

void ShareController::selectAccount(int index)
{
    if (choiceLocked() || index == m_accountIndex || index < 0 || index >= static_cast<int>(m_accounts.size()))
        return;
    m_accountIndex = index;
    m_deviceIndex = 0;
    m_payType = 1;
    m_view.listsChanged();
    requestPrice();
}

void ShareController::selectDevice(int row)
{
    if (choiceLocked() || row == m_deviceIndex) return;
    m_deviceIndex = row;
    m_payType = 1;
    requestPrice();
}

void ShareController::setPayType(int payType)
{
    if (choiceLocked() || payType < 1 || payType > 3) return;
    if (payType != 1 && !qrPayVisible()) return;
    m_payType = payType;
    m_view.stateChanged();
}

void ShareController::requestPrice()
{
    // Whatever was priced before belongs to another choice: gone at once, and a late reply for
    // it is dropped by its generation.
    const uint64_t generation = ++m_priceGeneration;
    m_price = Budget();
    m_note.clear();
    if (!m_job->isProduce) m_job->strOrderId.clear();
    const PrinterInfo* d = device();
    if (m_job->isProduce) {
        m_priceState = PriceState::NotNeeded;
    } else if (m_refreshing || !account()) {
        m_priceState = PriceState::None;
    } else if (!d) {
        m_priceState = PriceState::Failed;
        m_note = "当前账户没有可用的打印机";
    } else {
        m_priceState = PriceState::Loading;
        m_job->isColorDevice = d->strColor == "color";
        const CompanyInfo& a = *account();
        BudgetQuery q;
        q.token = m_user.strToken;
        q.companyType = a.nCompanyType;
        q.accountId = a.nCompanyId;
        q.deviceId = d->nID;
        q.copies = m_job->nCopies;
        q.pages = m_job->nPageNums;
        q.paperSize = m_job->nPaperSize;
        q.color = m_job->isColor;
        q.duplex = m_job->isDuplex;
        q.duplexType = m_job->nDuplexType;
        later<ApiResult<Budget>>([api = m_api, q] { return api.budget(q); },
                                 [this, generation](ApiResult<Budget> r) { applyPrice(generation, std::move(r)); });
    }
    m_view.stateChanged();
}

void ShareController::applyPrice(uint64_t generation, ApiResult<Budget> result)
{
    if (generation != m_priceGeneration) return;
    if (result.ok()) {
        m_priceState = PriceState::Known;
        m_price = std::move(result.value);
        m_job->strOrderId = m_price.orderId;
        m_note.clear();  // a list that failed before no longer stands in the way
    } else {
        m_priceState = PriceState::Failed;
        m_note = budgetFailure(result);
    }
    m_view.stateChanged();
}

void ShareController::tell(const std::string& text)
{
    m_view.message(kTip, text, MsgIcon::Warning);
}

bool ShareController::checkChoice(const PrinterInfo*& d)
{
    d = device();
    if (!d) {
        tell(kUnavailable);
        return false;
    }
    const bool balance = m_payType == 1;
    if (!m_job->isProduce) {
        if (m_priceState == PriceState::Loading) {
            tell("正在获取打印费用，请稍候");
            return false;
        }
        if (m_priceState != PriceState::Known) {
            tell(m_note.empty() ? "无法获取打印费用，请点击刷新重试" : m_note);
            return false;
        }
        if (balance && m_price.printAmount > m_price.userAmount) {
            tell(kNoBalance);
            return false;
        }
    }
    if (d->nDisplayState == 2) {
        tell(kBusy);
        return false;
    }
    if (d->nDisplayState != 1) {
        tell(kUnavailable);
        return false;
    }
    if (balance && account()->nLimitColor && m_job->isColor && d->strColor == "color") {
        tell(kNoColor);
        return false;
    }
    return true;
}

void ShareController::print()
{
    if (m_printing || m_refreshing) return;
    if (m_resumed && awaitingRetry() && m_printDevice && m_printDevice->nDisplayState != 1) return tell(kPrinterLost);
    if (m_charged) {
        if (!m_sentBefore) return printCharged();
        const std::string printer = wideToUtf8(m_printDevice->strNickname);
        return m_view.ask(kTip,
                          "此任务上次已开始发送到打印机“" + printer + "”（订单号：" + m_job->strOrderId +
                              "），打印机可能已经打印。\n请先到打印机查看；确定再次打印吗？（不会再次扣费）",
                          [this](bool yes) {
                              if (!yes) return;
                              m_sentBefore = false;
                              printCharged();
                          });
    }
    // A trade last called unpaid may have been paid since: asked first, before any new payment.
    if (m_lastUnpaid && !m_unanswered && !m_payUnknown && m_paidTrade.empty()) return askLastTrade();
    if (m_unanswered || m_payUnknown || !m_paidTrade.empty()) {
        m_printing = true;
        m_note.clear();
        m_view.stateChanged();
        // Whether the first one charged is unknown: the same order once more, never a new one.
        if (m_unanswered) return sendConfirmation(*m_unanswered);
        // Whether it was paid is unknown: the same trade is asked about again, never a new one.
        if (m_payUnknown) return openPay(*m_payUnknown);
        // The money arrived already: only the confirmation is left to do.
        m_retried = false;
        return confirmRound();
    }
    const PrinterInfo* d = nullptr;
    if (!checkChoice(d)) return;
    m_printing = true;
    m_printDevice = *d;
    m_amountFen = m_priceState == PriceState::Known ? m_price.printAmount : -1;
    m_typeBefore = m_job->nType;
    m_view.stateChanged();
    if (needsNetPrint(*d)) m_job->nType = 2;
    if (m_job->nType != 1) {
        afterBoxCheck(*m_printDevice);
        return;
    }
    later<std::u16string>([check = m_deps.checkPrinter, device = *d] { return check ? check(device) : u""; },
                          [this](std::u16string verdict) {
                              if (verdict == u"-1" || verdict == u"-3") {
                                  LOG_INFO("checkPrinterStatus %s", wideToAnsi(verdict).c_str());
                                  m_job->nType = 2;
                              } else if (!verdict.empty()) {
                                  tell(wideToUtf8(verdict));
                                  endPrint();
                                  return;
                              }
                              afterBoxCheck(*m_printDevice);
                          });
}

void ShareController::afterBoxCheck(const PrinterInfo& device)
{
    (void)device;
    if (m_job->nType == 2 && !m_documentReady) {
        std::shared_ptr<NetPrintRoute> route = m_deps.netPrint ? m_deps.netPrint() : nullptr;
        if (!route) {
            LOG_WARNING("no cross-network printing in this build");
            // Nothing went across networks, so a printer on the LAN may still be chosen.
            m_job->nType = m_typeBefore;
            tell(kNoNetPrint);
            endPrint();
            return;
        }
        // The route is the panel's: its end (the window's) cancels the run and waits for it.
        m_netRoute = std::move(route);
        m_netRoute->start(m_user, m_job, [this](int result) {
            m_documentReady = result == NetPrintRoute::kDone;
            if (result == NetPrintRoute::kCancelled) {
                LOG_INFO("cross-network print cancelled by the user");
                return endPrint();
            }
            if (result == NetPrintRoute::kNoPdf) {
                m_job->nType = m_typeBefore;
                tell(NetPrintRoute::kLanOnly);
                return endPrint();
            }
            if (result != NetPrintRoute::kDone) {
                LOG_INFO("CNetPrint::NetPrintResult : %d", result);
                tell(result == 1 || result == 2 ? "连接超时，请重新尝试." : "连接服务器异常，请重新尝试.");
                endPrint();
                return;
            }
            if (m_job->isProduce) return finish();
            confirmRound();
        });
        return;
    }
    if (m_job->isProduce) return finish();
    confirmRound();
}

void ShareController::confirmRound()
{
    ConfirmQuery q;
    q.token = m_user.strToken;
    q.orderId = m_job->strOrderId;
    q.printType = m_job->nType;
    // A paid trade is confirmed as the balance round; the window still shows how it was paid.
    q.payType = m_paidTrade.empty() ? m_payType : 1;
    q.documentId = m_job->strDocumentId;
    sendConfirmation(q);
}

void ShareController::sendConfirmation(const ConfirmQuery& query)
{
    m_charging = true;
    m_charge = query;
    m_chargeDue = OpenPayments::dueAfter(m_deps.timeoutMs);
    if (!m_leaving) m_note = kConfirming;
    m_view.stateChanged();
    // Only a charge moves money (the balance, or the confirmation of a paid trade): it is in the
    // journal before the request leaves. Opening a QR payment moves none.
    JobMoneyWriter::Task record;
    if (!m_paidTrade.empty())
        record = recorder(State::PaidNotConfirmed, "QR payment made, confirmPrint sent");
    else if (query.payType == 1)
        record = recorder(State::InFlight, "confirmPrint sent (balance)");
    later<Sent>(
        [api = m_api, query, record] {
            Sent sent;
            if (record) sent.fault = record();
            if (sent.fault == MoneyJournal::Fault::None) sent.answer = api.confirmPrint(query);
            return sent;
        },
        [this, query](Sent sent) { confirmed(query, std::move(sent)); });
}

void ShareController::confirmed(const ConfirmQuery& query, Sent sent)
{
    m_charging = false;
    m_note.clear();
    if (sent.fault != MoneyJournal::Fault::None) {
        LOG_ERROR("confirmPrint of order %s not sent: the money journal could not be written", query.orderId.c_str());
        m_note = MoneyJournal::faultWords(sent.fault);
        warn(m_note);
        endPrint();
    } else {
        m_entryWritten = m_entryWritten || !m_entryId.empty();
        handleConfirmation(query, sent.answer);
    }
    if (m_leaving && !m_charging) {
        m_leaving = false;
        m_view.leaveMayGoOn();
    }
}

void ShareController::handleConfirmation(const ConfirmQuery& query, const ConfirmAnswer& r)
{
    const PayingAnswer& a = r.answer;
    if (a.done() && r.value.charged) return finish();
    if (!m_paidTrade.empty()) return afterPaidRound(r);
    // A balance confirmation without a usable answer may have charged the account.
    if (query.payType == 1 && a.unknown()) return unanswered(query);
    if (m_resumed && m_unanswered && a.refused()) return refusedResumed(query, a);
    m_unanswered.reset();
    // Refused in the service's own words: nothing was charged.
    if (query.payType == 1 && !a.done()) settleEntry("confirmPrint refused");
    if (!a.done()) {
        // Opening a QR payment moves no money, whatever became of it.
        warn(failureText(a));
        return endPrint();
    }
    if (m_leaving) {
        LOG_INFO("QR payment %s not shown: the job window is closing", r.value.outTradeNo.c_str());
        return endPrint();
    }
    PayRequest pay;
    pay.baseUrl = m_deps.baseUrl;
    pay.token = m_user.strToken;
    pay.outTradeNo = r.value.outTradeNo;
    pay.payCodeUrl = r.value.payCodeUrl;
    pay.statusPath = ShareApi::kPaySee;
    pay.payType = m_payType;
    pay.timeoutMs = m_deps.timeoutMs;
    pay.userId = m_user.strUserId;
    pay.amountFen = m_amountFen;
    pay.orderId = query.orderId;
    showQr(pay);
}

void ShareController::showQr(const PayRequest& pay)
{
    // The code goes on screen only once its trade is in the journal.
    m_trade = pay;
    m_printing = true;
    m_view.stateChanged();  // the code answers the wait for the confirmation
    JobMoneyWriter::Task newer;
    if (!m_earlierTrade.empty() && m_writer) newer = m_writer->markNewer(m_earlierEntries.back(), pay.outTradeNo);
    later<MoneyJournal::Fault>(
        [record = recorder(State::QrShown, "QR code shown"), newer] {
            const MoneyJournal::Fault fault = record ? record() : MoneyJournal::Fault::None;
            if (fault == MoneyJournal::Fault::None && newer) newer();
            return fault;
        },
        [this, pay](MoneyJournal::Fault fault) {
            if (fault == MoneyJournal::Fault::None) {
                m_entryWritten = m_entryWritten || !m_entryId.empty();
                m_earlierTrade.clear();
                return openPay(pay);
            }
            LOG_ERROR("QR payment %s not shown: the money journal could not be written", pay.outTradeNo.c_str());
            m_trade.reset();
            warn(MoneyJournal::faultWords(fault));
            endPrint();
        });
}

void ShareController::afterPaidRound(const ConfirmAnswer& r)
{
    // The user has paid: never a second pay window. The same order once more after an answer
    // that refused; after no answer only when the user asks.
    const PayingAnswer& a = r.answer;
    if (a.done()) return paidButUnconfirmed("服务器再次要求扫码支付");
    if (a.refused() && !m_retried) {
        m_retried = true;
        return confirmRound();
    }
    paidButUnconfirmed(failureText(a));
}

void ShareController::openPay(const PayRequest& pay)
{
    m_view.openPay(pay, [this, pay](PayEnd end) { payEnded(pay, end); });
}

void ShareController::payEnded(const PayRequest& pay, PayEnd end)
{
    m_payUnknown.reset();
    m_trade = pay;
    if (end == PayEnd::Unknown) {
        // It may have been paid: never a new QR payment for this job until the service says
        // it was not.
        m_payUnknown = pay;
        update(State::QrShown, "QR payment, the last poll got no answer");
        logDoubt("QR payment: no answer whether it was paid; it may have been");
        m_note = "无法确认支付结果（交易号：" + pay.outTradeNo +
                 "），您可能已经支付成功。请勿重复支付，请点击“重试”再次确认支付结果";
        warn(m_note);
        return endPrint();
    }
    if (end == PayEnd::Unpaid) {
        // Unpaid at the last poll; the entry stays until the service says so again.
        m_lastUnpaid = OpenTrade{pay, m_printDevice ? *m_printDevice : PrinterInfo(), m_job->nType};
        m_note.clear();
        return endPrint();
    }
    LOG_INFO("QR payment %s arrived, confirming the print", pay.outTradeNo.c_str());
    m_paidTrade = pay.outTradeNo;
    update(State::PaidNotConfirmed, "QR payment made, print not confirmed");
    m_retried = false;
    confirmRound();
}

void ShareController::unanswered(const ConfirmQuery& query)
{
    m_unanswered = query;
    update(State::Unknown, "confirmPrint without an answer, may have been charged");
    logDoubt("confirmPrint got no answer: the account may have been charged");
    m_note = "未收到扣费结果（订单号：" + query.orderId + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
    warn(m_note);
    endPrint();
}

void ShareController::paidButUnconfirmed(const std::string& why)
{
    update(State::PaidNotConfirmed, "QR payment made, print not confirmed");
    logDoubt("paid but the print is not confirmed: " + why);
    m_note = "支付已到账（交易号：" + m_paidTrade + "），但打印未能确认：" + why + "。请点击“重试”";
    warn(m_note);
    endPrint();
}

void ShareController::warn(const std::string& text)
{
    // A window that is being left asks its own question instead.
    if (!m_leaving) tell(text);
}

ShareController::Owed ShareController::owed() const
{
    if (m_charging) return Owed::Charging;
    if (!m_paidTrade.empty()) return Owed::PaidNotConfirmed;
    if (m_unanswered) return Owed::Unknown;
    if (m_payUnknown) return Owed::PayUnknown;
    if (m_charged) return Owed::Charged;
    return Owed::Nothing;
}

void ShareController::leaveWhenAnswered()
{
    if (!m_charging) return m_view.leaveMayGoOn();
    m_leaving = true;
    m_note = kWaitingToLeave;
    m_view.stateChanged();
}

std::string ShareController::leaveQuestion() const
{
    switch (owed()) {
        case Owed::PaidNotConfirmed:
            return "您已支付成功（交易号：" + m_paidTrade +
                   "），但打印尚未确认。\n请点击“重试”确认打印；现在关闭窗口，此任务将不会打印，"
                   "请凭交易号联系客服退款。\n确定关闭吗？";
        case Owed::Unknown:
            return "未收到扣费结果（订单号：" + m_unanswered->orderId +
                   "），本次打印可能已扣费。\n请点击“重试”确认此订单；现在关闭窗口，此任务将不会打印，"
                   "如已扣费请凭订单号联系客服退款。\n确定关闭吗？";
        case Owed::PayUnknown:
            return "支付结果尚未确认（交易号：" + m_payUnknown->outTradeNo +
                   "），您可能已经支付成功。\n请点击“重试”再次确认支付结果；现在关闭窗口，此任务将不会打印，"
                   "如已支付请凭交易号联系客服退款。\n确定关闭吗？";
        case Owed::Charged:
            // A send that had begun may have printed: no refund is promised for it.
            if (m_sentBefore)
                return "此任务已扣费（订单号：" + m_job->strOrderId + "），上次已开始发送到打印机“" +
                       wideToUtf8(m_printDevice->strNickname) +
                       "”，打印机可能已经打印。\n请先到打印机查看；未打印时可点击“重试”再次发送（不会再次扣费）。"
                       "现在关闭窗口，此任务不会再次发送。\n确定关闭吗？";
            return "此任务已扣费（订单号：" + m_job->strOrderId +
                   "），但尚未打印。\n请点击“重试”打印；现在关闭窗口，此任务将不会打印，请凭订单号联系客服退款。\n确定关闭吗？";
        default:
            return "";
    }
}

void ShareController::abandon()
{
    logDoubt("the user gave the job up; nothing prints");
    settleEntry("given up by the user");
    if (!m_paidTrade.empty())
        LOG_ERROR("job window closed with QR trade %s paid and the print not confirmed (order %s): nothing prints",
                  m_paidTrade.c_str(), m_job->strOrderId.c_str());
    else if (m_unanswered)
        LOG_ERROR("job window closed with order %s possibly charged (no answer to confirmPrint): nothing prints",
                  m_unanswered->orderId.c_str());
    else if (m_payUnknown)
        LOG_ERROR("job window closed with QR trade %s possibly paid (no answer to the last poll): nothing prints",
                  m_payUnknown->outTradeNo.c_str());
    else if (m_charged)
        LOG_ERROR("job window closed with order %s charged and %s: nothing more prints", m_job->strOrderId.c_str(),
                  m_sentBefore ? "its send begun, the printer may have it" : "not printed");
}

std::optional<OpenPayments::Clock::time_point> ShareController::answerDue() const
{
    if (!m_charging) return std::nullopt;
    return m_chargeDue;
}

void ShareController::programEnding()
{
    if (!m_charging) return;
    m_note = kProgramWaits;
    m_view.stateChanged();
}

void ShareController::endPrint()
{
    m_printing = false;
    m_view.stateChanged();
}

void ShareController::finish()
{
    const PrinterInfo device = *m_printDevice;
    if (m_job->isProduce && m_deps.produce) {
        if (auto order = m_deps.produce->matchJob(*m_job)) m_deps.produce->setPrinterIp(order->sign, device.strIP);
    }
    m_job->oPrinterInfo = device;
    m_job->strPrinterIp = device.strIP;
    if (m_deps.saveDefaults) m_deps.saveDefaults(account()->nCompanyId, device.nID);
    // Charged: the entry stays until the job is on paper (the send step settles it).
    m_charged = true;
    JobMoneyWriter::Task record = m_entryId.empty() ? nullptr : recorder(State::PaidNotConfirmed, "charged, not printed yet");
    // Trades of this job still watched never print it again.
    JobMoneyWriter::Task others = m_writer && !m_group.empty()
                                      ? m_writer->markPrinted(m_user.strUserId, m_group, m_entryId, m_job->strOrderId)
                                      : nullptr;
    m_charged = false;
    m_sentBefore = false;
    m_paidTrade.clear();
    m_unanswered.reset();
    m_payUnknown.reset();
    m_note.clear();
    m_trade.reset();
    m_lastUnpaid.reset();
    m_job->nStatus = kJobPaid;
    // The send step writes the entry next: this write is on disk before the job goes on.
    later<MoneyJournal::Fault>(
        [record, others] {
            if (others) others();
            return record ? record() : MoneyJournal::Fault::None;
        },
                               [this](MoneyJournal::Fault fault) {
                                   if (fault != MoneyJournal::Fault::None)
                                       LOG_ERROR("The charged job's entry was not updated (%s); it prints all the same",
                                                 MoneyJournal::faultName(fault));
                                   m_printing = false;
                                   m_view.stateChanged();
                                   m_view.jobSettled();
                               });
}

void ShareController::quietFail(const std::string& line)
{
    LOG_ERROR("%s", line.c_str());
    m_job->nStatus = kJobFailed;
    m_view.jobSettled();
}

void ShareController::checkProducePrinter()
{
    if (m_accounts.empty()) return quietFail("m_company_list empty");
    const std::string& code = m_job->oPrinterInfo.strCode;
    const CompanyInfo& last = m_accounts.back();
    const PrinterInfo* found = nullptr;
    for (const PrinterInfo& d : last.vecDevices) {
        if (d.strCode == code) {
            found = &d;
            break;
        }
    }
    if (!found) return quietFail("not exist device " + code);
    m_job->strPrinterIp = found->strIP;
    if (found->strBrand == "HANSA CANO" && found->strModel == "G5080") return quietFail("not support canon g5080");
    if (found->nDisplayState != 1) return quietFail("printer busy/offline " + std::to_string(found->nDisplayState));
    if (m_job->nType != 1) return quietDevice(*found);
    later<std::u16string>(
        [check = m_deps.checkPrinter, device = *found] { return check ? check(device) : u""; },
        [this, device = *found](std::u16string verdict) {
            if (!verdict.empty()) return quietFail("printer fault " + wideToAnsi(verdict));
            quietDevice(device);
        });
}

void ShareController::quietDevice(const PrinterInfo& device)
{
    m_job->oPrinterInfo = device;
    m_view.jobSettled();
}

MoneyJournal::Entry ShareController::entryNow(State state, const std::string& what) const
{
    MoneyJournal::Entry e;
    e.id = m_entryId;
    e.program = MoneyJournal::kVrkMonitor;
    e.user = m_user.strUserId;
    e.state = state;
    e.what = what;
    e.order = m_unanswered ? m_unanswered->orderId : m_job->strOrderId;
    if (!m_paidTrade.empty())
        e.trade = m_paidTrade;
    else if (m_trade)
        e.trade = m_trade->outTradeNo;
    e.amountFen = m_amountFen;
    JobMoneyEntry parts;
    if (const CompanyInfo* a = account()) {
        parts.account = *a;
        parts.account.vecDevices.clear();
        parts.account.mapDeviceIndex.clear();
    }
    if (m_printDevice) parts.device = *m_printDevice;
    parts.query = m_unanswered ? *m_unanswered : m_charge;
    parts.query.token.clear();
    if (parts.query.orderId.empty()) parts.query.orderId = e.order;
    parts.pay = m_trade;
    parts.charged = m_charged;
    parts.group = m_group;
    e.resume = JobMoneyEntry::toJson(*m_job, parts);
    return e;
}

JobMoneyWriter::Task ShareController::recorder(State state, const std::string& what)
{
    if (!m_writer) return nullptr;
    if (m_entryId.empty()) {
        m_entryId = MoneyJournal::newId();
        JobMoneyEntry::claim(m_entryId);
        if (m_group.empty()) m_group = m_entryId;
    }
    m_job->strMoneyEntry = m_entryId;
    // Files a settled entry left for this window are named again: they stay with the new entry.
    const bool firstWrite = !m_entryWritten && !m_entryReleased;
    m_entryReleased = false;
    return m_writer->put(entryNow(state, what), m_job->strPclPath, m_job->hasPdf ? m_job->strPdfPath : std::string(),
                         firstWrite);
}

void ShareController::update(State state, const std::string& what)
{
    if (!m_writer || m_entryId.empty()) return;
    later<MoneyJournal::Fault>([record = recorder(state, what)] { return record(); },
                               [this](MoneyJournal::Fault fault) {
                                   if (fault == MoneyJournal::Fault::None) m_entryWritten = true;
                               });
}

void ShareController::settleEntry(const char* why)
{
    if (!m_writer || m_entryId.empty()) return;
    LOG_INFO("Money settled (%s): %s", why, MoneyJournal::describe(entryNow(State::Notice, why)).c_str());
    m_deps.async([remove = m_writer->remove(m_entryId, false)] { remove(); }, [] {});
    m_entryId.clear();
    m_entryWritten = false;
    m_job->strMoneyEntry.clear();
    m_trade.reset();
}

void ShareController::logDoubt(const std::string& what) const
{
    LOG_ERROR("Money in doubt: %s", MoneyJournal::describe(entryNow(State::Unknown, what)).c_str());
}

void ShareController::askLastTrade()
{
    m_printing = true;
    m_note = kConfirming;
    m_view.stateChanged();
    const PayRequest pay = m_lastUnpaid->pay;
    later<PayPoll>([api = m_api, pay, token = m_user.strToken] { return api.paySee(pay.statusPath, token, pay.outTradeNo); },
                   [this, pay](PayPoll poll) { lastTradeAnswered(pay, poll); });
}

void ShareController::lastTradeAnswered(const PayRequest& pay, const PayPoll& poll)
{
    const OpenTrade last = *m_lastUnpaid;
    m_lastUnpaid.reset();
    m_note.clear();
    m_printing = false;
    if (poll.state == PayState::Paid) {
        // Paid after the window's last poll: that trade prints, no new code.
        LOG_INFO("QR payment %s was paid after its window closed; confirming its order %s", pay.outTradeNo.c_str(),
                 pay.orderId.c_str());
        m_job->strOrderId = pay.orderId;
        m_job->nType = last.type;
        m_printDevice = last.device;
        m_amountFen = pay.amountFen;
        m_printing = true;
        return payEnded(pay, PayEnd::Paid);
    }
    if (poll.state == PayState::Unknown) {
        // As a last poll without an answer: the same trade is asked about at the retry.
        m_job->strOrderId = pay.orderId;
        m_printDevice = last.device;
        m_printing = true;
        return payEnded(pay, PayEnd::Unknown);
    }
    watchBeside(pay);
    print();
}

void ShareController::watchBeside(const PayRequest& pay)
{
    // Not paid yet is not unpaid: the phone may still pay it. Its entry stays, watched at each
    // look for resumable money, and a new code gets an entry of its own.
    LOG_INFO("QR payment %s not paid yet; it stays watched beside a new code", pay.outTradeNo.c_str());
    if (m_entryId.empty()) return;
    m_earlierEntries.push_back(m_entryId);
    m_earlierTrade = pay.outTradeNo;
    m_entryId.clear();
    m_entryWritten = false;
    m_job->strMoneyEntry.clear();
    m_trade.reset();
}

std::string ShareController::resumedNote(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts) const
{
    const std::string amount = entry.amountFen >= 0 ? "，金额：" + JobMoneyEntry::amountText(entry) : "";
    const std::string order = "订单号：" + m_job->strOrderId + amount;
    if (entry.state == State::QrShown && parts.pay)
        return "上次支付结果未确认（交易号：" + parts.pay->outTradeNo + amount +
               "），可能已支付。请勿重复支付，请点击“重试”确认";
    if (entry.state == State::Sending)
        return "此任务上次已扣费（" + order + "），并已开始发送到打印机“" +
               wideToUtf8(m_printDevice->strNickname) + "”，打印机可能已经打印。请先到打印机查看，点击“重试”前会再次确认";
    if (parts.charged) return "此任务上次已扣费（" + order + "），但尚未打印。请点击“重试”打印，不会再次扣费";
    if (entry.state == State::PaidNotConfirmed && !entry.trade.empty())
        return "上次扫码支付已到账（交易号：" + entry.trade + amount + "），但打印尚未确认。请点击“重试”，不会再次收费";
    return "上次打印未完成（" + order + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
}

void ShareController::resume(const MoneyJournal::Entry& entry)
{
    JobMoneyEntry parts = JobMoneyEntry::fromJson(entry.resume);
    // The printer as the service or the LAN scan gave it again on resuming; never the journal's.
    PrinterInfo device = m_job->oPrinterInfo;
    if (device.nID != parts.device.nID || device.strCode != parts.device.strCode) {
        device = parts.device;
        device.nDisplayState = 0;
    }
    m_resumed = true;
    m_entryId = entry.id;
    m_group = JobMoneyEntry::groupOf(entry);
    m_entryWritten = true;
    m_amountFen = entry.amountFen;
    CompanyInfo account = parts.account;
    account.vecDevices = {device};
    account.mapDeviceIndex = {{device.nID, 0}};
    m_accounts = {account};
    m_serverAccounts = {};
    m_accountIndex = 0;
    m_deviceIndex = 0;
    m_printDevice = device;
    m_typeBefore = m_job->nType;
    m_payType = parts.pay ? (parts.pay->payType == 3 ? 3 : 2) : 1;
    m_priceState = PriceState::None;
    ConfirmQuery query = parts.query;
    query.token = m_user.strToken;
    if (query.orderId.empty()) query.orderId = entry.order;
    m_job->strOrderId = query.orderId;
    m_charge = query;
    if (parts.pay) m_trade = parts.pay;
    if (entry.state == State::QrShown && parts.pay) {
        // Still not known to be paid: the retry asks about the same trade.
        PayRequest pay = *parts.pay;
        pay.baseUrl = m_deps.baseUrl;
        pay.token = m_user.strToken;
        pay.timeoutMs = m_deps.timeoutMs;
        pay.userId = m_user.strUserId;
        pay.amountFen = entry.amountFen;
        m_payUnknown = pay;
        m_trade = pay;
    } else if (entry.state == State::Sending || parts.charged) {
        m_charged = true;
        m_sentBefore = entry.state == State::Sending;
    } else if (entry.state == State::PaidNotConfirmed && !entry.trade.empty()) {
        m_paidTrade = entry.trade;
    } else {
        // In flight or unknown: the same order once more, never a new one.
        query.payType = 1;
        m_unanswered = query;
        m_charge = query;
    }
    m_note = resumedNote(entry, parts);
    if (device.nDisplayState != 1) m_note += "。" + std::string(kPrinterLost);
    LOG_INFO("Resuming the job window of %s", MoneyJournal::describe(entry).c_str());
    m_view.listsChanged();
    m_view.stateChanged();
}

void ShareController::printCharged()
{
    // Charged already: the job goes to the printer without another confirmation.
    m_printing = true;
    m_charged = false;
    m_view.stateChanged();
    finish();
}

void ShareController::refusedResumed(const ConfirmQuery& query, const PayingAnswer& answer)
{
    // The service knows no such order: nothing was charged for it. The entry goes, but the job's
    // kept files stay while this window can still print it (a new order, a new charge).
    LOG_INFO("Money settled (resumed order refused: %s): %s", answer.msg.c_str(),
             MoneyJournal::describe(entryNow(State::Notice, "resumed order refused")).c_str());
    if (m_writer) m_deps.async([remove = m_writer->remove(m_entryId, true)] { remove(); }, [] {});
    m_entryReleased = true;
    m_entryWritten = false;
    m_job->strMoneyEntry.clear();
    m_unanswered.reset();
    m_trade.reset();
    // The box says it all; the line under the price stays short.
    warn("服务器答复：" + (answer.msg.empty() ? std::string("订单无效") : answer.msg) + "（订单号：" + query.orderId +
         "）。此订单未扣费。如需打印此任务，请点击“刷新”后“立即打印”，或关闭窗口");
    m_note = "此订单未扣费（订单号：" + query.orderId + "），可刷新后重新打印";
    endPrint();
}
