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
      m_money(m_deps.journal, m_deps.keptRoot, m_user.strUserId, m_job, m_deps.async, m_api, m_user.strToken, *this)
{
    m_documentReady = !m_job->strDocumentId.empty();
    m_money.setChoice([this] { return account(); });
    m_choice.onRefreshed([this](bool first) {
        if (first && m_job->isQuietSend) checkProducePrinter();
    });
}

ShareController::~ShareController() = default;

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
    if (m_money.resumed() && awaitingRetry() && m_money.printDevice && m_money.printDevice->nDisplayState != 1)
        return tell(kPrinterLost);
    switch (m_money.owed()) {
        case Owed::Charged:
            if (!m_money.mayHavePrinted()) return printCharged(JobMoney::Choice::Retry);
            return m_view.ask(kTip,
                              "此任务上次已开始发送到打印机“" + printerName() + "”（订单号：" + m_job->strOrderId +
                                  "），打印机可能已经打印。\n请先到打印机查看；确定再次打印吗？（不会再次扣费）",
                              [this](bool yes) {
                                  if (yes) printCharged(JobMoney::Choice::PrintAgain);
                              });
        case Owed::Unknown:
        case Owed::PaidNotConfirmed:
        case Owed::PayUnknown:
            m_printing = true;
            m_note.clear();
            m_view.stateChanged();
            // Whether the first one charged is unknown: the same order once more, never a new one.
            if (m_money.matter()->charge() == MoneyMatter::Charge::NoAnswer) {
                m_resend = true;
                return m_money.choose(JobMoney::Choice::Retry);
            }
            // A paid trade pays; one of unknown outcome is asked about before anything new.
            m_retried = false;
            return m_money.submit(payType(), m_amountFen);
        default:
            break;
    }
    const PrinterInfo* d = nullptr;
    if (!checkChoice(d)) return;
    m_printing = true;
    m_money.printDevice = *d;
    m_amountFen = priceState() == PriceState::Known ? m_choice.price().printAmount : -1;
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
                tell(result == 1 || result == 2 ? "连接超时，请重新尝试。" : "连接服务器异常，请重新尝试。");
                endPrint();
                return;
            }
            if (m_job->isProduce) return charged();
            m_money.submit(payType(), m_amountFen);
        });
        return;
    }
    if (m_job->isProduce) return charged();
    m_money.submit(payType(), m_amountFen);
}

ConfirmQuery ShareController::query(int payType) const
{
    ConfirmQuery q;
    q.token = m_user.strToken;
    q.orderId = m_job->strOrderId;
    q.printType = m_job->nType;
    q.payType = payType;
    q.documentId = m_job->strDocumentId;
    return q;
}

// Every confirmation: the window waits for its answer before it may end.
void ShareController::confirm(int payType, std::function<void(ConfirmAnswer)> then)
{
    m_confirming = true;
    m_chargeDue = OpenPayments::dueAfter(m_deps.timeoutMs);
    if (!m_leaving) m_note = kConfirming;
    m_view.stateChanged();
    runForResult<ConfirmAnswer>(
        m_deps.async, [api = m_api, q = query(payType)] { return api.confirmPrint(q); },
        [this, then = std::move(then)](ConfirmAnswer r) {
            m_confirming = false;
            then(std::move(r));
            answered();
        });
}

void ShareController::askCode(int payType)
{
    confirm(payType, [this, payType](const ConfirmAnswer& r) { codeAnswered(payType, r); });
}

