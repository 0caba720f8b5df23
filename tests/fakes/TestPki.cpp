/*
 * Builds a throw-away CA and server certificates by spawning the openssl program. The constructor
 * makes the CA key and a self-signed certificate in m_dir. issueServerCert then makes a key, a
 * signing request and an extension file for each name and signs them with that CA. Every step goes
 * through run, and a step succeeds only when the program exits with status 0.
 */
#include "TestPki.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>

extern char** environ;

namespace fakes {

namespace {

// Arguments for a new unencrypted P-256 EC key written to keyFile and a request for subject;
// callers append -x509 or -out.
std::vector<std::string> newKeyRequest(const std::string& keyFile, const std::string& subject)
{
    return {"openssl", "req",     "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes",  "-keyout", keyFile,   "-subj", subject};
}

}  // namespace

bool TestPki::run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // posix_spawnp takes a null-terminated array of char*; the strings of argv live for the whole
    // call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null, so openssl's output stays out of the test
    // log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // The wait is retried only when a signal broke it; any other failed wait counts as a failed
    // run.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestPki::TestPki(std::filesystem::path dir) : m_dir(std::move(dir))
{
    auto args = newKeyRequest((m_dir / "ca.key").string(), "/CN=Loopback Test CA");
    args.insert(args.end(), {"-x509", "-days", "2", "-out", caFile(), "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    m_ok = run(args);
}

FakeHttpServer::Tls TestPki::issueServerCert(const std::string& name, const std::string& altNames) const
{
    const std::string key = (m_dir / (name + ".key")).string();
    const std::string csr = (m_dir / (name + ".csr")).string();
    const std::string cert = (m_dir / (name + ".pem")).string();
    const std::string ext = (m_dir / (name + ".ext")).string();
    std::ofstream(ext) << "basicConstraints=CA:FALSE\n"
                       << "keyUsage=critical,digitalSignature\n"
                       << "extendedKeyUsage=serverAuth\n"
                       << "subjectKeyIdentifier=hash\n"
                       << "authorityKeyIdentifier=keyid,issuer\n"
                       << "subjectAltName=" << altNames << "\n";
    auto request = newKeyRequest(key, "/CN=" + name);
    request.insert(request.end(), {"-out", csr});
    // Short-circuits: with no CA nothing runs, and signing runs only after the key and request
    // were made; -CAcreateserial leaves a serial file in the directory.
    bool ok = m_ok && run(request) &&
              run({"openssl", "x509", "-req", "-in", csr, "-CA", caFile(), "-CAkey", (m_dir / "ca.key").string(),
                   "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert});
    if (!ok) return {};
    return {cert, key};
}

}  // namespace fakes
