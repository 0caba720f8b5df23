/*
 * Tests the storage upload client against in-process fakes. A document service hands out temporary
 * storage credentials and records every request. A storage server checks signatures, tokens and
 * body digests and then posts a callback, and a document registry records what that callback
 * delivered. The pure helpers are checked first: the request signer, bucket, key and URL
 * validation, and percent arithmetic. The fixture tests then drive COss::upload end to end and
 * assert on what each fake saw, including which requests never happened when a credential reply,
 * the file, a signature, the callback or the connection goes wrong.
 */
#include "cloud/COss.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include "OssTestEnv.h"
#include "cloud/OssSigner.h"
#include "core/UserData.h"
#include "log.h"
#include "platform/JsonFields.h"

using fakes::Reply;
using namespace std::chrono_literals;

namespace {

// HMAC-SHA1 and base64 straight from OpenSSL, as the storage computes them.
std::string expectedSignature(const std::string& secret, const std::string& text)
{
    // The reference signature is computed with OpenSSL directly rather than through OssSigner, so
    // a mistake shared with the signer cannot make the test pass; HMAC writes the digest length
    // (20 for SHA-1) into n.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &n);
    // 20 digest bytes encode to 28 base64 characters plus a terminating NUL, well inside 64;
    // EVP_EncodeBlock returns the length without that NUL.
    unsigned char out[64];
    const int len = EVP_EncodeBlock(out, mac, static_cast<int>(n));
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
}

// The parse result is not checked here; on a bad reply the assertions on the fields that follow
// are what fail.
Json::Value parsed(const std::string& text)
{
    Json::Value v;
    jsonfields::parse(text, v);
    return v;
}

// The credential request answers with fresh storage credentials, spoiled as the test says.
void serveSpoiledGrants(OssTestEnv& env, const std::function<void(Json::Value&)>& spoil)
{
    // Each credential request asks the storage fake for a new grant, so every field starts out as
    // one the storage accepts and only what spoil changes differs; the callback URL points back at
    // the fake document service.
    env.api.handle(fakes::FakeDocumentService::kWinOssGet, [&env, spoil](const fakes::RecordedRequest&) {
        const auto g = env.storage.grant();
        Json::Value d;
        d["AccessKeyId"] = g.accessKeyId;
        d["AccessKeySecret"] = g.accessKeySecret;
        d["SecurityToken"] = g.securityToken;
        d["buketName"] = g.bucket;
        d["dir"] = "d/";
        d["file_name_new"] = "f";
        d["callbackUrl"] = env.api.baseUrl() + fakes::FakeDocumentService::kCallback;
        spoil(d);
        return Reply::ok(d);
    });
}

}  // namespace

