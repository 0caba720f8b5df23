// scripts/test, scripts/run and tests/tools/path-relay.py as a user runs them, from the source tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "FakeHttpServer.h"
#include "LoopbackListener.h"
#include "TestHome.h"
#include "httpapi.h"
#include "platform/InstanceLock.h"

extern char** environ;

namespace {

using namespace std::chrono;

const std::string kSource = VRK_SOURCE_DIR;

// A command with its output in files of the temporary home; its process group is killed when the
// object goes (a script that wrongly starts a build leaves nothing running).
class Command {
public:
    Command(const TestHome& home, std::vector<std::string> args) : m_out(home / "out.txt"), m_err(home / "err.txt")
    {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        if (::posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        m_group = m_pid;
    }
    ~Command()
    {
        if (m_group <= 0) return;
        ::kill(-m_group, SIGKILL);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

    // The exit code once it ended within the limit; -1 otherwise.
    int exitCode(seconds limit = seconds(120))
    {
        for (auto end = steady_clock::now() + limit; steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    std::string out() const { return TestHome::readFile(m_out); }
    std::string err() const { return TestHome::readFile(m_err); }
    // Waits until the output holds text `times` times; false after the limit.
    bool outputHas(const std::string& text, size_t times = 1, seconds limit = seconds(120)) const
    {
        for (auto end = steady_clock::now() + limit; steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            const std::string all = out();
            size_t n = 0;
            for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
            if (n >= times) return true;
        }
        return false;
    }

private:
    std::filesystem::path m_out, m_err;
    pid_t m_pid = -1;
    pid_t m_group = -1;
};

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

// A wrong argument must not start a build that takes many minutes: the usage comes at once.
TEST(Scripts, HelpAndUnknownArgumentsAnswerBeforeAnyBuild)
{
    struct Case {
        std::string script, arg;
        int code;
        std::string start;  // of the standard output for code 0, else of the error output
    };
    const Case cases[] = {
        {"scripts/test", "--help", 0, "usage: scripts/test [--tsan | --explore]\n"},
        {"scripts/test", "--bogus", 2, "scripts/test: unknown argument: --bogus\nusage: scripts/test [--tsan | --explore]\n"},
        {"scripts/run", "--help", 0,
         "usage: scripts/run [--fresh] [--login-polls N] [--relay [RULE...]] [qvrdriver [--] [FILE...]]\n"},
        {"scripts/run", "-h", 0, "usage: scripts/run "},
        {"scripts/run", "--bogus", 2, "scripts/run: unknown argument: --bogus\nusage: scripts/run "},
    };
    for (const Case& c : cases) {
        TestHome home;
        Command run(home, {kSource + "/" + c.script, c.arg});
        EXPECT_EQ(run.exitCode(seconds(60)), c.code) << c.script << " " << c.arg << "\n" << run.out() << run.err();
        const std::string said = c.code == 0 ? run.out() : run.err();
        EXPECT_TRUE(said.starts_with(c.start)) << c.script << " " << c.arg << ":\n" << said;
        EXPECT_EQ(c.code == 0 ? run.err() : run.out(), "") << c.script << " " << c.arg;
    }
}

// Every argument, also those after "qvrdriver", is checked in a clone where nothing was built yet:
// a wrong one leaves no build folder behind.
TEST(Scripts, RunChecksEveryArgumentBeforeAnythingIsBuilt)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;  // the start of the standard output for code 0, else of the error output
    };
    TestHome home;
    const auto clone = home / "clone";
    std::filesystem::create_directories(clone / "tests/tools");
    std::filesystem::copy(kSource + "/scripts", clone / "scripts", std::filesystem::copy_options::recursive);
    std::filesystem::copy(kSource + "/tests/tools/path-relay.py", clone / "tests/tools/path-relay.py");
    TestHome::writeFile(home / "a.pdf", "%PDF-1.4\n");
    const Case cases[] = {
        {{"qvrdriver", "--help"}, 0, "usage: scripts/run "},
        {{"qvrdriver", (home / "a.pdf").string(), "-h"}, 0, "usage: scripts/run "},
        {{"qvrdriver", (home / "a.pdf").string(), (home / "missing.pdf").string()}, 2,
         "scripts/run: no such file: " + (home / "missing.pdf").string() + "\nusage: scripts/run "},
        {{"qvrdriver", "--bogus"}, 2, "scripts/run: unknown argument: --bogus (a file whose name starts with - goes after --)\n"},
        {{"qvrdriver", "--", "--help"}, 2, "scripts/run: no such file: --help\n"},
        {{"--fresh", "--bogus"}, 2, "scripts/run: unknown argument: --bogus\n"},
        {{"--login-polls", "3601"}, 2, "scripts/run: --login-polls takes a whole number from 0 to 3600: 3601\n"},
        {{"--login-polls"}, 2, "scripts/run: --login-polls takes a whole number from 0 to 3600: (none)\n"},
        {{"--relay", "--late", "confirmPrint"}, 2, "usage: path-relay.py "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{(clone / "scripts/run").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Command run(home, args);
        EXPECT_EQ(run.exitCode(seconds(60)), c.code) << c.args.back() << "\n" << run.out() << run.err();
        const std::string said = c.code == 0 ? run.out() : run.err();
        EXPECT_TRUE(said.starts_with(c.said)) << c.args.back() << ":\n" << said;
        EXPECT_FALSE(std::filesystem::exists(clone / "build")) << c.args.back();
    }
}

// A VrkMonitor started by hand keeps its simulator: scripts/run names it and starts nothing.
TEST(Scripts, RunRefusesToStartBesideARunningProgram)
{
    TestHome home;  // its runtime folder holds the lock, as the program's would
    platform::InstanceLock running;
    ASSERT_TRUE(running.tryLock("VrkMonitor"));
    Command run(home, {kSource + "/scripts/run"});
    EXPECT_EQ(run.exitCode(seconds(60)), 1) << run.out() << run.err();
    EXPECT_TRUE(run.err().starts_with("VrkMonitor is already running (pid " + std::to_string(::getpid()) + ")"))
        << run.err();
    EXPECT_EQ(run.out(), "");
}

// scripts/run in a clone whose build and programs are stand-ins: cmake records its arguments,
// qvr-sim its own and VrkMonitor its pid; both wait to be ended.
class RunWithStandIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(clone / "tests/tools");
        std::filesystem::copy(kSource + "/scripts", clone / "scripts", std::filesystem::copy_options::recursive);
        standIn(clone / "scripts/setup", "exit 0");
        standIn(home / "stand-ins/cmake",
                "echo \"$*\" >>'" + (home / "cmake.txt").string() +
                    "'\ncase \"$1\" in -S) mkdir -p build/release && : >build/release/build.ninja ;; esac");
        standIn(clone / "build/release/bin/qvr-sim",
                "echo \"$*\" >'" + (home / "sim-args.txt").string() + "'\necho 'qvr-sim ready'\nexec sleep 600");
        standIn(clone / "build/release/bin/VrkMonitor", "echo $$ >'" + (home / "pid.txt").string() + "'\nexec sleep 600");
        std::filesystem::create_directories(clone / "build/release/bin/config");
        TestHome::writeFile(clone / "build/release/bin/config/config.json", "{}");
        ::setenv("PATH", ((home / "stand-ins").string() + ":" + m_path).c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override { ::setenv("PATH", m_path.c_str(), 1); }

    static void standIn(const std::filesystem::path& file, const std::string& body)
    {
        std::filesystem::create_directories(file.parent_path());
        TestHome::writeFile(file, "#!/bin/bash\n" + body + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // The pid scripts/run named, once it did.
    static pid_t namedPid(const Command& run)
    {
        if (!run.outputHas("VrkMonitor started: pid ", 1, seconds(60))) return -1;
        const std::string out = run.out();
        return std::stoi(out.substr(out.find("VrkMonitor started: pid ") + 24));
    }

    // Until the stand-in program wrote the pid of the run that named it (it then runs).
    void waitForPidFile(const Command& run)
    {
        const std::string named = std::to_string(namedPid(run)) + "\n";
        for (auto end = steady_clock::now() + seconds(60);
             TestHome::readFile(home / "pid.txt") != named && steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
    }

    TestHome home;
    const std::filesystem::path clone = home / "clone";
    const std::string m_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
};

// The pid it prints is the program's own, to end it by; the end is told in its words alone, and a
// second start builds without configuring again.
TEST_F(RunWithStandIns, NamesTheProgramsPidAndTellsHowItEnded)
{
    {
        Command run(home, {(clone / "scripts/run").string()});
        const pid_t pid = namedPid(run);
        ASSERT_GT(pid, 0) << run.out() << run.err();
        waitForPidFile(run);
        EXPECT_EQ(TestHome::readFile(home / "pid.txt"), std::to_string(pid) + "\n");
        ::kill(pid, SIGKILL);
        EXPECT_EQ(run.exitCode(seconds(60)), 137) << run.err();
        EXPECT_EQ(run.err(), "VrkMonitor ended by signal 9 (KILL)\n");  // no line of the shell's before it
        EXPECT_NE(run.out().find("VrkMonitor's log: " + (home / "data").string() + "/VrkTech/VrkMonitor/log/log.txt\n"),
                  std::string::npos)
            << run.out();
    }
    const std::string firstBuild = TestHome::readFile(home / "cmake.txt");
    EXPECT_TRUE(firstBuild.starts_with("-S . -B build/release ")) << firstBuild;
    EXPECT_EQ(TestHome::readFile(home / "sim-args.txt").find("--login-polls"), std::string::npos);

    // A signal to the script asks the program to end in order, as Ctrl-C does (SIGTERM here: a
    // test may run where SIGINT is ignored from the start, and a shell cannot trap it then).
    Command again(home, {(clone / "scripts/run").string(), "--login-polls", "30"});
    ASSERT_GT(namedPid(again), 0) << again.out() << again.err();
    const std::string secondBuild = TestHome::readFile(home / "cmake.txt").substr(firstBuild.size());
    EXPECT_TRUE(secondBuild.starts_with("--build build/release -j ")) << secondBuild;
    EXPECT_EQ(secondBuild.find("-S "), std::string::npos) << secondBuild;
    EXPECT_NE(TestHome::readFile(home / "sim-args.txt").find(" --login-polls 30"), std::string::npos);
    EXPECT_NE(again.out().find("The QR login completes by itself after 30 polls"), std::string::npos) << again.out();
    // Once the program runs, as a user's Ctrl-C comes: a signal in the instant between the fork and
    // the program's start can be lost in the shell's child (bash resets its traps there).
    waitForPidFile(again);
    ::kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.exitCode(seconds(60)), 143) << again.err();
    EXPECT_EQ(again.err(), "VrkMonitor ended by signal 15 (TERM)\n");
}

// Before the package check and the build (seconds, even with nothing to do) it says what it does.
TEST_F(RunWithStandIns, SaysWhatItChecksBeforeTheChecking)
{
    standIn(clone / "scripts/setup", "echo setup-ran; exit 0");
    Command run(home, {(clone / "scripts/run").string()});
    ASSERT_GT(namedPid(run), 0) << run.out() << run.err();
    EXPECT_TRUE(run.out().starts_with("scripts/run: checking the packages of scripts/setup, then building "
                                      "build/release\nsetup-ran\n"))
        << run.out();
}

// A program that ends in order (its SIGTERM handled, a settings OK) or with a failure is told in
// one line, as an end by a signal is; the script exits with its status.
TEST_F(RunWithStandIns, TellsAnEndWithAnExitStatus)
{
    struct Case {
        std::string body;
        int code;
        std::string out, err;
    };
    const std::string pidFile = "echo $$ >'" + (home / "pid.txt").string() + "'\n";
    const Case cases[] = {
        {"trap 'kill $!; exit 0' TERM\n" + pidFile + "sleep 600 &\nwait", 0, "VrkMonitor ended (exit status 0)\n", ""},
        {pidFile + "exit 3", 3, "", "VrkMonitor ended (exit status 3)\n"},
    };
    for (const Case& c : cases) {
        standIn(clone / "build/release/bin/VrkMonitor", c.body);
        std::filesystem::remove(home / "pid.txt");
        Command run(home, {(clone / "scripts/run").string()});
        const pid_t pid = namedPid(run);
        ASSERT_GT(pid, 0) << run.out() << run.err();
        waitForPidFile(run);
        if (c.code == 0) ::kill(pid, SIGTERM);  // as `kill N` does
        EXPECT_EQ(run.exitCode(seconds(60)), c.code) << run.out() << run.err();
        EXPECT_EQ(run.err(), c.err);
        // The line comes right before the simulator's, on the output that suits it.
        EXPECT_NE(run.out().find("\n" + c.out + "qvr-sim stops;"), std::string::npos) << run.out();
        EXPECT_EQ(run.out().find("VrkMonitor ended") == std::string::npos, c.out.empty()) << run.out();
    }
}

// One query for every package: what dpkg does not call installed (another state, or a name it
// never heard of) is installed, and only that.
TEST(Setup, OneQueryForAllPackagesAndOnlyTheMissingOnesAreInstalled)
{
    TestHome home;
    const auto clone = home / "clone";
    std::filesystem::create_directories(clone / "scripts");
    std::filesystem::copy(kSource + "/scripts/setup", clone / "scripts/setup");
    const auto standIn = [&](const std::string& name, const std::string& body) {
        const auto file = home / "stand-ins" / name;
        std::filesystem::create_directories(file.parent_path());
        TestHome::writeFile(file, "#!/bin/bash\n" + body + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    const std::string states = (home / "states.txt").string();
    standIn("dpkg-query",
            "echo \"$1 $2\" >>'" + (home / "queries.txt").string() + "'\nrc=0\nfor p in \"${@:3}\"; do\n"
            "  state=$(sed -n \"s/^$p //p\" '" + states + "')\n"
            "  case \"$state\" in\n"
            "    unknown) echo \"dpkg-query: no packages found matching $p\" >&2; rc=1 ;;\n"
            "    '') echo \"$p installed\" ;;\n"
            "    *) echo \"$p $state\" ;;\n"
            "  esac\ndone\nexit $rc");
    standIn("apt-get", "echo \"$*\" >>'" + (home / "apt.txt").string() + "'");
    standIn("sudo", "exec \"$@\"");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((home / "stand-ins").string() + ":" + path).c_str(), 1);

    struct Case {
        std::string states;
        std::string apt;  // what apt-get was asked; "" for nothing
        std::string said;
    };
    const Case cases[] = {
        {"", "", "scripts/setup: all installed\n"},
        {"ghostscript config-files\npython3 unknown\n",
         "update -qq\ninstall -y -qq --no-install-recommends ghostscript python3\n",
         "scripts/setup: installing ghostscript python3\n"},
    };
    for (const Case& c : cases) {
        TestHome::writeFile(states, c.states);
        std::filesystem::remove(home / "queries.txt");
        std::filesystem::remove(home / "apt.txt");
        Command run(home, {(clone / "scripts/setup").string()});
        EXPECT_EQ(run.exitCode(seconds(60)), 0) << run.err();
        EXPECT_TRUE(run.out().starts_with("scripts/setup: checking that the ")) << run.out();
        EXPECT_TRUE(run.out().ends_with(c.said)) << run.out();
        EXPECT_EQ(TestHome::readFile(home / "queries.txt"), "-W -f=${Package} ${db:Status-Status}\\n\n");
        EXPECT_EQ(std::filesystem::exists(home / "apt.txt") ? TestHome::readFile(home / "apt.txt") : "", c.apt);
    }
    ::setenv("PATH", path.c_str(), 1);
}

class PathRelay : public ::testing::Test {
protected:
    std::string relayUrl() const { return "http://127.0.0.1:" + std::to_string(listen); }

    TestHome home;
    fakes::FakeHttpServer api;
    int listen = fakes::freePorts("127.0.0.1", 1).at(0);
    const std::string tool = kSource + "/tests/tools/path-relay.py";
};

// The relay fronts the API of a config and writes the programs' copy of it; a held answer comes
// when the rules are turned off, after the request has taken effect.
TEST_F(PathRelay, HoldsAnAnswerUntilReleasedAndPointsTheProgramsAtItself)
{
    api.reply("/w1/Printing/confirmPrint", fakes::Reply::ok());
    api.reply("/w1/Printing/budget", fakes::Reply::ok());
    TestHome::writeFile(home / "config.json", "{\"https_server\": \"" + api.baseUrl() +
                                                  "\", \"box_sign_key\": \"k\", \"raw_port\": 9100}");
    Command relay(home, {tool, "--config", (home / "config.json").string(), "--program-config",
                         (home / "program.json").string(), "--listen", std::to_string(listen), "--late",
                         "/w1/Printing/confirmPrint"});
    ASSERT_TRUE(relay.outputHas("relay ready on 127.0.0.1:" + std::to_string(listen))) << relay.err();

    const Json::Value program = [&] {
        Json::Value v;
        Json::Reader().parse(TestHome::readFile(home / "program.json"), v);
        return v;
    }();
    EXPECT_EQ(program["https_server"].asString(), relayUrl());
    EXPECT_EQ(program["box_sign_key"].asString(), "k");
    EXPECT_EQ(program["raw_port"].asInt(), 9100);
    EXPECT_EQ(modeOf(home / "program.json"), 0600u);

    // Another path goes through at once, with its query.
    EXPECT_EQ(callApi(relayUrl(), "/w1/Printing/budget", {{"token", "t"}}, "post", 60000)["code"].asInt(), 0);
    EXPECT_EQ(api.requests("/w1/Printing/budget").at(0).param("token"), "t");

    auto held = std::async(std::launch::async, [&] {
        return callApi(relayUrl(), "/w1/Printing/confirmPrint", {{"order_id", "PO1"}}, "post", 120000);
    });
    ASSERT_TRUE(api.waitForRequests("/w1/Printing/confirmPrint", 1, seconds(60)));
    ASSERT_TRUE(relay.outputHas("answer to /w1/Printing/confirmPrint held until the rules are turned off"));
    // In the order it happened: the request, then what holds its answer.
    const std::string said = relay.out();
    EXPECT_LT(said.find("POST /w1/Printing/confirmPrint\n"), said.find("answer to /w1/Printing/confirmPrint held"))
        << said;
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);
    ::kill(relay.pid(), SIGUSR1);
    ASSERT_EQ(held.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(held.get()["code"].asInt(), 0);
    // Off, the rule holds nothing more.
    EXPECT_EQ(callApi(relayUrl(), "/w1/Printing/confirmPrint", {}, "post", 60000)["code"].asInt(), 0);

    // On again: a client that gives up before the release costs the relay nothing.
    ::kill(relay.pid(), SIGUSR1);
    ASSERT_TRUE(relay.outputHas("rules on\n"));
    EXPECT_EQ(callApi(relayUrl(), "/w1/Printing/confirmPrint", {}, "post", 1000)["curl_error_code"].asInt(), -1);
    ::kill(relay.pid(), SIGUSR1);
    ASSERT_TRUE(relay.outputHas("POST /w1/Printing/confirmPrint answered 200", 3)) << relay.out();  // the dropped one
    EXPECT_EQ(callApi(relayUrl(), "/w1/Printing/budget", {}, "post", 60000)["code"].asInt(), 0);
    EXPECT_EQ(relay.err(), "");  // no trace of the answer it could not deliver
}

// A rewritten answer is what a walk needs from a peer that says something else: the request still
// takes effect upstream, the rules apply in their order, a count runs out, and what is not JSON
// goes on as it came.
TEST_F(PathRelay, RewritesAnswersByTheirRules)
{
    Json::Value paid;
    paid["out_trade_no"] = "T1";
    paid["state"] = 2;
    paid["list"][0]["status"] = 1;
    api.reply("/w1/Printing/paySee", fakes::Reply::ok(paid));
    api.reply("/text", fakes::Reply::notJson());
    TestHome::writeFile(home / "waiting.json", "{\"code\": 1, \"msg\": \"等待支付\"}");
    Command relay(home, {tool, "--listen", std::to_string(listen), "--upstream", std::to_string(api.port()),
                         "--body", "/w1/Printing/paySee=@" + (home / "waiting.json").string() + "x1",
                         "--set", "/w1/Printing/paySee=data.out_trade_no=\"T999999\"",
                         "--set", "/w1/Printing/paySee=data.list.0.status={\"x\": null}",
                         "--drop", "/w1/Printing/paySee=data.statex2", "--set", "/text=data.a=1"});
    ASSERT_TRUE(relay.outputHas("relay ready on")) << relay.err();

    const auto paySee = [&] {
        return callApi(relayUrl(), "/w1/Printing/paySee", {{"out_trade_no", "T1"}}, "post", 60000);
    };
    // The whole body replaced, then a member set on it (a made object); the list is not there.
    Json::Value first = paySee();
    EXPECT_EQ(first["code"].asInt(), 1);
    EXPECT_EQ(first["msg"].asString(), "等待支付");
    EXPECT_EQ(first["data"]["out_trade_no"].asString(), "T999999");
    EXPECT_FALSE(first["data"].isMember("list")) << first;
    EXPECT_TRUE(relay.outputHas("answer to /w1/Printing/paySee: set: no data.list.0.status")) << relay.out();
    // The upstream's answer with its members changed; then the drop has run out.
    for (int n = 2; n <= 3; ++n) {
        Json::Value answer = paySee();
        EXPECT_EQ(answer["code"].asInt(), 0);
        EXPECT_EQ(answer["data"]["out_trade_no"].asString(), "T999999");
        EXPECT_TRUE(answer["data"]["list"][0]["status"].isMember("x")) << answer;
        EXPECT_EQ(answer["data"].isMember("state"), n == 3) << n << ": " << answer;
    }
    EXPECT_EQ(api.requestCount("/w1/Printing/paySee"), 3u);
    EXPECT_EQ(api.requests("/w1/Printing/paySee").at(0).param("out_trade_no"), "T1");

    EXPECT_EQ(httpRequest(relayUrl(), "/text", {}, "get", 60000), "ok");
    EXPECT_TRUE(relay.outputHas("answer to /text is not JSON: it goes on unchanged")) << relay.out();
    EXPECT_EQ(relay.err(), "");
}

TEST_F(PathRelay, RefusesRulesThatCouldNotMatchAndConfigsItCannotFront)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    TestHome::writeFile(home / "remote.json", "{\"https_server\": \"https://api.example.com\"}");
    const Case cases[] = {
        {{"--check", "--late", "w1/Printing/confirmPrint"}, "argument --late: 'w1/Printing/confirmPrint' is not PATH[=MS]"},
        {{"--check", "--cut", "/a"}, "argument --cut: '/a' is not PATH=BYTES"},
        {{"--check", "--stall", "/a=1:x"}, "argument --stall: '/a=1:x' is not PATH=BYTES:MS"},
        {{"--check", "--hold", "/a=5xq"}, "argument --hold: '/a=5xq' is not PATH[=MS]"},
        {{"--check", "--body", "/a={\"code\":"}, "argument --body: '/a={\"code\":' is not PATH=JSON"},
        {{"--check", "--body", "/a=@" + (home / "missing.json").string()}, "is not PATH=JSON or PATH=@FILE"},
        {{"--check", "--set", "/a=data.no=T1"}, "argument --set: '/a=data.no=T1' is not PATH=MEMBER=JSON"},
        {{"--check", "--drop", "/a=data..no"}, "argument --drop: '/a=data..no' is not PATH=MEMBER"},
        {{"--config", (home / "remote.json").string()}, "the relay fronts only http://127.0.0.1:PORT"},
        {{"--config", (home / "missing.json").string()}, "cannot read https_server from"},
        {{"--late", "/a"}, "give --listen and --upstream, or --config"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{tool};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Command run(home, args);
        EXPECT_NE(run.exitCode(seconds(60)), 0) << c.err;
        EXPECT_NE(run.err().find(c.err), std::string::npos) << run.err();
    }
    Command check(home, {tool, "--check", "--late", "/w1/Printing/confirmPrint=3000x2", "--stall", "/a=20:15000"});
    EXPECT_EQ(check.exitCode(seconds(60)), 0) << check.err();
    EXPECT_EQ(check.out(), "rules: --late /w1/Printing/confirmPrint=3000x2 --stall /a=20:15000\n");
}
