/*
 * Checks AdLoader against a loopback HTTP server whose campaign service answers the campaign list
 * and serves banner pictures. Each test builds a loader from config(), which points it at that
 * server, at a cache folder below a temporary home and at a default picture, then calls
 * loadAdImage with a campaign code and a token. The outcome is read from the filled AdInfo, from
 * the files left in the cache folder and from the requests the server recorded.
 */
#include "core/AdLoader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <filesystem>

#include "FakeCampaignService.h"
#include "FakeHttpServer.h"
#include "TestHome.h"

namespace {

using fakes::FakeCampaignService;
using fakes::Reply;
namespace fs = std::filesystem;

class AdLoaderTest : public ::testing::Test {
protected:
    // Settings shared by the tests; a test may copy and change them, as the failure test does with
    // the picture size cap.
    AdLoader::Config config() const
    {
        AdLoader::Config c;
        c.baseUrl = server.baseUrl();
        c.cacheFolder = cacheFolder().string();
        c.defaultPicture = (home / "ui_res/images/ads/default.png").string();
        return c;
    }

    fs::path cacheFolder() const { return home / "cache/ads"; }

    // A cache folder that does not exist yet counts as zero files: the iterator's error ends the
    // loop before the first step.
    size_t cachedFiles() const
    {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(cacheFolder(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }

    FakeCampaignService::Campaign campaign(const std::string& code, const std::string& imageUrl) const
    {
        return {11, code, "标题", server.baseUrl() + "/c", imageUrl, 1};
    }

    TestHome home;
    fakes::FakeHttpServer server;
    FakeCampaignService campaigns{server};
};

TEST_F(AdLoaderTest, TheCampaignsPictureIsDownloadedOnceAndKept)
{
    AdLoader loader(config());
    AdInfo ad;
    // Uses the campaigns the fake service starts with; the chosen campaign's fields come back in
    // the AdInfo and its picture is saved at the loader's cache path as a 918 by 135 image.
    ASSERT_TRUE(loader.loadAdImage("eduagency", "tok-9", ad));
    EXPECT_EQ(ad.id, 7);
    EXPECT_EQ(ad.code, "eduagency");
    EXPECT_EQ(ad.title, "校园打印");
    EXPECT_EQ(ad.url, server.baseUrl() + "/campaign/edu?code=eduagency");
    EXPECT_EQ(ad.image_url, server.baseUrl() + FakeCampaignService::kBannerPath);
    EXPECT_EQ(ad.weigh, 9);
    EXPECT_EQ(ad.localImagePath, loader.cachePath(ad.image_url));
    EXPECT_EQ(QImage(QString::fromStdString(ad.localImagePath)).size(), QSize(918, 135));
    struct stat st {};
    // The folder the download created must be open to its owner only, mode 0700.
    ASSERT_EQ(::stat(cacheFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One GET of the list, carrying the token and the display_bit value.
    const auto asked = server.requests(FakeCampaignService::kDataList);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].param("token"), "tok-9");
    EXPECT_EQ(asked[0].param("display_bit"), "bannar");

    // A second load uses the kept file, so the banner is still fetched only once and the folder
    // holds one file.
    AdInfo again;
    EXPECT_TRUE(loader.loadAdImage("eduagency", "tok-9", again));
    EXPECT_EQ(again.localImagePath, ad.localImagePath);
    EXPECT_EQ(server.requestCount(FakeCampaignService::kBannerPath), 1u);
    EXPECT_EQ(cachedFiles(), 1u);
}

TEST_F(AdLoaderTest, EveryFailureShowsTheDefaultPictureAndLeavesNothingBehind)
{
    const std::string base = server.baseUrl();
    // Pictures for the failing cases: a text body sent as PNG, a 3000 by 2000 PNG, a 300 by 40 PNG
    // for the spring campaign and a 20000 by 1 PNG.
    server.reply("/ads/text.png", Reply::text("no picture here", 200, "image/png"));
    server.reply("/ads/huge.png", FakeCampaignService::png(FakeCampaignService::bannerPng(3000, 2000)));
    server.reply("/ads/cut.png", FakeCampaignService::png(FakeCampaignService::bannerPng(300, 40)));
    server.reply("/ads/wide.png", FakeCampaignService::png(FakeCampaignService::bannerPng(20000, 1)));
    struct Case {
        const char* what;
        std::vector<Reply> listReplies;  // served before the list itself
        std::string imageUrl;            // the eduagency campaign's picture; "" for no such campaign
    } cases[] = {
        {"no such campaign", {}, ""},
        {"transport failure", {Reply::empty()}, base + FakeCampaignService::kBannerPath},
        {"not JSON", {Reply::notJson()}, base + FakeCampaignService::kBannerPath},
        {"no code", {Reply::noCode()}, base + FakeCampaignService::kBannerPath},
        {"refused", {Reply::refused(500, "busy")}, base + FakeCampaignService::kBannerPath},
        {"null data", {Reply::nullData()}, base + FakeCampaignService::kBannerPath},
        {"HTML error page", {Reply::htmlError()}, base + FakeCampaignService::kBannerPath},
        {"file scheme", {}, "file:///etc/hostname"},
        {"ftp scheme", {}, "ftp://127.0.0.1/banner.png"},
        {"missing picture", {}, base + "/ads/none.png"},
        {"not an image", {}, base + "/ads/text.png"},
        {"larger than the cap", {}, base + "/ads/huge.png"},
        {"too many pixels", {}, base + "/ads/wide.png"},
    };
    AdLoader::Config small = config();
    small.maxPictureBytes = 16 * 1024;
    AdLoader loader(small);
    // Every case must fail, report the default picture and leave the cache folder empty; the count
    // is checked after each case.
    for (const Case& c : cases) {
        // The spring campaign always has a good picture, so a loader that fell back to a campaign
        // other than eduagency would succeed and fail the case.
        std::vector<FakeCampaignService::Campaign> list = {campaign("spring", base + "/ads/cut.png")};
        if (!c.imageUrl.empty()) list.push_back(campaign("eduagency", c.imageUrl));
        campaigns.setCampaigns(list);
        campaigns.queueBadReplies(c.listReplies);
        AdInfo ad;
        EXPECT_FALSE(loader.loadAdImage("eduagency", "tok", ad)) << c.what;
        EXPECT_EQ(ad.localImagePath, small.defaultPicture) << c.what;
        EXPECT_EQ(cachedFiles(), 0u) << c.what;
    }
    // Confirms the 3000 by 2000 picture is at least as large as the 16 KiB cap, so that case fails
    // for its size.
    EXPECT_GE(fakes::FakeCampaignService::bannerPng(3000, 2000).size(), small.maxPictureBytes);
}

TEST_F(AdLoaderTest, APictureCutShortIsNotKept)
{
    Reply cut = FakeCampaignService::png(FakeCampaignService::bannerPng(918, 135));
    // The server sends only the first half of a complete PNG; the partial download must fail and
    // keep no file.
    cut.truncateTo = cut.body.size() / 2;
    server.reply("/ads/cut.png", cut);
    campaigns.setCampaigns({campaign("eduagency", server.baseUrl() + "/ads/cut.png")});
    AdInfo ad;
    EXPECT_FALSE(AdLoader(config()).loadAdImage("eduagency", "tok", ad));
    EXPECT_EQ(cachedFiles(), 0u);
}

TEST_F(AdLoaderTest, PicturesWithTheSameFileNameKeepTheirOwnCacheFiles)
{
    // Two picture URLs with the same file name in different folders, holding pictures 20 and 30
    // pixels wide.
    const std::string a = server.baseUrl() + "/a/banner.png";
    const std::string b = server.baseUrl() + "/b/banner.png";
    server.reply("/a/banner.png", FakeCampaignService::png(FakeCampaignService::bannerPng(20, 10)));
    server.reply("/b/banner.png", FakeCampaignService::png(FakeCampaignService::bannerPng(30, 10)));
    AdLoader loader(config());
    AdInfo first, second;
    campaigns.setCampaigns({campaign("eduagency", a)});
    ASSERT_TRUE(loader.loadAdImage("eduagency", "tok", first));
    campaigns.setCampaigns({campaign("eduagency", b)});
    ASSERT_TRUE(loader.loadAdImage("eduagency", "tok", second));
    // Each picture keeps its own cache file, and the cache file name is not taken from the URL's
    // file name.
    EXPECT_NE(first.localImagePath, second.localImagePath);
    EXPECT_EQ(QImage(QString::fromStdString(first.localImagePath)).width(), 20);
    EXPECT_EQ(QImage(QString::fromStdString(second.localImagePath)).width(), 30);
    EXPECT_EQ(fs::path(first.localImagePath).filename().string().find("banner"), std::string::npos);
}

}  // namespace
