#include "MoneyMatter.h"

#include <algorithm>
#include <utility>

#include "Money.h"
#include "ServiceNumber.h"
#include "platform/JsonFields.h"

namespace jf = jsonfields;

using State = MoneyJournal::State;
using Outcome = PayingAnswer::Outcome;

namespace {

constexpr const char* kMember = "matter";

template <typename E, size_t N>
std::optional<E> fromName(const char* const (&names)[N], const std::string& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

const char* const kChargeNames[] = {"none", "in_flight", "no_answer", "made", "refused", "sending", "printed"};
const char* const kHeardNames[] = {"shown", "not_yet", "paid", "no_answer"};
const char* const kUseNames[] = {"open", "used", "to_claim", "expired"};
const char* const kChoiceNames[] = {"Pay",        "Retry", "UsePayment",  "PrintAgain", "DontPrint", "OrderExists",
                                    "CheckLater", "Close", "CloseAnyway", "Cancel",     "Ok"};

bool validNumber(const std::string& s)
{
    return servicenumber::valid(s);
}

// An amount for the log: "-" when not known (-1 would read as a debt of 0.01).
std::string fenOrUnknown(int64_t fen)
{
    return fen < 0 ? std::string("-") : money::formatFen(fen);
}

MoneyMatter::Action act(MoneyMatter::Action::Do what)
{
    MoneyMatter::Action a;
    a.what = what;
    return a;
}

}  // namespace

MoneyMatter::MoneyMatter(Kind kind, std::string id, std::string program, std::string user, std::string order)
    : m_kind(kind),
      m_id(std::move(id)),
      m_program(std::move(program)),
      m_user(std::move(user)),
      m_order(std::move(order))
{
}

void MoneyMatter::setPayload(const Json::Value& payload)
{
    m_payload = payload.isObject() ? payload : Json::Value(Json::objectValue);
    m_payload.removeMember(kMember);
    m_lastKey.clear();
}

// ---- small queries ----

MoneyMatter::Trade* MoneyMatter::find(const std::string& number)
{
    for (Trade& t : m_trades)
        if (t.number == number) return &t;
    return nullptr;
}

const MoneyMatter::Trade* MoneyMatter::trade(const std::string& number) const
{
    for (const Trade& t : m_trades)
        if (t.number == number) return &t;
    return nullptr;
}

// Still watched: not settled one way or the other, and not known paid by the service's own word.
bool MoneyMatter::open(const Trade& t) const
{
    return t.use == Use::Open && !(t.heard == Heard::Paid && !t.readBack);
}

const MoneyMatter::Trade* MoneyMatter::usableTrade() const
{
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) return &t;
    return nullptr;
}

MoneyMatter::Trade* MoneyMatter::usableTrade()
{
    return const_cast<Trade*>(std::as_const(*this).usableTrade());
}

std::vector<MoneyMatter::Trade> MoneyMatter::claims() const
{
    std::vector<Trade> out;
    for (const Trade& t : m_trades)
        if (t.use == Use::ToClaim) out.push_back(t);
    return out;
}

std::vector<std::string> MoneyMatter::watched() const
{
    std::vector<std::string> out;
    for (const Trade& t : m_trades)
        if (open(t)) out.push_back(t.number);
    return out;
}

bool MoneyMatter::chargeDone() const
{
    return m_userEnded || (m_kind == Kind::Order ? m_charge == Charge::Made : m_charge == Charge::Printed);
}

// Nothing is owed either way: the entry can leave.
bool MoneyMatter::settledNow() const
{
    if (m_parked || usableTrade()) return false;
    for (const Trade& t : m_trades)
        if (open(t)) return false;
    if (chargeDone()) return true;
    return m_charge == Charge::None || m_charge == Charge::Refused;
}

bool MoneyMatter::settled() const
{
    return settledNow() && !m_entryWritten && m_writesOut == 0;
}

bool MoneyMatter::waiting() const
{
    if (m_charge == Charge::InFlight || m_pending != Move::None || m_printing || m_awaitingCode) return true;
    if (!m_submitAsked) return false;
    return std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; });
}

// Sending again cannot make a second charge: a job's confirm names its order number (and a trade
// the service must have called paid since the start: with an unpaid one it charges the balance).
// An order request names no payment, so sending it again may make a second order: never.
bool MoneyMatter::idempotentRetry() const
{
    if (m_kind != Kind::Job) return false;
    const Trade* t = m_chargeTrade.empty() ? nullptr : trade(m_chargeTrade);
    if (t && (t->heard != Heard::Paid || t->readBack)) return false;
    return !m_order.empty();
}

// ---- words ----

std::string MoneyMatter::amountText(int64_t fen, bool byTrade) const
{
    if (fen < 0) return "金额未知";
    // A QR trade is paid in yuan on the phone; the balance is kept in zu.
    return "金额：" + money::formatFen(fen) + (byTrade ? "元" : "zu");
}

std::string MoneyMatter::tradeText(const Trade& t) const
{
    return "交易号：" + t.number + "，" + amountText(t.amountFen, true);
}

// The numbers the user needs to ask the service about this matter.
std::string MoneyMatter::numbersText() const
{
    std::string s;
    if (!m_order.empty()) s = "订单号：" + m_order;
    if (const Trade* t = m_chargeTrade.empty() ? nullptr : trade(m_chargeTrade))
        s += (s.empty() ? "" : "，") + tradeText(*t);
    else if (m_amountFen >= 0)
        s += (s.empty() ? "" : "，") + amountText(m_amountFen, false);
    return s.empty() ? "没有订单号" : s;
}

