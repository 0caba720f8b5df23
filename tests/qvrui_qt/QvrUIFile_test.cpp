// The document row against the service's document endpoints and the local upload service.
#include "QvrUIFile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Config.h"
#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeOssStorage.h"
#include "FakeUploadService.h"
#include "QtTestSupport.h"
#include "QtLogSink.h"
#include "QvrUIFileForm.h"
#include "Servicer.h"
#include "TestHome.h"

namespace {

using fakes::FakeDocumentService;
using fakes::FakeUploadService;
using fakes::Reply;
using namespace std::chrono_literals;

const char* const kReadyText = "等待打印";

// Returns the lowercase hex MD5 of the content, the same form the row keeps in m_file_hash and
// sends as the hash parameter, so a document seeded with this hash is the one the row's look-up
// finds.
std::string md5Of(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Md5).toHex().toStdString();
}

// Every index the signal carried, for as long as the row lives.
template <class Signal>
std::shared_ptr<std::vector<int>> record(QvrUIFile* row, Signal signal)
{
    // The vector is shared so that the test and the lambda both hold it; the test can still read
    // it after the row that fed it has been destroyed.
    auto seen = std::make_shared<std::vector<int>>();
    // The row is the connection's context, so the connection is dropped when the row is destroyed;
    // sender and receiver share a thread, so each index is appended during the emission itself.
    QObject::connect(row, signal, row, [seen](int index) { seen->push_back(index); });
    return seen;
}

// Builds the data object of a document look-up reply; tests pass a string id such as "x" to give a
// known document with an id that cannot be used.
Json::Value checkData(int check, Json::Value id = Json::Value(7))
{
    Json::Value data;
    data["check"] = check;
    data["user_document_id"] = id;
    return data;
}

// Each test gets a fresh home folder, one fake HTTP server for the document API, one for the local
// upload service, a fake object store and a parent widget that owns every row.
class DocumentRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rows take their width from this parent; the state test expects a row 700 wide.
        list.resize(700, 400);
        useApi(api.baseUrl());
    }

    // Rewrites config.json and reloads it, so only rows created after the call see the new API
    // address.
    void useApi(const std::string& apiUrl)
    {
        // The upload service and the object-store endpoint always point at the fixture's own
        // fakes; the hand-off test checks m_Endpoint against this exact host and port.
        TestHome::writeFile(home / "config.json", R"({"https_server":")" + apiUrl + R"(","upload_service_url":")" +
                                                      local.baseUrl() + R"(","oss_endpoint":"127.0.0.1:)" +
                                                      std::to_string(storage.port()) + R"("})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
    }

    std::string file(const std::string& name, const std::string& content)
    {
        TestHome::writeFile(home / name, content);
        return (home / name).string();
    }

    // Builds a row with token "tok-1" and user id "42", which the tests later find in request
    // parameters and in the hand-off body; the row is parented to the list, so the fixture deletes
    // it.
    QvrUIFile* row(const std::string& path, int index = 0)
    {
        auto* r = new QvrUIFile(*config, QStringLiteral("tok-1"), QStringLiteral("42"), QString::fromStdString(path),
                                &list);
        // The index is what convert_success, document_id_known and delWidgetItem carry, so tests
        // set it to tell rows apart.
        r->m_index = index;
        // Short timings keep the tests fast: an id poll every 20 ms, at most 5 polls, and 3
        // page-count tries 20 ms apart; the poll test expects exactly 5 id requests and the
        // page-count cases rely on 3 tries.
        QvrUIFile::Timings fast;
        fast.docid_interval_ms = 20;
        fast.docid_max_polls = 5;
        fast.page_tries = 3;
        fast.page_retry_ms = 20;
        // Set right after construction; the row's requests are answered only while the event loop
        // is pumped, so these timings are in place before any reply is handled.
        r->set_timings(fast);
        return r;
    }

    // Pumps the event loop until the row has the status, returning false if pumpUntil gives up
    // first.
    static bool reaches(QvrUIFile* r, QvrUIFile::EFStatus status)
    {
        return pumpUntil([&] { return r->m_status == status; });
    }
    // The row's work needs the event loop, so this pumps it while waiting.
    static bool arrived(const fakes::FakeHttpServer& server, const char* path, size_t n = 1)
    {
        return pumpUntil([&] { return server.requestCount(path) >= n; });
    }
    // Pumps for a fixed time with a condition that never holds, so late replies and timers can run
    // before a test checks that nothing changed.
    static void settle(int ms = 300)
    {
        pumpUntil([] { return false; }, ms);
    }

    // Members are built in declaration order, so the application exists before the list widget;
    // they are destroyed in reverse order, so the list and its rows go before the servers.
    QApplication& app = testApp();  // before any widget
    TestHome home;
    fakes::FakeHttpServer api;
    fakes::FakeHttpServer local;
    fakes::FakeOssStorage storage;
    std::unique_ptr<Config> config;
    QWidget list;
};

