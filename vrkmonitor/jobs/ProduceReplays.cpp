/*
 * Remembers a digest of each signed request text for kWindow, so that repeats share the first
 * sending's Ticket, and can keep accepted sendings in a file across restarts. claim prunes old
 * entries, then returns either the stored ticket or a new Pending one. The caller settles it with
 * accept, which also saves, or refuses it and calls forget. m_order holds sendings oldest first,
 * and m_entries maps each digest to its list node. load turns the file's wall-clock seconds into
 * steady-clock times, and save does the reverse.
 */
#include "ProduceReplays.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "httpapi.h"
#include "log.h"
#include "platform/spool/SafeFile.h"

namespace {

// "<sha-256 hex> <unix seconds of its first sending>" a line, after a line naming the format.
constexpr std::string_view kHeader = "vrk-produce-replays 1\n";
constexpr size_t kDigestChars = 64;
// A line holds the digest, a space, up to 20 characters for a signed 64-bit value, and a newline.
// The file bound allows the header plus kMaxRemembered such lines.
constexpr size_t kMaxLineBytes = kDigestChars + 1 + 20 + 1;
constexpr size_t kMaxFileBytes = kHeader.size() + ProduceReplays::kMaxRemembered * kMaxLineBytes;

struct Row {
    std::string digest;
    int64_t seen = 0;
};

bool isDigest(std::string_view text)
{
    return text.size() == kDigestChars &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Every line whole and well formed, no digest twice; anything else is a damaged file.
std::optional<std::vector<Row>> parseRows(std::string_view text)
{
    if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
    text.remove_prefix(kHeader.size());
    std::vector<Row> rows;
    std::unordered_set<std::string_view> seen;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::string_view digest = line.substr(0, std::min(line.size(), kDigestChars));
        // At least one character must follow the space, and a digest seen twice rejects the file.
        // The views in seen point into text, which outlives them.
        if (!isDigest(digest) || line.size() < kDigestChars + 2 || line[kDigestChars] != ' ' ||
            !seen.insert(digest).second)
            return std::nullopt;
        Row row{std::string(digest)};
        const char* first = line.data() + kDigestChars + 1;
        const char* last = line.data() + line.size();
        auto [stop, ec] = std::from_chars(first, last, row.seen);
        if (ec != std::errc() || stop != last) return std::nullopt;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

void ProduceReplays::Ticket::accept(PrintJobPtr job)
{
    // Each ticket has its own lock, since repeats read it while the first sending's handler
    // settles it.
    std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    m_outcome = Outcome::Accepted;
}

void ProduceReplays::Ticket::refuse(int status, std::string response)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_response = std::move(response);
    m_outcome = Outcome::Refused;
}

ProduceReplays::Ticket::Outcome ProduceReplays::Ticket::outcome() const
{
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

PrintJobPtr ProduceReplays::Ticket::job() const
{
    std::lock_guard lock(m_mutex);
    return m_job;
}

void ProduceReplays::Ticket::refusal(int& status, std::string& response) const
{
    std::lock_guard lock(m_mutex);
    status = m_status;
    response = m_response;
}

ProduceReplays::ProduceReplays(Clock clock, size_t maxRemembered)
    : ProduceReplays(std::move(clock), nullptr, std::string(), maxRemembered)
{
}

// Without a wall clock the file is dropped, since its times could not be converted. maxRemembered
// is held between 1 and kMaxRemembered, so a saved file stays within the size load reads, and
// claim's second dropOld cannot drop the entry it just added.
ProduceReplays::ProduceReplays(Clock clock, WallClock wallClock, std::string file, size_t maxRemembered)
    : m_clock(std::move(clock)),
      m_wallClock(std::move(wallClock)),
      m_file(m_wallClock ? std::move(file) : std::string()),
      m_maxRemembered(std::clamp<size_t>(maxRemembered, 1, kMaxRemembered))
{
    load();
}

ProduceReplays::Claim ProduceReplays::claim(const std::string& signedText)
{
    // A digest keys the entry: a request may carry a long path, and only its text counts.
    std::string digest = sha256Hex(signedText);
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    // Pruning first makes a text last seen kWindow or more ago a new first sending.
    dropOld(now);
    // A repeat gets the shared ticket, which may still be Pending while the first sending runs.
    if (auto it = m_entries.find(digest); it != m_entries.end()) return {it->second->ticket, false};
    auto ticket = std::make_shared<Ticket>();
    remember(std::move(digest), now, ticket);
    dropOld(now);
    return {ticket, true};
}

void ProduceReplays::accept(const Claim& claim, PrintJobPtr job)
{
    claim.ticket->accept(std::move(job));
    // save writes only Accepted and Earlier tickets, so this one now reaches the file.
    save();
}

void ProduceReplays::forget(const std::string& signedText, const std::shared_ptr<Ticket>& ticket)
{
    const std::string digest = sha256Hex(signedText);
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(digest);
    // The entry may have expired and been replaced by a newer sending of the same text; that newer
    // one keeps its place.
    if (it == m_entries.end() || it->second->ticket != ticket) return;
    // Its place goes too: a forgotten sending never counts against the bound.
    m_order.erase(it->second);
    m_entries.erase(it);
}

void ProduceReplays::remember(std::string digest, std::chrono::steady_clock::time_point seen,
                              std::shared_ptr<Ticket> ticket)
{
    auto place = m_order.insert(m_order.end(), Place{std::move(digest), seen, std::move(ticket)});
    m_entries[place->digest] = place;
}

void ProduceReplays::dropOld(std::chrono::steady_clock::time_point now)
{
    // The front is the oldest, since claims append in clock order and load sorts its rows before
    // inserting.
    while (!m_order.empty() && (now - m_order.front().seen >= kWindow || m_order.size() > m_maxRemembered)) {
        m_entries.erase(m_order.front().digest);
        m_order.pop_front();
    }
}

void ProduceReplays::load()
{
    struct stat st {};
    // A missing file is a normal first start. Other lstat failures go on to the read, and a failed
    // read is reported as damage.
    if (m_file.empty() || (::lstat(m_file.c_str(), &st) != 0 && errno == ENOENT)) return;
    const std::optional<std::string> text = platform::spool::readRegularFile(m_file, kMaxFileBytes);
    std::optional<std::vector<Row>> rows = text ? parseRows(*text) : std::nullopt;
    if (!rows) {
        LOG_WARNING("The memory of production requests %s is damaged and was not read: a request taken before this "
                    "start may print again.",
                    m_file.c_str());
        return;
    }
    std::sort(rows->begin(), rows->end(), [](const Row& a, const Row& b) { return a.seen < b.seen; });
    const auto now = m_clock();
    const int64_t wallNow =
        std::chrono::duration_cast<std::chrono::seconds>(m_wallClock().time_since_epoch()).count();
    std::lock_guard lock(m_mutex);
    for (Row& row : *rows) {
        // A clock set back since counts the sending as new: it is kept the longer, never the shorter.
        const std::chrono::seconds age(std::max<int64_t>(wallNow - row.seen, 0));
        if (age >= kWindow) continue;
        remember(std::move(row.digest), now - age, std::make_shared<Ticket>(Ticket::Outcome::Earlier));
    }
    dropOld(now);
    LOG_INFO("%zu production requests of the last ten minutes are known from before this start.", m_order.size());
}

void ProduceReplays::save()
{
    if (m_file.empty()) return;
    // The list is built and written under this lock, so a later save always writes last. The disk
    // write runs outside m_mutex, so claims do not wait on it.
    std::lock_guard saving(m_saveMutex);
    std::string text(kHeader);
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock();
        dropOld(now);
        const auto wallNow = m_wallClock();
        for (const Place& place : m_order) {
            const Ticket::Outcome outcome = place.ticket->outcome();
            // Pending and Refused sendings stay out of the file. Earlier ones are written again,
            // so a second restart still knows them.
            if (outcome != Ticket::Outcome::Accepted && outcome != Ticket::Outcome::Earlier) continue;
            // Whole seconds, rounded so that a sending is kept a little longer, never shorter.
            const auto age = std::chrono::floor<std::chrono::seconds>(now - place.seen);
            // Example: an age of 2.7 s floors to 2 s. With the wall clock at 1000.4 s, 998.4 ceils
            // to 999.
            const auto seen = std::chrono::ceil<std::chrono::seconds>((wallNow - age).time_since_epoch());
            text.append(place.digest).append(" ").append(std::to_string(seen.count())).append("\n");
        }
    }
    if (!platform::spool::writeFileAtomic(m_file, text, 0600))
        LOG_ERROR("cannot write the memory of production requests %s: a restart may print one of them again",
                  m_file.c_str());
}
