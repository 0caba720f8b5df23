#include "JobMoney.h"

#include <ctime>

#include "Money.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"
#include "toolkit.h"

using Charge = MoneyMatter::Charge;
using Heard = MoneyMatter::Heard;
using Use = MoneyMatter::Use;
using Do = MoneyMatter::Action::Do;

namespace {

int64_t nowSecs()
{
    return static_cast<int64_t>(std::time(nullptr));
}

const MoneyMatter::Trade* firstTrade(const MoneyMatter& m, Heard heard)
{
    for (const MoneyMatter::Trade& t : m.trades())
        if (t.use == Use::Open && t.heard == heard) return &t;
    return nullptr;
}

std::string amountPart(int64_t fen, const char* unit)
{
    return fen >= 0 ? "，金额：" + money::formatFen(fen) + unit : std::string();
}

}  // namespace

JobMoney::JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
                   Async async, ShareApi api, std::string token, Hands& hands)
    : m_userId(std::move(userId)),
      m_job(std::move(job)),
      m_async(std::move(async)),
      m_journalAsync([inner = m_async, out = m_writesOut](std::function<void()> work, std::function<void()> done) {
          ++*out;
          inner(std::move(work), [out, done = std::move(done)] {
              --*out;
              if (done) done();
          });
      }),
      m_api(std::move(api)),
      m_token(std::move(token)),
      m_hands(hands),
      m_keptRoot(std::move(keptRoot))
{
    if (journal) m_writer.emplace(std::move(journal), m_keptRoot);
}

JobMoney::~JobMoney()
{
    // A job going on to the printer is the send step's to settle.
    if (m_handedOver) return;
    if (m_filesLeft) {
        // Files kept for an entry that went leave once nothing prints from them.
        m_async([kept = KeptJobFiles(m_keptRoot), id = m_id] { kept.drop(id); }, [] {});
    } else if (m_matter && m_inJournal && !m_matter->watched().empty()) {
        // The user saw these codes: the next look asks about them, without a word that they are watched.
        KeptJobFiles::markWatchTold(m_matter->id());
        KeptJobFiles::release(m_matter->id());
    }
}

MoneyMatter& JobMoney::ensureMatter()
{
    if (!m_matter) {
        if (m_id.empty()) m_id = MoneyJournal::newId();
        m_matter.emplace(MoneyMatter::Kind::Job, m_id, MoneyJournal::kVrkMonitor, m_userId, m_job->strOrderId);
    }
    return *m_matter;
}

Json::Value JobMoney::payload() const
{
    JobMoneyEntry parts;
    if (const CompanyInfo* a = m_account ? m_account() : nullptr) {
        parts.account = *a;
        parts.account.vecDevices.clear();
        parts.account.mapDeviceIndex.clear();
    }
    if (printDevice) parts.device = *printDevice;
    parts.query.orderId = m_job->strOrderId;
    parts.query.printType = m_job->nType;
    parts.query.documentId = m_job->strDocumentId;
    if (auto last = code(m_lastCode)) {
        parts.pay = *last;
        parts.pay->token.clear();
        parts.pay->baseUrl.clear();
        parts.query.payType = last->payType;
    }
    return JobMoneyEntry::toJson(*m_job, parts);
}

// ---- what the matter asks for ----

void JobMoney::run(MoneyMatter::Actions actions)
{
    std::vector<std::string> boxes;
    for (MoneyMatter::Action& a : actions) {
        switch (a.what) {
            case Do::WriteEntry:
                write(std::move(a.entry));
                break;
            case Do::RemoveEntry:
                remove();
                break;
            case Do::AskTrade:
                ask(a.trade);
                break;
            case Do::AskCode:
                m_hands.askCode(a.payType);
                break;
            case Do::ShowCode:
                if (auto c = code(a.trade)) m_hands.showCode(*c);
                break;
            case Do::SendPaying:
                m_hands.sendPaying(a.trade);
                break;
            case Do::Print:
                m_handedOver = true;
                m_hands.printJob();
                break;
            case Do::Tell:
                // A window being left asked its own question: the rest is for the log.
                if (m_leaving)
                    LOG_INFO("Told in the log only, the window is closing: %s", a.words.c_str());
                else
                    m_hands.tell(a.words);
                boxes.push_back(a.tellId);
                break;
            case Do::Log:
                LOG_INFO("%s", a.words.c_str());
                break;
            default:
                break;
        }
    }
    m_hands.redraw();
    // Taken as closed once handed over, as before the matter waited for the box.
    for (const std::string& id : boxes) run(m_matter->told(id));
}

