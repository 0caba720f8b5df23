/*
 * Serves the document endpoints from one locked list of FakeDocument records, with handlers
 * registered on the API server through m_paths in the constructor. A document enters the list
 * through addDocument or through the upload callback, and both draw ids from the same m_nextId
 * counter. Each convertInfo poll moves a per-document counter forward and compares it with
 * service-wide thresholds and failure switches, so changing those settings also affects documents
 * already listed. Every handler and setter takes m_mutex for its whole read or write of the list.
 */
#include "FakeDocumentService.h"

#include <algorithm>

#include "FakeOssStorage.h"

namespace fakes {

namespace {

// The form of the callback body, decoded.
std::map<std::string, std::string> parseForm(const std::string& body)
{
    // Splits on '&' and then on the first '='. Only values are percent- and '+'-decoded; names are
    // kept as sent. A pair with no '=' becomes a name with an empty value.
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // The test uses "<=" so that a final empty segment is still parsed: an empty body or a
    // trailing '&' yields an entry with an empty name.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        const std::string pair = body.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        std::string value;
        const std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            // A '%' counts as an escape only when two more characters follow it; otherwise it is
            // copied as is.
            if (raw[i] == '%' && i + 2 < raw.size()) {
                value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += raw[i] == '+' ? ' ' : raw[i];
            }
        }
        // The form names size twice: the storage's own size first, then the caller's.
        const std::string name = pair.substr(0, eq);
        // Example: "size=10&size=20" gives size="10" and size#2="20". A third occurrence
        // overwrites size#2.
        out[out.count(name) ? name + "#2" : name] = value;
        pos = amp + 1;
    }
    return out;
}

// Gives -1 for an empty or non-numeric field. Leading digits still count, so "12x" gives 12.
int number(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

}  // namespace

FakeDocumentService::FakeDocumentService(FakeHttpServer& api, FakeOssStorage& storage)
    : m_api(api), m_storage(storage), m_paths(api)
{
    m_paths.handle(kWinOssGet, [this](const RecordedRequest& r) { return winOssGet(r); });
    m_paths.handle(kCallback, [this](const RecordedRequest& r) { return callback(r); });
    m_paths.handle(kConvertInfo, [this](const RecordedRequest& r) { return convertInfo(r); });
    m_paths.handle(kAssign, [this](const RecordedRequest& r) { return assign(r); });
    m_paths.handle(kCheckDocument, [this](const RecordedRequest& r) { return checkDocument(r); });
    m_paths.handle(kYunPan, [this](const RecordedRequest& r) { return yunPan(r); });
}

// Thresholds are read on every poll, so a change also applies to documents part-way through their
// polls.
void FakeDocumentService::setConvertPolls(size_t polls)
{
    std::lock_guard lock(m_mutex);
    m_convertPolls = polls;
}

void FakeDocumentService::setAssignPolls(size_t polls)
{
    std::lock_guard lock(m_mutex);
    m_assignPolls = polls;
}

void FakeDocumentService::failConversion(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failConversion = fail;
}

void FakeDocumentService::failPagination(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failPagination = fail;
}

std::vector<FakeDocument> FakeDocumentService::documents() const
{
    std::lock_guard lock(m_mutex);
    return m_documents;
}

std::string FakeDocumentService::addDocument(const std::string& hash, const std::string& name, int pages,
                                             bool converted)
{
    FakeDocument doc;
    doc.hash = hash;
    doc.name = name;
    doc.pages = pages;
    doc.converted = converted;
    std::lock_guard lock(m_mutex);
    // Ids come from the same counter as uploads, so added and uploaded documents never share an
    // id.
    doc.id = std::to_string(m_nextId++);
    m_documents.push_back(doc);
    return doc.id;
}

bool FakeDocumentService::markConverted(const std::string& documentId)
{
    std::lock_guard lock(m_mutex);
    // Only the first document with that id is changed; the assignment's value, true, is what gets
    // returned.
    for (auto& d : m_documents)
        if (d.id == documentId) return d.converted = true;
    return false;
}

void FakeDocumentService::failPageCount(size_t count)
{
    std::lock_guard lock(m_mutex);
    m_pageFailures = count;
}

bool FakeDocumentService::markPrinted(const std::string& documentId)
{
    std::lock_guard lock(m_mutex);
    for (auto& d : m_documents)
        if (d.id == documentId && d.assigned) return d.printed = true;
    return false;
}

Json::Value FakeDocumentService::ledger() const
{
    std::lock_guard lock(m_mutex);
    Json::Value v;
    v["next_id"] = m_nextId;
    return v;
}

void FakeDocumentService::restoreLedger(const Json::Value& v)
{
    // Read before taking the lock, so a value of the wrong type throws with nothing changed. A
    // missing "next_id" reads as 0 and the max keeps the current counter. Taking the max means the
    // counter never moves backwards.
    const unsigned next = v["next_id"].asUInt();
    std::lock_guard lock(m_mutex);
    m_nextId = std::max(next, m_nextId);
}

