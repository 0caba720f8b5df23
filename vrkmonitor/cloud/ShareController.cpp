/*
 * Drives the self-service print panel: it builds its dependencies from the application, joins a
 * ShareChoice (the lists, the selection and the price) to a JobMoney (the journal-backed payment
 * matter), and gates every user action on the state they share. start() either loads the lists
 * fresh or resumes from a journal entry. print() for a new payment runs checkChoice, then the box
 * check when the job goes over the LAN, then the cross-network route when it is needed, and then
 * hands the order to the money (or straight to charged() for production jobs). The money calls
 * back through the Hands overrides: askCode and sendPaying confirm with the service, showCode
 * opens the pay view, and printJob ends in charged(). The flags m_printing, m_confirming,
 * m_leaving and m_ending decide what printing(), leaveState(), note() and redraw() report.
 */
#include "ShareController.h"

#include <thread>

#include "CNetPrintRoute.h"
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

// The store keys under which saveDefaults writes the last account and device ids and loadDefaults
// reads them back, so both lambdas in fromApp must use the same pair.
constexpr const char* kDefaultAccountKey = "default_enterprise_id";
constexpr const char* kDefaultDeviceKey = "default_device_id";

// The boxes found on the LAN, completed by the service. A refresh by the user first waits for a
// scan under way (at most about 5 s) or runs one of its own.
std::map<std::string, PrinterInfo> lanBoxes(const std::string& token, bool firstRefresh)
{
    CScanDevice* scanner = CScanDevice::getInstance();
    if (!firstRefresh) {
        if (scanner->isScanning()) {
            // 50 rounds of 100 ms bound the wait to about 5 s, and the loop re-checks isScanning
            // so it stops as soon as the scan ends.
            for (int round = 0; round < 50 && scanner->isScanning(); ++round)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            scanner->scan(20);
        }
    }
    auto found = scanner->foundDevices();
    // The service fills in records only when something was found; an empty map goes back as it is.
    if (!found.empty()) scanner->getDeviceList(token, found);
    return found;
}

// Decides whether a device must go across networks: one brand and model pair always does, and so
// does any device with no LAN IP, because it cannot be reached directly. payNow sets the job's
// route to 2 when this is true.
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

// Copies only the four fields ShareChoice uses; the URL, the printer check and the other
// dependencies stay in the controller's Deps.
ShareChoice::Sources choiceSources(const ShareController::Deps& deps)
{
    ShareChoice::Sources sources;
    sources.runMode = deps.runMode;
    sources.agencyId = deps.agencyId;
    sources.lanDevices = deps.lanDevices;
    sources.loadDefaults = deps.loadDefaults;
    return sources;
}

// Why a request that charges or opens a code did not go through, for the matter's words: the
// service's own words when it refused, else what came instead.
std::string why(const PayingAnswer& a)
{
    // The checks run in order: a refusal that carries a message wins; otherwise a reply that is
    // not a JSON object gives kNoReply even when why is set; only then is a.why used.
    if (a.refused() && !a.msg.empty()) return a.msg;
    if (!a.reply.isObject()) return ShareController::kNoReply;
    return a.why;
}

using State = MoneyJournal::State;

// Nobody to show anything to: a quiet job reports through its status and the log only.
class NoView : public ShareView {
public:
    void listsChanged() override {}
    void stateChanged() override {}
    void message(const std::string&, const std::string&, MsgIcon) override {}
    void ask(const std::string&, const std::string&, std::function<void(bool)> answer) override { answer(false); }
    void tell(const std::string&, std::function<void()> closed) override { closed(); }
    void openPay(const PayRequest&, std::function<void(PayEnd)> done) override { done(PayEnd::Unpaid); }
    void closePay() override {}
    void closeWindow() override {}
    void jobSettled() override {}
    void leaveMayGoOn() override {}
};

}  // namespace