void JobMoney::write(MoneyJournal::Entry entry)
{
    if (!m_writer) return run(m_matter->journalWritten());
    // Held by this run: no look of it reopens the job a second time.
    KeptJobFiles::claim(entry.id);
    m_job->strMoneyEntry = entry.id;
    const bool first = !m_inJournal && !m_filesLeft;
    m_inJournal = true;
    m_filesLeft = false;
    const JobMoneyWriter::Task task =
        m_writer->put(std::move(entry), m_job->strPclPath, m_job->hasPdf ? m_job->strPdfPath : std::string(), first);
    runForResult<MoneyJournal::Fault>(
        m_journalAsync, [task] { return task(); },
        [this, first](MoneyJournal::Fault fault) {
            if (fault == MoneyJournal::Fault::None) return run(m_matter->journalWritten());
            if (first) {
                m_inJournal = false;
                m_job->strMoneyEntry.clear();
            }
            run(m_matter->journalRefused(fault));
            m_hands.journalRefused(fault);
        });
}

void JobMoney::remove()
{
    m_inJournal = false;
    m_job->strMoneyEntry.clear();
    if (!m_writer) return;
    // A reopened job prints from its kept files: they stay while the window may print it.
    m_filesLeft = m_resumed;
    m_journalAsync([task = m_writer->remove(m_id, m_resumed)] { task(); }, [] {});
}

void JobMoney::ask(const std::string& trade)
{
    runForResult<PayPoll>(
        m_async, [api = m_api, token = m_token, trade] { return api.paySee(ShareApi::kPaySee, token, trade); },
        [this, trade](PayPoll poll) { run(m_matter->pollAnswer(trade, poll.outcome())); });
}

// ---- the window's events ----

void JobMoney::submit(int payType, int64_t amountFen)
{
    ensureMatter().setPayload(payload());
    run(m_matter->submit(payType, amountFen));
}

void JobMoney::codeShown(const PayRequest& pay)
{
    m_codes[pay.outTradeNo] = pay;
    m_lastCode = pay.outTradeNo;
    m_matter->setPayload(payload());
    run(m_matter->codeShown(pay.outTradeNo, pay.amountFen, pay.payType, nowSecs()));
}

void JobMoney::codeRefused(const std::string& why)
{
    run(m_matter->codeRefused(why));
}

void JobMoney::chargedForCode()
{
    run(m_matter->chargedForCode());
}

void JobMoney::payEnded(const std::string& trade, PayEnd end)
{
    if (end == PayEnd::Paid) return run(m_matter->pollAnswer(trade, PayingAnswer::Outcome::Done));
    // The window's last poll, made as it closed, is the one more ask the matter wants.
    MoneyMatter::Actions closed = m_matter->payWindowClosed();
    std::erase_if(closed, [&](const MoneyMatter::Action& a) { return a.what == Do::AskTrade && a.trade == trade; });
    run(std::move(closed));
    run(m_matter->pollAnswer(trade,
                             end == PayEnd::Unpaid ? PayingAnswer::Outcome::Refused : PayingAnswer::Outcome::Unknown));
}

void JobMoney::paid(PayingAnswer::Outcome outcome, const std::string& why)
{
    run(m_matter->payingAnswer(outcome, {}, why));
}

void JobMoney::choose(Choice choice)
{
    if (m_matter) run(m_matter->choose(choice));
}

void JobMoney::abandon()
{
    if (!m_matter) return;
    m_leaving = true;
    LOG_ERROR("The user left the job window with money owed: user %s, %s", m_userId.c_str(),
              m_matter->describe().c_str());
    run(m_matter->closeRequested());
    if (m_matter->asking()) run(m_matter->choose(Choice::CloseAnyway));
}

bool JobMoney::resumeFrom(const MoneyJournal::Entry& entry)
{
    const MoneyJournal::Entry& e = entry;
    std::string why;
    std::optional<MoneyMatter> m = MoneyMatter::fromEntry(e, &why);
    if (!m) {
        LOG_ERROR("The job's entry holds no money to resume (%s): %s", why.c_str(), MoneyJournal::describe(e).c_str());
        return false;
    }
    m_matter = std::move(m);
    m_id = e.id;
    m_resumed = true;
    m_inJournal = true;
    m_job->strMoneyEntry = e.id;
    KeptJobFiles::claim(e.id);
    if (const JobMoneyEntry parts = JobMoneyEntry::fromJson(e.resume); parts.pay) {
        m_codes[parts.pay->outTradeNo] = *parts.pay;
        m_lastCode = parts.pay->outTradeNo;
    }
    run(m_matter->resumed(nowSecs()));
    return true;
}

void JobMoney::dropRefused(const std::string& why)
{
    if (!m_matter) return;
    LOG_INFO("Money settled (resumed order refused: %s): %s", why.c_str(), m_matter->describe().c_str());
    if (m_writer && m_inJournal) m_journalAsync([task = m_writer->remove(m_id, true)] { task(); }, [] {});
    m_filesLeft = true;
    m_inJournal = false;
    m_job->strMoneyEntry.clear();
    // The same id names the files again if the job is paid for anew.
    m_matter.reset();
}

// ---- state ----

