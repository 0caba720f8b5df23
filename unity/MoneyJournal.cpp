#include "MoneyJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>

#include "Money.h"
#include "Redact.h"
#include "log.h"
#include "platform/FileIo.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "platform/TextCodec.h"
#include "toolkit.h"

namespace {

namespace fs = std::filesystem;

// A parse costs many times its text, so nothing larger is read (nor written). Each service user
// has a quarter of it, in entries and in bytes, so no other user's entries can fill it.
constexpr size_t kMaxFileBytes = size_t{2} << 20;
constexpr size_t kMaxUserBytes = (kMaxFileBytes - (size_t{16} << 10)) / 4;
constexpr size_t kMaxFileEntries = 4 * MoneyJournal::kMaxEntries;
// Longest id, program, user, order and trade number; longest "what".
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxWhatBytes = 256;
// What one entry may hold in all (its resume data mostly): texts and names, and 8 per value.
constexpr size_t kMaxEntryBytes = size_t{32} << 10;
// A set-aside copy is numbered past the highest one there: .bad, .bad.1, .bad.2 ...; no name
// is taken past this, so a crafted name cannot make the count run over.
constexpr long long kMaxSetAsideNumber = 1000000000;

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
    e.user = jsonfields::textOrNumber(o, "user");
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

// The journal's text: no indentation, UTF-8 as it is (every text was checked to be UTF-8), so
// its size is what its entries hold.
std::string journalText(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
}

// The bytes a value holds, counted as the walk goes: false as soon as it passes `budget` or holds
// a text that is not UTF-8 (a save would write such a text back in another form).
bool fitsAndUtf8(const Json::Value& v, size_t& budget)
{
    constexpr size_t kPerValue = 8;
    if (budget < kPerValue) return false;
    budget -= kPerValue;
    if (v.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        v.getString(&begin, &end);
        const size_t n = static_cast<size_t>(end - begin);
        if (n > budget || !platform::isValidUtf8(std::string_view(begin, n))) return false;
        budget -= n;
        return true;
    }
    if (v.isArray()) {
        for (const Json::Value& item : v)
            if (!fitsAndUtf8(item, budget)) return false;
        return true;
    }
    if (!v.isObject()) return true;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string name = it.name();
        if (name.size() > budget || !platform::isValidUtf8(name)) return false;
        budget -= name.size();
        if (!fitsAndUtf8(*it, budget)) return false;
    }
    return true;
}

// Why a stored entry cannot be trusted (the writer never writes such a one); "" when it can.
// The writer asks the same, so what it writes is always read back.
std::string entryFault(const Json::Value& raw)
{
    if (!raw.isObject()) return "an entry that is not an object";
    size_t budget = kMaxEntryBytes;
    if (!fitsAndUtf8(raw, budget)) return "an entry too large or with text that is not UTF-8";
    struct Bound {
        const char* key;
        size_t max;
    };
    static constexpr Bound kBounds[] = {{"id", kMaxNameBytes},    {"program", kMaxNameBytes}, {"user", kMaxNameBytes},
                                        {"order", kMaxNameBytes}, {"trade", kMaxNameBytes},   {"what", kMaxWhatBytes}};
    for (const Bound& b : kBounds)
        if (jsonfields::text(raw, b.key).size() > b.max) return std::string("an entry whose ") + b.key + " is too long";
    return {};
}

// Why the stored entries cannot be trusted as a whole; "" when they can.
std::string entriesFault(const Json::Value& entries)
{
    if (entries.size() > kMaxFileEntries) return "more entries than the journal keeps";
    std::set<std::string> ids;
    for (const Json::Value& raw : entries) {
        if (std::string why = entryFault(raw); !why.empty()) return why;
        const std::string id = idOf(raw);
        if (!id.empty() && !ids.insert(id).second) return "two entries with one id";
    }
    return {};
}

// The whole of an open file of at most `max` bytes; nullopt when it is larger or cannot be read.
std::optional<std::string> readBounded(int fd, size_t max)
{
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        if (text.size() + static_cast<size_t>(got) > max) return std::nullopt;
        text.append(buffer, static_cast<size_t>(got));
    }
}