std::map<std::string, PrinterInfo> ShareController::scannedBoxes(const std::string& token, bool firstRefresh)
{
    return lanBoxes(token, firstRefresh);
}

// Deps::async and timeoutMs are not filled here: async stays empty and timeoutMs keeps its
// default. Each call makes a new MoneyJournal object.
ShareController::Deps ShareController::Deps::fromApp()
{
    Deps deps;
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.agencyId = CSettingData::instance()->getAgencyId();
    deps.lanDevices = lanBoxes;
    // Each printer check sends a freshly generated random string along with the device's IP and
    // code.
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

// The initializers follow the member declaration order, so m_api is built from m_deps after m_deps
// is filled. m_choice and m_money come after m_user, m_job, m_view and m_note, which they are
// given, and m_money receives this object as its Hands.
ShareController::ShareController(Deps deps, UserInfo user, PrintJobPtr job, ShareView& view)
    : m_deps(std::move(deps)),
      m_api(m_deps.baseUrl, m_deps.timeoutMs),
      m_user(std::move(user)),
      m_job(std::move(job)),
      m_view(view),
      m_choice(choiceSources(m_deps), m_api, m_deps.async, m_user, m_job, m_view, m_note),
      m_money(m_deps.journal, m_deps.keptRoot, m_user.strUserId, m_job, m_deps.async, m_api, m_user.strToken, *this)
{
    // A job that already carries a document id skips the cross-network upload in afterBoxCheck.
    m_documentReady = !m_job->strDocumentId.empty();
    // The money reads the account through this lambda at the time it needs it, so it sees
    // selections made after construction.
    m_money.setChoice([this] { return account(); });
    m_choice.onRefreshed([this](bool first) {
        // Only the first load triggers the quiet decision, because checkProducePrinter needs the
        // account lists to be present.
        if (first && m_job->isQuietSend) checkProducePrinter();
    });
    // A new price is a new order: a code made for the one before never pays it.
    m_choice.onPriced([this] { m_money.orderChanged(basis(), m_choice.price().printAmount); });
}

ShareController::~ShareController() = default;

void ShareController::decideQuietJob(Deps deps, const UserInfo& user, const PrintJobPtr& job)
{
    // Running the work and then done inline makes start(), and every step it chains, finish before
    // this function returns. That keeps the stack-held NoView and controller alive for the whole
    // run.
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
    // With no journal, or no entry id on the job, the panel simply loads its lists for the first
    // time.
    if (!m_deps.journal || m_job->strMoneyEntry.empty()) return fresh();
    // The journal's lock is waited for off the GUI thread.
    runForResult<std::optional<MoneyJournal::Entry>>(
        m_deps.async, [journal = m_deps.journal, id = m_job->strMoneyEntry] { return journal->get(id); },
        [this, fresh](std::optional<MoneyJournal::Entry> entry) {
            // An entry that is gone, or one in the Notice state, is treated like no entry; any
            // other state reopens the panel where that entry left off.
            if (!entry || entry->state == State::Notice) return fresh();
            resume(*entry);
        });
}

bool ShareController::choiceLocked() const
{
    // The order stays as it is while money may have moved for it: the matter offers no new payment.
    return printing() || !m_money.offered(Choice::Pay);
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

void ShareController::message(const std::string& text)
{
    m_view.message(kTip, text, MsgIcon::Warning);
}

void ShareController::tell(const std::string& text, std::function<void()> closed)
{
    m_view.tell(text, std::move(closed));
}

// The device pointer is filled before any check, so the caller gets it on success. The checks run
// in order: a device exists, the price (skipped for production jobs), busy (2), not ready
// (anything but 1), then the colour limit. For example, with balance pay, a printAmount of 300 and
// a userAmount of 250, the user is told kNoBalance.
bool ShareController::checkChoice(const PrinterInfo*& d)
{
    d = device();
    if (!d) {
        message(kUnavailable);
        return false;
    }
    const bool balance = payType() == 1;
    const PriceState priceNow = priceState();
    const Budget& price = m_choice.price();
    if (!m_job->isProduce) {
        if (priceNow == PriceState::Loading) {
            message("正在获取打印费用，请稍候");
            return false;
        }
        if (priceNow != PriceState::Known) {
            message(m_note.empty() ? "无法获取打印费用，请点击刷新重试" : m_note);
            return false;
        }
        if (balance && price.printAmount > price.userAmount) {
            message(kNoBalance);
            return false;
        }
    }
    if (d->nDisplayState == 2) {
        message(kBusy);
        return false;
    }
    if (d->nDisplayState != 1) {
        message(kUnavailable);
        return false;
    }
    // The colour limit applies only when paying by balance, the account limits colour, the job is
    // colour and the chosen printer prints colour.
    if (balance && account()->nLimitColor && m_job->isColor && d->strColor == "color") {
        message(kNoColor);
        return false;
    }
    return true;
}

std::optional<ShareController::Choice> ShareController::mainChoice() const
{
    // The first offered choice in this order wins. For example, a matter that offers both Retry
    // and Pay makes the button Retry.
    for (const Choice c : {Choice::UsePayment, Choice::Retry, Choice::PrintAgain, Choice::Pay})
        if (m_money.offered(c)) return c;
    return std::nullopt;
}

std::optional<ShareController::Choice> ShareController::sideChoice() const
{
    for (const Choice c : {Choice::CheckLater, Choice::DontPrint})
        if (m_money.offered(c)) return c;
    return std::nullopt;
}

std::string ShareController::label(Choice choice) const
{
    // Without a money matter, every choice carries the default label.
    if (const MoneyMatter* m = m_money.matter()) return m->label(choice);
    return "立即打印";
}

std::string ShareController::mainLabel() const
{
    const std::optional<Choice> c = mainChoice();
    // When no main choice is offered, the button keeps the last label redraw() stored and is shown
    // greyed.
    return c ? label(*c) : m_lastMainLabel;
}

bool ShareController::mainEnabled() const
{
    const std::optional<Choice> c = mainChoice();
    if (!c || printing() || refreshing()) return false;
    // A new payment needs a printer to choose; the others go with the job's own.
    return *c != Choice::Pay || device();
}

std::string ShareController::note() const
{
    const MoneyMatter* m = m_money.matter();
    // The parts are joined with single spaces. For example, with no matter words and m_leaving
    // set, the note is kWaitingToLeave alone; when every part is empty, the choice's m_note shows
    // instead.
    std::string words = m ? (m_reopened ? m->reopenedWords() : m->words()) : std::string();
    if (m_reopened && printerLost()) words += std::string(words.empty() ? "" : " ") + kPrinterLost;
    if (m_leaving) words += std::string(words.empty() ? "" : " ") + kWaitingToLeave;
    if (m_ending) words += std::string(words.empty() ? "" : " ") + kProgramWaits;
    return words.empty() ? m_note : words;
}

bool ShareController::printerLost() const
{
    // Applies only to a resumed matter. resume() sets state 0 on a journal device that does not
    // match the job's, so such a device counts as lost.
    return m_money.resumed() && m_money.printDevice && m_money.printDevice->nDisplayState != 1;
}

void ShareController::print()
{
    const std::optional<Choice> choice = mainChoice();
    if (!choice || printing() || refreshing()) return;
    // Any press clears m_reopened, so note() switches from the reopened words to the matter's
    // current ones.
    m_reopened = false;
    if (*choice == Choice::Pay) return payNow();
    // The job's own printer, found again on reopening, or nothing is sent.
    if (printerLost()) return message(kPrinterLost);
    m_money.choose(*choice);
}

void ShareController::chooseSide()
{
    const std::optional<Choice> choice = sideChoice();
    if (!choice || printing()) return;
    m_reopened = false;
    m_money.choose(*choice);
}

void ShareController::tick(int64_t now)
{
    m_money.tick(now);
}

void ShareController::payNow()
{
    const PrinterInfo* d = nullptr;
    if (!checkChoice(d)) return;
    // m_printing is set before the asynchronous box check, so choiceLocked() and mainEnabled()
    // block a second press while it runs.
    m_printing = true;
    m_money.printDevice = *d;
    // -1 stands for no known price, as with a production job whose price was never needed.
    m_amountFen = priceState() == PriceState::Known ? m_choice.price().printAmount : -1;
    // The route before this attempt is kept so that a failed or unavailable cross-network route
    // can put it back.
    m_typeBefore = m_job->nType;
    m_view.stateChanged();
    if (needsNetPrint(*d)) m_job->nType = 2;
    // Only a LAN job (route 1) gets the box check; every other route goes straight on.
    if (m_job->nType != 1) return afterBoxCheck();
    runForResult<std::u16string>(
        m_deps.async, [check = m_deps.checkPrinter, device = *d] { return check ? check(device) : u""; },
        [this](std::u16string verdict) {
            // An unreachable box moves the job to the cross-network route; any other non-empty
            // verdict is shown and ends the attempt; an empty verdict goes on.
            if (verdict == u"-1" || verdict == u"-3") {
                LOG_INFO("checkPrinterStatus %s", wideToAnsi(verdict).c_str());
                m_job->nType = 2;
            } else if (!verdict.empty()) {
                message(wideToUtf8(verdict));
                return endPrint();
            }
            afterBoxCheck();
        });
}

void ShareController::afterBoxCheck()
{
    auto pay = [this] {
        // m_printing is cleared before submit, because from then on m_money.waiting() keeps
        // printing() true.
        m_printing = false;
        if (m_job->isProduce) return charged();
        m_money.submit(payType(), m_amountFen, basis());
    };
    // A LAN job, or a document already uploaded, goes straight to payment.
    if (m_job->nType != 2 || m_documentReady) return pay();
    std::shared_ptr<NetPrintRoute> route = m_deps.netPrint ? m_deps.netPrint() : nullptr;
    if (!route) {
        LOG_WARNING("no cross-network printing in this build");
        // Nothing went across networks, so a printer on the LAN may still be chosen.
        m_job->nType = m_typeBefore;
        message(kNoNetPrint);
        return endPrint();
    }
    // The route is the panel's: its end (the window's) cancels the run and waits for it.
    m_netRoute = std::move(route);
    m_netRoute->start(m_user, m_job, [this, pay](int result) {
        // Only a finished run marks the document ready, so a cancelled or failed run repeats the
        // route on the next attempt.
        m_documentReady = result == NetPrintRoute::kDone;
        if (result == NetPrintRoute::kCancelled) {
            LOG_INFO("cross-network print cancelled by the user");
            return endPrint();
        }
        if (result == NetPrintRoute::kNoPdf) {
            m_job->nType = m_typeBefore;
            message(NetPrintRoute::kLanOnly);
            return endPrint();
        }
        if (result != NetPrintRoute::kDone) {
            LOG_INFO("CNetPrint::NetPrintResult : %d", result);
            message(result == 1 || result == 2 ? "连接超时，请重新尝试。" : "连接服务器异常，请重新尝试。");
            return endPrint();
        }
        pay();
    });
}

// The order a trade is made for: its number, the account and the printer.
std::string ShareController::basis() const
{
    const CompanyInfo* a = account();
    const PrinterInfo* d = device();
    return m_job->strOrderId + "|" + std::to_string(a ? a->nCompanyId : 0) + "|" + std::to_string(d ? d->nID : 0);
}

ConfirmQuery ShareController::query(const std::string& order, int payType) const
{
    ConfirmQuery q;
    q.token = m_user.strToken;
    q.orderId = order;
    // The job's current route goes to the service, including a switch to cross-network made by
    // payNow.
    q.printType = m_job->nType;
    q.payType = payType;
    q.documentId = m_job->strDocumentId;
    return q;
}

// Every confirmation: the window waits for its answer before it may end.
void ShareController::confirm(const std::string& order, int payType, std::function<void(ConfirmAnswer)> then)
{
    // m_confirming and m_chargeDue make leaveState() return Wait and answerDue() report a deadline
    // until the answer comes.
    m_confirming = true;
    m_chargeDue = OpenPayments::dueAfter(m_deps.timeoutMs);
    m_view.stateChanged();
    runForResult<ConfirmAnswer>(
        m_deps.async, [api = m_api, q = query(order, payType)] { return api.confirmPrint(q); },
        [this, then = std::move(then)](ConfirmAnswer r) {
            // The flag is cleared before then() runs and redraw() comes after it, so a waiting
            // window is released only once the money has handled the answer.
            m_confirming = false;
            then(std::move(r));
            redraw();
        });
}

void ShareController::askCode(const std::string& order, int payType)
{
    confirm(order, payType, [this, order, payType](const ConfirmAnswer& r) { codeAnswered(order, payType, r); });
}

void ShareController::codeAnswered(const std::string& order, int payType, const ConfirmAnswer& r)
{
    const PayingAnswer& a = r.answer;
    // The service may charge the job for a code request (a paid trade of its order paid it).
    if (a.done() && r.value.charged) {
        LOG_INFO("confirmPrint of order %s charged without a pay code", order.c_str());
        return m_money.chargedForCode();
    }
    if (a.unknown()) return m_money.codeLost(why(a));
    if (!a.done()) return m_money.codeRefused(why(a));
    // Reaching this point means the service answered with a code to show, not a charge.
    if (m_leaving) {
        // Opening a QR payment moves no money: a code for a window being left is not shown.
        LOG_INFO("QR payment %s not shown: the job window is closing", r.value.outTradeNo.c_str());
        return m_money.codeRefused("the window is closing");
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
    pay.orderId = order;
    // The code goes on screen only once its trade is in the journal.
    m_money.codeShown(pay);
}

void ShareController::showCode(const PayRequest& pay)
{
    m_view.openPay(pay, [this, trade = pay.outTradeNo](PayEnd end) {
        if (end == PayEnd::Paid) LOG_INFO("QR payment %s arrived, confirming the print", trade.c_str());
        m_money.payEnded(trade, end);
    });
}

void ShareController::sendPaying(const std::string& order, const std::string&)
{
    // A paid trade (or a charge read back) is confirmed as the balance round; the window still
    // shows how it was paid.
    confirm(order, 1, [this](const ConfirmAnswer& r) { chargeAnswered(r); });
}

// A done answer that did not charge means the service asked for a QR payment again, so it is
// passed on as a refusal.
void ShareController::chargeAnswered(const ConfirmAnswer& r)
{
    const PayingAnswer& a = r.answer;
    if (a.done() && r.value.charged) return m_money.payingAnswer(PayingAnswer::Outcome::Done, {});
    // Asked for a QR payment again: the service did not charge the order this time.
    if (a.done()) return m_money.payingAnswer(PayingAnswer::Outcome::Refused, "服务再次要求扫码支付");
    m_money.payingAnswer(a.outcome, why(a));
}

void ShareController::redraw()
{
    m_view.stateChanged();
    // The label is stored only while a main choice is offered, so the greyed button later keeps
    // the last one shown.
    if (const std::optional<Choice> c = mainChoice()) m_lastMainLabel = label(*c);
    // A window waiting to leave is released only once neither a confirmation nor a money request
    // is out.
    if (m_leaving && !m_confirming && !m_money.waiting()) {
        m_leaving = false;
        m_view.leaveMayGoOn();
    }
}

ShareController::Leave ShareController::leaveState() const
{
    // Wait takes precedence over Ask: an answer that is out must come before the close question is
    // asked.
    if (m_confirming || m_money.waiting()) return Leave::Wait;
    return leaveQuestion().empty() ? Leave::Free : Leave::Ask;
}

void ShareController::leaveWhenAnswered()
{
    // When nothing is out, the view may go on at once and m_leaving is never set.
    if (leaveState() != Leave::Wait) return m_view.leaveMayGoOn();
    m_leaving = true;
    m_view.stateChanged();
}

std::optional<OpenPayments::Clock::time_point> ShareController::answerDue() const
{
    // A journal write ends within the journal's lock wait.
    if (m_money.writing()) return OpenPayments::Clock::now() + OpenPayments::kDeliveryMargin;
    if (!m_confirming) return std::nullopt;
    return m_chargeDue;
}

void ShareController::programEnding()
{
    // Does nothing unless an answer or a write is out. Otherwise it clears m_leaving, so redraw()
    // does not call leaveMayGoOn, and the note says the program waits.
    if (!m_confirming && !m_money.writing()) return;
    m_ending = true;
    m_leaving = false;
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
    // The defaults are saved only when an account is selected; the device id comes from the
    // printer the job is sent to.
    if (m_deps.saveDefaults && account()) m_deps.saveDefaults(account()->nCompanyId, device.nID);
    m_job->nStatus = kJobPaid;
    m_printing = false;
    m_view.stateChanged();
    m_view.jobSettled();
    if (m_leaving) {
        // A window being left hears it once, then ends.
        m_leaving = false;
        m_view.leaveMayGoOn();
    }
}

void ShareController::quietFail(const std::string& line)
{
    // The job is marked failed, and the view hears jobSettled as it does on success.
    LOG_ERROR("%s", line.c_str());
    m_job->nStatus = kJobFailed;
    m_view.jobSettled();
}

void ShareController::checkProducePrinter()
{
    if (accounts().empty()) return quietFail("m_company_list empty");
    const std::string& code = m_job->oPrinterInfo.strCode;
    // Only the last account's devices are searched, by the device code the job already carries.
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
    // Only a LAN job is checked with its box. Unlike payNow, any non-empty verdict fails the job
    // rather than moving it across networks.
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
    // The journal's account and device are used to restore the choice, but the job's current
    // printer record wins when its id and code match.
    JobMoneyEntry parts = JobMoneyEntry::fromJson(entry.resume);
    // The printer as the service or the LAN scan gave it again on resuming; never the journal's.
    PrinterInfo device = m_job->oPrinterInfo;
    if (device.nID != parts.device.nID || device.strCode != parts.device.strCode) {
        device = parts.device;
        device.nDisplayState = 0;
    }
    // Maps the journal's pay method: no pay record gives balance (1), a pay type of 3 stays 3, and
    // any other becomes 2.
    m_choice.resumeWith(parts.account, device, parts.pay ? (parts.pay->payType == 3 ? 3 : 2) : 1);
    m_money.printDevice = device;
    m_typeBefore = m_job->nType;
    m_amountFen = entry.amountFen;
    LOG_INFO("Resuming the job window of %s", MoneyJournal::describe(entry).c_str());
    // A matter that cannot be rebuilt from the entry falls back to loading the lists fresh.
    if (!m_money.resumeFrom(entry)) return m_choice.refresh(true);
    m_reopened = true;
    // Until the matter offers it, the button shows what it will be: charged or in doubt, "重试".
    const MoneyMatter::Charge charge = matter()->charge();
    // A charge that is neither None nor Refused may have taken money, so the greyed button already
    // reads as Retry.
    if (charge != MoneyMatter::Charge::None && charge != MoneyMatter::Charge::Refused)
        m_lastMainLabel = label(Choice::Retry);
    m_view.listsChanged();
    m_view.stateChanged();
}
