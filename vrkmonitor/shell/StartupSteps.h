#pragma once
#include <functional>
#include <string>

class CStatusData;

// The first non-empty result of compute within tries, pausing after each empty one; ""
// when every try was empty.
std::string firstNonEmpty(const std::function<std::string()>& compute, const std::function<void()>& pause,
                          int tries = 3);

// Fills system_uuid when it is empty or the placeholder, and system_os_type when empty,
// saving after each value found. A value that stays empty leaves the old one.
void fillSystemIdentity(CStatusData& status, const std::function<std::string()>& deviceId,
                        const std::function<std::string()>& osName, const std::function<void()>& pause);
