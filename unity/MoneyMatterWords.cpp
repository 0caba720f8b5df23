#include <string_view>

#include "Money.h"
#include "MoneyMatter.h"
#include "Redact.h"
#include "platform/TextCodec.h"

// What the matter shows: its words, the choices it offers, its log line.

namespace {

// An amount for the log: "-" when not known (-1 would read as a debt of 0.01).
std::string fenOrUnknown(int64_t fen)
{
    return fen < 0 ? std::string("-") : money::formatFen(fen);
}

// Text from outside (the service's words, an order number) on one line: line breaks and tabs
// become spaces, other controls (bidirectional ones too) go, and it is bounded.
std::string oneLine(std::string_view text)
{
    constexpr size_t kMaxChars = 200;
    std::u16string wide;
    std::u16string kept;
    if (!platform::utf8ToUtf16(text, wide)) return "（无法显示的文字）";
    for (char16_t c : wide) {
        if (kept.size() >= kMaxChars) {
            kept += u"…";
            break;
        }
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == 0x85 || c == 0x2028 || c == 0x2029)
            kept.push_back(u' ');
        else if (c >= 0x20 && c != 0x7f && !isHiddenControl(c))
            kept.push_back(c);
    }
    std::string out;
    platform::utf16ToUtf8(kept, out);
    return out;
}

// The journal's words for a refused write say nothing was charged: true only while nothing has
// moved for the matter; once it may have, that claim goes.
std::string faultText(std::string fault, bool mayHaveMoved)
{
    const std::string notCharged = "，未扣费";
    if (const size_t at = fault.find(notCharged); mayHaveMoved && at != std::string::npos)
        fault.erase(at, notCharged.size());
    return fault;
}

// The service takes a paid trade of a job's order for a request that names none (a code request,
// a charge from the balance): once such a request may have charged the job, any paid trade of the
// order may be what paid it, also one made before the order changed.
bool unnamedJobCharge(MoneyMatter::Kind kind, const std::string& chargeTrade, MoneyMatter::Charge charge)
{
    using Charge = MoneyMatter::Charge;
    return kind == MoneyMatter::Kind::Job && chargeTrade.empty() && !(charge == Charge::None || charge == Charge::Refused);
}

}  // namespace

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
    if (!m_order.empty()) s = "订单号：" + oneLine(m_order);
    if (const Trade* t = m_chargeTrade.empty() ? nullptr : trade(m_chargeTrade))
        s += (s.empty() ? "" : "，") + tradeText(*t);
    else if (m_amountFen >= 0)
        s += (s.empty() ? "" : "，") + amountText(m_amountFen, false);
    return s.empty() ? "没有订单号" : s;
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
        return std::string(job ? "扣费请求没有得到确定的结果，可能已经扣费"
                               : "订单请求没有得到确定的结果，订单可能已经生成") +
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
            if (m_codePayType != 0) return "正在取得支付码（" + numbersText() + "）……";
            return job ? "正在确认扣费（" + numbersText() + "）……" : "正在提交订单（" + numbersText() + "）……";
        case Charge::NoAnswer:
            // A cut or stalled answer, a page that is not the service's: not a time-out, not a no.
            if (job && !idempotentRetry())
                return "扣费请求没有得到确定的结果，可能已经扣费（" + numbersText() +
                       "）。这笔支付尚未确认到账，可以稍后再查。";
            if (job)
                return "扣费请求没有得到确定的结果，可能已经扣费（" + numbersText() +
                       "）。“重试”会用同一订单号再次确认，不会重复扣费；也可以稍后再查。";
            return "订单请求没有得到确定的结果，订单可能已经生成并已扣费（" + numbersText() +
                   "）。请在订单记录中查看：订单已存在时请点“订单已生成”，否则可以稍后再查。";
        case Charge::Made:
            if (!job) return "订单已生成（" + numbersText() + "）。";
            if (m_confirming) return "正在向服务确认此任务的扣费（" + numbersText() + "）……";
            if (m_confirmFirst && !m_refusal.empty())
                return "此任务上次记录为已扣费（" + numbersText() + "），但服务这次没有确认：" + oneLine(m_refusal) +
                       "。没有打印；可以再点“重试”，或凭订单号联系客服。";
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
        s = "服务没有接受此次提交：" + (m_refusal.empty() ? std::string("未说明原因") : oneLine(m_refusal)) + "。";
    if (const Trade* t = usableTrade())
        return s + "扫码支付已到账（" + tradeText(*t) + "），" + (job ? "尚未打印。" : "订单尚未生成。");
    // Why the last submit opened no code, also beside a code still watched.
    if (m_charge == Charge::None && !m_refusal.empty()) s = "没有取得支付码：" + oneLine(m_refusal) + "。";
    // The code on screen is the one to pay, whichever trade opened first.
    const Trade* shown = m_payWindowOpen ? trade(m_pendingTrade) : nullptr;
    if (shown && open(*shown)) return s + "请扫码支付（" + tradeText(*shown) + "）。";
    std::vector<const Trade*> waiting;
    for (const Trade& t : m_trades)
        if (open(t)) waiting.push_back(&t);
    if (waiting.empty()) return s;
    if (m_payWindowOpen) return s + "请扫码支付（" + tradeText(*waiting.front()) + "）。";
    // Every code left open is named: the user may have paid any of them.
    std::string texts;
    for (const Trade* t : waiting) texts += (texts.empty() ? "" : "；") + tradeText(*t);
    return s + (waiting.size() == 1 ? "正在确认这笔扫码支付（" : "正在确认这些扫码支付（") + texts +
           "），如已付款请勿重复支付。";
}