TEST(OssSigner, AuthorizationIsHmacSha1OfTheCanonicalRequest)
{
    struct Case {
        std::map<std::string, std::string> headers;
        std::string canonical;
    };
    // The empty case shows that no x-oss headers add nothing between Date and the resource, not
    // even an empty line.
    const Case cases[] = {
        {{}, ""},
        // Only x-oss-* headers are signed: lower-cased, sorted, values trimmed.
        {{{"X-OSS-Security-Token", " CAIStoken "}, {"x-oss-callback", "eyJ9"}, {"Content-Length", "12"}},
         "x-oss-callback:eyJ9\nx-oss-security-token:CAIStoken\n"},
    };
    // The expected text is built by hand in this order: method, Content-MD5, Content-Type and
    // Date, each on its own line, then the canonical headers, then the resource; authorization is
    // "OSS id:" followed by base64(HMAC-SHA1(secret, text)).
    for (const auto& c : cases) {
        OssSigner::Request r;
        r.contentMd5 = "XrY7u+Ae7tCTyyK7j1rNww==";
        r.contentType = "application/pdf";
        r.date = "Mon, 14 Dec 2026 08:00:00 GMT";
        r.headers = c.headers;
        r.resource = "/qvr-print-docs/print/2026/doc1.pdf";
        const std::string text = "PUT\nXrY7u+Ae7tCTyyK7j1rNww==\napplication/pdf\nMon, 14 Dec 2026 08:00:00 GMT\n" +
                                 c.canonical + "/qvr-print-docs/print/2026/doc1.pdf";
        EXPECT_EQ(OssSigner::stringToSign(r), text);
        EXPECT_EQ(OssSigner::authorization("STS.id", "s3cr3t", r), "OSS STS.id:" + expectedSignature("s3cr3t", text));
    }
    // httpDate formats seconds since the epoch in the RFC 1123 GMT form, and base64 pads to a
    // multiple of four characters.
    EXPECT_EQ(OssSigner::httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(OssSigner::base64("hello"), "aGVsbG8=");
}

TEST(COssNames, BucketKeyAndUrl)
{
    // By the rejected cases, bucket names need at least three characters: lower-case letters,
    // digits and inner hyphens only.
    EXPECT_TRUE(COss::validBucket("qvr-print-docs"));
    for (const char* bad : {"ab", "Upper", "-lead", "trail-", "has_underscore", "dot.ted", ""})
        EXPECT_FALSE(COss::validBucket(bad)) << bad;
    // Keys are relative paths without dot segments, backslashes or control characters; non-ASCII
    // text and spaces pass, while an empty key or one of 1024 bytes fails.
    EXPECT_TRUE(COss::validObjectKey("print/2026/季度 报告.pdf"));
    for (const char* bad : {"", "/abs", "a/../b", "..", "a/./b", "back\\slash", "ctl\nx"})
        EXPECT_FALSE(COss::validObjectKey(bad)) << bad;
    EXPECT_FALSE(COss::validObjectKey(std::string(1024, 'k')));

    // An endpoint with a scheme gives a path-style URL, with the bucket as the first segment and
    // the key percent-encoded (a space becomes %20); a bare host gives https with the bucket
    // prefixed to the host; a trailing slash is not doubled.
    EXPECT_EQ(COss::objectUrl("http://127.0.0.1:18083", "b-1", "d/a b.pdf"), "http://127.0.0.1:18083/b-1/d/a%20b.pdf");
    EXPECT_EQ(COss::objectUrl("oss-cn-x.example.com", "b-1", "d/x.pdf"), "https://b-1.oss-cn-x.example.com/d/x.pdf");
    EXPECT_EQ(COss::objectUrl("https://[::1]:9000/", "b-1", "k"), "https://[::1]:9000/b-1/k");
    // An empty endpoint, a scheme other than http or https, a missing host, a path on a bare host,
    // a space or user info before the host all give an empty URL.
    for (const char* bad : {"", "ftp://host", "http://", "host/path", "ho st", "http://evil@host"})
        EXPECT_EQ(COss::objectUrl(bad, "b-1", "k"), "") << bad;
}

TEST(COssProgress, PercentInIntegerArithmetic)
{
    // 512 of 2048 gives 25; a zero total gives 0 instead of dividing; 2047 of 2048 gives 99, so
    // the result rounds down.
    EXPECT_EQ(COss::percentOf(512, 2048), 25);
    EXPECT_EQ(COss::percentOf(0, 0), 0);
    EXPECT_EQ(COss::percentOf(2047, 2048), 99);
    // A done count above the total is capped at 100.
    EXPECT_EQ(COss::percentOf(5, 2), 100);
    // Just under one half of UINT64_MAX gives 49; multiplying done by 100 first would wrap around,
    // so this case fails any such computation.
    EXPECT_EQ(COss::percentOf(UINT64_MAX / 2, UINT64_MAX), 49);
}

class COssTest : public ::testing::Test {
protected:
    // Each test gets its own set of fakes; tests that loop over cases build a fresh env per case.
    OssTestEnv env;
};

TEST_F(COssTest, UploadStoresTheFileAndReturnsTheCallbackAnswer)
{
    // 3 MiB of filler (3u << 20 bytes) follows a PDF header.
    auto job = env.job("%PDF-1.4\n" + std::string(3u << 20, 'x'));
    COss oss("tok-1", true, env.options());
    oss.setUserId("10086");
    std::vector<int> percents;
    std::string reply;
    // Every reported percent is recorded; below, the sequence must be non-empty, never go down and
    // end at 100.
    ASSERT_TRUE(oss.upload([&](int p) { percents.push_back(p); }, *job, reply));

    // reply is the answer the document service gave to the storage's callback, relayed through the
    // PUT; document_id may come as text or as a number.
    EXPECT_EQ(jsonfields::textOrNumber(parsed(reply)["data"], "document_id"), "123");
    const auto requests = env.api.requests(fakes::FakeDocumentService::kWinOssGet);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // A single POST carries the session token, the MD5 of the job file and the display name.
    EXPECT_EQ(requests[0].param("token"), "tok-1");
    EXPECT_EQ(requests[0].param("hash"), UserData::md5OfFile(job->strPdfPath));
    EXPECT_EQ(requests[0].param("filename"), "季度报告.final.pdf");

    const auto objects = env.storage.objects();
    ASSERT_EQ(objects.size(), 1u);
    // The key joins the granted directory and name with the display name's extension, because keep
    // is true here.
    EXPECT_EQ(objects[0].key, "print/2026/doc1.final.pdf");
    EXPECT_EQ(objects[0].bytes, TestHome::readFile(job->strPdfPath));

    const auto docs = env.docs.documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].object, "print/2026/doc1.final.pdf");
    EXPECT_EQ(docs[0].name, "季度报告.final.pdf");
    EXPECT_EQ(docs[0].userId, "10086");
    EXPECT_EQ(docs[0].pages, 3);   // x:one_page
    EXPECT_EQ(docs[0].copies, 2);  // x:pages
    // The registry got the stored object's size as decimal text and the same hash that oss reports
    // after the upload.
    EXPECT_EQ(docs[0].size, std::to_string(objects[0].size));
    EXPECT_EQ(docs[0].hash, oss.hash());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(COssTest, ExtensionOfTheObjectName)
{
    struct Case {
        bool keep;
        std::u16string name;
        std::string file, want;
    };
    // With keep set, the key takes everything from the first dot of the display name, and a name
    // without a dot gives no extension. Without keep, the job file decides: ".pdf" in lower case
    // gives ".pdf", while "job.PDF" and "job.pcl" both give ".pcl", and the display name's
    // extension is ignored.
    const Case cases[] = {
        {true, u"Report.final.pdf", "x.pdf", "print/2026/doc1.final.pdf"},
        {true, u"Report", "x.pdf", "print/2026/doc1"},
        {false, u"Report.docx", "job.pdf", "print/2026/doc1.pdf"},
        {false, u"Report.pdf", "job.PDF", "print/2026/doc1.pcl"},
        {false, u"Report.pdf", "job.pcl", "print/2026/doc1.pcl"},
    };
    for (const auto& c : cases) {
        // This shadows the fixture's env so each case starts with empty fakes.
        OssTestEnv env;
        auto job = env.job("bytes", c.file, c.name);
        COss oss("t", c.keep, env.options());
        // getStsToken alone fetches credentials and sets the key; no PUT follows.
        ASSERT_TRUE(oss.getStsToken(wideToUtf8(c.name), job->strPdfPath));
        EXPECT_EQ(oss.objectKey(), c.want) << c.file;
    }
}