MoneyMatter::Action MoneyMatter::tell(const std::string& words) const
{
    Action a = act(Action::Do::Tell);
    a.words = words;
    return a;
}

std::string MoneyMatter::closeWords() const
{
    const bool job = m_kind == Kind::Job;
    if (job && m_charge == Charge::Made && !m_mayHavePrinted)
        return "此任务已扣费（" + numbersText() +
               "），但尚未打印。现在关闭窗口，此任务将不会打印，请凭订单号联系客服退款。";
    if (job && (m_charge == Charge::Made || m_charge == Charge::Sending))
        return "此任务已扣费（" + numbersText() +
               "），打印机可能已经收到了此任务。现在关闭窗口将不会再次打印；如果没有打印出来，请凭订单号联系客服。";
    if (m_charge == Charge::NoAnswer)
        return std::string(job ? "扣费请求没有得到应答，可能已经扣费" : "订单请求没有得到应答，订单可能已经生成") +
               "（" + numbersText() + "）。关闭后请在订单记录中查看，或凭这些号码联系客服。";
    if (const Trade* t = usableTrade())
        return "这笔扫码支付已到账（" + tradeText(*t) + "），" + (job ? "尚未用于打印" : "订单尚未生成") +
               "。现在关闭，这笔支付将不会使用，请凭交易号联系客服退款。";
    return "现在关闭窗口吗？";
}

std::string MoneyMatter::stateWords() const
{
    const bool job = m_kind == Kind::Job;
    if (m_question == Question::Close) return closeWords();
    switch (m_charge) {
        case Charge::InFlight:
            return job ? "正在确认扣费（" + numbersText() + "）……" : "正在提交订单（" + numbersText() + "）……";
        case Charge::NoAnswer:
            if (job && !idempotentRetry())
                return "扣费请求没有得到应答，可能已经扣费（" + numbersText() +
                       "）。这笔支付尚未确认到账，可以稍后再查。";
            if (job)
                return "扣费请求没有得到应答，可能已经扣费（" + numbersText() +
                       "）。“重试”会用同一订单号再次确认，不会重复扣费；也可以稍后再查。";
            return "订单请求没有得到应答，订单可能已经生成并已扣费（" + numbersText() +
                   "）。请在订单记录中查看：订单已存在时请点“订单已生成”，否则可以稍后再查。";
        case Charge::Made:
            if (!job) return "订单已生成（" + numbersText() + "）。";
            if (m_mayHavePrinted)
                return "此任务已扣费（" + numbersText() +
                       "），上次打印中断，打印机可能已经打印了此任务。再打印一次不会再扣费，但可能打印两份。要再打印一"
                       "次吗？";
            return "此任务已扣费（" + numbersText() + "），但尚未打印。请点“重试”打印。";
        case Charge::Sending:
            if (m_printing) return "正在打印（" + numbersText() + "）……";
            return "此任务已扣费（" + numbersText() +
                   "），打印中断，打印机可能已经打印了此任务。再打印一次不会再扣费，但可能打印两份。要再打印一次吗？";
        case Charge::Printed:
            if (m_printUnsure) return "不会再次打印（" + numbersText() + "）。如果没有打印出来，请凭订单号联系客服。";
            return "打印任务已发送（" + numbersText() + "）。";
        case Charge::Refused:
        case Charge::None:
            break;
    }
    std::string s;
    if (m_charge == Charge::Refused)
        s = "服务没有接受此次提交：" + (m_refusal.empty() ? std::string("未说明原因") : m_refusal) + "。";
    if (const Trade* t = usableTrade())
        return s + "扫码支付已到账（" + tradeText(*t) + "），" + (job ? "尚未打印。" : "订单尚未生成。");
    for (const Trade& t : m_trades)
        if (open(t))
            return s + (m_payWindowOpen ? "请扫码支付（" : "正在确认这笔扫码支付（") + tradeText(t) +
                   (m_payWindowOpen ? "）。" : "），如已付款请勿重复支付。");
    if (m_charge == Charge::None && !m_refusal.empty()) s = "没有取得支付码：" + m_refusal + "。";
    return s;
}

std::string MoneyMatter::words() const
{
    std::string s = stateWords();
    if (m_charge == Charge::NoAnswer && !m_refusal.empty()) s = "再次提交没有被接受：" + m_refusal + "。" + s;
    if (!m_fault.empty()) s = m_fault + (s.empty() ? "" : " ") + s;
    return s;
}

std::vector<MoneyMatter::Choice> MoneyMatter::offers() const
{
    if (m_windowClosed || waiting()) return {};
    if (m_question == Question::Close) return {Choice::CloseAnyway, Choice::Cancel};
    const bool job = m_kind == Kind::Job;
    if (chargeDone()) return {Choice::Close};
    switch (m_charge) {
        case Charge::NoAnswer:
            if (idempotentRetry()) return {Choice::Retry, Choice::CheckLater};
            if (job) return {Choice::CheckLater};
            return {Choice::OrderExists, Choice::CheckLater};
        case Charge::Made:
        case Charge::Sending:
            if (!job) return {Choice::Close};
            if (m_mayHavePrinted) return {Choice::PrintAgain, Choice::DontPrint};
            return {Choice::Retry, Choice::Close};
        case Charge::Refused:
        case Charge::None:
            if (usableTrade()) return {Choice::UsePayment, Choice::Close};
            return {Choice::Pay, Choice::Close};
        case Charge::InFlight:
        case Charge::Printed:
            break;
    }
    return {Choice::Close};
}

