#pragma once
// The log call of every component: a level tag and a printf-style text.
#include <cstddef>
#include <string>

#include "LogRecord.h"

bool initLog(const std::string& folder);
void logMessage(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logBlankLine();
void setLogUpload(bool on);
// Sends every line to sink instead of log.txt (Logger::setSink); null restores log.txt.
void setLogSink(void (*sink)(const char* level, const std::string& message));
size_t logQueueSize();
bool logQueuePop(LogRecord& record);

// Base name of a compile-time source path, for the "FILE=%s:%d -- " prefix.
constexpr const char* logBaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

#define VRK_LOG(level, fmt, ...) \
    logMessage(level, "FILE=%s:%d -- " fmt, logBaseName(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERROR(fmt, ...) VRK_LOG("[ERROR]", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARNING(fmt, ...) VRK_LOG("[WARNING]", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(fmt, ...) VRK_LOG("[INFO]", fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(fmt, ...) VRK_LOG("[DEBUG]", fmt __VA_OPT__(, ) __VA_ARGS__)