// Opens a journal file for reading without following a link; -1 with errno set otherwise
// (ELOOP for a link, EINVAL for anything but a regular file, EFBIG when too large).
int openRegular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (static_cast<uintmax_t>(st.st_size) > kMaxFileBytes)
        error = EFBIG;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

const char* openFault(int error)
{
    switch (error) {
    case ELOOP: return "a link";
    case EINVAL: return "not a regular file";
    case EFBIG: return "too large";
    default: return "cannot be opened";
    }
}

// Renames without replacing anything; false when `to` exists or the rename failed.
bool renameNew(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without the flag: a hard link fails on an existing name as well.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

std::string setAsideName(const std::string& path, long long n)
{
    return path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// The number of a copy from what follows ".bad" in its name, only for a name setAsideName makes:
// "" is 0, else "." and digits without a sign or a leading zero; nullopt for any other name, which
// is someone else's and never counted or dropped.
std::optional<long long> setAsideNumber(std::string_view rest)
{
    if (rest.empty()) return 0;
    if (rest.size() < 2 || rest[0] != '.' || rest[1] == '0') return std::nullopt;
    const std::string_view digits = rest.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n > kMaxSetAsideNumber) return std::nullopt;
    return n;
}

// The numbers of the copies set aside beside path, lowest (oldest) first: .bad is 0.
std::vector<long long> setAsideNumbers(const std::string& path)
{
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".bad";
    std::vector<long long> numbers;
    std::error_code error;
    for (const fs::directory_entry& d : fs::directory_iterator(file.parent_path(), error)) {
        const std::string name = d.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        if (const std::optional<long long> n = setAsideNumber(rest)) numbers.push_back(*n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Moves a damaged file beside itself under a new name past every earlier copy, first dropping the
// oldest copies so that at most kMaxSetAside stay: a run of damaged journals never stops the
// payments. The name, "" with errno set when the rename failed (the file then stays where it is).
std::string setAsideFile(const std::string& path)
{
    std::vector<long long> numbers = setAsideNumbers(path);
    const long long next = numbers.empty() ? 0 : std::min(numbers.back() + 1, kMaxSetAsideNumber);
    for (size_t i = 0; i + MoneyJournal::kMaxSetAside <= numbers.size(); ++i) {
        const std::string oldest = setAsideName(path, numbers[i]);
        if (::unlink(oldest.c_str()) == 0)
            LOG_WARNING("%s dropped: only the newest %zu damaged journals are kept", oldest.c_str(),
                        MoneyJournal::kMaxSetAside);
        else
            LOG_ERROR("%s could not be dropped (%s)", oldest.c_str(), std::strerror(errno));
    }
    const std::string aside = setAsideName(path, next);
    return renameNew(path, aside) ? aside : std::string();
}

// The document held under the lock: the entries as stored, the programs that have not yet told
// their user that an earlier journal could not be read, and what could be read of that journal
// (the first few entries, money recorded as paid first, and how many more went to the log).
struct Document {
    Json::Value entries{Json::arrayValue};
    Json::Value untold{Json::arrayValue};
    Json::Value setAside{Json::arrayValue};
    Json::UInt64 setAsideMore = 0;
};

// A text member as it stands when it is UTF-8 within max bytes; "" otherwise.
std::string boundedText(const Json::Value& o, const char* key, size_t max)
{
    std::string text = jsonfields::textOrNumber(o, key);
    return text.size() <= max && platform::isValidUtf8(text) ? text : std::string();
}

// What can be told of a stored entry that will not be resumed: every field that can be read,
// whatever else of it cannot; nullopt when it is no entry at all.
std::optional<MoneyJournal::Entry> toldEntry(const Json::Value& raw)
{
    if (!raw.isObject()) return std::nullopt;
    MoneyJournal::Entry e;
    e.id = boundedText(raw, "id", kMaxNameBytes);
    e.program = boundedText(raw, "program", kMaxNameBytes);
    e.user = boundedText(raw, "user", kMaxNameBytes);
    e.state = MoneyJournal::stateFromName(jsonfields::text(raw, "state")).value_or(MoneyJournal::State::Unknown);
    e.what = boundedText(raw, "what", kMaxWhatBytes);
    e.order = boundedText(raw, "order", kMaxNameBytes);
    e.trade = boundedText(raw, "trade", kMaxNameBytes);
    e.amountFen = std::max<int64_t>(-1, jsonfields::wholeNumber(raw, "amount_fen").value_or(-1));
    e.when = std::max<int64_t>(0, jsonfields::wholeNumber(raw, "when").value_or(0));
    return e;
}

// Money recorded as paid is named first, then what may have moved, then what was only to be told.
int tellingRank(MoneyJournal::State state)
{
    using State = MoneyJournal::State;
    if (state == State::PaidNoOrder || state == State::PaidNotConfirmed) return 0;
    return state == State::Notice ? 2 : 1;
}

void sortForTelling(std::vector<MoneyJournal::Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return tellingRank(a.state) < tellingRank(b.state);
    });
}

// What can still be read of a damaged journal (its entries, and what an earlier one left to be
// told): every entry in the log, the first few kept in `out` to be told by each program.
void keepReadable(const Json::Value& damaged, Document& out)
{
    std::vector<MoneyJournal::Entry> told;
    size_t unread = 0;
    for (const char* key : {"set_aside", "entries"}) {
        const Json::Value* list = jsonfields::member(damaged, key);
        if (!list || !list->isArray()) continue;
        for (const Json::Value& raw : *list) {
            if (std::optional<MoneyJournal::Entry> e = toldEntry(raw))
                told.push_back(std::move(*e));
            else
                ++unread;
        }
    }
    sortForTelling(told);
    const size_t logged = std::min(told.size(), MoneyJournal::kMaxEntries);
    for (size_t i = 0; i < logged; ++i)
        LOG_ERROR("Read from the damaged money journal: %s", MoneyJournal::describe(told[i]).c_str());
    if (logged < told.size()) LOG_ERROR("%zu more entries of the damaged money journal not logged", told.size() - logged);
    if (unread > 0) LOG_ERROR("%zu entries of the damaged money journal cannot be read at all", unread);
    const size_t kept = std::min(told.size(), MoneyJournal::kNoticeEntries);
    for (size_t i = 0; i < kept; ++i) out.setAside.append(toJson(told[i]));
    const Json::UInt64 earlier = static_cast<Json::UInt64>(
        std::clamp<int64_t>(jsonfields::wholeNumber(damaged, "set_aside_more").value_or(0), 0, INT32_MAX));
    out.setAsideMore = told.size() - kept + earlier;
}

// Entries of this program kept with a user id that is not text, as the writer never writes it:
// such an entry is taken out to be told, never resumed. One whose id is a number goes to that
// user; any other goes to whoever of its program reads first, so none stays for good.
bool takeUnresumable(Document& doc, const std::string& program, const std::string& user,
                     std::vector<MoneyJournal::Entry>& out)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& raw : doc.entries) {
        const Json::Value* userId = jsonfields::member(raw, "user");
        const bool foreign =
            !(userId && userId->isString()) && fromJson(raw) && jsonfields::text(raw, "program") == program;
        const std::optional<int64_t> number = userId ? jsonfields::wholeNumber(*userId) : std::nullopt;
        if (!foreign || (number && std::to_string(*number) != user)) {
            kept.append(raw);
            continue;
        }
        std::optional<MoneyJournal::Entry> e = toldEntry(raw);
        LOG_ERROR("An entry of the money journal keeps its user in a form never written; told, not resumed: %s",
                  MoneyJournal::describe(*e).c_str());
        out.push_back(std::move(*e));
    }
    const bool taken = kept.size() != doc.entries.size();
    doc.entries = kept;
    return taken;
}

