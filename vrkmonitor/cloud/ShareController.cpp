#include "ShareController.h"

#include <thread>

#include "CNetPrintRoute.h"
#include "Money.h"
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

ShareChoice::Sources choiceSources(const ShareController::Deps& deps)
{
    ShareChoice::Sources sources;
    sources.runMode = deps.runMode;
    sources.agencyId = deps.agencyId;
    sources.lanDevices = deps.lanDevices;
    sources.loadDefaults = deps.loadDefaults;
    return sources;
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
    : m_deps(std::move(deps)),
      m_api(m_deps.baseUrl, m_deps.timeoutMs),
      m_user(std::move(user)),
      m_job(std::move(job)),
      m_view(view),
      m_choice(choiceSources(m_deps), m_api, m_deps.async, m_user, m_job, m_view, m_note),
      m_money(m_deps.journal, m_deps.keptRoot, m_user.strUserId, m_job, m_deps.async)
{
    m_documentReady = !m_job->strDocumentId.empty();
    m_money.setAccount([this] { return account(); });
    m_choice.onRefreshed([this](bool first) {
        if (first && m_job->isQuietSend) checkProducePrinter();
    });
}

ShareController::~ShareController() = default;

// A confirmation, or why it was not sent: its journal entry could not be written.
struct ShareController::Sent {
    MoneyJournal::Fault fault = MoneyJournal::Fault::None;
    ConfirmAnswer answer;
};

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
    auto fresh = [this] { m_choice.refresh(true); };
    if (!m_deps.journal || m_job->strMoneyEntry.empty()) return fresh();
    // The journal's lock is waited for off the GUI thread.
    runForResult<std::optional<MoneyJournal::Entry>>(
        m_deps.async, [journal = m_deps.journal, id = m_job->strMoneyEntry] { return journal->get(id); },
        [this, fresh](std::optional<MoneyJournal::Entry> entry) {
            if (!entry || entry->state == State::Notice) return fresh();
            resume(*entry);
        });
}

void ShareController::refresh()
{
    if (!choiceLocked()) m_choice.refresh(false);
}

void ShareController::selectAccount(int index)
{
    if (!choiceLocked()) m_choice.selectAccount(index);
}

void ShareController::selectDevice(int row)
{
    if (!choiceLocked()) m_choice.selectDevice(row);
}

