// The qvr-sim program on free loopback ports: VrkMonitor's own HTTP client logs in and asks the
// box for its printer with a signed request, a raw job lands in the job folder, SIGTERM stops it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "LoopbackListener.h"
#include "TestHome.h"
#include "httpapi.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

const std::string kBox = "127.0.0.57";  // first host of 127.0.0.56/29
const std::string kKey = "e2e-box-key";

// n distinct free ports: all are held until the last is picked.
int connectTo(const std::string& address, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendRaw(const std::string& address, int port, const std::string& bytes)
{
    const int fd = connectTo(address, port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Free loopback ports for the service side and for the box, and the config that names them.
struct SimPorts {
    std::vector<int> api = fakes::freePorts("127.0.0.1", 4);  // API, storage, upload service, push
    std::vector<int> box = fakes::freePorts(kBox, 4);         // box HTTP, raw, alternate raw, discovery
    bool ok() const { return api.size() == 4 && box.size() == 4; }
    std::string apiUrl() const { return "http://127.0.0.1:" + std::to_string(api[0]); }

    void writeConfig(const fs::path& file) const
    {
        Json::Value cfg;
        cfg["https_server"] = apiUrl();
        cfg["log_server"] = apiUrl();
        cfg["oss_endpoint"] = "http://127.0.0.1:" + std::to_string(api[1]);
        cfg["upload_service_url"] = "http://127.0.0.1:" + std::to_string(api[2]);
        cfg["ws_url"] = "ws://127.0.0.1:" + std::to_string(api[3]) + "/wss";
        cfg["discovery_subnet"] = "127.0.0.56/29";
        cfg["box_http_port"] = box[0];
        cfg["raw_port"] = box[1];
        cfg["raw_port_alt"] = box[2];
        cfg["discovery_port"] = box[3];
        cfg["box_sign_key"] = kKey;
        TestHome::writeFile(file, cfg.toStyledString());
    }
};

// The program with its standard output on a pipe.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~SimProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    // Reads output until a line starts with prefix; false at the end of output or after 30 s.
    bool waitForLine(const std::string& prefix)
    {
        const auto until = steady_clock::now() + seconds(120);
        for (;;) {
            for (size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
                const std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                m_lines.push_back(line);
                if (line.starts_with(prefix)) return true;
            }
            const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) return false;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }
    std::string output() const
    {
        std::string all;
        for (const auto& l : m_lines) all += l + "\n";
        return all + m_buffer;
    }

    pid_t pid() const { return m_pid; }

    // SIGKILL: nothing of the program runs any more.
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // SIGTERM, then the exit status (-1 when it did not end by itself within 60 s). Idle connections
    // a test left open hold the fake servers' stop for their keep-alive time (10 s).
    int terminate()
    {
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

std::string sim()
{
    const char* dir = std::getenv("VRK_BIN_DIR");
    return std::string(dir ? dir : ".") + "/qvr-sim";
}

TEST(SimEndToEnd, ServesLoginBoxAndRawPortsUntilSigterm)
{
    TestHome home;
    const SimPorts ports;
    ASSERT_TRUE(ports.ok());
    const auto& apiPorts = ports.api;
    const int boxHttp = ports.box[0], raw = ports.box[1];
    const std::string apiUrl = ports.apiUrl();
    ports.writeConfig(home / "config.json");

    SimProcess proc({sim(), "--config", (home / "config.json").string(), "--out", (home / "jobs").string(),
                     "--login-polls", "5"});
    ASSERT_TRUE(proc.waitForLine("qvr-sim ready")) << proc.output();

    // The QR login waits the polls it was told to: a walker has time to tick a box first.
    Json::Value login = callApi(apiUrl, "/w1/Login/scanLogin", {{"code", "c0de"}}, "get", 60000);
    EXPECT_EQ(login["code"].asInt(), 0) << login.toStyledString();
    EXPECT_NE(login["data"]["login_url"].asString().find("c0de"), std::string::npos);
    std::vector<int> polls;
    while (polls.size() < 10 && (polls.empty() || polls.back() != 0))
        polls.push_back(callApi(apiUrl, "/w1/Login/seeLogin", {{"code", "c0de"}}, "get", 60000)["code"].asInt());
    EXPECT_EQ(polls, (std::vector<int>{201, 201, 201, 201, 201, 0}));
    EXPECT_EQ(callApi(apiUrl, "/ulogApi/uLog/WindosSysLog", {}, "post", 60000)["code"].asInt(), 0);
    // Storage credentials, asked by POST (the monitor) and by GET (the mail-order program).
    for (const char* method : {"post", "get"}) {
        const Json::Value sts = callApi(apiUrl, "/c2/upload/winOssGet",
                                        {{"token", "t"}, {"hash", std::string(32, 'a')}, {"filename", "a.pdf"}}, method, 5000);
        EXPECT_EQ(sts["code"].asInt(), 0) << method << " " << sts.toStyledString();
        EXPECT_FALSE(sts["data"]["AccessKeySecret"].asString().empty()) << method;
    }

    // The mail-order road: a hand-off to the upload service gives a document id after a while,
    // and the service then knows the document by its hash, converted, with its pages.
    const std::string uploadUrl = "http://127.0.0.1:" + std::to_string(apiPorts[2]);
    const std::string hash(32, 'b');
    Json::Value handoff;
    for (const char* key : {"m_AccessKeyId", "m_AccessKeySecret", "m_SecurityToken", "m_BucketName", "m_Endpoint",
                            "m_callbackUrl", "m_file_name", "m_user_id", "m_file_size"})
        handoff[key] = "x";
    handoff["m_server_filepath"] = "print/a.pdf";
    handoff["m_file_path"] = (home / "missing.pdf").string();
    handoff["m_file_hash"] = hash;
    EXPECT_EQ(callApiJson(uploadUrl, "/upload", {}, handoff)["code"].asInt(), 0);
    std::string docId;
    for (int i = 0; i < 50 && (docId.empty() || docId.find_first_not_of("0123456789") != std::string::npos); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        docId = httpRequest(uploadUrl, "/docid", {{"m_file_hash", hash}}, "get", 60000);
    }
    ASSERT_FALSE(docId.empty());
    const Json::Value checked = callApi(apiUrl, "/c2/document/checkDocument", {{"token", "t"}, {"hash", hash}}, "get", 60000);
    EXPECT_EQ(checked["data"]["check"].asInt(), 1) << checked.toStyledString();
    EXPECT_EQ(std::to_string(checked["data"]["user_document_id"].asInt()), docId);
    const Json::Value pages = callApi(apiUrl, "/c2/upload/yunPan", {{"token", "t"}, {"document_id", docId}}, "get", 60000);
    EXPECT_EQ(pages["data"]["filepage"].asInt(), 1) << pages.toStyledString();

    // The self-service road: the box among the user's devices, a price, a balance that pays it.
    const Json::Value accounts =
        callApi(apiUrl, "/w1/Device/deviceList", {{"token", "t"}, {"run_mode", "1"}, {"user_id", "1"}}, "post", 60000);
    ASSERT_TRUE(accounts["data"].isArray()) << accounts.toStyledString();
    EXPECT_EQ(accounts["data"][0]["device_list"][0]["device_ip"].asString(), kBox);
    // A merchant ID the settings can confirm lists the merchant's devices, without the simulator
    // having seen that confirmation (it may have run before a restart).
    const Json::Value merchant = callApi(apiUrl, "/w1/Device/deviceList",
                                         {{"token", "t"}, {"run_mode", "3"}, {"agency_id", "4242"}}, "post", 5000);
    EXPECT_EQ(merchant["data"]["device_list"][0]["device_ip"].asString(), kBox) << merchant.toStyledString();
    EXPECT_NE(callApi(apiUrl, "/w1/Device/deviceList", {{"token", "t"}, {"run_mode", "3"}, {"agency_id", "x1"}}, "post",
                      5000)["code"]
                  .asInt(),
              0);
    // The company mode never logs in: its company's devices and prices come without a token, and
    // only its.
    const Json::Value company = callApi(apiUrl, "/w1/Device/deviceList",
                                        {{"token", ""}, {"run_mode", "2"}, {"company_id", "4243"}}, "post", 5000);
    ASSERT_EQ(company["data"].size(), 1u) << company.toStyledString();
    EXPECT_EQ(company["data"][0]["id"].asInt(), 4243);
    EXPECT_EQ(company["data"][0]["name"].asString(), "Qivora示范企业");
    EXPECT_EQ(company["data"][0]["device_list"].size(), 3u);
    EXPECT_EQ(company["data"][0]["device_list"][0]["device_ip"].asString(), kBox);
    const Json::Value companyPrice = callApi(apiUrl, "/w1/Printing/budget",
                                             {{"token", ""}, {"company_type", "2"}, {"company_id", "4243"},
                                              {"device_id", "1001"}, {"num", "1"}, {"page", "2"}},
                                             "post", 5000);
    EXPECT_EQ(companyPrice["data"]["print_amount"].asInt(), 100) << companyPrice.toStyledString();
    const std::map<std::string, std::string> notLoggedIn[] = {
        {{"token", ""}, {"run_mode", "1"}, {"user_id", "1"}},
        {{"token", ""}, {"run_mode", "3"}, {"agency_id", "4242"}},
    };
    for (const auto& params : notLoggedIn)
        EXPECT_EQ(callApi(apiUrl, "/w1/Device/deviceList", params, "post", 5000)["code"].asInt(), 401);
    EXPECT_EQ(callApi(apiUrl, "/w1/Device/deviceList", {{"token", ""}, {"run_mode", "2"}, {"company_id", "99999999999"}},
                      "post", 5000)["code"]
                  .asInt(),
              403);
    EXPECT_EQ(callApi(apiUrl, "/w1/Printing/budget", {{"device_id", "1001"}, {"num", "1"}, {"page", "2"}}, "post",
                      5000)["code"]
                  .asInt(),
              401);
    const Json::Value budget = callApi(apiUrl, "/w1/Printing/budget",
                                       {{"token", "t"}, {"device_id", "1001"}, {"num", "1"}, {"page", "4"}}, "post", 60000);
    EXPECT_EQ(budget["data"]["print_amount"].asInt(), 200);
    // "详情" shows the rule beside prices in zu: the same unit.
    EXPECT_EQ(budget["data"]["amount_explain"].asString(), "4页 × 1份，黑白每页0.50zu");
    const Json::Value paid = callApi(
        apiUrl, "/w1/Printing/confirmPrint",
        {{"token", "t"}, {"order_id", budget["data"]["order_id"].asString()}, {"pay_type", "1"}}, "post", 60000);
    EXPECT_EQ(paid["data"]["pay_type"].asInt(), 1) << paid.toStyledString();

    // Signed as the box requests of VrkMonitor are; another key is refused.
    const std::string boxUrl = "http://" + kBox + ":" + std::to_string(boxHttp) + "/";
    for (const auto& [key, result] : {std::pair{kKey, 0}, std::pair{std::string("wrong"), -3}}) {
        std::map<std::string, std::string> params = {{"token", "AbCdEfGh12345678"}, {"ts", "1700000000"}};
        params["sign"] = makeSign(params, key);
        const Json::Value info = callApi(boxUrl, "cgi-bin/win/printerinfo", params, "get", 60000);
        EXPECT_EQ(info["result-code"].asInt(), result) << key << " " << info.toStyledString();
        if (result == 0) {
            EXPECT_EQ(info["ip"].asString(), kBox);
        }
    }

    // A reachability probe leaves no file; a raw job ends up in the job folder.
    const std::string bytes = "@PJL JOB\r\njob bytes";
    sendRaw(kBox, raw, "");
    sendRaw(kBox, raw, bytes);
    ASSERT_TRUE(proc.waitForLine("job  port " + std::to_string(raw))) << proc.output();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(home / "jobs"))
        if (e.path().extension() == ".prn") files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(TestHome::readFile(files[0]), bytes);

    EXPECT_EQ(proc.terminate(), 0) << proc.output();
}

// Connections still open when it stops are closed by the simulator first, which leaves its ports
// in TIME-WAIT for a minute: a new start must still get them.
TEST(SimEndToEnd, StartsAgainAtOnceAfterItStops)
{
    TestHome home;
    const SimPorts ports;
    ASSERT_TRUE(ports.ok());
    ports.writeConfig(home / "config.json");
    const std::vector<std::string> args = {sim(), "--config", (home / "config.json").string(), "--out",
                                           (home / "jobs").string()};
    {
        SimProcess first(args);
        ASSERT_TRUE(first.waitForLine("qvr-sim ready")) << first.output();
        std::vector<int> open;
        for (int port : ports.api) open.push_back(connectTo("127.0.0.1", port));
        for (int port : ports.box) open.push_back(connectTo(kBox, port));
        EXPECT_EQ(first.terminate(), 0) << first.output();
        for (int fd : open) {
            EXPECT_GE(fd, 0);
            if (fd >= 0) ::close(fd);
        }
    }
    SimProcess second(args);
    EXPECT_TRUE(second.waitForLine("qvr-sim ready")) << second.output();
    EXPECT_EQ(second.terminate(), 0) << second.output();
}

// A port held by another socket that does not listen (a client's own port) fails the start
// with a reason, whichever service it was meant for.
TEST(SimEndToEnd, APortHeldByAnotherSocketEndsTheStartCleanly)
{
    TestHome home;
    const SimPorts ports;
    ASSERT_TRUE(ports.ok());
    ports.writeConfig(home / "config.json");
    for (int port : ports.api) {
        const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << port;
        SimProcess proc({sim(), "--config", (home / "config.json").string(), "--out", (home / "jobs").string()});
        EXPECT_FALSE(proc.waitForLine("qvr-sim ready")) << port;
        EXPECT_EQ(proc.terminate(), 1) << port << "\n" << proc.output();
        ::close(held);
    }
}

// A second simulator with the same config says which port it wanted, what for, and who has it.
TEST(SimEndToEnd, ASecondSimulatorNamesThePortItWantedAndWhoHoldsIt)
{
    TestHome home;
    const SimPorts ports;
    ASSERT_TRUE(ports.ok());
    const std::string config = (home / "config.json").string();
    ports.writeConfig(config);
    SimProcess first({sim(), "--config", config, "--out", (home / "jobs").string()});
    ASSERT_TRUE(first.waitForLine("qvr-sim ready")) << first.output();
    // Its error output on the pipe too.
    SimProcess second({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", sim(), "--config", config, "--out",
                       (home / "jobs2").string()});
    EXPECT_TRUE(second.waitForLine("qvr-sim: cannot listen")) << second.output();
    EXPECT_EQ(second.output(), "qvr-sim: cannot listen on 127.0.0.1:" + std::to_string(ports.api[0]) +
                                   " for the service API (https_server): in use by pid " +
                                   std::to_string(first.pid()) +
                                   " (qvr-sim); end it, or give this qvr-sim other ports in its --config\n");
    EXPECT_EQ(second.terminate(), 1);
    EXPECT_EQ(first.terminate(), 0) << first.output();
}

TEST(SimEndToEnd, RefusesBadArguments)
{
    for (const char* polls : {"x", "-1", "3601", "", "99999999999999999999"}) {
        SimProcess proc({sim(), "--login-polls", polls});
        EXPECT_FALSE(proc.waitForLine("qvr-sim ready")) << polls;
        EXPECT_EQ(proc.terminate(), 2) << polls;
    }
}

TEST(SimEndToEnd, RefusesAConfigThatLeavesLoopback)
{
    TestHome home;
    TestHome::writeFile(home / "config.json", R"({"https_server": "http://127.0.0.1:1", "discovery_subnet": "auto"})");
    SimProcess proc({sim(), "--config", (home / "config.json").string(), "--out", (home / "jobs").string()});
    EXPECT_FALSE(proc.waitForLine("qvr-sim ready"));
    EXPECT_EQ(proc.terminate(), 1);
}

// What the service was told before a kill: the balances, the orders and the trades in mid-poll.
class SimLedger : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.ok());
        ports.writeConfig(home / "config.json");
    }
    std::unique_ptr<SimProcess> start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {sim(), "--config", (home / "config.json").string(), "--out",
                                         (home / "jobs").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<SimProcess>(args);
    }
    Json::Value api(const std::string& path, const std::map<std::string, std::string>& params)
    {
        std::map<std::string, std::string> all = params;
        all["token"] = "t";
        return callApi(ports.apiUrl(), path, all, "post", 60000);
    }
    Json::Value budget() { return api("/w1/Printing/budget", {{"device_id", "1001"}, {"num", "1"}, {"page", "4"}}); }
    int64_t personalBalance()
    {
        return api("/c2/company/cloudCompanyList", {})["data"]["company_info"][0]["amount"].asInt64();
    }
    // The monitor's mail order: merchant 城东快印, its personal price (0.08 zu a page), 2 pages.
    Json::Value mailOrder()
    {
        Json::Value body;
        body["decAmountType"] = "personal";
        body["company_id"] = "0";
        body["merchant_id"] = "101";
        body["cloudPriceId"] = "901";
        Json::Value file;
        for (const char* key : {"color", "double"}) file[key] = "0";
        file["size"] = "A4";
        file["cover_material"] = "1";
        file["one_page"] = "2";
        file["share"] = "1";
        body["print_file"].append(file);
        return callApiJson(ports.apiUrl(), "/c3/cloud_order/creatOrderwithfiles", {{"token", "t"}}, body);
    }
    // The poll replies' codes until the trade is paid (code 0), at most ten.
    std::vector<int> pollUntilPaid(const std::string& path, const std::string& trade)
    {
        std::vector<int> codes;
        while (codes.size() < 10 && (codes.empty() || codes.back() != 0))
            codes.push_back(api(path, {{"out_trade_no", trade}})["code"].asInt());
        return codes;
    }

    TestHome home;
    const SimPorts ports;
};

TEST_F(SimLedger, AKilledServiceContinuesWhereItWas)
{
    std::string qrOrder, qrTrade, mailTrade;
    {
        auto first = start();
        ASSERT_TRUE(first->waitForLine("qvr-sim ready")) << first->output();
        EXPECT_NE(first->output().find("ledger       new, kept in "), std::string::npos) << first->output();
        // A charge from the balance (4 pages at 0.50), a QR trade polled once, a mail order
        // from the balance (0.16 and 10.00 freight) and a mail trade polled once.
        const std::string charged = budget()["data"]["order_id"].asString();
        EXPECT_EQ(api("/w1/Printing/confirmPrint", {{"order_id", charged}, {"pay_type", "1"}})["code"].asInt(), 0);
        qrOrder = budget()["data"]["order_id"].asString();
        qrTrade = api("/w1/Printing/confirmPrint", {{"order_id", qrOrder}, {"pay_type", "2"}})["data"]["out_trade_no"]
                      .asString();
        EXPECT_EQ(api("/w1/Printing/paySee", {{"out_trade_no", qrTrade}})["code"].asInt(), 2);
        EXPECT_EQ(mailOrder()["code"].asInt(), 0);
        EXPECT_EQ(personalBalance(), 5000 - 1016);
        ASSERT_TRUE(first->waitForLine("order  10.16 zu from the balance of 个人账户 (left 39.84 zu)")) << first->output();
        // Killed right after the last answer: what it told was written before it answered.
        mailTrade = api("/cloud_order/thirdpay", {{"pay_type", "2"}, {"company_id", "0"}, {"amount", "1016"}})["data"]
                        ["out_trade_no"]
                            .asString();
        EXPECT_EQ(api("/cloud_order/paySee", {{"out_trade_no", mailTrade}})["code"].asInt(), 2);
        first->kill();
    }
    auto second = start();
    ASSERT_TRUE(second->waitForLine("qvr-sim ready")) << second->output();
    EXPECT_NE(second->output().find("ledger       continued from "), std::string::npos) << second->output();
    const Json::Value next = budget();
    EXPECT_EQ(next["data"]["user_amount"].asInt64(), 10000 - 200);
    EXPECT_EQ(next["data"]["order_id"].asString(), "PO3");
    EXPECT_EQ(personalBalance(), 3984);
    // Each trade goes on from its poll: two more pending polls, then paid.
    EXPECT_EQ(pollUntilPaid("/w1/Printing/paySee", qrTrade), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(api("/w1/Printing/confirmPrint", {{"order_id", qrOrder}, {"pay_type", "2"}})["code"].asInt(), 0);
    EXPECT_EQ(pollUntilPaid("/cloud_order/paySee", mailTrade), (std::vector<int>{2, 2, 0}));
    // The paid trade pays the next mail order: the balance stays; the one after that is debited.
    EXPECT_EQ(mailOrder()["code"].asInt(), 0);
    EXPECT_EQ(personalBalance(), 3984);
    ASSERT_TRUE(second->waitForLine("order  paid by trade " + mailTrade)) << second->output();
    EXPECT_EQ(mailOrder()["code"].asInt(), 0);
    EXPECT_EQ(personalBalance(), 3984 - 1016);
    EXPECT_EQ(second->terminate(), 0) << second->output();

    // --fresh sets the ledger aside and starts as a new service.
    auto fresh = start({"--fresh"});
    ASSERT_TRUE(fresh->waitForLine("qvr-sim ready")) << fresh->output();
    EXPECT_EQ(budget()["data"]["user_amount"].asInt64(), 10000);
    EXPECT_EQ(personalBalance(), 5000);
    EXPECT_TRUE(fs::exists(home / "jobs/ledger.json.old"));
    EXPECT_EQ(fresh->terminate(), 0) << fresh->output();
}

// Every upload gets an id of its own, also after a restart, and every settled print across
// networks is reported, also of a document printed before; the banner tells the balance's charges
// apart from the jobs paid by QR code.
TEST_F(SimLedger, EachUploadHasItsIdAndEachNetworkPrintItsLine)
{
    const std::string uploadUrl = "http://127.0.0.1:" + std::to_string(ports.api[2]);
    const auto upload = [&](const std::string& hash) {
        Json::Value handoff;
        for (const char* key : {"m_AccessKeyId", "m_AccessKeySecret", "m_SecurityToken", "m_BucketName", "m_Endpoint",
                                "m_callbackUrl", "m_user_id", "m_file_size", "m_server_filepath", "m_file_path"})
            handoff[key] = "x";
        handoff["m_file_name"] = "job.pdf";
        handoff["m_file_hash"] = hash;
        EXPECT_EQ(callApiJson(uploadUrl, "/upload", {}, handoff)["code"].asInt(), 0);
        std::string id;
        for (int i = 0; i < 200 && (id.empty() || id.find_first_not_of("0123456789") != std::string::npos); ++i) {
            std::this_thread::sleep_for(milliseconds(50));
            id = httpRequest(uploadUrl, "/docid", {{"m_file_hash", hash}}, "get", 60000);
        }
        return id;
    };
    // Paginated, priced and confirmed as a network print; the trade of a QR payment, when paid.
    const auto print = [&](const std::string& doc, const std::string& payType) {
        EXPECT_EQ(api("/c5/printing/assignDocument", {{"document_id", doc}, {"num", "2"}})["code"].asInt(), 0);
        const std::string order = budget()["data"]["order_id"].asString();
        const std::map<std::string, std::string> confirm = {
            {"order_id", order}, {"pay_type", payType}, {"print_type", "2"}, {"document_id", doc}};
        const Json::Value answer = api("/w1/Printing/confirmPrint", confirm);
        if (payType == "1") return;
        EXPECT_EQ(pollUntilPaid("/w1/Printing/paySee", answer["data"]["out_trade_no"].asString()).back(), 0);
        EXPECT_EQ(api("/w1/Printing/confirmPrint", confirm)["code"].asInt(), 0);
    };
    std::string first, second;
    {
        auto sim = start();
        ASSERT_TRUE(sim->waitForLine("qvr-sim ready")) << sim->output();
        first = upload(std::string(32, 'c'));
        second = upload(std::string(32, 'd'));
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first, second);
        print(first, "1");
        ASSERT_TRUE(sim->waitForLine("net  document " + first + " \"job.pdf\" printed across networks (1 pages, 2 copies)"))
            << sim->output();
        print(first, "2");  // the same document again: printed again
        ASSERT_TRUE(sim->waitForLine("net  document " + first)) << sim->output();
        sim->kill();
    }
    auto again = start();
    ASSERT_TRUE(again->waitForLine("qvr-sim ready")) << again->output();
    const std::string banner = again->output();
    EXPECT_NE(banner.find("self-service balance 98.00 zu; jobs paid from it: 1 (2.00 zu), paid by QR code: 1 (2.00 zu)\n"),
              std::string::npos)
        << banner;
    EXPECT_NE(banner.find("documents printed across networks: 2\n"), std::string::npos) << banner;
    EXPECT_NE(banner.find("(from the self-service balance, 98.00 zu now, or by QR code)"), std::string::npos) << banner;
    const std::string third = upload(std::string(32, 'e'));
    EXPECT_GT(std::stoul(third), std::stoul(second));
    print(third, "1");
    EXPECT_TRUE(again->waitForLine("net  document " + third)) << again->output();
    EXPECT_EQ(again->terminate(), 0) << again->output();
}

// A mail order the balance cannot pay is refused and changes nothing; a ledger that cannot be
// read stops the start with a reason and stays as it was.
TEST_F(SimLedger, RefusesWhatItCannotPayOrRead)
{
    {
        auto sim = start();
        ASSERT_TRUE(sim->waitForLine("qvr-sim ready")) << sim->output();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mailOrder()["code"].asInt(), 0) << i;
        const Json::Value refused = mailOrder();
        EXPECT_EQ(refused["code"].asInt(), 1);
        EXPECT_EQ(refused["msg"].asString(), "余额不足");
        EXPECT_EQ(personalBalance(), 5000 - 4 * 1016);
        sim->kill();
    }
    for (const std::string damaged : {"{\"printing\": ", "[]", "{\"printing\": {\"balance\": \"lots\"}}"}) {
        TestHome::writeFile(home / "jobs/ledger.json", damaged);
        auto sim = start();
        EXPECT_FALSE(sim->waitForLine("qvr-sim ready")) << damaged;
        EXPECT_EQ(sim->terminate(), 1) << damaged;
        EXPECT_EQ(TestHome::readFile(home / "jobs/ledger.json"), damaged);
    }
}

}  // namespace