std::string MoneyMatter::words() const
{
    std::string s = stateWords();
    if (m_charge == Charge::NoAnswer && !m_refusal.empty()) s = "再次提交没有被接受：" + oneLine(m_refusal) + "。" + s;
    const bool mayHaveMoved = !(m_charge == Charge::None || m_charge == Charge::Refused) || chargeDone();
    if (!m_fault.empty()) s = faultText(m_fault, mayHaveMoved) + (s.empty() ? "" : " ") + s;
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
    if (m_jobLost) s += ", its files are gone";
    if (m_codePayType != 0) s += ", a code request";
    if (m_confirmFirst) s += ", read back: confirmed before it prints";
    for (const Trade& t : m_trades) {
        for (const char* part : {"; trade ", t.number.c_str(), " "}) s += part;
        s += fenOrUnknown(t.amountFen);
        for (const char* part : {" ", name(t.heard), t.readBack ? " (read back) " : " ", name(t.use)}) s += part;
        if (t.shared) s += " (in another entry too)";
        if (t.basis != m_basis) s += " (for the order before it changed)";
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
                   m_pending != Move::None, m_awaitingCode, m_submitAsked, m_userEnded, m_parked, m_confirming})
        key += f ? '1' : '0';
    for (const Trade& t : m_trades) key += t.asking ? '1' : '0';
    key.append(m_refusal).append("|").append(m_fault);
    return key;
}

void MoneyMatter::push(Action&& a)
{
    m_out.push_back(std::move(a));
}

void MoneyMatter::tellOut(const std::string& id)
{
    if (std::find(m_tellsOut.begin(), m_tellsOut.end(), id) != m_tellsOut.end()) return;
    m_tellsOut.push_back(id);
    pushTell(id, false);
}

void MoneyMatter::pushTell(const std::string& id, bool atStart)
{
    Action a = act(Action::Do::Tell);
    a.words = tellWords(id, atStart);
    a.tellId = id;
    if (size_t colon = id.find(':'); colon != std::string::npos) a.trade = id.substr(colon + 1);
    push(std::move(a));
}

std::string MoneyMatter::claimWords(const Trade& t) const
{
    const bool job = m_kind == Kind::Job;
    const std::string paid = "这笔扫码支付已到账（" + tradeText(t) + "）";
    // The charge in doubt is told as one that may have been made.
    const bool doubt = m_charge == Charge::NoAnswer;
    if (t.use == Use::MaybeUsed)
        return paid + "。" + (job ? (doubt ? "此任务可能已扣费（" : "此任务已扣费（") : (doubt ? "订单可能已生成（" : "订单已生成（")) +
               numbersText() +
               "），服务没有说明用的是哪一笔支付，可能就是这笔。如果它没有用于" + (job ? "此任务" : "此订单") +
               "，请凭交易号联系客服退款。";
    if (t.shared) return paid + "，但它同时出现在另一笔支付记录中，不会用于打印或生成订单。请凭交易号联系客服。";
    if (t.basis != m_basis && unnamedJobCharge(m_kind, m_chargeTrade, m_charge))
        return paid + "，它是为更改前的订单支付的，可能已用于此任务的扣费（" + numbersText() + "）。请凭交易号联系客服。";
    if (t.basis != m_basis) return paid + "，它是为更改前的订单支付的，不会用于现在的订单。请凭交易号联系客服退款。";
    return paid + "，但没有用于" + (job ? "此任务" : "订单") + "，也不会再用于打印或生成订单。请凭交易号联系客服退款。";
}