TEST_F(COssTest, BadCredentialRepliesNeverReachTheStorage)
{
    auto target = [](const char* bucket, const char* dir) {
        Json::Value d;
        d["AccessKeyId"] = "id";
        d["AccessKeySecret"] = "secret";
        d["SecurityToken"] = "tok";
        d["buketName"] = bucket;
        d["dir"] = dir;
        d["file_name_new"] = "f";
        d["callbackUrl"] = "http://127.0.0.1:1/cb";
        return Reply::ok(d);
    };
    // Empty, non-JSON, refused, null-data and HTML replies, an invalid bucket name, and a dir that
    // climbs out or is absolute must each fail the upload and leave reply as it was.
    const Reply replies[] = {Reply::empty(),           Reply::notJson(),          Reply::refused(401, "请先登录"),
                             Reply::nullData(),        Reply::htmlError(),        target("Bad_Bucket", "d/"),
                             target("qvr-docs", "../"), target("qvr-docs", "/etc/")};
    for (const auto& r : replies) {
        env.api.handle(fakes::FakeDocumentService::kWinOssGet, [r](const fakes::RecordedRequest&) { return r; });
        auto job = env.job();
        COss oss("t", true, env.options());
        std::string reply = "untouched";
        EXPECT_FALSE(oss.upload({}, *job, reply)) << r.body;
        EXPECT_EQ(reply, "untouched");
    }
    // Not one of the eight cases reached the storage as a PUT.
    EXPECT_TRUE(env.storage.puts().empty());
}

