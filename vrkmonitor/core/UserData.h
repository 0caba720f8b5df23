#pragma once
#include <string>

#include "CSingleton.h"
#include "CollectData.h"
#include "platform/IdentitySources.h"

// The device identity: under "device", the MD5 of board UUID, CPU id, disk serials and
// first network address, joined in that order.
class UserData : public CollectData, public CSingleton<UserData> {
public:
    // Computes the id from this machine. An empty "device" means no source gave anything
    // (never the MD5 of nothing), so the caller can try again. True when an id was made.
    bool initDeviceId();
    bool initDeviceId(const platform::IdentitySources& sources);

    // 32 lower-case hex digits of the MD5 of the bytes; md5OfFile reads the file in pieces
    // and gives "" when it cannot be read.
    static std::string md5OfString(const std::string& text);
    static std::string md5OfFile(const std::string& path);

private:
    friend class CSingleton<UserData>;
    UserData() = default;
};