// A charged job that can print no more: what may have happened to the money, and how to claim it.
std::string MoneyMatter::lostWords() const
{
    const std::string gone = "此任务无法再打印";
    if (m_charge == Charge::NoAnswer)
        return gone + "。上次的扣费请求没有得到确定的结果，可能已经扣费（" + numbersText() +
               "）。请在订单记录中查看，或凭这些号码联系客服。";
    if (m_printUnsure)
        return gone + "（" + numbersText() + "，已扣费）。打印机可能已经打印了此任务；如果没有打印出来，请凭订单号联系客服。";
    return gone + "（" + numbersText() + "，已扣费）。请凭订单号联系客服退款。";
}

std::string MoneyMatter::asideWords(bool atStart) const
{
    const std::string what = m_kind == Kind::Job ? "任务" : "订单";
    if (!atStart)
        return "已记下此" + what + "（" + numbersText() +
               "），下次启动时会再提醒。请在订单记录中查看，或凭这些号码联系客服。";
    return std::string(m_asideByClose ? "上次关闭窗口时结果未确认的" : "上次稍后再查的") + what + "（" + numbersText() +
           "）：请在订单记录中查看，或凭这些号码联系客服。";
}

// The words of a Tell, made again from the state when it is told again at a start.
std::string MoneyMatter::tellWords(const std::string& id, bool atStart) const
{
    const size_t colon = id.find(':');
    const std::string kind = id.substr(0, colon);
    const Trade* t = colon == std::string::npos ? nullptr : trade(id.substr(colon + 1));
    const bool job = m_kind == Kind::Job;
    if (kind == "aside") return asideWords(atStart);
    if (kind == "ended")
        return m_printUnsure ? "不会再次打印（" + numbersText() + "）。如果没有打印出来，请凭订单号联系客服。"
                             : "此任务已扣费（" + numbersText() + "），没有打印。请凭订单号联系客服退款。";
    if (kind == "exists") return "已按订单已生成处理（" + numbersText() + "）。";
    if (kind == "lost") return lostWords();
    if (!t) return "有一笔支付需要查看（" + numbersText() + "）。请在订单记录中查看，或凭这些号码联系客服。";
    if (kind == "claim") return claimWords(*t);
    if (kind == "expire")
        return "支付码已过期，没有查到这笔支付（" + tradeText(*t) + "）。如果已经付款，请凭交易号联系客服。";
    if (kind == "paid") return "扫码支付已到账（" + tradeText(*t) + "），" + (job ? "尚未打印。" : "订单尚未生成。");
    if (kind == "changed" && unnamedJobCharge(m_kind, m_chargeTrade, m_charge))
        return "订单已更改：之前的支付码（" + tradeText(*t) +
               "）是为更改前的订单打开的，请不要再扫它。如果已经付款，它可能已用于此任务的扣费（" + numbersText() +
               "），请凭交易号联系客服。";
    if (kind == "changed")
        return "订单已更改：之前的支付码（" + tradeText(*t) +
               "）是为更改前的订单打开的，不会用于现在的订单，请不要再扫它。如果已经付款，到账后会提醒您凭交易号联系客"
               "服退款。";
    // "shared"
    return "交易号" + t->number +
           "同时出现在另一笔支付记录中，不会用于打印或生成订单。如果已经付款，请凭交易号联系客服。";
}

// What a window reopened at a start says of the last time: the numbers the user needs, a QR
// payment in yuan with its trade, the balance in zu.
std::string MoneyMatter::reopenedWords() const
{
    const bool job = m_kind == Kind::Job;
    const std::string numbers = numbersText();
    if (job && (m_mayHavePrinted || m_charge == Charge::Sending))
        return "此任务上次已扣费（" + numbers +
               "），并已开始发送到打印机，打印机可能已经打印。请先到打印机查看；再打印前会先向服务确认，不会再次扣费。";
    if (job && m_charge == Charge::Made)
        return "此任务上次已扣费（" + numbers + "），但尚未打印。点“重试”会先向服务确认此订单再打印，不会再次扣费。";
    if (m_charge == Charge::NoAnswer)
        return std::string(job ? "上次的扣费请求没有得到确定的结果，可能已经扣费（"
                               : "上次的订单请求没有得到确定的结果，订单可能已经生成（") +
               numbers + "）。";
    // Only the service's word of this run says a trade arrived; the journal's is asked first.
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack)
            return "上次扫码支付已到账（" + tradeText(t) + "），" + (job ? "尚未打印。" : "订单尚未生成。");
    for (const Trade& t : m_trades)
        if (open(t)) return "上次的支付码（" + tradeText(t) + "）付款结果尚未确认，可能已支付，请勿重复支付。";
    return words();
}
