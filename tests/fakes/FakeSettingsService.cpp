/*
 * Answers the run-mode confirmation, with either an allow-list of agency and mobile pairs given
 * through accept() or, while that list is empty, a digit-shape check.
 */
#include "FakeSettingsService.h"

#include <algorithm>
#include <cctype>

namespace fakes {

namespace {

bool digits(const std::string& text, size_t minLen, size_t maxLen)
{
    // An empty text passes only when minLen is 0.
    return text.size() >= minLen && text.size() <= maxLen &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

FakeSettingsService::FakeSettingsService(FakeHttpServer& server) : m_paths(server)
{
    m_paths.handle(kAuthRunMode, [this](const RecordedRequest& r) { return authRunMode(r); });
}

bool FakeSettingsService::plausibleId(const std::string& id)
{
    return digits(id, 1, 10);
}

void FakeSettingsService::accept(const std::string& agencyId, const std::string& mobile)
{
    std::lock_guard lock(m_mutex);
    m_accepted.emplace(agencyId, mobile);
}

Reply FakeSettingsService::authRunMode(const RecordedRequest& request) const
{
    const std::string agency = request.param("agency_id");
    const std::string mobile = request.param("mobile");
    const std::string mode = request.param("run_mode");
    // Only run modes "2" and "3" can ever be confirmed.
    bool ok = mode == "2" || mode == "3";
    {
        std::lock_guard lock(m_mutex);
        // Once any pair is accepted the shape check no longer applies: after accept("42", m),
        // agency 42 with any other mobile is refused.
        ok = ok && (m_accepted.empty() ? plausibleId(agency) && digits(mobile, 11, 11)
                                       : m_accepted.count({agency, mobile}) > 0);
    }
    return ok ? Reply::ok(Json::Value()) : Reply::refused(1, "运营模式校验失败");
}

}  // namespace fakes