// The road through the real service fakes.
class DocumentRowWithService : public DocumentRow {
protected:
    // The servers' handlers go with these members: no request may reach them afterwards.
    ~DocumentRowWithService() override
    {
        // Runs before docs and upload are destroyed, and before the base class's list and its
        // rows, so a row still waiting on a request cannot reach handlers that are gone.
        api.stop();
        local.stop();
    }

    // Installs the document-service handlers on api, using storage for the bucket; upload installs
    // the hand-off and id-poll handlers on local.
    FakeDocumentService docs{api, storage};
    FakeUploadService upload{local};
};

TEST_F(DocumentRowWithService, AKnownDocumentIsReadyWithItsPageCountAndNeverUploaded)
{
    const std::string content = "%PDF-1.4 twelve pages";
    // The last argument marks the document as already converted, so the look-up finds it and the
    // row only needs its page count.
    const std::string id = docs.addDocument(md5Of(content), "a.pdf", 12, true);
    QvrUIFile* r = row(file("a.pdf", content), 3);
    auto ready = record(r, &QvrUIFile::convert_success);
    auto known = record(r, &QvrUIFile::document_id_known);
    // The name and the placeholder status are set by the constructor itself, before the loop runs.
    EXPECT_EQ(r->ui->lbDocName->text(), QStringLiteral("a.pdf"));
    EXPECT_EQ(r->ui->lbStatus->text(), QStringLiteral("..."));

    // The path here is look-up, then page count, then ready; m_end_page follows the page count,
    // 12.
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_READY));
    EXPECT_EQ(r->m_document_id.toStdString(), id);
    EXPECT_EQ(r->m_page_count, 12);
    EXPECT_EQ(r->m_end_page, 12);
    EXPECT_EQ(r->m_file_hash.toStdString(), md5Of(content));
    EXPECT_EQ(r->m_file_size, QString::number(content.size()));
    EXPECT_EQ(r->ui->lbStatus->text(), QString::fromUtf8(kReadyText));
    EXPECT_EQ(r->ui->lbStatus->styleSheet(), QStringLiteral("color:green;"));
    ASSERT_EQ(ready->size(), 1u);
    EXPECT_EQ((*ready)[0], 3);
    EXPECT_EQ(known->size(), 1u);
    const auto checks = api.requests(FakeDocumentService::kCheckDocument);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].param("token"), "tok-1");
    EXPECT_EQ(checks[0].param("hash"), md5Of(content));
    EXPECT_EQ(checks[0].param("file_name"), "a.pdf");
    // The page-count request is made for the id the look-up returned.
    EXPECT_EQ(api.requests(FakeDocumentService::kYunPan).at(0).param("document_id"), id);
    // A known document skips the credentials request and the hand-off altogether.
    EXPECT_EQ(api.requestCount(FakeDocumentService::kWinOssGet), 0u);
    EXPECT_TRUE(upload.handoffs().empty());
}

TEST_F(DocumentRowWithService, ADocumentInConversionFollowsOnlyItsOwnPushes)
{
    const std::string content = "converting";
    const QString id = QString::fromStdString(docs.addDocument(md5Of(content), "b.pdf", 4, false));
    QvrUIFile* r = row(file("b.pdf", content));
    auto ready = record(r, &QvrUIFile::convert_success);
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_CONVERTING));
    EXPECT_EQ(r->m_document_id, id);

    // Pushes are filtered by id and by code: only 5 (failed) and 4 (converted) for this row's id
    // have any effect.
    r->pdf_convert(QStringLiteral("999"), 4);  // another document
    r->pdf_convert(QString(), 4);             // no document at all
    r->pdf_convert(id, 7);                    // neither converted nor failed
    settle(100);
    EXPECT_EQ(r->m_status, QvrUIFile::EF_CONVERTING);

    // A failure push changes the status at once, without pumping the loop.
    r->pdf_convert(id, 5);
    EXPECT_EQ(r->m_status, QvrUIFile::EF_CONVERT_FAILED);
    EXPECT_EQ(r->ui->lbStatus->text(), QStringLiteral("转码失败"));
    // After a failure, a success push still fetches the page count, which arrives asynchronously.
    r->pdf_convert(id, 4);  // a later success still counts
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_READY));
    EXPECT_EQ(r->m_page_count, 4);
    // Once ready the row ignores pushes, so convert_success was emitted only once.
    r->pdf_convert(id, 5);  // a ready row ignores pushes
    settle(100);
    EXPECT_EQ(r->m_status, QvrUIFile::EF_READY);
    EXPECT_EQ(ready->size(), 1u);
}