void ShareController::codeAnswered(int payType, const ConfirmAnswer& r)
{
    m_note.clear();
    const PayingAnswer& a = r.answer;
    if (a.done() && r.value.charged) {
        LOG_INFO("confirmPrint of order %s charged without a pay code", m_job->strOrderId.c_str());
        return m_money.chargedForCode();
    }
    if (!a.done() || m_leaving) {
        // Opening a QR payment moves no money, whatever became of it.
        if (a.done()) LOG_INFO("QR payment %s not shown: the job window is closing", r.value.outTradeNo.c_str());
        m_money.codeRefused(a.done() ? "the window is closing" : failureText(a));
        warn(failureText(a));
        return endPrint();
    }
    PayRequest pay;
    pay.baseUrl = m_deps.baseUrl;
    pay.token = m_user.strToken;
    pay.outTradeNo = r.value.outTradeNo;
    pay.payCodeUrl = r.value.payCodeUrl;
    pay.statusPath = ShareApi::kPaySee;
    pay.payType = payType;
    pay.timeoutMs = m_deps.timeoutMs;
    pay.userId = m_user.strUserId;
    pay.amountFen = m_amountFen;
    pay.orderId = m_job->strOrderId;
    // The code goes on screen only once its trade is in the journal.
    m_money.codeShown(pay);
}

void ShareController::showCode(const PayRequest& pay)
{
    m_printing = true;
    m_view.openPay(pay, [this, pay](PayEnd end) { payEnded(pay, end); });
}

void ShareController::payEnded(const PayRequest& pay, PayEnd end)
{
    if (end == PayEnd::Paid) {
        LOG_INFO("QR payment %s arrived, confirming the print", pay.outTradeNo.c_str());
        m_retried = false;
        return m_money.payEnded(pay.outTradeNo, end);
    }
    m_money.payEnded(pay.outTradeNo, end);
    if (end == PayEnd::Unknown) {
        // It may have been paid: never a new QR payment for this job until the service says
        // it was not.
        logDoubt("QR payment: no answer whether it was paid; it may have been");
        m_note = "无法确认支付结果（交易号：" + pay.outTradeNo +
                 "），您可能已经支付成功。请勿重复支付，请点击“重试”再次确认支付结果";
        warn(m_note);
        return endPrint();
    }
    // The phone may still pay it: the user learns it is not given up, so as not to pay twice.
    m_note = "这笔扫码支付尚未确认到账（交易号：" + pay.outTradeNo +
             (pay.amountFen >= 0 ? "，金额：" + money::formatFen(pay.amountFen) + "元" : std::string()) +
             "）。如已付款请勿重复支付，再次打印会先确认这笔支付";
    endPrint();
}

void ShareController::sendPaying(const std::string& trade)
{
    m_printing = true;
    // A paid trade is confirmed as the balance round; the window still shows how it was paid.
    confirm(1, [this, trade](const ConfirmAnswer& r) { chargeAnswered(trade, r); });
}

void ShareController::chargeAnswered(const std::string& trade, const ConfirmAnswer& r)
{
    m_note.clear();
    const PayingAnswer& a = r.answer;
    const bool resend = std::exchange(m_resend, false);
    if (a.done() && r.value.charged) return m_money.paid(PayingAnswer::Outcome::Done, {});
    if (a.unknown()) {
        // It may have charged: the same order, with the same trade, is all a retry sends.
        m_money.paid(PayingAnswer::Outcome::Unknown, failureText(a));
        if (!trade.empty()) return paidButUnconfirmed(failureText(a));
        logDoubt("confirmPrint got no answer: the account may have been charged");
        m_note =
            "未收到扣费结果（订单号：" + m_job->strOrderId + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
        warn(m_note);
        return endPrint();
    }
    // The service refused the very order it left unanswered: it was not charged under it.
    if (resend && a.refused()) {
        m_money.dropRefused(a.msg);
        if (m_money.resumed()) return refusedResumed(a);
        warn(failureText(a));
        return endPrint();
    }
    const std::string why = a.done() ? "服务器再次要求扫码支付" : failureText(a);
    m_money.paid(PayingAnswer::Outcome::Refused, why);
    if (trade.empty()) {
        // Refused in the service's own words: nothing was charged.
        warn(why);
        return endPrint();
    }
    // The user has paid: never a second pay window. The same trade once more after an answer
    // that refused; after that only when the user asks.
    if (a.refused() && !m_retried) {
        m_retried = true;
        return m_money.submit(1, m_amountFen);
    }
    paidButUnconfirmed(why);
}

