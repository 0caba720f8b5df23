#pragma once
// The run-mode confirmation of the service API on a FakeHttpServer: authRunModeBymobile accepts
// an agency ID and contact mobile it was told about, or, when it was told about none, any ID of
// digits with an 11-digit mobile. Everything else is refused with code 1.
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakeSettingsService {
public:
    static constexpr const char* kAuthRunMode = "/w1/Printing/authRunModeBymobile";

    explicit FakeSettingsService(FakeHttpServer& server);
    FakeSettingsService(const FakeSettingsService&) = delete;
    FakeSettingsService& operator=(const FakeSettingsService&) = delete;

    void accept(const std::string& agencyId, const std::string& mobile);
    // An ID the service confirms when it was told about none: 1 to 10 digits.
    static bool plausibleId(const std::string& id);

private:
    Reply authRunMode(const RecordedRequest& request) const;

    mutable std::mutex m_mutex;
    std::set<std::pair<std::string, std::string>> m_accepted;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