TEST_F(COssTest, AFileWhoseSizeCannotBeReadFailsBeforeAnyRequest)
{
    auto job = env.job();
    // The path names a file that does not exist, so its size cannot be read; upload fails before
    // even the credential request.
    job->strPdfPath = (env.home / "missing.pdf").string();
    COss oss("t", false, env.options());
    std::string reply;
    EXPECT_FALSE(oss.upload({}, *job, reply));
    EXPECT_TRUE(env.api.requests().empty());
}

// The storage refuses what it cannot verify with the secret it handed out.
TEST_F(COssTest, StorageRefusesAWrongSignatureOrToken)
{
    struct Case {
        std::function<void(Json::Value&)> spoil;
        std::string code;
    };
    // Each case spoils one field of an otherwise valid grant, and the storage answers 403 with the
    // code for the field it could not verify.
    const Case cases[] = {
        {[](Json::Value& d) { d["AccessKeySecret"] = d["AccessKeySecret"].asString() + "x"; }, "SignatureDoesNotMatch"},
        {[](Json::Value& d) { d["SecurityToken"] = "CAISforged"; }, "InvalidSecurityToken"},
        {[](Json::Value& d) { d["AccessKeyId"] = "STS.unknown"; }, "InvalidAccessKeyId"},
    };
    for (const auto& c : cases) {
        OssTestEnv env;
        serveSpoiledGrants(env, c.spoil);
        auto job = env.job();
        COss oss("t", false, env.options());
        std::string reply;
        EXPECT_FALSE(oss.upload({}, *job, reply));
        const auto puts = env.storage.puts();
        // Exactly one PUT is made and refused; nothing is stored and the document service gets no
        // callback.
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0].status, 403);
        EXPECT_EQ(puts[0].errorCode, c.code);
        EXPECT_TRUE(env.storage.objects().empty());
        EXPECT_EQ(env.api.requestCount(fakes::FakeDocumentService::kCallback), 0u);
    }
}

// The storage's own checks: a correctly signed body whose MD5 differs is refused.
TEST_F(COssTest, StorageRefusesABodyThatDoesNotMatchItsContentMd5)
{
    const auto g = env.storage.grant();
    OssSigner::Request r;
    // The request is correctly signed with a valid grant, but the declared Content-MD5 is not the
    // digest of the body.
    r.contentMd5 = OssSigner::base64(std::string(16, '\0'));
    r.contentType = "application/pdf";
    r.date = OssSigner::httpDate(std::time(nullptr));
    r.headers["x-oss-security-token"] = g.securityToken;
    r.resource = "/" + g.bucket + "/k.pdf";
    httplib::Client client("127.0.0.1", env.storage.port());
    // The token header appears both in r.headers, which signs it, and in the HTTP headers, because
    // the storage signs only the x-oss headers it receives.
    httplib::Headers headers = {{"Date", r.date},
                                {"Content-MD5", r.contentMd5},
                                {"x-oss-security-token", g.securityToken},
                                {"Authorization", OssSigner::authorization(g.accessKeyId, g.accessKeySecret, r)}};
    auto res = client.Put(r.resource.c_str(), headers, "not empty", "application/pdf");
    ASSERT_TRUE(res);
    // The signature and token pass, so the 400 with InvalidDigest comes from the digest check
    // alone.
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find("<Code>InvalidDigest</Code>"), std::string::npos);
}

TEST_F(COssTest, AFailedCallbackIsAFailedUpload)
{
    // The PUT stores the data, but the callback fails; the storage reports that with status 203,
    // and upload treats it as failure without writing reply.
    env.storage.setCallback(fakes::FakeOssStorage::Callback::Fail);
    auto job = env.job();
    COss oss("t", false, env.options());
    oss.setUserId("7");
    std::string reply = "untouched";
    EXPECT_FALSE(oss.upload({}, *job, reply));
    EXPECT_EQ(reply, "untouched");
    const auto puts = env.storage.puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].status, 203);
    // The callback body carried the user id set through setUserId.
    EXPECT_NE(puts[0].callbackBody.find("user_id=7"), std::string::npos);
}