TEST_F(DocumentRowWithService, ANewDocumentIsHandedOffGetsItsIdAndBecomesReadyOnItsPush)
{
    const std::string content = "new document";
    // The upload fake answers the id poll only after 100 ms; until then the row keeps polling
    // while it already shows converting.
    upload.setIdDelay(100ms);
    // The id the poll returns is created in the document service from the hand-off's hash and
    // name, with 3 pages and not yet converted.
    upload.setIdSource([this](const Json::Value& h) {
        return docs.addDocument(h["m_file_hash"].asString(), h["m_file_name"].asString(), 3, false);
    });
    const std::string path = file("report.v2.pdf", content);
    QvrUIFile* r = row(path, 1);
    auto known = record(r, &QvrUIFile::document_id_known);
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_CONVERTING));
    // The row reaches converting after the hand-off and learns its id later, from the poll.
    ASSERT_TRUE(pumpUntil([&] { return !r->m_document_id.isEmpty(); }));
    ASSERT_EQ(known->size(), 1u);
    EXPECT_EQ((*known)[0], 1);
    EXPECT_EQ(r->m_status, QvrUIFile::EF_CONVERTING);

    // One credentials request, carrying the file name, the MD5 of its content and the token.
    const auto sts = api.requests(FakeDocumentService::kWinOssGet);
    ASSERT_EQ(sts.size(), 1u);
    EXPECT_EQ(sts[0].param("filename"), "report.v2.pdf");
    EXPECT_EQ(sts[0].param("hash"), md5Of(content));
    EXPECT_EQ(sts[0].param("token"), "tok-1");
    const auto handoffs = upload.handoffs();
    ASSERT_EQ(handoffs.size(), 1u);
    const Json::Value& h = handoffs[0];
    EXPECT_EQ(h["m_BucketName"].asString(), fakes::FakeOssStorage::kBucket);
    // Everything from the first dot of the name follows the server's object name.
    EXPECT_EQ(h["m_server_filepath"].asString(), std::string(FakeDocumentService::kDir) + "doc1.v2.pdf");
    EXPECT_EQ(h["m_Endpoint"].asString(), "127.0.0.1:" + std::to_string(storage.port()));
    EXPECT_EQ(h["m_file_path"].asString(), path);
    EXPECT_EQ(h["m_file_name"].asString(), "report.v2.pdf");
    EXPECT_EQ(h["m_file_size"].asString(), std::to_string(content.size()));
    EXPECT_EQ(h["m_user_id"].asString(), "42");
    EXPECT_FALSE(h["m_AccessKeySecret"].asString().empty());
    EXPECT_TRUE(h["m_callbackUrl"].asString().find(FakeDocumentService::kCallback) != std::string::npos);
    const std::string body = local.requests(FakeUploadService::kUpload).at(0).body;
    // The hand-off body has its keys in sorted order and is indented by four spaces.
    EXPECT_LT(body.find("\"m_AccessKeyId\""), body.find("\"m_user_id\""));  // sorted keys, indented
    EXPECT_NE(body.find("\n    \"m_BucketName\": "), std::string::npos);

    // Once the id has arrived, no further id polls are made.
    const size_t polls = local.requestCount(FakeUploadService::kDocid);
    settle(100);
    EXPECT_EQ(local.requestCount(FakeUploadService::kDocid), polls);  // the poll ended
    // The page count comes from the service, not from the push: the push carries code 4, and the
    // row ends with the service's 3 pages.
    docs.markConverted(r->m_document_id.toStdString());
    r->pdf_convert(r->m_document_id, 4);
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_READY));
    EXPECT_EQ(r->m_page_count, 3);
}

TEST_F(DocumentRowWithService, APageCountThatKeepsFailingEndsInConversionFailedNeverReadyWithoutPages)
{
    const struct {
        size_t failures;
        QvrUIFile::EFStatus end;
        size_t requests;
    } cases[] = {{2, QvrUIFile::EF_READY, 3}, {3, QvrUIFile::EF_CONVERT_FAILED, 3}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case uses new content, so a new hash and a new document; clearing the requests
        // makes the counts per case.
        const std::string content = "pages " + std::to_string(n);
        docs.addDocument(md5Of(content), "p.pdf", 5, true);
        docs.failPageCount(c.failures);
        api.clearRequests();
        QvrUIFile* r = row(file("p" + std::to_string(n++) + ".pdf", content));
        auto readySpy = record(r, &QvrUIFile::convert_success);
        ASSERT_TRUE(reaches(r, c.end)) << c.failures;
        // Waits past the final state to show that no further tries or state changes follow.
        settle(100);
        EXPECT_EQ(r->m_status, c.end);
        EXPECT_EQ(api.requestCount(FakeDocumentService::kYunPan), c.requests);
        EXPECT_EQ(readySpy->size(), c.end == QvrUIFile::EF_READY ? 1u : 0u);
        EXPECT_EQ(r->m_page_count, c.end == QvrUIFile::EF_READY ? 5 : 0);
    }
}

