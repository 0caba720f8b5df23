#include "JobMoney.h"

#include "MoneyMatter.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"
#include "toolkit.h"

JobMoney::JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
                   Async async)
    : m_userId(std::move(userId)),
      m_job(std::move(job)),
      m_async([inner = std::move(async), out = m_writesOut](std::function<void()> work, std::function<void()> done) {
          ++*out;
          inner(std::move(work), [out, done = std::move(done)] {
              --*out;
              if (done) done();
          });
      }),
      m_keptRoot(std::move(keptRoot))
{
    if (journal) m_writer.emplace(std::move(journal), m_keptRoot);
}

JobMoney::~JobMoney()
{
    // The user saw these codes: no word at the next look that they are watched. A job going on
    // to the send step is the send step's to settle.
    auto watch = [](const std::string& id) {
        JobMoneyEntry::markWatchTold(id);
        JobMoneyEntry::release(id);
    };
    for (const std::string& id : m_earlierEntries) watch(id);
    if (m_job->nStatus == kJobPaid) return;
    if (m_entryReleased) {
        // Files kept for an entry the service settled go once nothing prints from them.
        m_async([kept = KeptJobFiles(m_keptRoot), id = m_entryId] { kept.drop(id); }, [] {});
    } else if (!m_entryId.empty()) {
        watch(m_entryId);
    }
}

JobMoney::Owed JobMoney::owed() const
{
    if (charging) return Owed::Charging;
    if (!paidTrade.empty()) return Owed::PaidNotConfirmed;
    if (unanswered) return Owed::Unknown;
    if (payUnknown) return Owed::PayUnknown;
    if (charged) return Owed::Charged;
    return Owed::Nothing;
}

std::string JobMoney::leaveQuestion() const
{
    switch (owed()) {
        case Owed::PaidNotConfirmed:
            return "您已支付成功（交易号：" + paidTrade +
                   "），但打印尚未确认。\n请点击“重试”确认打印；现在关闭窗口，此任务将不会打印，"
                   "请凭交易号联系客服退款。\n确定关闭吗？";
        case Owed::Unknown:
            return "未收到扣费结果（订单号：" + unanswered->orderId +
                   "），本次打印可能已扣费。\n请点击“重试”确认此订单；现在关闭窗口，此任务将不会打印，"
                   "如已扣费请凭订单号联系客服退款。\n确定关闭吗？";
        case Owed::PayUnknown:
            // Closing gives up nothing: the trade stays watched and a payment reopens the job.
            return "支付结果尚未确认（交易号：" + payUnknown->outTradeNo +
                   "），您可能已经支付成功。\n关闭窗口后仍会继续确认这笔支付，到账后此任务会自动打开，请勿重复支付。"
                   "\n确定关闭吗？";
        case Owed::Charged:
            // A send that had begun may have printed: no refund is promised for it.
            if (sentBefore)
                return "此任务已扣费（订单号：" + m_job->strOrderId + "），上次已开始发送到打印机“" +
                       wideToUtf8(printDevice->strNickname) +
                       "”，打印机可能已经打印。\n请先到打印机查看；未打印时可点击“重试”再次发送（不会再次扣费）。"
                       "现在关闭窗口，此任务不会再次发送。\n确定关闭吗？";
            return "此任务已扣费（订单号：" + m_job->strOrderId +
                   "），但尚未打印。\n请点击“重试”打印；现在关闭窗口，此任务将不会打印，请凭订单号联系客服退款。\n确定"
                   "关闭吗？";
        default:
            return "";
    }
}

void JobMoney::abandon()
{
    if (owed() == Owed::PayUnknown) {
        // Not the user's to give up: the service decides, and the watch asks it from now on.
        LOG_INFO("job window closed with QR trade %s of unknown outcome: it stays watched",
                 payUnknown->outTradeNo.c_str());
        return;
    }
    logDoubt("the user gave the job up; nothing prints");
    settleEntry("given up by the user");
    if (!paidTrade.empty())
        LOG_ERROR("job window closed with QR trade %s paid and the print not confirmed (order %s): nothing prints",
                  paidTrade.c_str(), m_job->strOrderId.c_str());
    else if (unanswered)
        LOG_ERROR("job window closed with order %s possibly charged (no answer to confirmPrint): nothing prints",
                  unanswered->orderId.c_str());
    else if (charged)
        LOG_ERROR("job window closed with order %s charged and %s: nothing more prints", m_job->strOrderId.c_str(),
                  sentBefore ? "its send begun, the printer may have it" : "not printed");
}

