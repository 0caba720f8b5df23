#include "cloud/CNetPrint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OssTestEnv.h"
#include "core/WaitController.h"

using fakes::FakeDocumentService;
using fakes::Reply;
using namespace std::chrono_literals;

namespace {

// A wait window nobody draws: the test plays the user who closes it.
struct TestWindow {
    std::atomic<std::uint64_t> session{0};
    WaitController controller{[this](WaitController&, std::uint64_t s) { session = s; }};
    void userCloses() { controller.windowClosed(session); }
    // Whether the run asked its window to go (or it is gone).
    bool closing() { return !controller.isOpen() || controller.tick(session)->close; }
    // Whether the run now waits for its upload thread.
    bool uploading()
    {
        const auto text = controller.message(session);
        return text && text->find("1/3") != std::string::npos;
    }
};

// Virtual time that only the run's own waits move (the thread that made the clock). While the
// run waits for its upload thread, time stands still unless that thread waits on the clock too
// (for the PDF): a real upload never runs out of virtual time, however slow the machine is.
// While held, time stands still for the run as well (the test is about to close the window).
class FastClock {
public:
    explicit FastClock(TestWindow& window) : m_window(window) {}
    WaitClock clock()
    {
        return WaitClock{[this] { return now(); }, [this](std::chrono::milliseconds d) { sleep(d); }};
    }
    std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_ms.load()));
    }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(m_ms.load()); }
    std::atomic<bool> held{false};

private:
    void sleep(std::chrono::milliseconds d)
    {
        if (std::this_thread::get_id() != m_run) {
            ++m_othersWaiting;
            std::this_thread::sleep_for(1ms);
            --m_othersWaiting;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (held || (m_window.uploading() && m_othersWaiting == 0)) return;
        m_ms += d.count();
    }

    TestWindow& m_window;
    const std::thread::id m_run = std::this_thread::get_id();
    std::atomic<int> m_othersWaiting{0};
    std::atomic<long long> m_ms{1000000};
};

class CNetPrintTest : public ::testing::Test {
protected:
    OssTestEnv env;
    TestWindow window;
    FastClock fast{window};
    UserInfo user{"tok-9", "10086", u"张三"};
    PrintJobPtr job = converted(env.job());

    static PrintJobPtr converted(PrintJobPtr j)
    {
        j->isConverted = true;
        j->hasPdf = true;
        return j;
    }

    CNetPrint::Options options()
    {
        CNetPrint::Options o;
        o.apiBase = env.api.baseUrl();
        o.oss = env.options();
        o.clock = fast.clock();
        o.wait = &window.controller;
        return o;
    }

    // The run as the route makes it: the owner puts the run's document id into the job.
    int run()
    {
        CNetPrint print(user, job, options());
        print.run();
        job->strDocumentId = print.documentId();
        return print.NetPrintResult;
    }

    size_t polls(const char* type)
    {
        size_t n = 0;
        for (const auto& r : env.api.requests(FakeDocumentService::kConvertInfo)) n += r.param("type") == type;
        return n;
    }
};

}  // namespace

TEST_F(CNetPrintTest, UploadConvertAndPaginateEndDoneWithTheWindowClosed)
{
    job->nCopies = 2;
    job->nPaperSize = 2;
    job->isDuplex = true;
    job->nDuplexType = 2;
    job->isColor = true;
    job->isColorDevice = true;
    env.docs.setConvertPolls(2);
    EXPECT_EQ(run(), kNetDone);
    EXPECT_EQ(job->strDocumentId, "123");
    EXPECT_TRUE(window.closing());

    const auto polls = env.api.requests(FakeDocumentService::kConvertInfo);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls[0].param("user_id"), "10086");
    EXPECT_EQ(polls[0].param("document_id"), "123");
    EXPECT_EQ(this->polls("1"), 3u);
    const auto docs = env.docs.documents();
    ASSERT_EQ(docs.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"token", "tok-9"},    {"document_id", "123"},   {"num", "2"},      {"size", "2"},
        {"double", "1"},       {"double_type", "1"},     {"color", "1"},    {"split_start_page", "1"},
        {"split_end_page", "3"}, {"split_synthetize", "1"}, {"filepage", "3"}};
    EXPECT_EQ(docs[0].assignParams, want);
    EXPECT_EQ(docs[0].object, "print/2026/doc1.pdf");
}

TEST_F(CNetPrintTest, AColourJobOnAMonoDeviceIsPaginatedInBlackAndWhite)
{
    job->isColor = true;
    job->isColorDevice = false;
    EXPECT_EQ(run(), kNetDone);
    EXPECT_EQ(env.docs.documents()[0].assignParams.at("color"), "0");
}

