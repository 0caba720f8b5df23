/*
 * Holds an IPv4 subnet as a host-order address and mask, and works out from them the range of
 * hosts a scan covers and whether an address lies inside. It also parses and prints dotted and
 * CIDR text, and reads the machine's IPv4 adapters to choose one subnet. listAdapters produces the
 * list that pickAdapter filters. parseAddress underlies both contains(string) and parseCidr.
 */
#include "Ipv4Subnet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <charconv>

namespace {

bool isContainerBridge(const std::string& name)
{
    // Only name prefixes are matched, so docker0 or br-abc is skipped but a name that has docker
    // later in it is not.
    static const std::array<const char*, 9> prefixes = {"docker",  "br-",   "veth",   "virbr", "cni",
                                                        "flannel", "lxcbr", "podman", "cali"};
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

}  // namespace

uint32_t Ipv4Subnet::first() const
{
    if (mask == 0xFFFFFFFFu) return address;
    return (address & mask) + 1;
}

uint32_t Ipv4Subnet::last() const
{
    if (mask == 0xFFFFFFFFu) return address;
    return (address & mask) + ~mask;
}

bool Ipv4Subnet::contains(const std::string& dotted) const
{
    const auto ip = parseAddress(dotted);
    return ip && contains(*ip);
}

Ipv4Subnet Ipv4Subnet::bounded(uint32_t maxHosts) const
{
    Ipv4Subnet out = *this;
    // Each step sets the next mask bit, halving the block while keeping address's network. The
    // uint64_t cast stops ~mask + 1 wrapping to 0 when mask is 0. Example: a /16 with maxHosts 256
    // narrows to /24. A maxHosts of 0 or 1 narrows to /32.
    while (out.mask != 0xFFFFFFFFu && static_cast<uint64_t>(~out.mask) + 1 > maxHosts)
        out.mask = (out.mask >> 1) | 0x80000000u;
    return out;
}

std::optional<uint32_t> Ipv4Subnet::parseAddress(const std::string& dotted)
{
    // inet_pton accepts only the strict four-part dotted form.
    in_addr a{};
    if (dotted.empty() || ::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
    // s_addr is in network order, and ntohl turns it to host order for the mask arithmetic.
    return ntohl(a.s_addr);
}

std::string Ipv4Subnet::toDotted(uint32_t ip)
{
    in_addr a{htonl(ip)};
    // The buffer fits the longest dotted IPv4 form with its terminator.
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::optional<Ipv4Subnet> Ipv4Subnet::parseCidr(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto ip = parseAddress(text.substr(0, slash));
    const char* begin = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    int bits = -1;
    const auto [ptr, ec] = std::from_chars(begin, end, bits);
    // This rejects a bad address, an empty or non-numeric suffix, trailing text such as "/24x",
    // and a prefix outside 0..32.
    if (!ip || begin == end || ec != std::errc() || ptr != end || bits < 0 || bits > 32) return std::nullopt;
    // Shifting a uint32_t by 32 is undefined, so /0 is handled apart. Example: /24 gives
    // 0xFFFFFFFF << 8 = 0xFFFFFF00.
    const uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    return Ipv4Subnet{*ip, mask};
}

std::optional<Ipv4Subnet> Ipv4Subnet::pickAdapter(const std::vector<Adapter>& adapters)
{
    std::optional<Ipv4Subnet> firstUsable;
    for (const auto& a : adapters) {
        if (!a.up || a.loopback || a.address == 0 || a.mask == 0 || isContainerBridge(a.name)) continue;
        const uint32_t octet = a.address >> 24;
        // A first octet of 192 or 172 returns at once, even when an earlier usable adapter was
        // already kept.
        if (octet == 192 || octet == 172) return Ipv4Subnet{a.address, a.mask};
        if (!firstUsable) firstUsable = Ipv4Subnet{a.address, a.mask};
    }
    return firstUsable;
}

std::vector<Ipv4Subnet::Adapter> Ipv4Subnet::listAdapters()
{
    std::vector<Adapter> out;
    ifaddrs* list = nullptr;
    // On failure the result is empty, and freeifaddrs is reached only when a list was allocated.
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        // Only IPv4 entries with both an address and a netmask are kept. An interface with several
        // addresses yields one Adapter for each.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_netmask) continue;
        Adapter a;
        a.name = it->ifa_name ? it->ifa_name : "";
        a.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        a.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        a.up = (it->ifa_flags & IFF_UP) != 0;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(a);
    }
    ::freeifaddrs(list);
    return out;
}