TEST_F(DocumentRowWithService, TheDocumentIdPollGivesUpAndAnEmptyIdIsNoSuccess)
{
    // NoId never yields an id; EmptyId answers with an empty one; each must end as upload failed
    // after exactly the 5 polls the timings allow, without document_id_known.
    for (auto mode : {FakeUploadService::Mode::NoId, FakeUploadService::Mode::EmptyId}) {
        upload.setMode(mode);
        local.clearRequests();
        QvrUIFile* r = row(file("poll.pdf", "poll " + std::to_string(static_cast<int>(mode))));
        auto known = record(r, &QvrUIFile::document_id_known);
        ASSERT_TRUE(reaches(r, QvrUIFile::EF_UPLOAD_FAILED));
        settle(100);
        EXPECT_EQ(local.requestCount(FakeUploadService::kDocid), 5u);
        EXPECT_TRUE(r->m_document_id.isEmpty());
        EXPECT_EQ(known->size(), 0u);
        EXPECT_EQ(r->ui->lbStatus->text(), QStringLiteral("上传失败"));
        EXPECT_EQ(r->ui->lbStatus->styleSheet(), QStringLiteral("color:red;"));
    }
}

// Every log line of the process, from any thread, while it lives.
class LogLines {
public:
    LogLines()
    {
        // The handler is a plain function, so it reaches this instance's vector only through the
        // static pointer; one LogLines should live at a time, since a second would take over the
        // pointer.
        s_lines = &m_lines;
        routeUnityLogToQt();
        // s_lines is set before the handler is installed, so the first message is not lost; the
        // previous handler is kept for the destructor.
        m_previous = qInstallMessageHandler(&LogLines::take);
    }
    ~LogLines()
    {
        // The handler is restored first; the pointer is then cleared under the lock, so a message
        // from another thread cannot be appended while the vector is destroyed.
        qInstallMessageHandler(m_previous);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines = nullptr;
    }
    int count(const QString& part) const
    {
        // Taken under the same lock as take, since messages may arrive from any thread while
        // counting.
        std::lock_guard<std::mutex> lock(s_mutex);
        const auto has = [&](const QString& line) { return line.contains(part); };
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), has));
    }

private:
    // Only the text is kept; type and context are dropped, and lines are discarded once no
    // LogLines is alive.
    static void take(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_lines) s_lines->push_back(text);
    }
    inline static std::mutex s_mutex;
    inline static std::vector<QString>* s_lines = nullptr;
    std::vector<QString> m_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(DocumentRowWithService, TheDocumentIdPollLogsItsStartItsOutcomeAndAtMostALineAMinute)
{
    upload.setMode(FakeUploadService::Mode::NoId);
    LogLines log;
    QvrUIFile* r = row(file("quiet.pdf", "quiet"));
    // set_timings replaces all the timings, so this object starts from defaults and is reused for
    // the slow row with its 10 ms interval.
    QvrUIFile::Timings timings;
    timings.docid_interval_ms = 10;
    timings.docid_max_polls = 40;
    r->set_timings(timings);
    ASSERT_TRUE(reaches(r, QvrUIFile::EF_UPLOAD_FAILED));
    // 40 polls 10 ms apart finish in well under a minute, so no progress line is expected, only
    // the start line and the final give-up line.
    EXPECT_EQ(local.requestCount(FakeUploadService::kDocid), 40u);
    EXPECT_EQ(log.count(QStringLiteral("/docid")), 0) << "no line per failed poll";
    EXPECT_EQ(log.count(QStringLiteral("document id poll for quiet.pdf started")), 1);
    EXPECT_EQ(log.count(QStringLiteral("still no document id for quiet.pdf")), 0) << "the polls took less than a minute";
    EXPECT_EQ(log.count(QStringLiteral("no document id for quiet.pdf after 40 polls")), 1);

    // A longer wait says it is still waiting, once per interval.
    upload.setMode(FakeUploadService::Mode::Normal);
    // With a 400 ms delay before an id exists and a progress line at most every 150 ms, at least
    // one progress line must appear, and no more than the elapsed time divided by 150, plus one.
    upload.setIdDelay(std::chrono::milliseconds(400));
    QvrUIFile* slow = row(file("slow.pdf", "slow"));
    timings.docid_max_polls = 1000;
    timings.docid_log_interval_ms = 150;
    slow->set_timings(timings);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(pumpUntil([&] { return !slow->m_document_id.isEmpty(); }));
    const int progress = log.count(QStringLiteral("still no document id for slow.pdf"));
    EXPECT_GE(progress, 1);
    EXPECT_LE(progress, waited.elapsed() / 150 + 1);
    // The successful outcome is logged once, naming the id and the file.
    EXPECT_EQ(log.count(QStringLiteral("document id ") + slow->m_document_id + QStringLiteral(" for slow.pdf")), 1);
}

