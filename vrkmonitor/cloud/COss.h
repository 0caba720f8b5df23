#pragma once
// Puts one local file into the service's object storage: short-lived credentials from the API
// server, then one signed, streamed PUT that carries the upload callback. The storage calls the
// service's callback URL after storing the object and relays its answer (the new document id),
// which is the upload's reply. One object per upload; uploads may run side by side.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/PrintJobInfo.h"

// What the credential request hands out.
struct OssCredentials {
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string securityToken;
    std::string bucket;
    std::string dir;       // object name prefix
    std::string fileName;  // plus the chosen extension
    std::string callbackUrl;
};

class COss {
public:
    // Called on the uploading thread with the percentage sent, each time it changes.
    using Progress = std::function<void(int percent)>;

    struct Options {
        std::string apiBase;   // the API server
        std::string endpoint;  // "host[:port]", optionally with a scheme (https when none)
        int connectTimeoutMs = 10000;
        // A transfer that moves no byte for this long (a stalled storage or callback) fails.
        int stallSeconds = 60;
        static Options fromConfig();
    };

    COss(std::string token, bool keepExtension, Options options = Options::fromConfig());
    virtual ~COss();
    COss(const COss&) = delete;
    COss& operator=(const COss&) = delete;

    // The user id the callback reports; set after construction.
    void setUserId(const std::string& userId) { m_userId = userId; }

    // Credentials and object name for the file; false (members as they were) on any failure.
    bool getStsToken(const std::string& documentName, const std::string& path);
    // The whole upload of the job's PDF. True when the storage accepted the object; reply is
    // then the callback's answer. On failure reply is left as it was.
    bool upload(const Progress& progress, const _tagPrintJobInfo& job, std::string& reply);
    // Ends a running upload soon (from any thread); a later upload fails at once.
    void cancel() { m_cancelled = true; }

    const OssCredentials& credentials() const { return m_credentials; }
    std::string objectKey() const { return m_credentials.dir + m_credentials.fileName; }
    const std::string& hash() const { return m_hash; }
    const std::string& endpoint() const { return m_endpoint; }

    static int percentOf(std::uint64_t transferred, std::uint64_t total);
    // Names the storage accepts and that cannot leave their place in a URL or a path.
    static bool validBucket(const std::string& bucket);
    static bool validObjectKey(const std::string& key);
    // The form the storage fills in and posts to the callback URL.
    static const char* callbackBodyTemplate();
    // The request URL for an endpoint, bucket and key; "" when the endpoint is not usable.
    static std::string objectUrl(const std::string& endpoint, const std::string& bucket, const std::string& key);

private:
    struct Transfer;
    std::string extensionFor(const std::string& documentName, const std::string& path) const;
    std::string callbackHeader() const;
    std::string callbackVarHeader(const _tagPrintJobInfo& job, std::uint64_t size) const;
    bool put(const Progress& progress, const _tagPrintJobInfo& job, std::uint64_t size, std::string& reply);
    static int onProgress(void* transfer, long long, long long downloaded, long long total, long long sent);

    std::string m_token;
    std::string m_hash;       // hex MD5 of the file
    std::string m_md5Digest;  // the same 16 bytes, for Content-MD5
    OssCredentials m_credentials;
    std::string m_endpoint;
    bool m_keepExtension;
    std::string m_userId;
    Options m_options;
    std::atomic<bool> m_cancelled{false};
};