std::string MoneyMatter::label(Choice choice) const
{
    const bool job = m_kind == Kind::Job;
    switch (choice) {
        case Choice::Pay:
            return job ? "立即打印" : "提 交";
        case Choice::Retry:
            return "重试";
        case Choice::UsePayment:
            return job ? "用这笔支付打印" : "用这笔支付生成订单";
        case Choice::PrintAgain:
            return "再打印一次";
        case Choice::DontPrint:
            return "不再打印";
        case Choice::OrderExists:
            return "订单已生成";
        case Choice::CheckLater:
            return "稍后再查";
        case Choice::Close:
            return "关闭";
        case Choice::CloseAnyway:
            return "仍然关闭";
        case Choice::Cancel:
            return "取消";
        case Choice::Ok:
            return "确定";
    }
    return "";
}

const char* MoneyMatter::name(Charge c)
{
    return kChargeNames[static_cast<int>(c)];
}
const char* MoneyMatter::name(Heard h)
{
    return kHeardNames[static_cast<int>(h)];
}
const char* MoneyMatter::name(Use u)
{
    return kUseNames[static_cast<int>(u)];
}
const char* MoneyMatter::name(Choice c)
{
    return kChoiceNames[static_cast<int>(c)];
}

std::string MoneyMatter::describe() const
{
    std::string s;
    s.reserve(160 + 64 * m_trades.size());
    for (const char* part :
         {"matter ", m_id.c_str(), " (", m_program.c_str(), m_kind == Kind::Job ? ", job" : ", order", "): charge ",
          name(m_charge), ", order ", m_order.empty() ? "-" : m_order.c_str(), ", paid with ",
          m_chargeTrade.empty() ? "-" : m_chargeTrade.c_str(), ", amount "})
        s += part;
    s += fenOrUnknown(m_amountFen);
    if (m_mayHavePrinted) s += ", may have printed";
    if (m_setAside) s += ", set aside";
    for (const Trade& t : m_trades) {
        for (const char* part : {"; trade ", t.number.c_str(), " "}) s += part;
        s += fenOrUnknown(t.amountFen);
        for (const char* part : {" ", name(t.heard), t.readBack ? " (read back) " : " ", name(t.use)}) s += part;
    }
    return s;
}

// Every event ends here: the journal follows the matter, a log line keeps the numbers, the window redraws.
MoneyMatter::Actions MoneyMatter::finish(const std::string& what)
{
    const std::string now = describe();
    sync(now);
    Action line = act(Action::Do::Log);
    line.words.reserve(what.size() + 2 + now.size());
    line.words.append(what).append(": ").append(now);
    push(std::move(line));
    // The window redraws only what changed; the words are made again only when what they tell did.
    std::string view = viewKey(now);
    if (!m_drawn || view != m_viewKey) redraw();
    m_viewKey = std::move(view);
    m_drawn = true;
    // What this event did, handed over whole; the next event starts from none.
    Actions done(std::make_move_iterator(m_out.begin()), std::make_move_iterator(m_out.end()));
    m_out.clear();
    return done;
}

void MoneyMatter::redraw()
{
    std::string said = words();
    if (!m_drawn || said != m_said) {
        Action say = act(Action::Do::Say);
        say.words = said;
        push(std::move(say));
        m_said = std::move(said);
    }
    std::vector<Choice> offered = offers();
    if (!m_drawn || offered != m_offered) {
        Action offer = act(Action::Do::Offer);
        offer.choices = offered;
        push(std::move(offer));
        m_offered = std::move(offered);
    }
}

// Everything words() and offers() go by, beside what describe() holds.
std::string MoneyMatter::viewKey(const std::string& described) const
{
    std::string key = described;
    for (bool f : {m_question == Question::Close, m_printing, m_printUnsure, m_payWindowOpen, m_windowClosed,
                   m_pending != Move::None, m_awaitingCode, m_submitAsked, m_userEnded, m_parked})
        key += f ? '1' : '0';
    for (const Trade& t : m_trades) key += t.asking ? '1' : '0';
    key.append(m_refusal).append("|").append(m_fault);
    return key;
}

void MoneyMatter::push(Action&& a)
{
    m_out.push_back(std::move(a));
}

// ---- the journal ----

MoneyJournal::State MoneyMatter::journalState() const
{
    if (m_parked || chargeDone()) return State::Notice;
    switch (m_charge) {
        case Charge::InFlight:
            // A job's confirm with a paid trade reads, to the older readers, as paid and not confirmed.
            return m_kind == Kind::Job && !m_chargeTrade.empty() ? State::PaidNotConfirmed : State::InFlight;
        case Charge::NoAnswer:
            return State::Unknown;
        case Charge::Made:
            return m_kind == Kind::Job ? State::PaidNotConfirmed : State::Notice;
        case Charge::Sending:
            return State::Sending;
        case Charge::Printed:
            return State::Notice;
        case Charge::None:
        case Charge::Refused:
            break;
    }
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid)
            return m_kind == Kind::Job ? State::PaidNotConfirmed : State::PaidNoOrder;
    for (const Trade& t : m_trades)
        if (open(t)) return State::QrShown;
    return State::Notice;
}