void ShareController::answered()
{
    if (m_leaving && !charging()) {
        m_leaving = false;
        m_view.leaveMayGoOn();
    }
}

void ShareController::journalRefused(MoneyJournal::Fault fault)
{
    if (!m_printing) return;
    LOG_ERROR("Order %s: nothing sent or shown, the money journal could not be written", m_job->strOrderId.c_str());
    m_note = MoneyJournal::faultWords(fault);
    warn(m_note);
    endPrint();
    answered();
}

void ShareController::logDoubt(const std::string& what) const
{
    if (const MoneyMatter* m = m_money.matter())
        LOG_ERROR("Money in doubt: %s: user %s, %s", what.c_str(), m_user.strUserId.c_str(), m->describe().c_str());
}

void ShareController::paidButUnconfirmed(const std::string& why)
{
    logDoubt("paid but the print is not confirmed: " + why);
    m_note = "支付已到账（交易号：" + m_money.paidTrade() + "），但打印未能确认：" + why + "。请点击“重试”";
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
    if (!charging()) return m_view.leaveMayGoOn();
    m_leaving = true;
    m_note = kWaitingToLeave;
    m_view.stateChanged();
}

std::optional<OpenPayments::Clock::time_point> ShareController::answerDue() const
{
    // A journal write ends within the journal's lock wait.
    if (m_money.writing()) return OpenPayments::Clock::now() + OpenPayments::kDeliveryMargin;
    if (!charging()) return std::nullopt;
    return m_chargeDue;
}

void ShareController::programEnding()
{
    if (!charging()) return;
    m_note = kProgramWaits;
    m_view.stateChanged();
}

void ShareController::endPrint()
{
    m_printing = false;
    m_view.stateChanged();
}

void ShareController::charged()
{
    // The journal says the job is being sent (or it moves no money): it goes on to the printer.
    const PrinterInfo device = *m_money.printDevice;
    if (m_job->isProduce && m_deps.produce) {
        if (auto order = m_deps.produce->matchJob(*m_job)) m_deps.produce->setPrinterIp(order->sign, device.strIP);
    }
    m_job->oPrinterInfo = device;
    m_job->strPrinterIp = device.strIP;
    if (m_deps.saveDefaults) m_deps.saveDefaults(account()->nCompanyId, device.nID);
    m_note.clear();
    m_job->nStatus = kJobPaid;
    m_printing = false;
    m_view.stateChanged();
    if (!m_leaving) return m_view.jobSettled();
    // A window being left hears it once, then ends.
    m_view.jobSettled();
    answered();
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
    m_amountFen = entry.amountFen;
    LOG_INFO("Resuming the job window of %s", MoneyJournal::describe(entry).c_str());
    if (!m_money.resumeFrom(entry)) return m_choice.refresh(true);
    m_note = m_money.resumedNote(printerName());
    if (device.nDisplayState != 1) m_note += "。" + std::string(kPrinterLost);
    m_view.listsChanged();
    m_view.stateChanged();
}

std::string ShareController::printerName() const
{
    return m_money.printDevice ? wideToUtf8(m_money.printDevice->strNickname) : std::string();
}

void ShareController::printCharged(JobMoney::Choice choice)
{
    // Charged already: the job goes to the printer without another confirmation.
    m_printing = true;
    m_view.stateChanged();
    m_money.choose(choice);
}

void ShareController::refusedResumed(const PayingAnswer& answer)
{
    // The entry went, but the job's kept files stay while this window can still print it (a new
    // order, a new charge).
    // The box says it all; the line under the price stays short.
    warn("服务器答复：" + (answer.msg.empty() ? std::string("订单无效") : answer.msg) + "（订单号：" +
         m_job->strOrderId + "）。此订单未扣费。如需打印此任务，请点击“刷新”后“立即打印”，或关闭窗口");
    m_note = "此订单未扣费（订单号：" + m_job->strOrderId + "），可刷新后重新打印";
    endPrint();
}