TEST_F(DocumentRowWithService, AnUploadServiceThatRefusesOrIsAbsentFailsTheUpload)
{
    // A refused hand-off and an unreachable upload service both end as upload failed; each row
    // asks for credentials first, hence 2 such requests.
    upload.setMode(FakeUploadService::Mode::FailUpload);
    QvrUIFile* refused = row(file("r.pdf", "refused"));
    ASSERT_TRUE(reaches(refused, QvrUIFile::EF_UPLOAD_FAILED));
    local.stop();
    QvrUIFile* absent = row(file("s.pdf", "absent"));
    ASSERT_TRUE(reaches(absent, QvrUIFile::EF_UPLOAD_FAILED));
    EXPECT_EQ(api.requestCount(FakeDocumentService::kWinOssGet), 2u);
}

TEST_F(DocumentRow, BadServerRepliesNeverHandOffAndNeverMakeAReadyRow)
{
    Json::Value textCode;
    // A code given as a string is not accepted as success.
    textCode["code"] = "0";
    textCode["data"] = Json::Value(Json::objectValue);
    Json::Value badBucket = Json::Value(Json::objectValue);
    // Credentials with a bucket name holding path characters, and a copy whose dir leads out of
    // its prefix; neither may be handed off.
    badBucket["buketName"] = "../etc";
    badBucket["dir"] = "a/";
    badBucket["file_name_new"] = "b";
    Json::Value escapingKey = badBucket;
    escapingKey["buketName"] = "qvr-print-docs";
    escapingKey["dir"] = "../../";
    const std::vector<Reply> bad = {Reply::empty(),    Reply::notJson(),   Reply::noCode(),
                                    Reply::refused(3, "x"), Reply::nullData(), Reply::htmlError(),
                                    Reply::json(textCode), Reply::ok(badBucket), Reply::ok(escapingKey)};
    int n = 0;
    for (const Reply& reply : bad) {
        // A failed look-up goes the road of an unknown document; failed credentials stop it.
        api.reply(FakeDocumentService::kCheckDocument, reply);
        api.reply(FakeDocumentService::kWinOssGet, reply);
        QvrUIFile* r = row(file("bad.pdf", "bad " + std::to_string(n++)));
        ASSERT_TRUE(reaches(r, QvrUIFile::EF_UPLOAD_FAILED)) << reply.body;
        EXPECT_EQ(local.requestCount(FakeUploadService::kUpload), 0u) << reply.body;
    }

    // A known document whose page count never comes.
    api.reply(FakeDocumentService::kCheckDocument, Reply::ok(checkData(1)));
    for (const Reply& reply : bad) {
        api.reply(FakeDocumentService::kYunPan, reply);
        QvrUIFile* r = row(file("pages.pdf", "pages " + std::to_string(n++)));
        ASSERT_TRUE(reaches(r, QvrUIFile::EF_CONVERT_FAILED)) << reply.body;
        EXPECT_EQ(r->m_page_count, 0);
    }

    // Known, but without a usable id: treated as unknown, so it is uploaded.
    api.reply(FakeDocumentService::kCheckDocument, Reply::ok(checkData(1, Json::Value("x"))));
    QvrUIFile* noId = row(file("noid.pdf", "no id"));
    ASSERT_TRUE(reaches(noId, QvrUIFile::EF_UPLOAD_FAILED));
    EXPECT_TRUE(noId->m_document_id.isEmpty());

    // Any other check answer leaves the row new for good.
    api.reply(FakeDocumentService::kCheckDocument, Reply::ok(checkData(9)));
    const size_t checks = api.requestCount(FakeDocumentService::kCheckDocument);
    QvrUIFile* odd = row(file("odd.pdf", "odd"));
    // Waits for the look-up to arrive, then settles so its reply is handled before the checks.
    ASSERT_TRUE(arrived(api, FakeDocumentService::kCheckDocument, checks + 1));
    settle();
    EXPECT_EQ(odd->m_status, QvrUIFile::EF_NEW);
    EXPECT_EQ(odd->ui->lbStatus->text(), QStringLiteral("..."));
    EXPECT_EQ(odd->ui->lbStatus->styleSheet(), QStringLiteral("color:gray;"));
}