void ShareController::setPayType(int payType)
{
    if (!choiceLocked()) m_choice.setPayType(payType);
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
    const bool balance = payType() == 1;
    const PriceState priceNow = priceState();
    const Budget& price = m_choice.price();
    if (!m_job->isProduce) {
        if (priceNow == PriceState::Loading) {
            tell("正在获取打印费用，请稍候");
            return false;
        }
        if (priceNow != PriceState::Known) {
            tell(m_note.empty() ? "无法获取打印费用，请点击刷新重试" : m_note);
            return false;
        }
        if (balance && price.printAmount > price.userAmount) {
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
    if (m_printing || refreshing()) return;
    if (m_money.resumed && awaitingRetry() && m_money.printDevice && m_money.printDevice->nDisplayState != 1)
        return tell(kPrinterLost);
    if (m_money.charged) {
        if (!m_money.sentBefore) return printCharged();
        const std::string printer = wideToUtf8(m_money.printDevice->strNickname);
        return m_view.ask(kTip,
                          "此任务上次已开始发送到打印机“" + printer + "”（订单号：" + m_job->strOrderId +
                              "），打印机可能已经打印。\n请先到打印机查看；确定再次打印吗？（不会再次扣费）",
                          [this](bool yes) {
                              if (!yes) return;
                              m_money.sentBefore = false;
                              printCharged();
                          });
    }
    // A trade last called unpaid may have been paid since: asked first, before any new payment.
    if (m_money.lastUnpaid && !m_money.unanswered && !m_money.payUnknown && m_money.paidTrade.empty())
        return askLastTrade();
    if (m_money.unanswered || m_money.payUnknown || !m_money.paidTrade.empty()) {
        m_printing = true;
        m_note.clear();
        m_view.stateChanged();
        // Whether the first one charged is unknown: the same order once more, never a new one.
        if (m_money.unanswered) return sendConfirmation(*m_money.unanswered);
        // Whether it was paid is unknown: the same trade is asked about again, never a new one.
        if (m_money.payUnknown) return openPay(*m_money.payUnknown);
        // The money arrived already: only the confirmation is left to do.
        m_money.retried = false;
        return confirmRound();
    }
    const PrinterInfo* d = nullptr;
    if (!checkChoice(d)) return;
    m_printing = true;
    m_money.printDevice = *d;
    m_money.amountFen = priceState() == PriceState::Known ? m_choice.price().printAmount : -1;
    m_typeBefore = m_job->nType;
    m_view.stateChanged();
    if (needsNetPrint(*d)) m_job->nType = 2;
    if (m_job->nType != 1) {
        afterBoxCheck(*m_money.printDevice);
        return;
    }
    runForResult<std::u16string>(
        m_deps.async, [check = m_deps.checkPrinter, device = *d] { return check ? check(device) : u""; },
        [this](std::u16string verdict) {
            if (verdict == u"-1" || verdict == u"-3") {
                LOG_INFO("checkPrinterStatus %s", wideToAnsi(verdict).c_str());
                m_job->nType = 2;
            } else if (!verdict.empty()) {
                tell(wideToUtf8(verdict));
                endPrint();
                return;
            }
            afterBoxCheck(*m_money.printDevice);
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
    q.payType = m_money.paidTrade.empty() ? payType() : 1;
    q.documentId = m_job->strDocumentId;
    sendConfirmation(q);
}

void ShareController::sendConfirmation(const ConfirmQuery& query)
{
    m_money.charging = true;
    m_money.charge = query;
    m_money.chargeDue = OpenPayments::dueAfter(m_deps.timeoutMs);
    if (!m_leaving) m_note = kConfirming;
    m_view.stateChanged();
    // Only a charge moves money (the balance, or the confirmation of a paid trade): it is in the
    // journal before the request leaves. Opening a QR payment moves none.
    JobMoneyWriter::Task record;
    if (!m_money.paidTrade.empty())
        record = m_money.recorder(State::PaidNotConfirmed, "QR payment made, confirmPrint sent");
    else if (query.payType == 1)
        record = m_money.recorder(State::InFlight, "confirmPrint sent (balance)");
    runForResult<Sent>(
        m_deps.async,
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
    m_money.charging = false;
    m_note.clear();
    if (sent.fault != MoneyJournal::Fault::None) {
        LOG_ERROR("confirmPrint of order %s not sent: the money journal could not be written", query.orderId.c_str());
        m_note = MoneyJournal::faultWords(sent.fault);
        warn(m_note);
        endPrint();
    } else {
        m_money.written();
        handleConfirmation(query, sent.answer);
    }
    if (m_leaving && !m_money.charging) {
        m_leaving = false;
        m_view.leaveMayGoOn();
    }
}

void ShareController::handleConfirmation(const ConfirmQuery& query, const ConfirmAnswer& r)
{
    const PayingAnswer& a = r.answer;
    if (a.done() && r.value.charged) return finish();
    if (!m_money.paidTrade.empty()) return afterPaidRound(r);
    // A balance confirmation without a usable answer may have charged the account.
    if (query.payType == 1 && a.unknown()) return unanswered(query);
    if (m_money.resumed && m_money.unanswered && a.refused()) return refusedResumed(query, a);
    m_money.unanswered.reset();
    // Refused in the service's own words: nothing was charged.
    if (query.payType == 1 && !a.done()) m_money.settleEntry("confirmPrint refused");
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
    pay.payType = payType();
    pay.timeoutMs = m_deps.timeoutMs;
    pay.userId = m_user.strUserId;
    pay.amountFen = m_money.amountFen;
    pay.orderId = query.orderId;
    showQr(pay);
}

void ShareController::showQr(const PayRequest& pay)
{
    // The code goes on screen only once its trade is in the journal.
    m_printing = true;
    m_view.stateChanged();  // the code answers the wait for the confirmation
    runForResult<MoneyJournal::Fault>(
        m_deps.async, [record = m_money.codeRecorder(pay)] { return record(); },
        [this, pay](MoneyJournal::Fault fault) {
            if (fault == MoneyJournal::Fault::None) {
                m_money.written();
                m_money.codeShown();
                return openPay(pay);
            }
            LOG_ERROR("QR payment %s not shown: the money journal could not be written", pay.outTradeNo.c_str());
            m_money.trade.reset();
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
    if (a.refused() && !m_money.retried) {
        m_money.retried = true;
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
    m_money.payUnknown.reset();
    m_money.trade = pay;
    if (end == PayEnd::Unknown) {
        // It may have been paid: never a new QR payment for this job until the service says
        // it was not.
        m_money.payUnknown = pay;
        m_money.update(State::QrShown, "QR payment, the last poll got no answer");
        m_money.logDoubt("QR payment: no answer whether it was paid; it may have been");
        m_note = "无法确认支付结果（交易号：" + pay.outTradeNo +
                 "），您可能已经支付成功。请勿重复支付，请点击“重试”再次确认支付结果";
        warn(m_note);
        return endPrint();
    }
    if (end == PayEnd::Unpaid) {
        // Unpaid at the last poll; the entry stays until the service says so again.
        m_money.lastUnpaid =
            JobMoney::OpenTrade{pay, m_money.printDevice ? *m_money.printDevice : PrinterInfo(), m_job->nType};
        // The phone may still pay it: the user learns it is not given up, so as not to pay twice.
        m_note = "这笔扫码支付尚未确认到账（交易号：" + pay.outTradeNo +
                 (pay.amountFen >= 0 ? "，金额：" + money::formatFen(pay.amountFen) + "元" : std::string()) +
                 "）。如已付款请勿重复支付，再次打印会先确认这笔支付";
        return endPrint();
    }
    LOG_INFO("QR payment %s arrived, confirming the print", pay.outTradeNo.c_str());
    m_money.paidTrade = pay.outTradeNo;
    m_money.update(State::PaidNotConfirmed, "QR payment made, print not confirmed");
    m_money.retried = false;
    confirmRound();
}

void ShareController::unanswered(const ConfirmQuery& query)
{
    m_money.unanswered = query;
    m_money.update(State::Unknown, "confirmPrint without an answer, may have been charged");
    m_money.logDoubt("confirmPrint got no answer: the account may have been charged");
    m_note = "未收到扣费结果（订单号：" + query.orderId + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
    warn(m_note);
    endPrint();
}

void ShareController::paidButUnconfirmed(const std::string& why)
{
    m_money.update(State::PaidNotConfirmed, "QR payment made, print not confirmed");
    m_money.logDoubt("paid but the print is not confirmed: " + why);
    m_note = "支付已到账（交易号：" + m_money.paidTrade + "），但打印未能确认：" + why + "。请点击“重试”";
    warn(m_note);
    endPrint();
}

void ShareController::warn(const std::string& text)
{
    // A window that is being left asks its own question instead.
    if (!m_leaving) tell(text);
}

void ShareController::leaveWhenAnswered()
{
    if (!m_money.charging) return m_view.leaveMayGoOn();
    m_leaving = true;
    m_note = kWaitingToLeave;
    m_view.stateChanged();
}

std::optional<OpenPayments::Clock::time_point> ShareController::answerDue() const
{
    // A journal write ends within the journal's lock wait.
    if (m_money.writing()) return OpenPayments::Clock::now() + OpenPayments::kDeliveryMargin;
    if (!m_money.charging) return std::nullopt;
    return m_money.chargeDue;
}

void ShareController::programEnding()
{
    if (!m_money.charging) return;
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
    const PrinterInfo device = *m_money.printDevice;
    if (m_job->isProduce && m_deps.produce) {
        if (auto order = m_deps.produce->matchJob(*m_job)) m_deps.produce->setPrinterIp(order->sign, device.strIP);
    }
    m_job->oPrinterInfo = device;
    m_job->strPrinterIp = device.strIP;
    if (m_deps.saveDefaults) m_deps.saveDefaults(account()->nCompanyId, device.nID);
    // Charged: the entry stays until the job is on paper (the send step settles it).
    JobMoneyWriter::Task record = m_money.chargedRecorder();
    m_note.clear();
    m_job->nStatus = kJobPaid;
    // The send step writes the entry next: this write is on disk before the job goes on.
    runForResult<MoneyJournal::Fault>(
        m_money.async(), [record] { return record(); },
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
    if (accounts().empty()) return quietFail("m_company_list empty");
    const std::string& code = m_job->oPrinterInfo.strCode;
    const CompanyInfo& last = accounts().back();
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
    runForResult<std::u16string>(
        m_deps.async, [check = m_deps.checkPrinter, device = *found] { return check ? check(device) : u""; },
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

void ShareController::askLastTrade()
{
    m_printing = true;
    m_note = kConfirming;
    m_view.stateChanged();
    const PayRequest pay = m_money.lastUnpaid->pay;
    runForResult<PayPoll>(
        m_deps.async,
        [api = m_api, pay, token = m_user.strToken] { return api.paySee(pay.statusPath, token, pay.outTradeNo); },
        [this, pay](PayPoll poll) { lastTradeAnswered(pay, poll); });
}

void ShareController::lastTradeAnswered(const PayRequest& pay, const PayPoll& poll)
{
    const JobMoney::OpenTrade last = *m_money.lastUnpaid;
    m_money.lastUnpaid.reset();
    m_note.clear();
    m_printing = false;
    if (poll.state == PayState::Paid) {
        // Paid after the window's last poll: that trade prints, no new code.
        LOG_INFO("QR payment %s was paid after its window closed; confirming its order %s", pay.outTradeNo.c_str(),
                 pay.orderId.c_str());
        m_job->strOrderId = pay.orderId;
        m_job->nType = last.type;
        m_money.printDevice = last.device;
        m_money.amountFen = pay.amountFen;
        m_printing = true;
        return payEnded(pay, PayEnd::Paid);
    }
    if (poll.state == PayState::Unknown) {
        // As a last poll without an answer: the same trade is asked about at the retry.
        m_job->strOrderId = pay.orderId;
        m_money.printDevice = last.device;
        m_printing = true;
        return payEnded(pay, PayEnd::Unknown);
    }
    m_money.watchBeside(pay);
    print();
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
    m_choice.resumeWith(parts.account, device, parts.pay ? (parts.pay->payType == 3 ? 3 : 2) : 1);
    m_money.printDevice = device;
    m_typeBefore = m_job->nType;
    PayRequest base;
    base.baseUrl = m_deps.baseUrl;
    base.token = m_user.strToken;
    base.timeoutMs = m_deps.timeoutMs;
    base.userId = m_user.strUserId;
    m_money.resumeFrom(entry, parts, base);
    m_note = m_money.resumedNote(entry, parts);
    if (device.nDisplayState != 1) m_note += "。" + std::string(kPrinterLost);
    LOG_INFO("Resuming the job window of %s", MoneyJournal::describe(entry).c_str());
    m_view.listsChanged();
    m_view.stateChanged();
}

void ShareController::printCharged()
{
    // Charged already: the job goes to the printer without another confirmation.
    m_printing = true;
    m_money.charged = false;
    m_view.stateChanged();
    finish();
}

void ShareController::refusedResumed(const ConfirmQuery& query, const PayingAnswer& answer)
{
    // The service knows no such order: nothing was charged for it. The entry goes, but the job's
    // kept files stay while this window can still print it (a new order, a new charge).
    m_money.releaseRefused(answer.msg);
    // The box says it all; the line under the price stays short.
    warn("服务器答复：" + (answer.msg.empty() ? std::string("订单无效") : answer.msg) + "（订单号：" + query.orderId +
         "）。此订单未扣费。如需打印此任务，请点击“刷新”后“立即打印”，或关闭窗口");
    m_note = "此订单未扣费（订单号：" + query.orderId + "），可刷新后重新打印";
    endPrint();
}