Json::Value MoneyMatter::matterJson() const
{
    Json::Value m(Json::objectValue);
    m["kind"] = m_kind == Kind::Job ? "job" : "order";
    m["charge"] = name(m_charge);
    m["charge_trade"] = m_chargeTrade;
    m["amount"] = Json::Int64(m_amountFen);
    m["may_have_printed"] = m_mayHavePrinted;
    m["print_unsure"] = m_printUnsure;
    m["prints_allowed"] = m_printsAllowed;
    m["user_ended"] = m_userEnded;
    m["set_aside"] = m_setAside;
    m["parked"] = m_parked;
    m["window_closed"] = m_windowClosed;
    Json::Value trades(Json::arrayValue);
    for (const Trade& t : m_trades) {
        Json::Value o(Json::objectValue);
        o["trade"] = t.number;
        o["amount"] = Json::Int64(t.amountFen);
        o["pay_type"] = t.payType;
        o["heard"] = name(t.heard);
        o["use"] = name(t.use);
        o["shown_at"] = Json::Int64(t.shownAt);
        o["told"] = t.told;
        trades.append(o);
    }
    m["trades"] = trades;
    return m;
}

MoneyJournal::Entry MoneyMatter::toEntry() const
{
    MoneyJournal::Entry e;
    e.id = m_id;
    e.program = m_program;
    e.user = m_user;
    e.state = journalState();
    e.order = m_order;
    e.when = m_when;
    // The trade the entry is about: the one paying, else one paid and unused, else the newest open one.
    const Trade* main = m_chargeTrade.empty() ? usableTrade() : trade(m_chargeTrade);
    for (auto it = m_trades.rbegin(); !main && it != m_trades.rend(); ++it)
        if (open(*it)) main = &*it;
    if (!main && !m_trades.empty() && m_charge == Charge::None) main = &m_trades.back();
    if (main) e.trade = main->number;
    e.amountFen = main ? main->amountFen : m_amountFen;
    // The journal keeps a short what (256 bytes): the numbers are in the entry's own fields.
    e.what = std::string(m_kind == Kind::Job ? "print job" : "order") + ": charge " + name(m_charge) + ", " +
             std::to_string(m_trades.size()) + " trade(s)" + (m_mayHavePrinted ? ", may have printed" : "") +
             (m_setAside ? ", set aside by the user" : "");
    e.resume = m_payload;
    // The members the older readers go by.
    if (m_kind == Kind::Job)
        e.resume["charged"] = m_charge == Charge::Made || m_charge == Charge::Sending || m_charge == Charge::Printed;
    if (m_program == MoneyJournal::kQvrdriver) e.resume["paid"] = main && main->heard == Heard::Paid;
    e.resume[kMember] = matterJson();
    return e;
}

void MoneyMatter::sync(const std::string& described)
{
    if (settledNow()) {
        if (!m_entryWritten) return;
        m_entryWritten = false;
        m_lastKey.clear();
        Action a = act(Action::Do::RemoveEntry);
        a.entry.id = m_id;
        a.entry.program = m_program;
        a.entry.user = m_user;
        return push(std::move(a));
    }
    // What the entry is made of, in one text: the entry is built only when it changed.
    std::string key = described;
    for (bool f : {m_printUnsure, m_userEnded, m_parked, m_windowClosed}) key += f ? '1' : '0';
    key += std::to_string(m_printsAllowed);
    for (const Trade& t : m_trades) key += t.told ? '1' : '0';
    if (key == m_lastKey) return;
    m_lastKey = std::move(key);
    m_entryWritten = true;
    ++m_writesOut;
    Action a = act(Action::Do::WriteEntry);
    a.entry = toEntry();
    return push(std::move(a));
}

// The move goes out once the journal holds the entry that names it.
void MoneyMatter::write(Move move, const std::string& tradeNumber)
{
    m_pending = move;
    m_pendingTrade = tradeNumber;
    sync(describe());
    if (m_writesOut == 0) {
        moveNow();
    }
}

void MoneyMatter::moveNow()
{
    const Move move = m_pending;
    m_pending = Move::None;
    Action a;
    switch (move) {
        case Move::None:
            return;
        case Move::ShowCode:
            m_payWindowOpen = true;
            a = act(Action::Do::ShowCode);
            a.trade = m_pendingTrade;
            if (const Trade* t = trade(m_pendingTrade)) a.payType = t->payType;
            return push(std::move(a));
        case Move::SendPaying:
            a = act(Action::Do::SendPaying);
            a.order = m_order;
            a.trade = m_chargeTrade;
            return push(std::move(a));
        case Move::Print:
            m_printing = true;
            a = act(Action::Do::Print);
            a.order = m_order;
            return push(std::move(a));
    }
}

MoneyMatter::Actions MoneyMatter::journalWritten()
{
    if (m_writesOut > 0) --m_writesOut;
    m_fault.clear();
    if (m_writesOut == 0 && m_pending != Move::None) moveNow();
    return finish("journal written");
}

MoneyMatter::Actions MoneyMatter::journalRefused(MoneyJournal::Fault fault)
{
    if (m_writesOut > 0) --m_writesOut;
    m_lastKey.clear();  // the next change writes the whole entry again
    m_fault = MoneyJournal::faultWords(fault);
    // What waited for the entry does not move.
    switch (m_pending) {
        case Move::ShowCode:
            m_trades.erase(std::remove_if(m_trades.begin(), m_trades.end(),
                                          [&](const Trade& t) { return t.number == m_pendingTrade; }),
                           m_trades.end());
            break;
        case Move::SendPaying:
        case Move::Print:
            m_charge = m_chargeBefore;
            m_chargeTrade = m_tradeBefore;
            break;
        case Move::None:
            break;
    }
    m_pending = Move::None;
    m_submitPayType.reset();
    m_submitAsked = false;
    return finish(std::string("journal refused (") + MoneyJournal::faultName(fault) + ")");
}