JobMoney::Owed JobMoney::owed() const
{
    if (!m_matter || m_handedOver) return Owed::Nothing;
    const MoneyMatter& m = *m_matter;
    switch (m.charge()) {
        case Charge::InFlight:
            return Owed::Charging;
        case Charge::NoAnswer:
            return m.chargeTrade().empty() ? Owed::Unknown : Owed::PaidNotConfirmed;
        case Charge::Made:
        case Charge::Sending:
            return m.settled() ? Owed::Nothing : Owed::Charged;
        default:
            break;
    }
    if (firstTrade(m, Heard::Paid)) return Owed::PaidNotConfirmed;
    if (firstTrade(m, Heard::NoAnswer)) return Owed::PayUnknown;
    return Owed::Nothing;
}

bool JobMoney::locked() const
{
    const Owed o = owed();
    return o != Owed::Nothing && o != Owed::Charging;
}

bool JobMoney::charging() const
{
    if (!m_matter || m_handedOver) return false;
    const Charge c = m_matter->charge();
    return c == Charge::InFlight || (c == Charge::Sending && m_matter->waiting());
}

bool JobMoney::mayHavePrinted() const
{
    return m_matter && (m_matter->mayHavePrinted() || m_matter->charge() == Charge::Sending);
}

std::string JobMoney::paidTrade() const
{
    if (!m_matter) return {};
    if (!m_matter->chargeTrade().empty()) return m_matter->chargeTrade();
    const MoneyMatter::Trade* t = firstTrade(*m_matter, Heard::Paid);
    return t ? t->number : std::string();
}

std::string JobMoney::unknownTrade() const
{
    const MoneyMatter::Trade* t = m_matter ? firstTrade(*m_matter, Heard::NoAnswer) : nullptr;
    return t ? t->number : std::string();
}

std::optional<PayRequest> JobMoney::code(const std::string& trade) const
{
    const auto found = m_codes.find(trade);
    if (found == m_codes.end()) return std::nullopt;
    return found->second;
}

std::string JobMoney::leaveQuestion(const std::string& printer) const
{
    const std::string order = m_matter ? m_matter->order() : m_job->strOrderId;
    switch (owed()) {
        case Owed::PaidNotConfirmed:
            return "您已支付成功（交易号：" + paidTrade() +
                   "），但打印尚未确认。\n请点击“重试”确认打印；现在关闭窗口，此任务将不会打印，"
                   "请凭交易号联系客服退款。\n确定关闭吗？";
        case Owed::Unknown:
            return "未收到扣费结果（订单号：" + order +
                   "），本次打印可能已扣费。\n请点击“重试”确认此订单；现在关闭窗口，此任务将不会打印，"
                   "如已扣费请凭订单号联系客服退款。\n确定关闭吗？";
        case Owed::PayUnknown:
            // Closing gives up nothing: the trade stays watched and a payment reopens the job.
            return "支付结果尚未确认（交易号：" + unknownTrade() +
                   "），您可能已经支付成功。\n关闭窗口后仍会继续确认这笔支付，到账后此任务会自动打开，请勿重复支付。"
                   "\n确定关闭吗？";
        case Owed::Charged:
            // A send that had begun may have printed: no refund is promised for it.
            if (mayHavePrinted())
                return "此任务已扣费（订单号：" + order + "），上次已开始发送到打印机“" + printer +
                       "”，打印机可能已经打印。\n请先到打印机查看；未打印时可点击“重试”再次发送（不会再次扣费）。"
                       "现在关闭窗口，此任务不会再次发送。\n确定关闭吗？";
            return "此任务已扣费（订单号：" + order +
                   "），但尚未打印。\n请点击“重试”打印；现在关闭窗口，此任务将不会打印，请凭订单号联系客服退款。\n确定"
                   "关闭吗？";
        default:
            return "";
    }
}

std::string JobMoney::resumedNote(const std::string& printer) const
{
    const MoneyMatter& m = *m_matter;
    const MoneyMatter::Trade* paidOne = firstTrade(m, Heard::Paid);
    const MoneyMatter::Trade* open = nullptr;
    for (const MoneyMatter::Trade& t : m.trades())
        if (t.use == Use::Open) open = &t;
    const std::string order = "订单号：" + m.order() + amountPart(m.amountFen(), "zu");
    if (mayHavePrinted())
        return "此任务上次已扣费（" + order + "），并已开始发送到打印机“" + printer +
               "”，打印机可能已经打印。请先到打印机查看，点击“重试”前会再次确认";
    if (m.charge() == Charge::Made)
        return "此任务上次已扣费（" + order + "），但尚未打印。请点击“重试”打印，不会再次扣费";
    if (m.charge() != Charge::NoAnswer && paidOne)
        return "上次扫码支付已到账（交易号：" + paidOne->number + amountPart(paidOne->amountFen, "元") +
               "），但打印尚未确认。请点击“重试”，不会再次收费";
    if (m.charge() != Charge::NoAnswer && open)
        return "上次支付结果未确认（交易号：" + open->number + amountPart(open->amountFen, "元") +
               "），可能已支付。请勿重复支付，请点击“重试”确认";
    return "上次打印未完成（" + order + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
}
