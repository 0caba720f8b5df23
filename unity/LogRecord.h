#pragma once
#include <cstdint>
#include <string>

// One log line as it is queued for the remote uploader.
struct LogRecord {
    int32_t syslogLevel = 0;
    int64_t createDate = 0;  // seconds since 1970-01-01 UTC
    std::string msg;         // the formatted message without time stamp, tag or line end
};
