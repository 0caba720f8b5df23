/*
 * Gathers machine identity facts: a board id, CPUID leaf 1, disk serials, a network hardware
 * address and the OS name. Every file path passes through file(), which prefixes m_root, so a
 * fixture tree can replace the real system. Missing or unreadable sources yield empty strings
 * rather than errors. Disk serials come from sysfs first and from the udev database second.
 */
#include "SystemInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string trimmed(std::string text)
{
    // The length is given explicitly because the literal begins with a NUL; built from a plain C
    // string, the set would be empty. A text made only of these characters trims to "".
    static const std::string kBlanks("\0\t\n\v\f\r ", 7);
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // At most 4096 bytes are read, so longer files come back cut short. gcount gives the number
    // actually read.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Value of a KEY=value line (os-release) or "E:KEY=value" line (udev), quotes removed.
std::string valueOfLine(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Matching starts at column 0 and the first matching line wins. So "NAME=" never matches a
        // "PRETTY_NAME=" line, and NAME="My OS" yields My OS once the matching quotes are
        // stripped.
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string value = trimmed(line.substr(prefix.size()));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

bool isVirtualDisk(const std::string& name)
{
    static constexpr std::array<std::string_view, 8> kPrefixes = {"loop", "ram", "zram", "dm-",
                                                                  "md",   "sr",  "fd",   "nbd"};
    // Each entry is a name prefix, so "loop0", "sr0" and "dm-1" are all skipped.
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return name.rfind(p, 0) == 0; });
}

bool isBridgeOrVirtual(const std::string& name)
{
    static constexpr std::array<std::string_view, 12> kPrefixes = {
        "docker", "br-", "veth", "virbr", "lxcbr", "lxdbr", "cni", "flannel", "cali", "vnet", "podman", "tap"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return name.rfind(p, 0) == 0; });
}

}  // namespace

std::string SystemInfo::boardUuid() const
{
    return trimmed(readSmallFile(file("/sys/class/dmi/id/product_uuid")));
}

std::string SystemInfo::cpuId() const
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when leaf 1 is not available.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
    char buf[17];
    // Each register is printed as 8 hex digits, and the buffer of 17 holds the 16 digits plus the
    // NUL.
    std::snprintf(buf, sizeof buf, "%08X%08X", edx, eax);
    return buf;
#else
    return {};
#endif
}

std::string SystemInfo::diskSerial(const std::string& disk) const
{
    std::string base = file("/sys/block/" + disk);
    for (const char* name : {"/device/serial", "/serial"}) {
        std::string serial = trimmed(readSmallFile(base + name));
        if (!serial.empty()) return serial;
    }
    // SATA and USB disks: what udev read from the drive.
    std::string devNumbers = trimmed(readSmallFile(base + "/dev"));
    // The dev file holds major:minor, for example "8:0", which names the udev record
    // /run/udev/data/b8:0.
    if (devNumbers.empty()) return {};
    std::string udev = readSmallFile(file("/run/udev/data/b" + devNumbers));
    std::string serial = valueOfLine(udev, "E:ID_SERIAL_SHORT=");
    return serial.empty() ? valueOfLine(udev, "E:ID_SERIAL=") : serial;
}

std::string SystemInfo::diskSerials() const
{
    std::vector<std::string> disks;
    std::error_code ec;
    // An unreadable directory or an iteration error ends the listing quietly with what was
    // gathered so far.
    for (fs::directory_iterator it(file("/sys/block"), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!isVirtualDisk(name)) disks.push_back(name);
    }
    // Sorting makes the result independent of directory order. Disks without a serial are skipped,
    // and the result has no trailing newline.
    std::sort(disks.begin(), disks.end());
    std::string out;
    for (const std::string& disk : disks) {
        std::string serial = diskSerial(disk);
        if (serial.empty()) continue;
        if (!out.empty()) out += "\n";
        out += serial;
    }
    return out;
}

std::string SystemInfo::macAddress() const
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string mac;
    // Interfaces are taken in getifaddrs order, and the loop stops at the first one that yields an
    // address.
    for (ifaddrs* ifa = list; ifa && mac.empty(); ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
        if ((ifa->ifa_flags & IFF_LOOPBACK) || !(ifa->ifa_flags & IFF_UP) || isBridgeOrVirtual(ifa->ifa_name)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen != 6) continue;
        const unsigned char* a = ll->sll_addr;
        // An all-zero address identifies nothing and is skipped.
        if (std::all_of(a, a + 6, [](unsigned char b) { return b == 0; })) continue;
        char buf[13];
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        mac = buf;
    }
    ::freeifaddrs(list);
    return mac;
}

std::string SystemInfo::osName() const
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text = readSmallFile(file(path));
        // The first file that reads non-empty decides. If it lacks both keys the result is "", and
        // the second file is not tried.
        if (text.empty()) continue;
        std::string name = valueOfLine(text, "PRETTY_NAME=");
        return name.empty() ? valueOfLine(text, "NAME=") : name;
    }
    return {};
}

}  // namespace platform