bool removeUntold(Document& doc, const std::string& program)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& p : doc.untold)
        if (!(p.isString() && p.asString() == program)) kept.append(p);
    const bool found = kept.size() != doc.untold.size();
    doc.untold = kept;
    return found;
}

// The text of a file read as the journal is (no link, bounded); nullopt with `why` set when it
// cannot be taken, also when there is no such file (then `why` stays empty).
std::optional<std::string> readJournalFile(const std::string& path, std::string& why)
{
    const int fd = openRegular(path);
    if (fd < 0) {
        if (errno != ENOENT) why = openFault(errno);
        return std::nullopt;
    }
    ::fchmod(fd, 0600);  // the journal is private even when it is only read
    std::optional<std::string> text = readBounded(fd, kMaxFileBytes);
    ::close(fd);
    if (!text) why = "cannot be read";
    return text;
}

// One entry of the older record as a notice of this program; nullopt when it cannot be trusted.
std::optional<MoneyJournal::Entry> legacyNotice(const Json::Value& o, const std::string& program)
{
    if (!entryFault(o).empty()) return std::nullopt;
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
    return e;
}

// The record the programs kept before the journal: its entries become notices.
std::vector<MoneyJournal::Entry> takeLegacy(const std::string& path, const std::string& program, bool& damaged)
{
    std::string why;
    const std::optional<std::string> text = readJournalFile(path, why);
    if (!text && why.empty()) return {};
    Json::Value doc;
    std::vector<MoneyJournal::Entry> entries;
    if (text && jsonfields::parse(*text, doc, &why) && doc.isArray() && doc.size() <= MoneyJournal::kMaxEntries) {
        for (const Json::Value& o : doc) {
            std::optional<MoneyJournal::Entry> e = legacyNotice(o, program);
            if (!e) break;
            entries.push_back(std::move(*e));
        }
        if (entries.size() == doc.size()) return entries;
    }
    const std::string aside = setAsideFile(path);
    LOG_ERROR("The record of unsettled payments %s cannot be read (%s); %s", path.c_str(),
              why.empty() ? "not a list of entries" : why.c_str(),
              aside.empty() ? ("it cannot be set aside (" + std::string(std::strerror(errno)) + ") and stays where it is").c_str()
                            : ("it is kept as " + aside).c_str());
    damaged = true;
    return {};
}

}  // namespace

