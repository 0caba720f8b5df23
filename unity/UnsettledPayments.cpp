/*
 * Keeps unsettled payment entries as a JSON array in one file, which is rewritten whole on every
 * change. add and take both load the array, change it in memory and save it back. save writes a
 * temporary file, syncs it and renames it over the record. load moves a file that does not parse
 * aside. describe and notice only format entries for the log and the user.
 */
#include "UnsettledPayments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Money.h"
#include "log.h"
#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"

namespace {

// A record never grows without bound, even if every start leaves one behind.
constexpr size_t kMaxEntries = 64;

Json::Value toJson(const UnsettledPayments::Entry& e)
{
    Json::Value o(Json::objectValue);
    o["user"] = e.user;
    o["order"] = e.order;
    o["trade"] = e.trade;
    o["amount_fen"] = static_cast<Json::Int64>(e.amountFen);
    o["what"] = e.what;
    o["when"] = static_cast<Json::Int64>(e.when);
    return o;
}

UnsettledPayments::Entry fromJson(const Json::Value& o)
{
    UnsettledPayments::Entry e;
    e.user = jsonfields::text(o, "user");
    e.order = jsonfields::text(o, "order");
    e.trade = jsonfields::text(o, "trade");
    // A missing or non-integer amount reads back as -1, the header's "not known", so describe and
    // notice leave it out rather than show zero.
    e.amountFen = jsonfields::wholeNumber(o, "amount_fen").value_or(-1);
    e.what = jsonfields::text(o, "what");
    e.when = jsonfields::wholeNumber(o, "when").value_or(0);
    return e;
}

}  // namespace

UnsettledPayments::UnsettledPayments(std::string path) : m_path(std::move(path)) {}

std::string UnsettledPayments::pathFor(const std::string& program)
{
    return platform::dataDir() + "/config/unsettled-" + program + ".json";
}

bool UnsettledPayments::add(const Entry& entry)
{
    std::vector<Entry> entries = load();
    entries.push_back(entry);
    // With 64 entries stored, the 65th push makes 65 and the erase drops the single oldest,
    // keeping the latest 64 in order.
    if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - kMaxEntries);
    return save(entries);
}

std::vector<UnsettledPayments::Entry> UnsettledPayments::take(const std::string& user)
{
    std::vector<Entry> mine;
    std::vector<Entry> others;
    // Entries are moved out of the loaded vector, a temporary that lives until the loop ends.
    for (Entry& e : load()) (e.user == user ? mine : others).push_back(std::move(e));
    // The file is touched only when this user had entries; when no one else's remain it is removed
    // instead of saved as an empty array.
    if (!mine.empty()) {
        if (others.empty()) {
            std::remove(m_path.c_str());
        } else {
            save(others);
        }
    }
    return mine;
}

std::vector<UnsettledPayments::Entry> UnsettledPayments::load() const
{
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, reads as no entries.
    if (!std::filesystem::exists(m_path, ec)) return {};
    Json::Value doc;
    if (!jsonfields::parse(jsonfields::readFile(m_path), doc) || !doc.isArray()) {
        LOG_ERROR("The record of unsettled payments %s is damaged; it is kept as %s.bad", m_path.c_str(),
                  m_path.c_str());
        // The damaged text is kept as .bad, replacing an earlier .bad, so the next load finds no
        // record and starts empty.
        std::filesystem::rename(m_path, m_path + ".bad", ec);
        return {};
    }
    std::vector<Entry> entries;
    // Array members that are not objects are dropped without a log line.
    for (const Json::Value& o : doc)
        if (o.isObject()) entries.push_back(fromJson(o));
    return entries;
}

bool UnsettledPayments::save(const std::vector<Entry>& entries) const
{
    Json::Value doc(Json::arrayValue);
    for (const Entry& e : entries) doc.append(toJson(e));
    Json::StreamWriterBuilder writer;
    const std::string text = Json::writeString(writer, doc);
    const std::filesystem::path path(m_path);
    platform::ensurePrivateDir(path.parent_path().string());
    const std::string temp = m_path + ".tmp";
    // O_NOFOLLOW refuses a symlink at the temporary path, 0600 makes a new file owner-only, and
    // O_TRUNC drops whatever an earlier failed save left.
    const int fd = ::open(temp.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // fsync runs before the rename, so after a crash the record is either the old file or the
    // whole new text.
    const bool written = platform::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // rename replaces the record in one step; readers never see a half-written file.
    if (written && closed && std::rename(temp.c_str(), m_path.c_str()) == 0) return true;
    LOG_ERROR("Could not write the record of unsettled payments %s", m_path.c_str());
    // On any failure the temporary file is removed and the old record stays as it was.
    std::remove(temp.c_str());
    return false;
}

std::string UnsettledPayments::describe(const Entry& e)
{
    std::string line = "user " + e.user + ", " + e.what;
    if (!e.order.empty()) line += ", order " + e.order;
    if (!e.trade.empty()) line += ", trade " + e.trade;
    line += e.amountFen >= 0 ? ", amount " + money::formatFen(e.amountFen) : ", amount unknown";
    return line;
}

std::string UnsettledPayments::notice(const std::vector<Entry>& entries)
{
    // The one-payment or several-payments wording is chosen by the entry count.
    std::string text = entries.size() == 1 ? "上次退出时有一笔支付未确认" : "上次退出时有几笔支付未确认";
    text += "，可能已经扣费：";
    for (const Entry& e : entries) {
        text += "\n";
        if (!e.order.empty()) text += "订单号：" + e.order + "  ";
        if (!e.trade.empty()) text += "交易号：" + e.trade + "  ";
        if (e.amountFen >= 0) text += "金额：" + money::formatFen(e.amountFen) + "zu";
    }
    text += "\n请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。";
    return text;
}
