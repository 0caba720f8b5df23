#pragma once
// A throw-away certificate authority made with the openssl program, for TLS fakes.
#include <filesystem>
#include <string>
#include <vector>

#include "FakeHttpServer.h"

namespace fakes {

class TestPki {
public:
    // Creates the CA's key and certificate in dir (which must exist). Check ok() after.
    explicit TestPki(std::filesystem::path dir);

    bool ok() const { return m_ok; }
    std::string caFile() const { return (m_dir / "ca.pem").string(); }

    // A server certificate signed by the CA, for the given subjectAltName entries.
    // Returns empty file names when openssl failed.
    FakeHttpServer::Tls issueServerCert(const std::string& name,
                                        const std::string& altNames = "IP:127.0.0.1,DNS:localhost") const;

    // Runs a program from an argument vector (no shell), output discarded; true on exit status 0.
    static bool run(const std::vector<std::string>& argv);

private:
    std::filesystem::path m_dir;
    bool m_ok = false;
};

}  // namespace fakes