// Each ending of the run: its result, when it ends (virtual time), what is left of the id.
TEST_F(CNetPrintTest, EndingsOnTheClock)
{
    struct Case {
        const char* what;
        std::function<void(OssTestEnv&, _tagPrintJobInfo&)> setUp;
        int result;
        std::chrono::milliseconds atLeast, below;
        const char* documentId;
        size_t assigns;
        size_t convertPolls, pagePolls;  // checked for the endings that come at once
    };
    constexpr auto soon = CNetPrint::kUploadLimit;
    const Case cases[] = {
        {"conversion failed", [](OssTestEnv& e, _tagPrintJobInfo&) { e.docs.failConversion(true); }, kNetFailed, 0ms,
         soon, "", 0, 2, 0},
        {"pagination return_code 0 is final",
         [](OssTestEnv& e, _tagPrintJobInfo&) { e.docs.failPagination(true); }, kNetFailed, 0ms, soon, "", 1, 2, 2},
        {"conversion never reported", [](OssTestEnv& e, _tagPrintJobInfo&) { e.docs.setConvertPolls(100000); },
         kNetUploadTimeout, 901s, 911s, "123", 0, 0, 0},
        {"unknown reply type ignored",
         [](OssTestEnv& e, _tagPrintJobInfo&) {
             Json::Value d;
             d["type"] = "ocr";
             d["data"]["status"] = 5;
             e.api.handle(FakeDocumentService::kConvertInfo, [d](const fakes::RecordedRequest&) { return Reply::ok(d); });
         },
         kNetUploadTimeout, 901s, 911s, "123", 0, 0, 0},
        {"pagination never reported", [](OssTestEnv& e, _tagPrintJobInfo&) { e.docs.setAssignPolls(100000); },
         kNetPaginateTimeout, 601s, 611s, "123", 1, 0, 0},
        {"PDF never made", [](OssTestEnv&, _tagPrintJobInfo& j) { j.isConverted = false; }, kNetUploadTimeout, 601s,
         611s, "", 0, 0, 0},
        {"no PDF", [](OssTestEnv&, _tagPrintJobInfo& j) { j.hasPdf = false; }, kNetNoPdf, 0ms, soon, "", 0, 0, 0},
        {"upload refused three times",
         [](OssTestEnv& e, _tagPrintJobInfo&) { e.storage.setCallback(fakes::FakeOssStorage::Callback::Fail); },
         kNetFailed, 0ms, soon, "", 0, 0, 0},
        {"pagination request refused",
         [](OssTestEnv& e, _tagPrintJobInfo&) {
             e.api.handle(FakeDocumentService::kAssign,
                          [](const fakes::RecordedRequest&) { return Reply::refused(500, "忙"); });
         },
         kNetFailed, 0ms, soon, "123", 0, 2, 0},
    };
    for (const auto& c : cases) {
        OssTestEnv env;
        TestWindow window;
        FastClock fast{window};
        auto job = converted(env.job());
        c.setUp(env, *job);
        CNetPrint::Options o;
        o.apiBase = env.api.baseUrl();
        o.oss = env.options();
        o.clock = fast.clock();
        o.wait = &window.controller;
        const auto start = fast.elapsed();
        int result = 0;
        {
            CNetPrint print(user, job, o);
            print.run();
            result = print.NetPrintResult;
            job->strDocumentId = print.documentId();
        }
        const auto took = fast.elapsed() - start;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LT(took, c.below) << c.what;
        EXPECT_EQ(job->strDocumentId, c.documentId) << c.what;
        EXPECT_TRUE(window.closing()) << c.what;
        size_t assigned = 0;
        for (const auto& d : env.docs.documents()) assigned += d.assigned;
        EXPECT_EQ(assigned, c.assigns) << c.what;
        if (c.below == soon) {
            size_t convert = 0, page = 0;
            for (const auto& r : env.api.requests(FakeDocumentService::kConvertInfo))
                (r.param("type") == "1" ? convert : page)++;
            EXPECT_EQ(convert, c.convertPolls) << c.what;
            EXPECT_EQ(page, c.pagePolls) << c.what;
        }
    }
}

TEST_F(CNetPrintTest, AFailedUploadIsTriedThreeTimesAndNothingIsPolled)
{
    env.storage.setCallback(fakes::FakeOssStorage::Callback::Fail);
    EXPECT_EQ(run(), kNetFailed);
    EXPECT_EQ(env.storage.puts().size(), 3u);
    EXPECT_EQ(env.api.requestCount(FakeDocumentService::kConvertInfo), 0u);
}

// Closing the window before the pagination is confirmed is the user's cancel: nothing is
// paginated after it, and the next attempt reuses the uploaded document.
TEST_F(CNetPrintTest, ClosingTheWindowCancelsAndARetryReusesTheDocument)
{
    env.docs.setConvertPolls(100000);
    fast.held = true;  // no time passes until the user has closed the window
    std::thread userThread([&] {
        env.api.waitForRequests(FakeDocumentService::kConvertInfo, 1, 60s);
        window.userCloses();
        fast.held = false;
    });
    EXPECT_EQ(run(), kNetCancelled);
    userThread.join();
    EXPECT_EQ(job->strDocumentId, "123");
    EXPECT_EQ(env.api.requestCount(FakeDocumentService::kAssign), 0u);

    env.docs.setConvertPolls(0);
    EXPECT_EQ(run(), kNetDone);
    EXPECT_EQ(env.api.requestCount(FakeDocumentService::kWinOssGet), 1u);
    EXPECT_EQ(env.docs.documents().size(), 1u);
}

TEST_F(CNetPrintTest, ClosingTheWindowDuringTheUploadStopsTheUploadThread)
{
    job->isConverted = false;  // the upload thread waits for the PDF
    fast.held = true;          // no time passes until the user has closed the window
    std::thread userThread([&] {
        while (!window.uploading()) std::this_thread::sleep_for(1ms);
        window.userCloses();
        fast.held = false;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), kNetCancelled);
    userThread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // wide: far within the upload's own wait
    EXPECT_EQ(env.api.requests().size(), 0u);
}
