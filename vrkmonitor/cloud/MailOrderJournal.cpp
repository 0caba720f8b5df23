/*
 * Keeps mail orders in a money journal so that an interrupted payment can be picked up again.
 * MailOrderKeptView captures what the dialog showed and converts it to and from JSON, and resumeOf
 * packs a plan together with that view into an entry's resume object. read and entriesOf turn
 * stored entries back into kept orders, and any entry that cannot be resumed becomes a notice.
 * Writes and removals are handed out as tasks that share a sequence: each task takes a ticket when
 * it is made and, under the sequence mutex, does nothing if a task made later has already written.
 */
#include "MailOrderJournal.h"

#include <algorithm>

#include "MoneyMatter.h"
#include "log.h"
#include "toolkit.h"

namespace {

using State = MoneyJournal::State;

// Text members of the kept view, and its switches.
struct TextKey {
    const char* key;
    // Each table entry sets exactly one of view (a text of the view itself) or option (a text
    // inside its options); textOf picks view when it is non-null.
    std::string MailOrderKeptView::*view = nullptr;
    std::string MailOrderOptions::*option = nullptr;
};
const TextKey kTexts[] = {{"address", &MailOrderKeptView::address},
                          {"merchant", &MailOrderKeptView::merchant},
                          {"account", &MailOrderKeptView::account},
                          {"file", nullptr, &MailOrderOptions::path},
                          {"from", nullptr, &MailOrderOptions::fromPage},
                          {"to", nullptr, &MailOrderOptions::toPage},
                          {"copies", nullptr, &MailOrderOptions::copies}};
// Switches are stored as JSON booleans under these keys.
const std::pair<const char*, bool MailOrderOptions::*> kSwitches[] = {{"colour", &MailOrderOptions::colour},
                                                                      {"duplex", &MailOrderOptions::duplex},
                                                                      {"short_edge", &MailOrderOptions::shortEdge},
                                                                      {"binding", &MailOrderOptions::binding}};

std::string& textOf(MailOrderKeptView& v, const TextKey& k)
{
    return k.view ? v.*k.view : v.options.*k.option;
}

template <typename List>
std::string chosenText(const List& list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.size())) return {};
    // An out-of-range index gives an empty text; addresses and merchants both supply strDisplay.
    return wideToUtf8(list[static_cast<size_t>(index)].strDisplay);
}

}  // namespace

MailOrderKeptView MailOrderKeptView::of(const MailOrderController& c)
{
    MailOrderKeptView v;
    v.address = chosenText(c.addresses(), c.addressIndex());
    v.merchant = chosenText(c.servicers(), c.servicerIndex());
    v.options = c.options();
    const int account = c.accountIndex();
    // The account name is kept only for a valid index, otherwise it stays empty.
    if (account >= 0 && account < static_cast<int>(c.accounts().size()))
        v.account = wideToUtf8(c.accounts()[static_cast<size_t>(account)].strCompanyName);
    return v;
}

Json::Value MailOrderKeptView::toJson() const
{
    // Copied because textOf needs a non-const view.
    MailOrderKeptView v = *this;
    Json::Value out(Json::objectValue);
    for (const TextKey& k : kTexts) out[k.key] = textOf(v, k);
    // Only the switches and the paper size are written; bindingIndex and remark are not kept.
    for (const auto& [key, member] : kSwitches) out[key] = options.*member;
    out["paper_size"] = options.paperSize;
    return out;
}

MailOrderKeptView MailOrderKeptView::fromJson(const Json::Value& in)
{
    MailOrderKeptView v;
    if (!in.isObject()) return v;
    for (const TextKey& k : kTexts)
        if (in[k.key].isString()) textOf(v, k) = in[k.key].asString();
    // A missing or non-bool switch reads as false.
    for (const auto& [key, member] : kSwitches) v.options.*member = in[key].isBool() && in[key].asBool();
    const int size = in["paper_size"].isInt() ? in["paper_size"].asInt() : 1;
    // A non-int paper size, or one outside 1..4, becomes 1 (A4).
    v.options.paperSize = size >= 1 && size <= 4 ? size : 1;
    return v;
}

MailOrderJournal::MailOrderJournal(std::string path) : m_journal(std::move(path)) {}

MailOrderJournal::EntryTask MailOrderJournal::putLater()
{
    // The ticket is taken when the task is made, not when it runs, so the order of creation
    // decides which write counts.
    const uint64_t ticket = ++m_sequence->made;
    return [sequence = m_sequence, ticket, journal = m_journal](const MoneyJournal::Entry& entry) mutable {
        std::lock_guard lock(sequence->mutex);
        // A task made before one that has already written does nothing and returns a
        // default-constructed Written.
        if (ticket < sequence->written) return MoneyJournal::Written{};
        sequence->written = ticket;
        const MoneyJournal::Written written = journal.put(entry);
        if (!written)
            LOG_ERROR("Mail order: the money journal could not be written (%s: %s).",
                      MoneyJournal::faultName(written.fault), MoneyJournal::describe(entry).c_str());
        return written;
    };
}

