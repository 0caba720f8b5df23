#pragma once
// Facts about this machine from /sys, /proc, /run/udev, /etc/os-release, CPUID and the
// network interfaces. File lookups go below root, so tests can lay out a fixture tree.
#include <string>

#include "IdentitySources.h"

namespace platform {

class SystemInfo : public IdentitySources {
public:
    explicit SystemInfo(std::string root = "") : m_root(std::move(root)) {}

    // /sys/class/dmi/id/product_uuid (readable by root only on most systems).
    std::string boardUuid() const override;
    // CPUID leaf 1 as 16 upper-case hex digits, EDX then EAX; "" off x86.
    std::string cpuId() const override;
    // Serial numbers of the physical disks in name order, one a line.
    std::string diskSerials() const override;
    // The first up, non-loopback, non-bridge interface's address as 12 upper-case hex digits.
    std::string macAddress() const override;
    // PRETTY_NAME of os-release, else NAME; "" when neither is there.
    std::string osName() const;

private:
    std::string file(const std::string& path) const { return m_root + path; }
    std::string diskSerial(const std::string& disk) const;

    std::string m_root;
};

}  // namespace platform