TEST_F(DocumentRow, ARowDeletedDuringARequestDropsTheReply)
{
    // The look-up, the credentials, the hand-off and the id poll each answer late.
    api.reply(FakeDocumentService::kCheckDocument, Reply::ok(checkData(0)).after(300ms));
    Json::Value sts;
    sts["buketName"] = "qvr-print-docs";
    sts["dir"] = "d/";
    sts["file_name_new"] = "f";
    sts["AccessKeyId"] = sts["AccessKeySecret"] = sts["SecurityToken"] = "k";
    const struct {
        const char* path;
        fakes::FakeHttpServer& server;
    } steps[] = {{FakeDocumentService::kCheckDocument, api},
                 {FakeDocumentService::kWinOssGet, api},
                 {FakeUploadService::kUpload, local},
                 {FakeUploadService::kDocid, local}};
    api.reply(FakeDocumentService::kWinOssGet, Reply::ok(sts).after(300ms));
    local.reply(FakeUploadService::kUpload, Reply::ok().after(300ms));
    local.reply(FakeUploadService::kDocid, Reply::text("77").after(300ms));
    int n = 0;
    for (const auto& step : steps) {
        // One row per step, deleted while that step's request is pending; a QPointer shows whether
        // the row is gone.
        QPointer<QvrUIFile> r = row(file("del.pdf", "delete " + std::to_string(n++)), 2);
        auto deleted = record(r.data(), &QvrUIFile::delWidgetItem);
        ASSERT_TRUE(arrived(step.server, step.path)) << step.path;
        // The delete button only emits delWidgetItem with the row's index; removing the row is
        // left to the owner.
        clickWidget(r->ui->btnDel);
        ASSERT_EQ(deleted->size(), 1u);
        EXPECT_EQ((*deleted)[0], 2);
        EXPECT_TRUE(r);  // the row does not remove itself
        r->deleteLater();
        // 500 ms outlasts the 300 ms delay, so the pending reply is delivered after the row has
        // been destroyed.
        settle(500);  // the late replies arrive for a row that is gone
        EXPECT_FALSE(r);
    }
}

TEST_F(DocumentRow, FilesAreReadAsTheyStand)
{
    // A "\" is part of a Linux file name. (An empty file is refused before it is read.)
    api.reply(FakeDocumentService::kCheckDocument, Reply::ok(checkData(9)));
    // The backslash stays part of the name; neither the path nor the display name is split at it.
    const std::string path = file("a\\b.pdf", "x");
    QvrUIFile* r = row(path);
    EXPECT_EQ(r->m_file_path.toStdString(), path);
    EXPECT_EQ(r->m_display_name, QStringLiteral("a\\b.pdf"));
    ASSERT_TRUE(arrived(api, FakeDocumentService::kCheckDocument));
    // The hash and size come from the bytes on disk, read before the look-up was sent.
    EXPECT_EQ(r->m_file_hash, QStringLiteral("9dd4e461268c8034f5c8564e155c67a6"));
    EXPECT_EQ(r->m_file_size, QStringLiteral("1"));

    // A file gone before it was read fails at once, without a request.
    api.clearRequests();
    // The file is never written, so the row fails with a tooltip naming the path and sends no
    // request.
    QvrUIFile* gone = row((home / "gone.pdf").string());
    ASSERT_TRUE(reaches(gone, QvrUIFile::EF_UPLOAD_FAILED));
    EXPECT_EQ(gone->ui->lbStatus->toolTip(), QStringLiteral("文件不存在：") + QString::fromStdString((home / "gone.pdf").string()));
    settle(200);
    EXPECT_EQ(api.requests().size(), 0u);
}

TEST(DocumentRowRefusal, NamesWhyAFileCannotBeAdded)
{
    TestHome home;
    TestHome::writeFile(home / "ok.pdf", "x");
    TestHome::writeFile(home / "big.pdf", "");
    // Exactly kMaxFileBytes is accepted and one byte more is refused.
    std::filesystem::resize_file(home / "big.pdf", QvrUIFile::kMaxFileBytes + 1);
    TestHome::writeFile(home / "limit.pdf", "");
    TestHome::writeFile(home / "empty.pdf", "");
    std::filesystem::resize_file(home / "limit.pdf", QvrUIFile::kMaxFileBytes);
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {{"ok.pdf", ""},
                 {"limit.pdf", ""},
                 {"big.pdf", "文件超过512MB，无法上传：big.pdf"},
                 {"empty.pdf", "文件为空，无法打印：empty.pdf"},
                 {"", "不是文件："}};
    // An empty name gives the home folder itself, which is not a file; refusal texts are matched
    // by their start only, while a missing file must match exactly.
    for (const auto& c : cases) {
        const QString reason = QvrUIFile::refuse_reason(QString::fromStdString((home / c.name).string()));
        if (!*c.reason)
            EXPECT_TRUE(reason.isEmpty()) << c.name << " " << reason.toStdString();
        else
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << c.name << " " << reason.toStdString();
    }
    // A missing file is named by the path given, whose folder may be what is wrong.
    const QString missing = QString::fromStdString((home / "gone/missing.pdf").string());
    EXPECT_EQ(QvrUIFile::refuse_reason(missing), QStringLiteral("文件不存在：") + missing);
}