MailOrderJournal::Task MailOrderJournal::put(MoneyJournal::Entry entry)
{
    // The ticket is taken now, at put, and the entry is bound into the task.
    return [write = putLater(), entry = std::move(entry)] { return write(entry); };
}

MailOrderJournal::Task MailOrderJournal::settle()
{
    const uint64_t ticket = ++m_sequence->made;
    std::string id;
    // Swapping empties m_id, so a second settle gets an empty id and removes nothing, though it
    // still takes a ticket.
    id.swap(m_id);
    return [sequence = m_sequence, ticket, journal = m_journal, id]() mutable {
        std::lock_guard lock(sequence->mutex);
        // An empty id removes nothing and leaves the written ticket as it was.
        if (ticket < sequence->written || id.empty()) return MoneyJournal::Written{};
        sequence->written = ticket;
        const MoneyJournal::Written written = journal.remove(id);
        if (!written) LOG_ERROR("Mail order: entry %s could not be removed from the money journal.", id.c_str());
        return written;
    };
}

void MailOrderJournal::remove(const std::string& id)
{
    // Runs at once, outside the ticket sequence.
    if (!m_journal.remove(id)) LOG_ERROR("Mail order: entry %s could not be removed from the money journal.", id.c_str());
}

MailOrderJournal::Start MailOrderJournal::entriesOf(const UserInfo& user, const std::string& baseUrl)
{
    Start out;
    MoneyJournal::Read read = m_journal.entriesOf(MoneyJournal::kCloudprint, user.strUserId);
    out.damaged = read.damaged;
    out.damagedText = read.damagedText();
    out.fault = read.fault;
    // Trade numbers that appear in more than one entry; each kept order lists which of its own
    // trades are among them.
    const std::vector<std::string> several = MoneyMatter::tradesInSeveral(read.entries);
    for (const MoneyJournal::Entry& e : read.entries) {
        // A notice the matter wrote (set aside, or a box not closed yet) is resumed too: the
        // matter tells it again in its own words.
        std::optional<MailOrderKept> kept = MailOrderJournal::read(e, user, baseUrl);
        if (!kept) {
            // An entry that read refuses is passed on as a notice instead.
            out.notices.push_back(e);  // told, as it cannot be resumed
            continue;
        }
        for (const MoneyMatter::Trade& t : kept->matter->trades())
            if (std::find(several.begin(), several.end(), t.number) != several.end()) kept->shared.push_back(t.number);
        out.orders.push_back(std::move(*kept));
    }
    return out;
}

Json::Value MailOrderJournal::resumeOf(const MailOrderPlan& plan, const std::string& documentId,
                                       const MailOrderKeptView& view)
{
    Json::Value r;
    r["pay_type"] = plan.payType;
    r["company_id"] = plan.companyId;
    // Stored as Int64 so that read's isInt64 check accepts it.
    r["amount"] = Json::Int64(plan.amount);
    r["order"] = plan.order;
    r["document_id"] = documentId;
    r["view"] = view.toJson();
    return r;
}

std::optional<MailOrderKept> MailOrderJournal::read(const MoneyJournal::Entry& entry, const UserInfo& user,
                                                    const std::string& baseUrl)
{
    const Json::Value& r = entry.resume;
    // An entry without these members in these types cannot be resumed.
    if (!r.isObject() || !r["pay_type"].isInt() || !r["company_id"].isInt() || !r["amount"].isInt64() ||
        !r["order"].isObject() || !r["order"]["print_file"].isArray() || !r["document_id"].isString())
        return std::nullopt;
    MailOrderKept k;
    k.id = entry.id;
    k.state = entry.state;
    k.trade = entry.trade;
    k.when = entry.when;
    k.plan.user = user;
    k.plan.baseUrl = baseUrl;
    k.plan.payType = r["pay_type"].asInt();
    k.plan.companyId = r["company_id"].asInt();
    k.plan.amount = r["amount"].asInt64();
    k.plan.order = r["order"];
    k.documentId = r["document_id"].asString();
    // Any pay type other than 1 is treated as a QR payment.
    const bool qr = k.plan.payType != 1;
    // An entry the matter wrote names its trades itself; an older one names the trade it was about.
    const bool ownMember = r["matter"].isObject();
    // The amount must be positive. Balance pay must name no trade, and QR pay must name one unless
    // the entry carries its own matter member.
    if (k.plan.amount <= 0 || k.documentId.empty() || (qr && k.trade.empty() && !ownMember) || (!qr && !k.trade.empty()))
        return std::nullopt;
    // The money matter reads the entry as every program does: a trade number that is not one, or a
    // state with nothing to resume, is told rather than resumed.
    std::string why;
    k.matter = MoneyMatter::fromEntry(entry, &why);
    if (!k.matter) {
        LOG_WARNING("Mail-order entry %s is told, not resumed: %s.", entry.id.c_str(), why.c_str());
        return std::nullopt;
    }
    // A missing or malformed view falls back to fromJson's defaults.
    k.view = MailOrderKeptView::fromJson(r["view"]);
    return k;
}
