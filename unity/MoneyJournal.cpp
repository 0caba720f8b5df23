#include "MoneyJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Money.h"
#include "log.h"
#include "platform/FileIo.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

namespace fs = std::filesystem;

// A journal is a few entries; anything near this is not ours.
constexpr size_t kMaxFileBytes = size_t{4} << 20;

constexpr std::array<const char*, 3> kPrograms = {MoneyJournal::kVrkMonitor, MoneyJournal::kCloudprint,
                                                  MoneyJournal::kQvrdriver};

struct StateName {
    MoneyJournal::State state;
    const char* name;
};
constexpr StateName kStateNames[] = {
    {MoneyJournal::State::InFlight, "in_flight"},
    {MoneyJournal::State::Unknown, "unknown"},
    {MoneyJournal::State::QrShown, "qr_shown"},
    {MoneyJournal::State::PaidNotConfirmed, "paid_not_confirmed"},
    {MoneyJournal::State::PaidNoOrder, "paid_no_order"},
    {MoneyJournal::State::Notice, "notice"},
    {MoneyJournal::State::Sending, "sending"},
};

Json::Value toJson(const MoneyJournal::Entry& e)
{
    Json::Value o(Json::objectValue);
    o["id"] = e.id;
    o["program"] = e.program;
    o["user"] = e.user;
    o["state"] = MoneyJournal::stateName(e.state);
    o["what"] = e.what;
    o["order"] = e.order;
    o["trade"] = e.trade;
    o["amount_fen"] = static_cast<Json::Int64>(e.amountFen);
    o["resume"] = e.resume;
    o["when"] = static_cast<Json::Int64>(e.when);
    return o;
}

// nullopt for an entry this version cannot read; such an entry stays in the file untouched.
std::optional<MoneyJournal::Entry> fromJson(const Json::Value& o)
{
    const std::optional<MoneyJournal::State> state = MoneyJournal::stateFromName(jsonfields::text(o, "state"));
    MoneyJournal::Entry e;
    e.id = jsonfields::text(o, "id");
    e.program = jsonfields::text(o, "program");
    if (!state || e.id.empty() || e.program.empty()) return std::nullopt;
    e.state = *state;
    e.user = jsonfields::text(o, "user");
    e.what = jsonfields::text(o, "what");
    e.order = jsonfields::text(o, "order");
    e.trade = jsonfields::text(o, "trade");
    e.amountFen = jsonfields::wholeNumber(o, "amount_fen").value_or(-1);
    if (e.amountFen < -1) e.amountFen = -1;
    if (const Json::Value* resume = jsonfields::member(o, "resume")) e.resume = *resume;
    e.when = jsonfields::wholeNumber(o, "when").value_or(0);
    return e;
}

std::string idOf(const Json::Value& raw) { return jsonfields::text(raw, "id"); }

// The document held under the lock: the entries as stored, and the programs that have not yet told
// their user that an earlier journal could not be read.
struct Document {
    Json::Value entries{Json::arrayValue};
    Json::Value untold{Json::arrayValue};
};

bool removeUntold(Document& doc, const std::string& program)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& p : doc.untold)
        if (!(p.isString() && p.asString() == program)) kept.append(p);
    const bool found = kept.size() != doc.untold.size();
    doc.untold = kept;
    return found;
}

