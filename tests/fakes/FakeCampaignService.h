#pragma once
// The campaign list of the service API on a FakeHttpServer, and the banner pictures it names.
// It starts with two campaigns: "spring" and "eduagency", whose picture (a PNG) the same server
// serves at kBannerPath. Bad replies can be queued; they are served first.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakeCampaignService {
public:
    static constexpr const char* kDataList = "/w1/Campaign/dataList";
    static constexpr const char* kBannerPath = "/ads/eduagency/banner.png";

    struct Campaign {
        int id = 0;
        std::string code;
        std::string title;
        std::string url;
        std::string imageUrl;
        int weigh = 0;
    };

    explicit FakeCampaignService(FakeHttpServer& server);
    FakeCampaignService(const FakeCampaignService&) = delete;
    FakeCampaignService& operator=(const FakeCampaignService&) = delete;

    void setCampaigns(std::vector<Campaign> campaigns);
    // Bad replies of the list, served in order before it answers normally again.
    void queueBadReplies(std::vector<Reply> replies);

    // A PNG picture of this size: a banner in the service's colours.
    static std::string bannerPng(int width, int height);
    static Reply png(const std::string& bytes);

private:
    Reply dataList(const RecordedRequest& request);

    mutable std::mutex m_mutex;
    std::vector<Campaign> m_campaigns;
    std::deque<Reply> m_bad;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
