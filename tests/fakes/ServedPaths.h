#pragma once
// The paths one fake service answers on a FakeHttpServer, for as long as the service lives. When
// it goes, its paths go first: their handlers are taken off (a later request gets the server's
// fallback) and a call of one still running is waited for, so a request that comes late (the
// read of a window that outlived its test) never reaches a service that is being destroyed. A
// service holds it as its last member, so it goes before anything its handlers read. The server
// outlives it.
#include <string>
#include <vector>

#include "FakeHttpServer.h"

namespace fakes {

class ServedPaths {
public:
    explicit ServedPaths(FakeHttpServer& server) : m_server(server) {}
    ~ServedPaths() { m_server.withdraw(m_paths); }
    ServedPaths(const ServedPaths&) = delete;
    ServedPaths& operator=(const ServedPaths&) = delete;

    void handle(const std::string& path, FakeHttpServer::Handler handler)
    {
        m_server.handle(path, std::move(handler));
        m_paths.push_back(path);
    }
    FakeHttpServer& server() const { return m_server; }

private:
    FakeHttpServer& m_server;
    std::vector<std::string> m_paths;
};

}  // namespace fakes