// ---- events ----

MoneyMatter::Actions MoneyMatter::submit(int payType, int64_t amountFen)
{
    const bool free = m_charge == Charge::None || m_charge == Charge::Refused;
    if (!free || waiting() || m_question != Question::None || chargeDone()) return finish("submit ignored");
    m_amountFen = amountFen;
    m_submitPayType = payType;
    m_submitAsked = false;
    m_refusal.clear();
    m_fault.clear();
    continueSubmit();
    return finish("submit");
}

void MoneyMatter::ask(Trade& t)
{
    if (t.asking) return;
    t.asking = true;
    Action a = act(Action::Do::AskTrade);
    a.trade = t.number;
    return push(std::move(a));
}

void MoneyMatter::askOpen()
{
    for (Trade& t : m_trades)
        if (open(t)) ask(t);
}

// A submit asks every open trade once before it opens a new code or pays another way.
void MoneyMatter::continueSubmit()
{
    if (!m_submitPayType) return;
    if (Trade* t = usableTrade()) return sendWith(t->number);
    if (!m_submitAsked) {
        m_submitAsked = true;
        askOpen();
        if (std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; })) return;
    }
    if (std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; })) return;
    const int payType = *m_submitPayType;
    m_submitAsked = false;
    if (payType == 1) return sendWith({});
    if (m_trades.size() >= kMaxTrades) {
        m_submitPayType.reset();
        m_refusal = "此任务已打开太多支付码";
        return;
    }
    m_awaitingCode = true;
    Action a = act(Action::Do::AskCode);
    a.payType = payType;
    a.order = m_order;
    return push(std::move(a));
}

MoneyMatter::Actions MoneyMatter::codeShown(const std::string& number, int64_t amountFen, int payType, int64_t now)
{
    if (!m_awaitingCode) return finish("code " + number + " not asked for: not shown");
    m_awaitingCode = false;
    m_submitPayType.reset();
    if (!validNumber(number)) {
        m_refusal = "服务返回的交易号无效";
        return finish("code refused: the service's trade number is not one");
    }
    if (Trade* t = find(number)) {
        if (!open(*t)) return finish("code " + number + " given again: not shown");
        write(Move::ShowCode, number);
        return finish("code shown again");
    }
    Trade t;
    t.number = number;
    t.amountFen = amountFen >= 0 ? amountFen : -1;
    t.payType = payType;
    t.shownAt = now;
    m_trades.push_back(t);
    write(Move::ShowCode, number);
    return finish("code opened");
}

MoneyMatter::Actions MoneyMatter::codeRefused(const std::string& why)
{
    if (!m_awaitingCode) return finish("code refusal not asked for");
    m_awaitingCode = false;
    m_submitPayType.reset();
    m_refusal = why.empty() ? "服务没有给出支付码" : why;
    return finish("no code: " + why);
}

MoneyMatter::Actions MoneyMatter::chargedForCode()
{
    if (!m_awaitingCode) return finish("charge for a code request not asked for");
    m_awaitingCode = false;
    m_submitPayType.reset();
    m_submitAsked = false;
    m_charge = Charge::Made;
    m_chargeTrade.clear();
    // Its trades stay open: one found paid later is told as a payment to claim.
    if (m_kind == Kind::Job) startPrint();
    return finish("charged in answer to a code request");
}

void MoneyMatter::claim(Trade& t)
{
    t.use = Use::ToClaim;
    t.told = true;
    const std::string what = m_kind == Kind::Job ? "此任务" : "订单";
    return push(tell("这笔扫码支付已到账（" + tradeText(t) + "），但没有用于" + what +
                     "，也不会再用于打印或生成订单。请凭交易号联系客服退款。"));
}

void MoneyMatter::expire(Trade& t)
{
    t.use = Use::Expired;
    t.told = true;
    t.asking = false;
    return push(tell("支付码已过期，没有查到这笔支付（" + tradeText(t) + "）。如果已经付款，请凭交易号联系客服。"));
}

// The service's own word: this trade is paid.
void MoneyMatter::afterPaid(Trade& t)
{
    if (t.use != Use::Open || t.number == m_chargeTrade) return;
    const bool free = (m_charge == Charge::None || m_charge == Charge::Refused) && !chargeDone();
    const Trade* other = usableTrade();
    if (!free || (other && other != &t) || m_parked) return claim(t);
    if (m_windowClosed) {
        // The user left this window; the money came later: it needs them again.
        m_windowClosed = false;
        Action reopen = act(Action::Do::Reopen);
        reopen.trade = t.number;
        push(std::move(reopen));
        return push(
            tell("扫码支付已到账（" + tradeText(t) + "），" + (m_kind == Kind::Job ? "尚未打印。" : "订单尚未生成。")));
    }
    // Paid while the user waits on it: go on as they asked. Found otherwise: they choose.
    if (m_payWindowOpen || m_submitPayType) return sendWith(t.number);
}