// Every change runs here: the lock held, the document read, changed and written back when changed.
class JournalTransaction {
public:
    JournalTransaction(const std::string& path, int lockWaitMs) : m_path(path)
    {
        platform::ensurePrivateDir(fs::path(path).parent_path().string());
        if (!m_lock.lockWithin(path + ".lock", lockWaitMs)) {
            const int error = m_lock.lastError();
            m_fault = error == EWOULDBLOCK ? MoneyJournal::Fault::Busy : MoneyJournal::Fault::LockFailed;
            LOG_ERROR("The money journal %s is not read or changed: its lock %s (%s)", path.c_str(),
                      MoneyJournal::faultName(m_fault), std::strerror(error));
            return;
        }
        read();
    }
    // The document may be read and changed: the lock is held and the journal was read or set aside.
    bool ready() const { return m_fault == MoneyJournal::Fault::None; }
    MoneyJournal::Fault fault() const { return m_fault; }
    // The journal was found damaged and set aside in this transaction.
    bool setAsideNow() const { return m_setAside; }
    Document& doc() { return m_doc; }
    MoneyJournal::Fault save() const;

private:
    void read();
    void setAside(const char* why, const Json::Value& damaged = Json::Value());

    std::string m_path;
    platform::FileLock m_lock;
    MoneyJournal::Fault m_fault = MoneyJournal::Fault::None;
    bool m_setAside = false;
    Document m_doc;
};

void JournalTransaction::read()
{
    std::string why;
    const std::optional<std::string> text = readJournalFile(m_path, why);
    if (!text && why.empty()) return;
    if (!text) return setAside(why.c_str());
    Json::Value doc;
    if (!jsonfields::parseObject(*text, doc, &why)) return setAside(why.c_str());
    const Json::Value* entries = jsonfields::member(doc, "entries");
    if (!entries || !entries->isArray()) return setAside("no entries", doc);
    if (why = entriesFault(*entries); !why.empty()) return setAside(why.c_str(), doc);
    m_doc.entries = *entries;
    if (const Json::Value* untold = jsonfields::member(doc, "untold"); untold && untold->isArray())
        m_doc.untold = *untold;
    if (const Json::Value* told = jsonfields::member(doc, "set_aside"); told && told->isArray())
        for (Json::ArrayIndex i = 0; i < std::min<Json::ArrayIndex>(told->size(), MoneyJournal::kNoticeEntries); ++i)
            m_doc.setAside.append((*told)[i]);
    m_doc.setAsideMore = static_cast<Json::UInt64>(
        std::clamp<int64_t>(jsonfields::wholeNumber(doc, "set_aside_more").value_or(0), 0, INT32_MAX));
}