Reply FakeDocumentService::winOssGet(const RecordedRequest& request)
{
    if (request.param("token").empty()) return Reply::refused(401, "请先登录");
    if (request.param("hash").size() != 32) return Reply::refused(400, "hash 参数错误");
    const OssGrant grant = m_storage.grant();
    Json::Value data;
    data["AccessKeyId"] = grant.accessKeyId;
    data["AccessKeySecret"] = grant.accessKeySecret;
    data["SecurityToken"] = grant.securityToken;
    data["buketName"] = grant.bucket;
    data["dir"] = kDir;
    {
        std::lock_guard lock(m_mutex);
        // File names have their own counter, separate from document ids, so asking for credentials
        // never uses up an id.
        data["file_name_new"] = "doc" + std::to_string(m_nextFile++);
    }
    // Points the callback at this fake's own callback path on the same API server.
    data["callbackUrl"] = m_api.baseUrl() + kCallback;
    data["Expiration"] = "2026-12-14T12:00:00Z";
    return Reply::ok(data);
}

Reply FakeDocumentService::callback(const RecordedRequest& request)
{
    auto form = parseForm(request.body);
    if (form["object"].empty() || form["user_id"].empty()) return Reply::refused(400, "回调参数错误");
    FakeDocument doc;
    doc.userId = form["user_id"];
    doc.name = form["name"];
    doc.object = form["object"];
    doc.hash = form["hash"];
    // The second "size" field is the caller's; see parseForm. Note that "one_page" fills pages and
    // "pages" fills copies, and a missing field becomes -1.
    doc.size = form["size#2"];
    doc.pages = number(form["one_page"]);
    doc.copies = number(form["pages"]);
    Json::Value data;
    {
        std::lock_guard lock(m_mutex);
        doc.id = std::to_string(m_nextId++);
        m_documents.push_back(doc);
        // The id is sent back as a JSON number here, while assign sends it back as a string.
        data["document_id"] = static_cast<Json::UInt>(std::stoul(doc.id));
    }
    data["file_name"] = doc.name;
    return Reply::ok(data);
}

Reply FakeDocumentService::convertInfo(const RecordedRequest& request)
{
    const std::string type = request.param("type");
    std::lock_guard lock(m_mutex);
    auto doc = std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const FakeDocument& d) { return d.id == request.param("document_id"); });
    // The document is looked up before the type is checked, so an unknown id gives 404 even when
    // the type is also invalid.
    if (doc == m_documents.end()) return Reply::refused(404, "文档不存在");
    Json::Value data;
    if (type == "1") {
        data["type"] = "pdf_convert";
        // The count is compared before it is incremented. With the default threshold of 1, the
        // first poll sees 0 and answers status 2, and the second poll reports done. The counter
        // keeps growing after that.
        const bool done = doc->convertPolls++ >= m_convertPolls;
        data["data"]["status"] = !done ? 2 : m_failConversion ? 4 : 5;
    } else if (type == "2") {
        data["type"] = "document_assign";
        // While the document is unassigned, the short-circuit stops the counter from advancing, so
        // every poll answers 2 until assign is called.
        const bool done = doc->assigned && doc->assignPolls++ >= m_assignPolls;
        data["return_code"] = !done ? 2 : m_failPagination ? 0 : 1;
    } else {
        return Reply::refused(400, "type 参数错误");
    }
    return Reply::ok(data);
}

Reply FakeDocumentService::assign(const RecordedRequest& request)
{
    if (request.param("token").empty()) return Reply::refused(401, "请先登录");
    std::lock_guard lock(m_mutex);
    auto doc = std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const FakeDocument& d) { return d.id == request.param("document_id"); });
    if (doc == m_documents.end()) return Reply::refused(404, "文档不存在");
    doc->assigned = true;
    // A repeated assign restarts the pagination count and replaces the recorded parameters.
    doc->assignPolls = 0;
    doc->assignParams.clear();
    // For a parameter sent more than once, the later value overwrites the earlier one in the map.
    for (const auto& [key, value] : request.params) doc->assignParams[key] = value;
    Json::Value data;
    data["document_id"] = doc->id;
    return Reply::ok(data);
}

Reply FakeDocumentService::checkDocument(const RecordedRequest& request)
{
    if (request.param("token").empty()) return Reply::refused(401, "请先登录");
    Json::Value data;
    data["check"] = 0;
    std::lock_guard lock(m_mutex);
    for (const auto& d : m_documents) {
        // Documents with no hash are skipped, so a request without a hash finds nothing. The first
        // match wins.
        if (d.hash.empty() || d.hash != request.param("hash")) continue;
        data["check"] = d.converted ? 1 : 2;
        data["user_document_id"] = static_cast<Json::UInt>(std::stoul(d.id));
        break;
    }
    return Reply::ok(data);
}

Reply FakeDocumentService::yunPan(const RecordedRequest& request)
{
    if (request.param("token").empty()) return Reply::refused(401, "请先登录");
    std::lock_guard lock(m_mutex);
    // Each request with a token uses up one queued failure before the id is looked up, so even an
    // unknown id consumes one.
    if (m_pageFailures > 0) {
        --m_pageFailures;
        return Reply::htmlError();
    }
    auto doc = std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const FakeDocument& d) { return d.id == request.param("document_id"); });
    if (doc == m_documents.end()) return Reply::refused(404, "文档不存在");
    Json::Value data;
    data["filepage"] = doc->pages;
    return Reply::ok(data);
}

}  // namespace fakes