MoneyMatter::Actions MoneyMatter::pollAnswer(const std::string& number, Outcome outcome, const std::string& named)
{
    Trade* t = find(number);
    if (!t) return finish("poll answer about trade " + number + ", not this matter's");
    t->asking = false;
    std::string what = "poll of trade " + number + ": " + PayingAnswer::name(outcome);
    if (outcome == Outcome::Done && !named.empty() && named != number) {
        outcome = Outcome::Unknown;
        what += " naming trade " + named + ", taken as no answer";
    }
    switch (outcome) {
        case Outcome::Done:
            t->heard = Heard::Paid;
            t->readBack = false;
            if (t->use == Use::Expired)
                claim(*t);
            else
                afterPaid(*t);
            break;
        case Outcome::Refused:
            t->heard = Heard::NotYet;
            t->readBack = false;
            break;
        case Outcome::Unknown:
            t->heard = Heard::NoAnswer;
            break;
    }
    if (outcome == Outcome::Refused && t->lastAsk && t->use == Use::Open) expire(*t);
    if (m_submitPayType && m_pending == Move::None && m_charge != Charge::InFlight) {
        continueSubmit();
    }
    return finish(what);
}

MoneyMatter::Actions MoneyMatter::payWindowClosed()
{
    if (!m_payWindowOpen) return finish("pay window closed");
    m_payWindowOpen = false;
    askOpen();
    return finish("pay window closed, its trade asked once more");
}

void MoneyMatter::sendWith(const std::string& number)
{
    m_chargeBefore = m_charge;
    m_tradeBefore = m_chargeTrade;
    m_charge = Charge::InFlight;
    m_chargeTrade = number;
    m_submitPayType.reset();
    m_submitAsked = false;
    m_question = Question::None;
    m_refusal.clear();
    if (m_payWindowOpen) {
        m_payWindowOpen = false;
        push(act(Action::Do::HideCode));
    }
    write(Move::SendPaying, number);
}

void MoneyMatter::startPrint()
{
    m_chargeBefore = m_charge;
    m_tradeBefore = m_chargeTrade;
    m_charge = Charge::Sending;
    m_question = Question::None;
    return write(Move::Print, {});
}

MoneyMatter::Actions MoneyMatter::payingAnswer(Outcome outcome, const std::string& order, const std::string& why)
{
    if (m_charge != Charge::InFlight || m_pending == Move::SendPaying)
        return finish(std::string("paying answer not waited for: ") + PayingAnswer::name(outcome));
    std::string what = std::string("paying answer: ") + PayingAnswer::name(outcome);
    switch (outcome) {
        case Outcome::Done: {
            m_charge = Charge::Made;
            if (m_kind == Kind::Order && validNumber(order)) m_order = order;
            if (Trade* t = find(m_chargeTrade)) t->use = Use::Used;
            for (Trade& t : m_trades)
                if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) {
                    claim(t);
                }
            if (m_kind == Kind::Job) {
                startPrint();
            }
            break;
        }
        case Outcome::Refused:
            // A resend refused says nothing of the first request, which may have gone through.
            m_charge = m_chargeBefore == Charge::NoAnswer ? Charge::NoAnswer : Charge::Refused;
            m_refusal = why;
            if (m_charge == Charge::NoAnswer) {
                m_chargeTrade = m_tradeBefore;
                break;
            }
            // A paid trade the service would not take stays usable, or is claimed when the user closes.
            m_chargeTrade.clear();
            break;
        case Outcome::Unknown:
            m_charge = Charge::NoAnswer;
            break;
    }
    return finish(what + (why.empty() ? "" : " (" + why + ")"));
}

MoneyMatter::Actions MoneyMatter::sendEnded(SendEnd end)
{
    if (!m_printing && !m_sendReadBack) return finish("send end not waited for");
    m_printing = false;
    m_sendReadBack = false;
    switch (end) {
        case SendEnd::Whole:
            m_charge = Charge::Printed;
            m_mayHavePrinted = false;
            return finish("printed");
        case SendEnd::NoneTaken:
            m_charge = Charge::Made;
            return finish("the send took nothing: not printed");
        case SendEnd::Partial:
            m_mayHavePrinted = true;
            return finish("the send stopped midway: it may have printed");
    }
    return finish("send ended");
}

// Each open trade is asked about, or told once its code's validity has passed.
void MoneyMatter::watch(int64_t now)
{
    for (Trade& t : m_trades) {
        if (!open(t)) continue;
        // Past its validity it is asked again: it may have been paid in time and not seen yet. Told
        // as expired once the service says it is not paid, or when it has not answered for a while.
        if (now - t.shownAt >= kCodeValiditySeconds) {
            if (t.lastAsk && !t.asking && now - t.shownAt >= kCodeValiditySeconds + kLastAskSeconds) {
                expire(t);
                continue;
            }
            t.lastAsk = true;
        }
        ask(t);
    }
}

MoneyMatter::Actions MoneyMatter::tick(int64_t now)
{
    watch(now);
    return finish("watch");
}

MoneyMatter::Actions MoneyMatter::resumed(int64_t now)
{
    m_sendReadBack = false;  // the send that began ended with the program
    if (m_charge == Charge::InFlight) m_charge = Charge::NoAnswer;
    // The send began before the end: the printer may have the job.
    if (m_charge == Charge::Sending) m_mayHavePrinted = true;
    // A code shown at a time not kept is watched for its whole validity from now.
    for (Trade& t : m_trades)
        if (t.shownAt <= 0) t.shownAt = now;
    if (m_parked) {
        m_parked = false;
        push(tell("上次稍后再查的" + std::string(m_kind == Kind::Job ? "任务" : "订单") + "（" + numbersText() +
                  "）：请在订单记录中查看，或凭这些号码联系客服。"));
    }
    watch(now);
    return finish("resumed after the program ended");
}

