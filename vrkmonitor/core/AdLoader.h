#pragma once
// The banner of the job window: the service's campaign list, the chosen campaign's picture kept
// in a per-user cache folder, and the picture that ships with the program whenever anything fails.
// Blocking; call it off the GUI thread.
#include <cstddef>
#include <string>

#include "AdInfo.h"

class AdLoader {
public:
    static constexpr const char* kListPath = "/w1/Campaign/dataList";
    static constexpr const char* kBannerCampaign = "eduagency";  // the job window's campaign

    struct Config {
        std::string baseUrl;         // the API server
        std::string cacheFolder;     // where campaign pictures are kept (made private on use)
        std::string defaultPicture;  // shown when no campaign picture is at hand
        int listTimeoutMs = 5000;
        int downloadTimeoutMs = 20000;
        size_t maxPictureBytes = 4u << 20;
        // The configured server and the user's cache folder.
        static Config fromApp(std::string defaultPicture);
    };

    explicit AdLoader(Config config);

    // Fills ad from the first campaign whose code equals code; false (ad untouched) when the
    // request fails or no campaign matches.
    bool fetchAdList(const std::string& code, const std::string& token, AdInfo& ad) const;
    // fetchAdList, then the campaign's picture: taken from the cache or downloaded into it. Sets
    // ad.localImagePath to the cached picture, or to the default picture (and gives false) when
    // there is none.
    bool loadAdImage(const std::string& code, const std::string& token, AdInfo& ad) const;

    // The job window's picture for this user: loadAdImage of its campaign.
    std::string bannerPicture(const std::string& token) const;

    // The cache file of a picture URL: a hash of the whole URL, so two campaigns whose URLs end
    // in the same name never share (or overwrite) one file.
    std::string cachePath(const std::string& imageUrl) const;

private:
    bool downloadPicture(const std::string& url, const std::string& path) const;

    Config m_config;
};