MoneyJournal::Entry JobMoney::entryNow(State state, const std::string& what) const
{
    MoneyJournal::Entry e;
    e.id = m_entryId;
    e.program = MoneyJournal::kVrkMonitor;
    e.user = m_userId;
    e.state = state;
    e.what = what;
    e.order = unanswered ? unanswered->orderId : m_job->strOrderId;
    if (!paidTrade.empty())
        e.trade = paidTrade;
    else if (trade)
        e.trade = trade->outTradeNo;
    e.amountFen = amountFen;
    JobMoneyEntry parts;
    if (const CompanyInfo* a = m_account ? m_account() : nullptr) {
        parts.account = *a;
        parts.account.vecDevices.clear();
        parts.account.mapDeviceIndex.clear();
    }
    if (printDevice) parts.device = *printDevice;
    parts.query = unanswered ? *unanswered : charge;
    parts.query.token.clear();
    if (parts.query.orderId.empty()) parts.query.orderId = e.order;
    parts.pay = trade;
    parts.charged = charged;
    parts.group = m_group;
    e.resume = JobMoneyEntry::toJson(*m_job, parts);
    return e;
}

JobMoneyWriter::Task JobMoney::recorder(State state, const std::string& what)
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

void JobMoney::update(State state, const std::string& what)
{
    if (!m_writer || m_entryId.empty()) return;
    auto fault = std::make_shared<MoneyJournal::Fault>(MoneyJournal::Fault::None);
    m_async([fault, record = recorder(state, what)] { *fault = record(); },
            [this, fault] {
                if (*fault == MoneyJournal::Fault::None) m_entryWritten = true;
            });
}

void JobMoney::settleEntry(const char* why)
{
    if (!m_writer || m_entryId.empty()) return;
    LOG_INFO("Money settled (%s): %s", why, MoneyJournal::describe(entryNow(State::Notice, why)).c_str());
    m_async([remove = m_writer->remove(m_entryId, false)] { remove(); }, [] {});
    m_entryId.clear();
    m_entryWritten = false;
    m_job->strMoneyEntry.clear();
    trade.reset();
}

void JobMoney::releaseRefused(const std::string& why)
{
    LOG_INFO("Money settled (resumed order refused: %s): %s", why.c_str(),
             MoneyJournal::describe(entryNow(State::Notice, "resumed order refused")).c_str());
    if (m_writer) m_async([remove = m_writer->remove(m_entryId, true)] { remove(); }, [] {});
    m_entryReleased = true;
    m_entryWritten = false;
    m_job->strMoneyEntry.clear();
    unanswered.reset();
    trade.reset();
}

void JobMoney::logDoubt(const std::string& what) const
{
    LOG_ERROR("Money in doubt: %s", MoneyJournal::describe(entryNow(State::Unknown, what)).c_str());
}

JobMoneyWriter::Task JobMoney::codeRecorder(const PayRequest& pay)
{
    trade = pay;
    JobMoneyWriter::Task newer;
    if (!m_earlierTrade.empty() && m_writer) newer = m_writer->markNewer(m_earlierEntries.back(), pay.outTradeNo);
    JobMoneyWriter::Task record = recorder(State::QrShown, "QR code shown");
    return [record, newer] {
        const MoneyJournal::Fault fault = record ? record() : MoneyJournal::Fault::None;
        if (fault == MoneyJournal::Fault::None && newer) newer();
        return fault;
    };
}

JobMoneyWriter::Task JobMoney::chargedRecorder()
{
    charged = true;
    JobMoneyWriter::Task record =
        m_entryId.empty() ? nullptr : recorder(State::PaidNotConfirmed, "charged, not printed yet");
    // Trades of this job still watched never print it again.
    JobMoneyWriter::Task others =
        m_writer && !m_group.empty() ? m_writer->markPrinted(m_userId, m_group, m_entryId, m_job->strOrderId) : nullptr;
    charged = false;
    sentBefore = false;
    paidTrade.clear();
    unanswered.reset();
    payUnknown.reset();
    trade.reset();
    lastUnpaid.reset();
    return [record, others] {
        if (others) others();
        return record ? record() : MoneyJournal::Fault::None;
    };
}

