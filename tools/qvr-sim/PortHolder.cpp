#include "PortHolder.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kListen = "0A";  // TCP_LISTEN in /proc/net/tcp

// The inode of a listening socket on the port: /proc/net/tcp writes each IPv4 address as the
// hexadecimal of its 32-bit value in memory, so it reads back into s_addr as it was.
unsigned long listeningInode(const std::string& table, bool v6, in_addr_t address, int port)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (state != kListen || colon == std::string::npos) continue;
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        const std::string host = local.substr(0, colon);
        const bool any = host.find_first_not_of('0') == std::string::npos;
        if (any || (!v6 && static_cast<in_addr_t>(std::strtoul(host.c_str(), nullptr, 16)) == address)) return inode;
    }
    return 0;
}

std::string commandName(const fs::path& process)
{
    std::ifstream in(process / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

PortHolder PortHolder::of(const std::string& address, int port)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return {};
    unsigned long inode = listeningInode("/proc/net/tcp", false, parsed.s_addr, port);
    if (!inode) inode = listeningInode("/proc/net/tcp6", true, parsed.s_addr, port);
    if (!inode) return {};
    const std::string socket = "socket:[" + std::to_string(inode) + "]";
    // Processes come and go while they are read: every step takes its error instead of throwing.
    std::error_code ec;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
        const std::string pid = process->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;  // another user's process is not ours to read
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError).string() == socket)
                return {static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10)), commandName(process->path())};
        }
    }
    return {};
}

std::string PortHolder::describe() const
{
    return pid > 0 ? "pid " + std::to_string(pid) + " (" + name + ")" : "";
}