// Kept for a look, never read again; every program tells its user once.
void JournalTransaction::setAside(const char* why, const Json::Value& damaged)
{
    const std::string aside = setAsideFile(m_path);
    m_doc = Document();
    if (aside.empty()) {
        // Nothing is written over a journal that could not be moved away.
        LOG_ERROR("The money journal %s cannot be read (%s) and cannot be set aside (%s); it is left as it is",
                  m_path.c_str(), why, std::strerror(errno));
        m_fault = MoneyJournal::Fault::Unreadable;
        return;
    }
    LOG_ERROR("The money journal %s cannot be read (%s); it is kept as %s", m_path.c_str(), why, aside.c_str());
    m_setAside = true;
    for (const char* p : kPrograms) m_doc.untold.append(p);
    keepReadable(damaged, m_doc);
    save();
}

MoneyJournal::Fault JournalTransaction::save() const
{
    Json::Value doc(Json::objectValue);
    doc["entries"] = m_doc.entries;
    doc["untold"] = m_doc.untold;
    if (!m_doc.setAside.empty()) doc["set_aside"] = m_doc.setAside;
    if (m_doc.setAsideMore > 0) doc["set_aside_more"] = m_doc.setAsideMore;
    const std::string text = journalText(doc);
    if (text.size() > kMaxFileBytes) {
        LOG_ERROR("The money journal %s would grow past %zu bytes; not written", m_path.c_str(), kMaxFileBytes);
        return MoneyJournal::Fault::Full;
    }
    const std::string temp = m_path + ".tmp";
    const int fd = ::open(temp.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && platform::writeAll(fd, text.data(), text.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), m_path.c_str()) == 0;
    if (ok) {
        // The rename itself must survive a power cut.
        const int dir = ::open(fs::path(m_path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return MoneyJournal::Fault::None;
    }
    LOG_ERROR("Could not write the money journal %s (%s)", m_path.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
    return MoneyJournal::Fault::WriteFailed;
}

MoneyJournal::MoneyJournal(std::string path, int lockWaitMs) : m_path(std::move(path)), m_lockWaitMs(lockWaitMs) {}

std::string MoneyJournal::defaultPath() { return platform::dataDir() + "/config/money-journal.json"; }

std::string MoneyJournal::newId() { return randomString(); }

namespace {

// Whether the entry would leave its service user within that user's share of the journal.
bool withinShare(const Json::Value& entries, const Json::Value& stored)
{
    const std::string user = jsonfields::text(stored, "user");
    const std::string id = idOf(stored);
    size_t count = 1;
    size_t bytes = journalText(stored).size();
    for (const Json::Value& raw : entries) {
        if (jsonfields::text(raw, "user") != user || idOf(raw) == id) continue;
        ++count;
        bytes += journalText(raw).size() + 1;
    }
    if (count <= MoneyJournal::kMaxEntries && bytes <= kMaxUserBytes) return true;
    LOG_ERROR("The money journal holds the most it keeps for user %s (%zu entries, %zu bytes)", user.c_str(), count,
              bytes);
    return false;
}

}  // namespace

MoneyJournal::Written MoneyJournal::put(const Entry& entry)
{
    if (entry.id.empty() || entry.program.empty()) return {Fault::Refused};
    Json::Value stored = toJson(entry);
    if (const std::string why = entryFault(stored); !why.empty()) {
        LOG_ERROR("Not written to the money journal (%s): %s", why.c_str(), describe(entry).c_str());
        return {Fault::Refused};
    }
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) return {t.fault()};
    if (entry.when == 0) stored["when"] = static_cast<Json::Int64>(std::time(nullptr));
    Json::Value& entries = t.doc().entries;
    if (!withinShare(entries, stored)) return {Fault::Full};
    for (Json::Value& raw : entries) {
        if (idOf(raw) != entry.id) continue;
        if (entry.when == 0) stored["when"] = raw.get("when", stored["when"]);
        raw = stored;
        return {t.save()};
    }
    if (entries.size() >= kMaxFileEntries) {
        LOG_ERROR("The money journal is full (%zu entries); %s is not written", static_cast<size_t>(entries.size()),
                  describe(entry).c_str());
        return {Fault::Full};
    }
    entries.append(stored);
    return {t.save()};
}

MoneyJournal::Written MoneyJournal::moveTo(const std::string& id, State state)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) return {t.fault()};
    for (Json::Value& raw : t.doc().entries) {
        if (idOf(raw) != id) continue;
        raw["state"] = stateName(state);
        return {t.save()};
    }
    LOG_ERROR("The money journal has no entry %s to move to %s", id.c_str(), stateName(state));
    return {Fault::Refused};
}