TEST_F(DocumentRow, StatesShowTheirTextAndColourAndReadyRepricesEachTime)
{
    // A row with no file path, so the states below are set directly without any request.
    QvrUIFile r(*config, QStringLiteral("t"), QStringLiteral("1"), QString(), &list);
    const struct {
        QvrUIFile::EFStatus status;
        const char* text;
        const char* style;
    } cases[] = {{QvrUIFile::EF_NEW, "...", "color:gray;"},          {QvrUIFile::EF_UPLOADING, "正在上传…", "color:gray;"},
                 {QvrUIFile::EF_UPLOAD_FAILED, "上传失败", "color:red;"}, {QvrUIFile::EF_CONVERTING, "正在转码…", "color:gray;"},
                 {QvrUIFile::EF_READY, kReadyText, "color:green;"},      {QvrUIFile::EF_CONVERT_FAILED, "转码失败", "color:red;"}};
    for (const auto& c : cases) {
        r.set_status(c.status);
        EXPECT_EQ(r.get_status(), c.status);
        EXPECT_EQ(r.ui->lbStatus->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(r.ui->lbStatus->styleSheet(), QLatin1String(c.style));
    }
    // A value outside the enum is stored as given and shows the convert-failed text.
    r.set_status(static_cast<QvrUIFile::EFStatus>(9));
    EXPECT_EQ(static_cast<int>(r.m_status), 9);
    EXPECT_EQ(r.ui->lbStatus->text(), QStringLiteral("转码失败"));

    auto ready = record(&r, &QvrUIFile::convert_success);
    // Each switch to ready resets m_end_page to the page count, here 6, and emits convert_success
    // again, so two emissions.
    r.m_page_count = 6;
    r.m_end_page = 2;
    r.set_status(QvrUIFile::EF_READY);
    r.m_end_page = 3;
    r.set_status(QvrUIFile::EF_READY);
    EXPECT_EQ(r.m_end_page, 6);
    EXPECT_EQ(ready->size(), 2u);
    EXPECT_EQ(r.ui->lbStatus->x(), 530 - 70);
    EXPECT_EQ(r.width(), 700);
}

TEST_F(DocumentRow, APriceIsKeptOnlyWhenItCouldBeComputed)
{
    Servicer provider;
    provider.bindings = {QStringLiteral("不装订"), QStringLiteral("骑马钉")};
    // The single rule holds one per-page price of 20 for the default colour, paper and sides;
    // binding 1 costs 150 per copy.
    provider.binding_prices = {0, 150};
    PriceRule rule;
    rule.prices.insert(QStringLiteral("mono_a4_s"), 20);
    provider.price_rules.insert(1, rule);

    QvrUIFile r(*config, QStringLiteral("t"), QStringLiteral("1"), QString(), &list);
    // A row starts with a price error until a provider is set.
    EXPECT_TRUE(r.m_price_error);  // no provider yet: not priced
    r.calc_price();
    EXPECT_TRUE(r.m_price_error);

    r.m_page_count = 10;
    r.m_copies = 2;
    r.m_binding = 1;
    r.set_status(QvrUIFile::EF_READY);
    // 10 pages × 2 copies × 20 gives 400, the binding 150 × 2 copies gives 300, so 700 in total,
    // shown as 7.00.
    r.update_servicer(&provider);
    EXPECT_FALSE(r.m_price_error);
    EXPECT_EQ(r.m_print_fee, 400);
    EXPECT_EQ(r.m_binding_fee, 300);
    EXPECT_EQ(r.m_total_price, 700);
    EXPECT_EQ(r.ui->lbprice->text(), QStringLiteral("7.00"));
    EXPECT_EQ(r.ui->lbprice->styleSheet(), QStringLiteral("color:black;"));
    EXPECT_EQ(r.ui->lbprice->toolTip(), r.m_print_detail + QStringLiteral("\n") + r.m_binding_detail);
    EXPECT_EQ(r.ui->lbPrintParam->text(), QStringLiteral("黑白/A4/10页/2份/单面/骑马钉"));
    EXPECT_TRUE(r.ui->lbprice->isHidden());
    EXPECT_EQ(r.toText_bind(1), QStringLiteral("骑马钉"));

    // Colour has no price here: the error shows, the last good amounts stay but count for nothing.
    r.m_color = 1;
    r.update_info();
    EXPECT_TRUE(r.m_price_error);
    EXPECT_EQ(r.m_total_price, 700);
    EXPECT_EQ(r.ui->lbprice->text(), QStringLiteral("异常"));
    EXPECT_EQ(r.ui->lbprice->styleSheet(), QStringLiteral("color:red;"));
    r.m_color = 0;
    r.update_info();
    EXPECT_FALSE(r.m_price_error);
}

// The same provider arrives as a new record whenever the addresses reload; what the user chose
// stays as long as that provider still offers it.
TEST_F(DocumentRow, ANewRecordOfTheSameProviderKeepsTheChoicesItStillOffers)
{
    const auto provider = [](int id, QVector<QString> bindings, QVector<QString> colors) {
        auto s = std::make_unique<Servicer>();
        s->id = id;
        s->bindings = std::move(bindings);
        // Every binding costs 150; each provider offers the same two duplex options.
        s->binding_prices = QVector<int>(s->bindings.size(), 150);
        s->colors = std::move(colors);
        s->duplexes = {QStringLiteral("单面"), QStringLiteral("双面")};
        return s;
    };
    const QString none = QStringLiteral("不装订"), staple = QStringLiteral("骑马钉"), glue = QStringLiteral("胶装");
    const QString mono = QStringLiteral("黑白"), color = QStringLiteral("彩色");
    struct Case {
        const char* what;
        int id;
        QVector<QString> bindings;
        QVector<QString> colors;
        int binding;  // expected afterwards
        int color;
    };
    // Choices are kept by name, not index: the glue binding moves to index 1 when the list moves;
    // a choice no longer offered falls back to index 0; another provider id resets the binding;
    // duplex stays 1 in every case.
    const Case cases[] = {
        {"the same list again", 7, {none, staple, glue}, {mono, color}, 2, 1},
        {"the binding moved in the list", 7, {staple, glue, none}, {mono, color}, 1, 1},
        {"the binding is no longer offered", 7, {none, staple}, {mono, color}, 0, 1},
        {"colour is no longer offered", 7, {none, staple, glue}, {mono}, 2, 0},
        {"another provider", 8, {none, staple, glue}, {mono, color}, 0, 1},
    };
    for (const Case& c : cases) {
        auto first = provider(7, {none, staple, glue}, {mono, color});
        auto next = provider(c.id, c.bindings, c.colors);
        QvrUIFile r(*config, QStringLiteral("t"), QStringLiteral("1"), QString(), &list);
        r.update_servicer(first.get());
        r.m_binding = 2;  // 胶装
        r.m_color = 1;
        r.m_duplex = 1;
        r.update_servicer(next.get());
        EXPECT_EQ(r.m_binding, c.binding) << c.what;
        EXPECT_EQ(r.m_color, c.color) << c.what;
        EXPECT_EQ(r.m_duplex, 1) << c.what;
    }
}

TEST_F(DocumentRowWithService, RowsInSeveralStatesLookRight)
{
    Servicer provider;
    provider.bindings = {QStringLiteral("不装订")};
    provider.binding_prices = {0};
    PriceRule rule;
    rule.prices.insert(QStringLiteral("mono_a4_s"), 20);
    provider.price_rules.insert(1, rule);
    // The content chooses each row's road: "ready" is known and converted, "converting" is known
    // but not converted, and the other two are unknown and fail in NoId mode.
    docs.addDocument(md5Of("ready"), "x", 12, true);
    docs.addDocument(md5Of("converting"), "x", 2, false);
    upload.setMode(FakeUploadService::Mode::NoId);

    QWidget window;
    window.resize(QvrUIFileForm::kWidth + 20, 6 * QvrUIFileForm::kHeight);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const char* names[] = {"年度报告-2026.pdf", "课程讲义（第三章）.docx", "failed upload.pdf", "照片.jpeg"};
    const char* contents[] = {"ready", "converting", "failed", "new"};
    std::vector<QvrUIFile*> rows;
    for (int i = 0; i < 4; ++i) {
        QvrUIFile* r = row(file(names[i], contents[i]), i);
        r->setParent(&window);
        r->setFixedHeight(QvrUIFileForm::kHeight);
        layout->addWidget(r);
        r->update_servicer(&provider);
        rows.push_back(r);
    }
    layout->addStretch();
    ASSERT_TRUE(reaches(rows[0], QvrUIFile::EF_READY));
    ASSERT_TRUE(reaches(rows[1], QvrUIFile::EF_CONVERTING));
    ASSERT_TRUE(reaches(rows[2], QvrUIFile::EF_UPLOAD_FAILED));
    ASSERT_TRUE(reaches(rows[3], QvrUIFile::EF_UPLOAD_FAILED));
    // The last row is forced to convert failed so the screenshot shows every kind of state.
    rows[3]->set_status(QvrUIFile::EF_CONVERT_FAILED);
    window.show();
    // The print summary uses the provider's only binding and the 12 pages of the ready document.
    EXPECT_EQ(rows[0]->ui->lbPrintParam->text(), QStringLiteral("黑白/A4/12页/1份/单面/不装订"));
    saveScreenshot(window, QStringLiteral("qvrui_document_rows"));
}

}  // namespace
