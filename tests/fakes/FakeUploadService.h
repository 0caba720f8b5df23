#pragma once
// The local upload service on a FakeHttpServer: POST /upload takes the mail-order program's JSON
// hand-off (credentials, bucket, object, the local file), checks it and records it; some time
// later GET /docid?m_file_hash=... answers the server's document id for that file. It can refuse
// hand-offs, never give an id, or give an empty one.
#include <json/json.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakeUploadService {
public:
    static constexpr const char* kUpload = "/upload";
    static constexpr const char* kDocid = "/docid";

    enum class Mode {
        Normal,      // the id after the delay
        FailUpload,  // every hand-off answered 500
        NoId,        // /docid never finds the document
        EmptyId,     // /docid answers 200 with an empty body
    };

    // Which document id a hand-off gets (the service registers the upload); by default 5001, 5002...
    using IdSource = std::function<std::string(const Json::Value& handoff)>;
    // Called, on the server's thread, the first time /docid gives a document's id.
    using Uploaded = std::function<void(const std::string& documentId)>;

    explicit FakeUploadService(FakeHttpServer& server);
    FakeUploadService(const FakeUploadService&) = delete;
    FakeUploadService& operator=(const FakeUploadService&) = delete;

    void setMode(Mode mode);
    void setIdDelay(std::chrono::milliseconds delay);
    void setIdSource(IdSource source);
    void onUploaded(Uploaded hook);

    // The accepted hand-offs, in order.
    std::vector<Json::Value> handoffs() const;

    // Why a hand-off body is refused; "" when it is complete.
    static std::string checkHandoff(const Json::Value& body);

private:
    struct Pending {
        std::string id;
        std::chrono::steady_clock::time_point readyAt;
        bool announced = false;
    };

    Reply upload(const RecordedRequest& request);
    Reply docid(const RecordedRequest& request);

    mutable std::mutex m_mutex;
    Mode m_mode = Mode::Normal;
    std::chrono::milliseconds m_delay{300};
    IdSource m_source;
    Uploaded m_uploaded;
    unsigned m_nextId = 5001;
    std::map<std::string, Pending> m_byHash;
    std::vector<Json::Value> m_handoffs;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
