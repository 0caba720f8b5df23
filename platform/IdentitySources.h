#pragma once
// The machine facts a device id is computed from; each "" when it cannot be had.
#include <string>

namespace platform {

class IdentitySources {
public:
    virtual ~IdentitySources() = default;
    virtual std::string boardUuid() const = 0;
    virtual std::string cpuId() const = 0;
    virtual std::string diskSerials() const = 0;
    virtual std::string macAddress() const = 0;
};

}  // namespace platform