TEST_F(COssTest, AStalledStorageFailsAfterTheStallLimitAndCancelEndsItSooner)
{
    // The storage stalls until the test releases it, so only the limit or the cancel ends an
    // upload; the bounds are wide, far below the stall that would follow otherwise.
    env.storage.setCallback(fakes::FakeOssStorage::Callback::Stall);
    auto job = env.job();
    {
        // With the small limit passed to options, the upload must give up on its own well inside
        // the 60 s bound.
        COss oss("t", false, env.options(1));
        std::string reply;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(oss.upload({}, *job, reply));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    }
    // This lets the first upload's stalled request go before the second upload starts.
    env.storage.releaseStalls();
    COss oss("t", false, env.options(3600));
    std::string reply;
    // The canceller polls every 10 ms, for at most 6000 × 10 ms = 60 s, until the storage holds a
    // stalled request, then calls cancel from its own thread while upload blocks. The 3600 limit
    // leaves the cancel as the only thing that can end the upload in time.
    std::thread canceller([&] {
        for (int i = 0; i < 6000 && env.storage.stalledCount() == 0; ++i) std::this_thread::sleep_for(10ms);
        oss.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(oss.upload({}, *job, reply));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // This releases the stalled request before env is destroyed.
    env.storage.releaseStalls();
}

TEST_F(COssTest, StorageSecretsNeverReachTheLog)
{
    // The log is written under the test home; the failed callback makes COss log CallbackFailed,
    // and neither the secret nor the security token it received may appear in that file.
    ASSERT_TRUE(initLog((env.home / "log").string()));
    env.storage.setCallback(fakes::FakeOssStorage::Callback::Fail);
    auto job = env.job();
    COss oss("t", false, env.options());
    std::string reply;
    EXPECT_FALSE(oss.upload({}, *job, reply));
    const std::string log = TestHome::readFile(env.home / "log/log.txt");
    EXPECT_NE(log.find("CallbackFailed"), std::string::npos);
    EXPECT_EQ(log.find(oss.credentials().accessKeySecret), std::string::npos);
    EXPECT_EQ(log.find(oss.credentials().securityToken), std::string::npos);
}

namespace {

std::vector<std::string>& sunk()
{
    // The lambda given to setLogSink captures nothing, so it reaches the lines through this
    // function-local static, which each case clears.
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace

// Credentials whose texts carry line breaks would add header lines of their own to the PUT.
TEST_F(COssTest, CredentialsWithLineBreaksNeverReachTheStorage)
{
    // The token or key id carries CR LF pairs, a bare LF or a control character.
    const std::function<void(Json::Value&)> spoilers[] = {
        [](Json::Value& d) { d["SecurityToken"] = d["SecurityToken"].asString() + "\r\nX-Injected: 1\r\nHost: evil"; },
        [](Json::Value& d) { d["AccessKeyId"] = d["AccessKeyId"].asString() + "\nX-Injected: 1"; },
        [](Json::Value& d) { d["SecurityToken"] = d["SecurityToken"].asString() + "\x01"; },
    };
    for (const auto& spoil : spoilers) {
        OssTestEnv env;
        serveSpoiledGrants(env, spoil);
        sunk().clear();
        // The sink is installed just before upload and removed right after, so no later test logs
        // into it.
        setLogSink([](const char*, const std::string& message) { sunk().push_back(message); });
        auto job = env.job();
        COss oss("t", false, env.options());
        std::string reply;
        EXPECT_FALSE(oss.upload({}, *job, reply));
        setLogSink(nullptr);
        // No PUT reached the storage at all, and one logged line must say that the header was
        // refused.
        EXPECT_TRUE(env.storage.puts().empty());
        EXPECT_TRUE(env.storage.objects().empty());
        bool told = false;
        for (const std::string& line : sunk()) told = told || line.find("refused: the header") != std::string::npos;
        EXPECT_TRUE(told);
    }
}