MoneyMatter::Actions MoneyMatter::closeRequested()
{
    if (waiting()) return finish("close asked while a request is on its way: waits");
    const bool atStake = !chargeDone() && (usableTrade() || m_charge == Charge::NoAnswer || m_charge == Charge::Made ||
                                           m_charge == Charge::Sending);
    if (atStake) {
        m_question = Question::Close;
        return finish("close asked: the user is told what is at stake");
    }
    if (m_payWindowOpen) {
        m_payWindowOpen = false;
        push(act(Action::Do::HideCode));
    }
    askOpen();
    m_windowClosed = true;
    push(act(Action::Do::Close));
    return finish("window closed");
}

void MoneyMatter::park()
{
    m_setAside = true;
    m_userEnded = true;
    m_parked = true;
    m_windowClosed = true;
    m_payWindowOpen = false;
    m_question = Question::None;
    for (Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack && t.number != m_chargeTrade) {
            claim(t);
        }
    push(tell("已记下此" + std::string(m_kind == Kind::Job ? "任务" : "订单") + "（" + numbersText() +
              "），下次启动时会再提醒。请在订单记录中查看，或凭这些号码联系客服。"));
    push(act(Action::Do::Close));
}

// The user's way out of a state at stake.
void MoneyMatter::endByUser(Choice choice)
{
    m_question = Question::None;
    if (m_charge == Charge::NoAnswer) return park();
    if (Trade* t = usableTrade(); t && !chargeDone() && (m_charge == Charge::None || m_charge == Charge::Refused))
        claim(*t);
    if (m_kind == Kind::Job && (m_charge == Charge::Made || m_charge == Charge::Sending)) {
        m_userEnded = true;
        if (m_mayHavePrinted) {
            m_printUnsure = true;
            push(tell("不会再次打印（" + numbersText() + "）。如果没有打印出来，请凭订单号联系客服。"));
        } else {
            push(tell("此任务已扣费（" + numbersText() + "），没有打印。请凭订单号联系客服退款。"));
        }
    }
    if (choice == Choice::CloseAnyway) {
        m_windowClosed = true;
        m_payWindowOpen = false;
        push(act(Action::Do::Close));
    }
}

MoneyMatter::Actions MoneyMatter::choose(Choice choice)
{
    const std::vector<Choice> offered = offers();
    if (std::find(offered.begin(), offered.end(), choice) == offered.end() && choice != Choice::Ok)
        return finish(std::string("choice ") + name(choice) + " not offered");
    const std::string what = std::string("the user chose ") + name(choice);
    switch (choice) {
        case Choice::Pay:
        case Choice::Ok:
            return finish(what);
        case Choice::Close:
            return closeRequested();
        case Choice::Cancel:
            m_question = Question::None;
            return finish(what);
        case Choice::Retry:
            if (m_charge == Charge::NoAnswer) {
                sendWith(m_chargeTrade);
                return finish(what + ": the same numbers sent again");
            }
            // Offered otherwise only for a charged job that did not print.
            startPrint();
            return finish(what + ": the charged job is printed");
        case Choice::UsePayment:
            sendWith(usableTrade()->number);
            return finish(what);
        case Choice::PrintAgain:
            ++m_printsAllowed;
            startPrint();
            return finish(what + ": the user said Yes to printing again");
        case Choice::DontPrint:
        case Choice::CloseAnyway:
            endByUser(choice);
            return finish(what);
        case Choice::OrderExists:
            m_charge = Charge::Made;
            m_userEnded = true;
            if (Trade* t = find(m_chargeTrade)) t->use = Use::Used;
            push(tell("已按订单已生成处理（" + numbersText() + "）。"));
            return finish(what + ": settled by the user's word");
        case Choice::CheckLater:
            park();
            return finish(what + ": set aside");
    }
    return finish(what);
}

// ---- reading back ----

bool MoneyMatter::readMatterJson(const Json::Value& j, std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const auto charge = fromName<Charge>(kChargeNames, jf::text(j, "charge"));
    if (!charge) return fail("the matter's charge is not one");
    m_charge = *charge;
    m_chargeTrade = jf::text(j, "charge_trade");
    if (!m_chargeTrade.empty() && !validNumber(m_chargeTrade))
        return fail("the matter's paying trade is not a trade number");
    m_amountFen = jf::wholeNumber(j, "amount").value_or(-1);
    if (m_amountFen < -1 || m_amountFen > money::kMaxFen) return fail("the matter's amount is out of range");
    auto flag = [&](const char* key) {
        const Json::Value* v = jf::member(j, key);
        return v && v->isBool() && v->asBool();
    };
    m_mayHavePrinted = flag("may_have_printed");
    m_printUnsure = flag("print_unsure");
    m_userEnded = flag("user_ended");
    m_setAside = flag("set_aside");
    m_parked = flag("parked");
    m_windowClosed = flag("window_closed");
    m_printsAllowed = std::clamp(jf::integer(j, "prints_allowed"), 0, 1000);
    const Json::Value* trades = jf::member(j, "trades");
    if (trades && !trades->isArray()) return fail("the matter's trades are not a list");
    if (trades && trades->size() > kMaxTrades) return fail("the matter holds too many trades");
    for (const Json::Value& o : trades ? *trades : Json::Value(Json::arrayValue)) {
        Trade t;
        t.number = jf::text(o, "trade");
        if (!validNumber(t.number)) return fail("a trade of the matter is not a trade number");
        if (find(t.number)) return fail("a trade of the matter is there twice");
        t.amountFen = jf::wholeNumber(o, "amount").value_or(-1);
        if (t.amountFen < -1 || t.amountFen > money::kMaxFen) return fail("a trade's amount is out of range");
        t.payType = jf::integer(o, "pay_type", 2);
        const auto heard = fromName<Heard>(kHeardNames, jf::text(o, "heard"));
        const auto use = fromName<Use>(kUseNames, jf::text(o, "use"));
        if (!heard || !use) return fail("a trade's state is not one");
        t.heard = *heard;
        t.use = *use;
        t.shownAt = jf::wholeNumber(o, "shown_at").value_or(0);
        const Json::Value* told = jf::member(o, "told");
        t.told = told && told->isBool() && told->asBool();
        m_trades.push_back(t);
    }
    if (!m_chargeTrade.empty() && !find(m_chargeTrade))
        return fail("the matter's paying trade is not among its trades");
    return true;
}

