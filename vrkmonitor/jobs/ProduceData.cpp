/*
 * Stores partner orders by signature and matches caught print jobs to them by rebuilding the same
 * signature from the job's name and options. registerOrder admits a request only through checkSign
 * and then inserts or refreshes it, evicting through makeRoom when the store is full. matchJob
 * honours kMatchWindow, while findOrder and setPrinterIp do not. jobSign must build its key in
 * makeOrderKey's field order, or no job could ever match.
 */
#include "ProduceData.h"

#include <algorithm>

#include "ConstantTime.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "toolkit.h"

namespace {

// Every order field must be a non-empty string. Only kKeyFields are signed, concatenated in this
// order, so reordering them changes every signature.
const char* const kOrderFields[] = {"orderid", "file", "color", "copies", "size", "range", "duplex", "sign"};
const char* const kKeyFields[] = {"file", "color", "copies", "size", "range", "duplex"};

// Sizes 1 to 5 map to these names, so 2 gives A3. Any other size yields nullptr, and jobSign then
// returns "" so the job matches nothing.
const char* paperName(int paperSize)
{
    static const char* const names[] = {"A4", "A3", "8K", "16K", "C6"};
    return paperSize >= 1 && paperSize <= 5 ? names[paperSize - 1] : nullptr;
}

std::string unsignedText(int value) { return std::to_string(static_cast<unsigned>(value)); }

}  // namespace

ProduceData* ProduceData::getInstance()
{
    // Built once and never deleted. The lambda asks ConfigMgr for the key at each signing, not
    // once at startup.
    static ProduceData* instance = new ProduceData([] { return ConfigMgr::instance()->getProduceSignKey(); });
    return instance;
}

// The bound is at least 1, since with 0 the loop in makeRoom would erase from an empty map.
ProduceData::ProduceData(KeySource signKey, size_t maxOrders, Clock clock)
    : m_signKey(std::move(signKey)), m_maxOrders(std::max<size_t>(maxOrders, 1)), m_clock(std::move(clock))
{
}

// Missing or non-string fields add nothing. Example: file a.pdf, color 1, copies 2, size A4, range
// 1-3 and duplex 0 give a.pdf12A41-30.
std::string ProduceData::makeOrderKey(const Json::Value& request)
{
    std::string key;
    for (const char* field : kKeyFields) {
        const Json::Value& v = request.isObject() ? request[field] : Json::Value::nullSingleton();
        if (v.isString()) key += v.asString();
    }
    return key;
}

std::string ProduceData::signOf(const std::string& orderKey) const
{
    std::string key = m_signKey ? m_signKey() : std::string();
    // With no key there is no signature, so checkSign refuses everything and jobSign matches
    // nothing.
    return key.empty() ? std::string() : md5HexOf(orderKey, key);
}

bool ProduceData::checkSign(const Json::Value& request) const
{
    if (!request.isObject()) return false;
    for (const char* field : kOrderFields) {
        const Json::Value& v = request[field];
        if (!v.isString() || v.asString().empty()) return false;
    }
    std::string expected = signOf(makeOrderKey(request));
    return !expected.empty() && constantTimeEquals(expected, request["sign"].asString());
}

void ProduceData::makeRoom()
{
    // Runs only when the store is full, so expired orders stay findable until then. Expired ones
    // are dropped first, then the oldest registered, each found by a linear scan.
    if (m_orders.size() < m_maxOrders) return;
    auto now = m_clock();
    for (auto it = m_orders.begin(); it != m_orders.end();) {
        it = now - it->second.registered > kMatchWindow ? m_orders.erase(it) : std::next(it);
    }
    while (m_orders.size() >= m_maxOrders) {
        auto oldest = std::min_element(m_orders.begin(), m_orders.end(), [](const auto& a, const auto& b) {
            return a.second.registered < b.second.registered;
        });
        m_orders.erase(oldest);
    }
}

bool ProduceData::registerOrder(const Json::Value& request)
{
    if (!checkSign(request)) return false;
    std::string sign = request["sign"].asString();
    std::lock_guard lock(m_mutex);
    auto it = m_orders.find(sign);
    if (it == m_orders.end()) {
        // Only a new signature can evict. A refresh keeps the key that was stored at the first
        // insert.
        makeRoom();
        it = m_orders.emplace(sign, ProduceOrder{sign, makeOrderKey(request), {}, {}, {}}).first;
    }
    it->second.registered = m_clock();
    it->second.orderid = request["orderid"].asString();
    it->second.printer_ip.clear();
    return true;
}

std::optional<ProduceOrder> ProduceData::findOrder(const std::string& sign) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_orders.find(sign);
    if (it == m_orders.end()) return std::nullopt;
    return it->second;
}

std::string ProduceData::unescapeName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        if (name[i] != '\\') {
            out += name[i++];
            continue;
        }
        // A run of backslashes becomes one backslash, or none when a parenthesis follows: a\(b
        // gives a(b, and a\\\x gives a\x.
        size_t end = name.find_first_not_of('\\', i);
        if (end == std::string::npos || (name[end] != '(' && name[end] != ')')) out += '\\';
        i = end == std::string::npos ? name.size() : end;
    }
    return out;
}

std::string ProduceData::jobSign(const _tagPrintJobInfo& job) const
{
    const char* paper = paperName(job.nPaperSize);
    if (!paper) return {};
    // Example: r.pdf in color, 2 copies, size 1, 5 pages and simplex give r.pdf12A41-50, the key a
    // partner signs for that print.
    std::string key = unescapeName(wideToUtf8(job.strDocumentName)) + (job.isColor ? "1" : "0") +
                      unsignedText(job.nCopies) + paper + "1-" + unsignedText(job.nPageNums) +
                      (job.isDuplex ? unsignedText(job.nDuplexType) : std::string("0"));
    return signOf(key);
}

std::optional<ProduceOrder> ProduceData::matchJob(const _tagPrintJobInfo& job) const
{
    std::string sign = jobSign(job);
    if (sign.empty()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto it = m_orders.find(sign);
    if (it == m_orders.end() || m_clock() - it->second.registered > kMatchWindow) return std::nullopt;
    return it->second;
}

bool ProduceData::setPrinterIp(const std::string& sign, const std::string& printerIp)
{
    std::lock_guard lock(m_mutex);
    auto it = m_orders.find(sign);
    if (it == m_orders.end()) return false;
    it->second.printer_ip = printerIp;
    return true;
}

size_t ProduceData::size() const
{
    std::lock_guard lock(m_mutex);
    return m_orders.size();
}
