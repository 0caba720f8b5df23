/*
 * Fills the status data's system UUID and OS type from value sources that may come up empty at
 * first, retrying each source a few times and saving after each field it sets.
 */
#include "StartupSteps.h"

#include "core/CStatusData.h"

std::string firstNonEmpty(const std::function<std::string()>& compute, const std::function<void()>& pause, int tries)
{
    for (int i = 0; i < tries; ++i) {
        std::string value = compute();
        if (!value.empty()) return value;
        // There is no pause after the last try: with tries 3 the order is compute, pause, compute,
        // pause, compute. With tries at zero or below, compute never runs.
        if (i + 1 < tries) pause();
    }
    return {};
}

void fillSystemIdentity(CStatusData& status, const std::function<std::string()>& deviceId,
                        const std::function<std::string()>& osName, const std::function<void()>& pause)
{
    std::string uuid = status.getSystemUuid();
    // The placeholder UUID is treated the same as an empty one.
    if (uuid.empty() || uuid == CStatusData::kPlaceholderUuid) {
        std::string id = firstNonEmpty(deviceId, pause);
        if (!id.empty()) {
            status.setSystemUuid(id);
            status.save();
        }
    }
    if (status.getSystemOsType().empty()) {
        std::string os = firstNonEmpty(osName, pause);
        if (!os.empty()) {
            status.setSystemOsType(os);
            status.save();
        }
    }
}
