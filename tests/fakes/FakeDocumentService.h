#pragma once
// The service's document endpoints on a FakeHttpServer: storage credentials
// (/c2/upload/winOssGet, by POST or GET), the storage's upload callback that registers the
// document, and the conversion and pagination the service runs on it
// (/w1/Document/getDocConvertInfo, /c5/printing/assignDocument). Conversion and pagination
// finish after a set number of polls, or fail on request. The mail-order program's look-up by
// content hash (/c2/document/checkDocument) and page count (/c2/upload/yunPan) read the same
// documents.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakeOssStorage;

struct FakeDocument {
    std::string id;
    std::string userId, name, object, hash;
    std::string size;  // as the callback reported it
    int pages = 0, copies = 0;
    size_t convertPolls = 0;
    bool assigned = false;
    std::map<std::string, std::string> assignParams;
    size_t assignPolls = 0;
    bool printed = false;
    bool converted = true;  // false while the mail-order conversion runs
};

class FakeDocumentService {
public:
    static constexpr const char* kWinOssGet = "/c2/upload/winOssGet";
    static constexpr const char* kCallback = "/c2/upload/ossCallback";
    static constexpr const char* kConvertInfo = "/w1/Document/getDocConvertInfo";
    static constexpr const char* kAssign = "/c5/printing/assignDocument";
    static constexpr const char* kCheckDocument = "/c2/document/checkDocument";
    static constexpr const char* kYunPan = "/c2/upload/yunPan";
    static constexpr const char* kDir = "print/2026/";

    FakeDocumentService(FakeHttpServer& api, FakeOssStorage& storage);
    FakeDocumentService(const FakeDocumentService&) = delete;
    FakeDocumentService& operator=(const FakeDocumentService&) = delete;

    // Polls that answer "still working" before the conversion (pagination) reports done.
    void setConvertPolls(size_t polls);
    void setAssignPolls(size_t polls);
    // The conversion reports status 4, the pagination return_code 0.
    void failConversion(bool fail);
    void failPagination(bool fail);

    std::vector<FakeDocument> documents() const;
    // A document the service holds: found by its hash, converted or still converting. Its id.
    std::string addDocument(const std::string& hash, const std::string& name, int pages, bool converted);
    // The conversion of a document ended; false for an unknown id.
    bool markConverted(const std::string& documentId);
    // The next count page-count requests fail (an HTML error page).
    void failPageCount(size_t count);
    // A confirmed print of the document: it counts as printed. False for an unknown id.
    bool markPrinted(const std::string& documentId);

    // What a service remembers across a restart: the next document id, so that no id is given to
    // two uploads; restoreLedger throws on a value of the wrong type.
    Json::Value ledger() const;
    void restoreLedger(const Json::Value& ledger);

private:
    Reply winOssGet(const RecordedRequest& request);
    Reply callback(const RecordedRequest& request);
    Reply convertInfo(const RecordedRequest& request);
    Reply assign(const RecordedRequest& request);
    Reply checkDocument(const RecordedRequest& request);
    Reply yunPan(const RecordedRequest& request);

    FakeHttpServer& m_api;
    FakeOssStorage& m_storage;
    mutable std::mutex m_mutex;
    std::vector<FakeDocument> m_documents;
    unsigned m_nextFile = 1;
    unsigned m_nextId = 123;
    size_t m_convertPolls = 1;
    size_t m_assignPolls = 1;
    bool m_failConversion = false;
    bool m_failPagination = false;
    size_t m_pageFailures = 0;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