// The record the programs kept before the journal: its entries become notices.
std::vector<MoneyJournal::Entry> takeLegacy(const std::string& path, const std::string& program, bool& damaged)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    Json::Value doc;
    std::vector<MoneyJournal::Entry> entries;
    if (!jsonfields::parse(jsonfields::readFile(path), doc) || !doc.isArray()) {
        LOG_ERROR("The record of unsettled payments %s is damaged; it is kept as %s.bad", path.c_str(), path.c_str());
        fs::rename(path, path + ".bad", ec);
        damaged = true;
        return {};
    }
    for (const Json::Value& o : doc) {
        if (!o.isObject()) continue;
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = program;
        e.state = MoneyJournal::State::Notice;
        e.user = jsonfields::text(o, "user");
        e.what = jsonfields::text(o, "what");
        e.order = jsonfields::text(o, "order");
        e.trade = jsonfields::text(o, "trade");
        e.amountFen = std::max<int64_t>(-1, jsonfields::wholeNumber(o, "amount_fen").value_or(-1));
        e.when = jsonfields::wholeNumber(o, "when").value_or(0);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

// Every change runs here: the lock held, the document read, changed and written back when changed.
class JournalTransaction {
public:
    JournalTransaction(const std::string& path, int lockWaitMs) : m_path(path)
    {
        platform::ensurePrivateDir(fs::path(path).parent_path().string());
        if (!m_lock.lockWithin(path + ".lock", lockWaitMs)) {
            m_fault = m_lock.lastError() == EWOULDBLOCK ? MoneyJournal::Fault::Busy : MoneyJournal::Fault::LockFailed;
            LOG_ERROR("The money journal %s cannot be locked (%s)", path.c_str(), MoneyJournal::faultName(m_fault));
            return;
        }
        m_locked = true;
        read();
    }
    bool locked() const { return m_locked; }
    MoneyJournal::Fault fault() const { return m_fault; }
    Document& doc() { return m_doc; }
    bool save() const;

private:
    void read();
    void setAside(const char* why);

    std::string m_path;
    platform::FileLock m_lock;
    bool m_locked = false;
    MoneyJournal::Fault m_fault = MoneyJournal::Fault::None;
    Document m_doc;
};

void JournalTransaction::read()
{
    std::error_code ec;
    if (!fs::exists(m_path, ec)) return;
    const uintmax_t size = fs::file_size(m_path, ec);
    if (ec || size > kMaxFileBytes) return setAside("too large");
    Json::Value doc;
    std::string why;
    if (!jsonfields::parseObject(jsonfields::readFile(m_path), doc, &why)) return setAside(why.c_str());
    const Json::Value* entries = jsonfields::member(doc, "entries");
    if (!entries || !entries->isArray()) return setAside("no entries");
    m_doc.entries = *entries;
    if (const Json::Value* untold = jsonfields::member(doc, "untold"); untold && untold->isArray())
        m_doc.untold = *untold;
}

// Kept for a look, never read again; every program tells its user once.
void JournalTransaction::setAside(const char* why)
{
    const std::string aside = m_path + ".bad";
    LOG_ERROR("The money journal %s cannot be read (%s); it is kept as %s", m_path.c_str(), why, aside.c_str());
    std::error_code ec;
    fs::rename(m_path, aside, ec);
    m_doc = Document();
    for (const char* p : kPrograms) m_doc.untold.append(p);
    save();
}

bool JournalTransaction::save() const
{
    Json::Value doc(Json::objectValue);
    doc["entries"] = m_doc.entries;
    doc["untold"] = m_doc.untold;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    // Text goes back byte for byte as it was read, UTF-8 or not: an id must still find its entry.
    writer["emitUTF8"] = true;
    const std::string text = Json::writeString(writer, doc);
    const std::string temp = m_path + ".tmp";
    const int fd = ::open(temp.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && platform::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), m_path.c_str()) == 0;
    if (ok) {
        // The rename itself must survive a power cut.
        const int dir = ::open(fs::path(m_path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    LOG_ERROR("Could not write the money journal %s", m_path.c_str());
    std::remove(temp.c_str());
    return false;
}

MoneyJournal::MoneyJournal(std::string path, int lockWaitMs) : m_path(std::move(path)), m_lockWaitMs(lockWaitMs) {}

std::string MoneyJournal::defaultPath() { return platform::dataDir() + "/config/money-journal.json"; }

std::string MoneyJournal::newId() { return randomString(); }

namespace {
MoneyJournal::Written saved(bool ok) { return {ok ? MoneyJournal::Fault::None : MoneyJournal::Fault::WriteFailed}; }
}  // namespace

MoneyJournal::Written MoneyJournal::put(const Entry& entry)
{
    if (entry.id.empty() || entry.program.empty()) return {Fault::Refused};
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.locked()) return {t.fault()};
    Json::Value stored = toJson(entry);
    if (entry.when == 0) stored["when"] = static_cast<Json::Int64>(std::time(nullptr));
    Json::Value& entries = t.doc().entries;
    for (Json::Value& raw : entries) {
        if (idOf(raw) != entry.id) continue;
        if (entry.when == 0) stored["when"] = raw.get("when", stored["when"]);
        raw = stored;
        return saved(t.save());
    }
    if (entries.size() >= kMaxEntries) {
        LOG_ERROR("The money journal is full (%zu entries); %s is not written", static_cast<size_t>(entries.size()),
                  describe(entry).c_str());
        return {Fault::Full};
    }
    entries.append(stored);
    return saved(t.save());
}

MoneyJournal::Written MoneyJournal::remove(const std::string& id)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.locked()) return {t.fault()};
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& raw : t.doc().entries)
        if (idOf(raw) != id) kept.append(raw);
    if (kept.size() == t.doc().entries.size()) return {};
    t.doc().entries = kept;
    return saved(t.save());
}