MoneyJournal::Written MoneyJournal::remove(const std::string& id)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) return {t.fault()};
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& raw : t.doc().entries)
        if (idOf(raw) != id) kept.append(raw);
    if (kept.size() == t.doc().entries.size()) return {};
    t.doc().entries = kept;
    return {t.save()};
}

std::optional<MoneyJournal::Entry> MoneyJournal::get(const std::string& id)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    for (const Json::Value& raw : t.doc().entries)
        if (idOf(raw) == id) return fromJson(raw);
    return std::nullopt;
}

std::optional<std::set<std::string>> MoneyJournal::ids()
{
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) return std::nullopt;
    std::set<std::string> ids;
    for (const Json::Value& raw : t.doc().entries) ids.insert(idOf(raw));
    return ids;
}

bool MoneyJournal::holdsAny(const std::string& program)
{
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) return true;
    for (const Json::Value& raw : t.doc().entries)
        if (jsonfields::text(raw, "program") == program) return true;
    return false;
}

MoneyJournal::Read MoneyJournal::entriesOf(const std::string& program, const std::string& user)
{
    Read read;
    JournalTransaction t(m_path, m_lockWaitMs);
    if (!t.ready()) {
        read.fault = t.fault();
        // A journal that could not even be set aside is still one the user must hear of.
        read.damaged = t.fault() == Fault::Unreadable;
        return read;
    }
    Document& doc = t.doc();
    bool changed = removeUntold(doc, program);
    if (changed) {
        read.setAside = true;
        for (const Json::Value& raw : doc.setAside)
            if (std::optional<Entry> e = toldEntry(raw)) read.unreadable.push_back(std::move(*e));
        read.unreadableMore = doc.setAsideMore;
        // Every program has told its user: nothing more to keep of it.
        if (doc.untold.empty()) doc = Document{doc.entries, doc.untold};
    }
    const std::string legacy =
        (fs::path(m_path).parent_path() / ("unsettled-" + program + ".json")).string();
    std::vector<Entry> taken = takeLegacy(legacy, program, read.setAside);
    for (const Entry& e : taken) doc.entries.append(toJson(e));
    changed = takeUnresumable(doc, program, user, read.unreadable) || changed || !taken.empty();
    if (changed && t.save() == Fault::None && !taken.empty()) std::remove(legacy.c_str());
    sortForTelling(read.unreadable);
    read.damaged = read.setAside || !read.unreadable.empty();
    for (const Json::Value& raw : doc.entries) {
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

namespace {

constexpr const char* kCheckOnThePhone = "请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。";

// One field of a notice, on its own: controls that would break the line or reorder it go, and
// the rest stands between FSI and PDI, so nothing of it runs into the words beside it.
std::string isolatedField(const std::string& text)
{
    std::u16string wide;
    std::u16string kept;
    if (platform::utf8ToUtf16(text, wide))
        for (char16_t c : wide)
            if (c >= 0x20 && c != 0x7f && !isHiddenControl(c)) kept.push_back(c);
    std::string out;
    platform::utf16ToUtf8(kept, out);
    return "\u2068" + out + "\u2069";
}

std::string noticeLine(const MoneyJournal::Entry& e)
{
    std::string line;
    if (!e.order.empty()) line += "订单号：" + isolatedField(e.order) + "  ";
    if (!e.trade.empty()) line += "交易号：" + isolatedField(e.trade) + "  ";
    // A QR payment is paid in yuan on the phone; the balance is kept in zu.
    if (e.amountFen >= 0)
        line += "金额：" + isolatedField(money::formatFen(e.amountFen) + (e.trade.empty() ? "zu" : "元"));
    return line;
}

}  // namespace

std::string MoneyJournal::notice(const std::vector<Entry>& entries)
{
    std::string text = entries.size() == 1 ? "上次退出时有一笔支付未确认" : "上次退出时有几笔支付未确认";
    text += "，可能已经扣费：";
    const size_t shown = std::min(entries.size(), kNoticeEntries);
    for (size_t i = 0; i < shown; ++i) text += "\n" + noticeLine(entries[i]);
    if (shown < entries.size()) {
        const size_t rest = entries.size() - shown;
        text += "\n另有 " + std::to_string(rest) + " 笔未列出，详见日志。";
        // The writer keeps a few hundred per user at most; the log stays bounded all the same.
        const size_t logged = std::min(rest, kMaxEntries);
        for (size_t i = shown; i < shown + logged; ++i)
            LOG_ERROR("Not listed in the notice: %s", describe(entries[i]).c_str());
        if (logged < rest) LOG_ERROR("%zu more not listed in the notice nor here", rest - logged);
    }
    return text + "\n" + kCheckOnThePhone;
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
    case Fault::Unreadable: return "damaged and cannot be set aside";
    }
    return "unknown";
}

std::string MoneyJournal::faultWords(Fault fault)
{
    switch (fault) {
    case Fault::None: return {};
    case Fault::Busy: return "支付记录正被另一个程序使用，暂时无法记录此笔支付，未扣费。请稍后重试。";
    case Fault::LockFailed: return "支付记录无法加锁（文件夹只读或锁文件被替换），无法记录此笔支付，未扣费。";
    case Fault::Full: return "本机未确认的支付记录已达上限，无法记录此笔支付，未扣费。请先处理之前未确认的支付。";
    case Fault::WriteFailed: return "无法写入支付记录，未扣费。请检查磁盘空间和文件夹权限。";
    case Fault::Refused: return "此笔支付的信息无法记录，未扣费。";
    case Fault::Unreadable: return "支付记录文件已损坏，且无法另存（文件夹只读或没有权限），无法记录此笔支付，未扣费。";
    }
    return {};
}

std::string MoneyJournal::whenText(int64_t when)
{
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    char text[32] = "";
    if (when > 0 && localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

namespace {

// One entry that will not be resumed: its program and time too, and whether it was recorded paid.
std::string toldLine(const MoneyJournal::Entry& e)
{
    std::string line = "程序：" + isolatedField(e.program.empty() ? "?" : e.program) + "  ";
    if (const std::string when = MoneyJournal::whenText(e.when); !when.empty()) line += "时间：" + when + "  ";
    line += noticeLine(e);
    if (tellingRank(e.state) == 0) line += "  （记录为已支付）";
    return line;
}

}  // namespace

std::string MoneyJournal::damagedNotice()
{
    return "有一份支付记录无法读取，之前可能有支付未确认。\n" + std::string(kCheckOnThePhone);
}

std::string MoneyJournal::Read::damagedText() const
{
    if (fault == Fault::Unreadable)
        return "有一份支付记录已损坏，且无法另存（文件夹只读或没有权限），之前可能有支付未确认；在此之前无法记录新的支付。\n" +
               std::string(kCheckOnThePhone);
    if (unreadable.empty() && unreadableMore == 0) return damagedNotice();
    std::string text = setAside ? "有一份支付记录无法读取，已另存。\n" : "";
    text += unreadable.size() + unreadableMore == 1 ? "以下一笔支付无法恢复，可能已经扣费：" : "以下几笔支付无法恢复，可能已经扣费：";
    const size_t shown = std::min(unreadable.size(), kNoticeEntries);
    for (size_t i = 0; i < shown; ++i) text += "\n" + toldLine(unreadable[i]);
    if (const size_t rest = unreadable.size() - shown + unreadableMore; rest > 0)
        text += "\n另有 " + std::to_string(rest) + " 笔未列出，详见日志。";
    return text + "\n" + kCheckOnThePhone;
}
