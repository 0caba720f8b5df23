#pragma once
// A print box's HTTP side on a loopback address: the signed "cgi-bin/win/..." requests
// (keepalive, isCanPrint, printerinfo, portControl). It checks each signature with the test key,
// records every call in order, and answers with scripted result codes, tid and ip; a path can
// also be given a slow reply or a raw (bad) body.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace fakes {

class FakePrintBox {
public:
    struct Call {
        std::string path;               // "printerinfo", "portControl", ... (after "cgi-bin/win/")
        std::string rawQuery;           // as sent
        std::vector<std::string> keys;  // query keys in the order sent
        std::map<std::string, std::string> params;
        bool signOk = false;  // "sign" matched the MD5 of the signed parameters and the key

        std::string param(const std::string& key) const;
    };

    // Listens on address:port (port 0 picks a free one).
    FakePrintBox(const std::string& signKey, const std::string& address = "127.0.0.1", int port = 0);
    ~FakePrintBox();
    FakePrintBox(const FakePrintBox&) = delete;
    FakePrintBox& operator=(const FakePrintBox&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    const std::string& address() const { return m_address; }

    // The "result-code" a path answers with (default 0).
    void setResult(const std::string& path, int code);
    // The printerinfo reply's tid and ip.
    void setPrinterInfo(int tid, const std::string& ip);
    // A path answers with this body as it stands (not JSON, no result code, ...); "" ends that.
    void setRawReply(const std::string& path, const std::string& body);
    // A path waits this long before it answers.
    void setDelay(const std::string& path, std::chrono::milliseconds delay);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& path) const;
    // Paths of every call, in order.
    std::vector<std::string> order() const;
    bool waitForCalls(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;
    void clear();

    // The box's check: MD5 hex of key+value of every parameter but sign (and pages for
    // portControl) in key order, followed by the key.
    static std::string expectedSign(const std::map<std::string, std::string>& params, const std::string& path,
                                    const std::string& key);

private:
    std::string answer(const Call& call);

    std::string m_key;
    std::string m_address;
    int m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::map<std::string, int> m_results;
    std::map<std::string, std::string> m_raw;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    int m_tid = 0;
    std::string m_ip;
};

}  // namespace fakes