std::optional<MoneyJournal::Entry> MoneyJournal::get(const std::string& id)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    for (const Json::Value& raw : t.doc().entries)
        if (idOf(raw) == id) return fromJson(raw);
    return std::nullopt;
}

MoneyJournal::Read MoneyJournal::entriesOf(const std::string& program, const std::string& user)
{
    Read read;
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.locked()) {
        read.fault = t.fault();
        return read;
    }
    bool changed = removeUntold(t.doc(), program);
    read.damaged = changed;
    const std::string legacy =
        (fs::path(m_path).parent_path() / ("unsettled-" + program + ".json")).string();
    std::vector<Entry> taken = takeLegacy(legacy, program, read.damaged);
    for (const Entry& e : taken) t.doc().entries.append(toJson(e));
    changed = changed || !taken.empty();
    if (changed && t.save() && !taken.empty()) std::remove(legacy.c_str());
    for (const Json::Value& raw : t.doc().entries) {
        std::optional<Entry> e = fromJson(raw);
        if (e && e->program == program && e->user == user) read.entries.push_back(std::move(*e));
    }
    return read;
}

const char* MoneyJournal::stateName(State state)
{
    for (const StateName& s : kStateNames)
        if (s.state == state) return s.name;
    return "unknown";
}

std::optional<MoneyJournal::State> MoneyJournal::stateFromName(const std::string& name)
{
    for (const StateName& s : kStateNames)
        if (name == s.name) return s.state;
    return std::nullopt;
}

std::string MoneyJournal::describe(const Entry& e)
{
    std::string line = e.program + ", user " + e.user + ", " + e.what + ", " + stateName(e.state);
    if (!e.order.empty()) line += ", order " + e.order;
    if (!e.trade.empty()) line += ", trade " + e.trade;
    line += e.amountFen >= 0 ? ", amount " + money::formatFen(e.amountFen) : ", amount unknown";
    return line;
}

std::string MoneyJournal::notice(const std::vector<Entry>& entries)
{
    std::string text = entries.size() == 1 ? "上次退出时有一笔支付未确认" : "上次退出时有几笔支付未确认";
    text += "，可能已经扣费：";
    for (const Entry& e : entries) {
        text += "\n";
        if (!e.order.empty()) text += "订单号：" + e.order + "  ";
        if (!e.trade.empty()) text += "交易号：" + e.trade + "  ";
        // A QR payment is paid in yuan on the phone; the balance is kept in zu.
        if (e.amountFen >= 0) text += "金额：" + money::formatFen(e.amountFen) + (e.trade.empty() ? "zu" : "元");
    }
    text += "\n请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。";
    return text;
}

const char* MoneyJournal::faultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Busy: return "held by another process";
    case Fault::LockFailed: return "lock file cannot be opened";
    case Fault::Full: return "full";
    case Fault::WriteFailed: return "write failed";
    case Fault::Refused: return "entry refused";
    }
    return "unknown";
}

std::string MoneyJournal::faultWords(Fault fault)
{
    switch (fault) {
    case Fault::None: return {};
    case Fault::Busy: return "支付记录正被另一个程序使用，暂时无法记录此笔支付，未扣费。请稍后重试。";
    case Fault::LockFailed: return "支付记录文件无法打开（文件夹只读或被替换），无法记录此笔支付，未扣费。";
    case Fault::Full: return "未确认的支付记录太多，无法记录此笔支付，未扣费。请先在手机上确认之前的订单。";
    case Fault::WriteFailed: return "无法写入支付记录，未扣费。请检查磁盘空间。";
    case Fault::Refused: return "无法记录此笔支付，未扣费。";
    }
    return {};
}

std::string MoneyJournal::damagedNotice()
{
    return "有一份支付记录无法读取，之前可能有支付未确认。\n请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。";
}