// An entry written before the matter kept its own member: its state and its window's members.
bool MoneyMatter::readOlderEntry(const MoneyJournal::Entry& e, std::string* why)
{
    auto addTrade = [&](const std::string& number, Heard heard) {
        if (number.empty() || !validNumber(number) || find(number)) return;
        Trade t;
        t.number = number;
        t.amountFen = e.amountFen;
        t.heard = heard;
        t.shownAt = e.when;
        m_trades.push_back(t);
    };
    const Json::Value* charged = jf::member(e.resume, "charged");
    const bool wasCharged = charged && charged->isBool() && charged->asBool();
    if (!e.trade.empty() && !validNumber(e.trade)) {
        if (why) *why = "the entry's trade is not a trade number";
        return false;
    }
    m_amountFen = e.trade.empty() ? e.amountFen : -1;
    switch (e.state) {
        case State::Notice:
            if (why) *why = "a notice: only to be told";
            return false;
        case State::QrShown:
            addTrade(e.trade, Heard::Shown);
            if (m_kind == Kind::Job) {
                const Json::Value* pay = jf::member(e.resume, "pay");
                if (pay) addTrade(jf::text(*pay, "trade"), Heard::Shown);
                addTrade(jf::text(e.resume, "newer"), Heard::Shown);
            }
            break;
        case State::PaidNotConfirmed:
        case State::PaidNoOrder:
            if (m_kind == Kind::Job && wasCharged) {
                m_charge = Charge::Made;
                addTrade(e.trade, Heard::Paid);
                if (!e.trade.empty()) {
                    m_chargeTrade = e.trade;
                    m_trades.back().use = Use::Used;
                }
            } else {
                addTrade(e.trade, Heard::Paid);
            }
            break;
        case State::InFlight:
        case State::Unknown: {
            const Json::Value* paid = jf::member(e.resume, "paid");
            // qvrdriver_qt writes InFlight before it asks for a pay code too: nothing was sent or
            // paid then, and an order request in doubt is not what it holds.
            if (m_program == MoneyJournal::kQvrdriver && e.state == State::InFlight &&
                !(paid && paid->isBool() && paid->asBool()) && jf::integer(e.resume, "pay_type", 1) != 1) {
                addTrade(e.trade, Heard::Shown);
                return true;
            }
            m_charge = Charge::NoAnswer;
            // A QR order on its way carried its paid trade; a balance one none.
            if (!e.trade.empty() && (m_kind == Kind::Job || (paid && paid->isBool() && paid->asBool()) ||
                                     m_program == MoneyJournal::kCloudprint)) {
                addTrade(e.trade, Heard::Paid);
                m_chargeTrade = e.trade;
            }
            break;
        }
        case State::Sending:
            m_charge = Charge::Sending;
            break;
    }
    if (m_trades.empty() && m_charge == Charge::None) {
        if (why) *why = "the entry names no trade to resume";
        return false;
    }
    return true;
}

std::optional<MoneyMatter> MoneyMatter::fromEntry(const MoneyJournal::Entry& entry, std::string* why)
{
    Kind kind;
    if (entry.program == MoneyJournal::kVrkMonitor)
        kind = Kind::Job;
    else if (entry.program == MoneyJournal::kCloudprint || entry.program == MoneyJournal::kQvrdriver)
        kind = Kind::Order;
    else {
        if (why) *why = "an entry of another program";
        return std::nullopt;
    }
    if (!entry.order.empty() && !validNumber(entry.order)) {
        if (why) *why = "the entry's order is not an order number";
        return std::nullopt;
    }
    MoneyMatter m(kind, entry.id, entry.program, entry.user, entry.order);
    m.m_when = entry.when;
    Json::Value payload = entry.resume.isObject() ? entry.resume : Json::Value(Json::objectValue);
    const Json::Value* own = jf::member(entry.resume, kMember);
    const bool ok = own && own->isObject() ? m.readMatterJson(*own, why) : m.readOlderEntry(entry, why);
    if (!ok) return std::nullopt;
    // A job's send step moves its entry to Sending on its own, past the member its window wrote.
    if (kind == Kind::Job && entry.state == State::Sending && m.m_charge == Charge::Made) m.m_charge = Charge::Sending;
    // Read back while its send may still run (the send step's own reading): its end is heard.
    m.m_sendReadBack = m.m_charge == Charge::Sending;
    const Json::Value* kindName = own ? jf::member(*own, "kind") : nullptr;
    if (kindName && jf::text(*own, "kind") != (kind == Kind::Job ? "job" : "order")) {
        if (why) *why = "the matter's kind is not its program's";
        return std::nullopt;
    }
    // Nothing read back is the service's word: every trade is asked again before it counts as paid.
    for (Trade& t : m.m_trades)
        if (t.use == Use::Open) t.readBack = true;
    payload.removeMember(kMember);
    m.m_payload = payload;
    m.m_entryWritten = true;
    return m;
}