void JobMoney::watchBeside(const PayRequest& pay)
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
    trade.reset();
}

JobMoney::Reopened JobMoney::reopenedAs(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts,
                                        std::string& tradeNo)
{
    // The send step moves the entry to Sending on its own, past the member its window wrote.
    if (entry.state == State::Sending) return Reopened::Sending;
    const std::optional<MoneyMatter> m = MoneyMatter::fromEntry(entry);
    if (!m) return Reopened::Unanswered;
    switch (m->charge()) {
        case MoneyMatter::Charge::Sending:
            return Reopened::Sending;
        case MoneyMatter::Charge::Made:
            return m->mayHavePrinted() ? Reopened::Sending : Reopened::Charged;
        case MoneyMatter::Charge::None:
        case MoneyMatter::Charge::Refused:
            break;
        default:
            return Reopened::Unanswered;
    }
    // The look that reopened it asked the service: a trade heard paid was paid by its word.
    for (const MoneyMatter::Trade& t : m->trades())
        if (t.use == MoneyMatter::Use::Open && t.heard == MoneyMatter::Heard::Paid) {
            tradeNo = t.number;
            return Reopened::Paid;
        }
    if (parts.pay && m->trade(parts.pay->outTradeNo) &&
        m->trade(parts.pay->outTradeNo)->use == MoneyMatter::Use::Open) {
        tradeNo = parts.pay->outTradeNo;
        return Reopened::PayUnknown;
    }
    return Reopened::Unanswered;
}

void JobMoney::resumeFrom(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts, const PayRequest& base)
{
    resumed = true;
    m_entryId = entry.id;
    m_group = JobMoneyEntry::groupOf(entry);
    m_entryWritten = true;
    amountFen = entry.amountFen;
    ConfirmQuery query = parts.query;
    query.token = base.token;
    if (query.orderId.empty()) query.orderId = entry.order;
    m_job->strOrderId = query.orderId;
    charge = query;
    if (parts.pay) trade = parts.pay;
    std::string tradeNo;
    m_reopened = reopenedAs(entry, parts, tradeNo);
    switch (m_reopened) {
        case Reopened::PayUnknown: {
            // Still not known to be paid: the retry asks about the same trade.
            PayRequest pay = *parts.pay;
            pay.baseUrl = base.baseUrl;
            pay.token = base.token;
            pay.timeoutMs = base.timeoutMs;
            pay.userId = base.userId;
            pay.amountFen = entry.amountFen;
            payUnknown = pay;
            trade = pay;
            break;
        }
        case Reopened::Sending:
        case Reopened::Charged:
            charged = true;
            sentBefore = m_reopened == Reopened::Sending;
            break;
        case Reopened::Paid:
            paidTrade = tradeNo;
            break;
        case Reopened::Unanswered:
            // In flight or unknown: the same order once more, never a new one.
            query.payType = 1;
            unanswered = query;
            charge = query;
            break;
    }
}

std::string JobMoney::resumedNote(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts) const
{
    const std::string amount = entry.amountFen >= 0 ? "，金额：" + JobMoneyEntry::amountText(entry) : "";
    const std::string order = "订单号：" + m_job->strOrderId + amount;
    switch (m_reopened) {
        case Reopened::PayUnknown:
            return "上次支付结果未确认（交易号：" + parts.pay->outTradeNo + amount +
                   "），可能已支付。请勿重复支付，请点击“重试”确认";
        case Reopened::Sending:
            return "此任务上次已扣费（" + order + "），并已开始发送到打印机“" + wideToUtf8(printDevice->strNickname) +
                   "”，打印机可能已经打印。请先到打印机查看，点击“重试”前会再次确认";
        case Reopened::Charged:
            return "此任务上次已扣费（" + order + "），但尚未打印。请点击“重试”打印，不会再次扣费";
        case Reopened::Paid:
            return "上次扫码支付已到账（交易号：" + paidTrade + amount +
                   "），但打印尚未确认。请点击“重试”，不会再次收费";
        case Reopened::Unanswered:
            break;
    }
    return "上次打印未完成（" + order + "），可能已扣费。请点击“重试”确认此订单，不会生成新订单";
}
