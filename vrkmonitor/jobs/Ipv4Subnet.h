#pragma once
// An IPv4 subnet (address and mask in host byte order) and the choice of the local one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Ipv4Subnet {
    uint32_t address = 0;
    uint32_t mask = 0;

    // Host addresses a scan covers: from network + 1 up to and including the broadcast address,
    // as the boxes have always been probed. A /32 covers its one address.
    uint32_t first() const;
    uint32_t last() const;
    bool contains(uint32_t ip) const { return (ip & mask) == (address & mask); }
    bool contains(const std::string& dotted) const;

    // Narrows a very wide subnet to the block of at most `maxHosts` addresses around `address`.
    Ipv4Subnet bounded(uint32_t maxHosts) const;

    // "a.b.c.d/n" (n 0..32); nullopt for anything else.
    static std::optional<Ipv4Subnet> parseCidr(const std::string& text);
    // Strict dotted IPv4; nullopt for anything else (host names included).
    static std::optional<uint32_t> parseAddress(const std::string& dotted);
    static std::string toDotted(uint32_t ip);

    // One usable adapter address as the system lists it.
    struct Adapter {
        std::string name;
        uint32_t address = 0;
        uint32_t mask = 0;
        bool up = true;
        bool loopback = false;
    };
    // Picks the subnet to scan: adapters that are down, loopback, container bridges or have no
    // address are skipped; then the first 192.x or 172.x address, else the first one.
    static std::optional<Ipv4Subnet> pickAdapter(const std::vector<Adapter>& adapters);
    // The machine's adapters (getifaddrs), in the system's order.
    static std::vector<Adapter> listAdapters();
};
