#pragma once
// A loopback object storage. It hands out short-lived credentials, checks each PUT's V1
// signature (recomputed with the secret it handed out), security token and Content-MD5,
// stores the object, then posts the filled-in callback form to the callback URL and relays
// that server's answer. It can fail the callback (203) or stall before answering. The body is
// read as it streams in, so large uploads do not have to fit in memory (setKeepBytes(false)).
// PUTs under /plain/ are taken without any check: a reference sink for plain uploads.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace fakes {

struct OssGrant {
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string securityToken;
    std::string bucket;
};

struct OssPut {
    std::string path;  // decoded request path
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string md5Hex;
    std::uint64_t size = 0;
    int status = 0;         // what the storage answered
    std::string errorCode;  // the XML error's Code, "" when accepted
    std::string callbackBody;  // the form posted to the callback URL
};

struct OssObject {
    std::string bucket, key, md5Hex, contentType;
    std::uint64_t size = 0;
    std::string bytes;  // empty unless bytes are kept
};

class FakeOssStorage {
public:
    static constexpr const char* kBucket = "qvr-print-docs";
    enum class Callback { Relay, Fail, Stall };

    explicit FakeOssStorage(int port = 0);
    ~FakeOssStorage();
    FakeOssStorage(const FakeOssStorage&) = delete;
    FakeOssStorage& operator=(const FakeOssStorage&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    std::string endpoint() const;  // "http://127.0.0.1:PORT"

    // Fresh credentials for kBucket; every grant stays valid.
    OssGrant grant();
    void setCallback(Callback mode);
    void setKeepBytes(bool keep);
    // Ends every stalled answer (they fail as a callback that never answered).
    void releaseStalls();

    std::vector<OssPut> puts() const;
    std::vector<OssObject> objects() const;
    size_t stalledCount() const;

    void stop();

    // The storage's error document.
    static std::string errorXml(const std::string& code, const std::string& message);

private:
    void onPut(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    std::string check(const httplib::Request& req, const std::string& md5Base64, OssGrant& grant, int& status) const;
    void runCallback(const httplib::Request& req, const OssObject& object, OssPut& put, httplib::Response& res);
    bool stallUntilReleased();

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, OssGrant> m_grants;  // by access key id
    Callback m_callback = Callback::Relay;
    bool m_keepBytes = true;
    bool m_stopping = false;
    std::uint64_t m_releaseGeneration = 0;
    size_t m_stalled = 0;
    std::vector<OssPut> m_puts;
    std::vector<OssObject> m_objects;
};

}  // namespace fakes
