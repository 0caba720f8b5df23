/*
 * Serves a fake campaign list on a FakeHttpServer and draws PNG banners in memory with libpng. The
 * constructor seeds two campaigns whose image URLs point at the same server, registers the list
 * handler through ServedPaths and serves one generated banner at kBannerPath. A list request first
 * drains the queued bad replies, then needs a token, then gets the campaigns as JSON. The
 * campaigns and the bad-reply queue are shared with the setters under m_mutex.
 */
#include "FakeCampaignService.h"

#include <png.h>

#include <cstdint>

namespace fakes {

namespace {

// libpng write callback: each chunk is appended to the std::string handed over as the io pointer
// in png_set_write_fn.
void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to a string in memory, so there is nothing to flush.
void noFlush(png_structp) {}

// An orange-to-yellow banner with a darker band, plain to tell apart from the shipped picture.
std::vector<uint8_t> bannerRow(int y, int width, int height)
{
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // The band covers rows strictly between two fifths and three fifths of the height; for height
    // 135 that is rows 55 to 80.
    const bool band = y > height * 2 / 5 && y < height * 3 / 5;
    for (int x = 0; x < width; ++x) {
        // t runs from 0 to 255 across the row; the width check avoids dividing by zero for a
        // one-pixel row. Green then rises by up to 100: 120 to 220 outside the band, 70 to 170
        // inside it.
        const int t = width > 1 ? x * 255 / (width - 1) : 0;
        row[x * 3] = static_cast<uint8_t>(band ? 200 : 255);
        row[x * 3 + 1] = static_cast<uint8_t>((band ? 70 : 120) + t * 100 / 255);
        row[x * 3 + 2] = static_cast<uint8_t>(band ? 40 : 30);
    }
    return row;
}

}  // namespace

FakeCampaignService::FakeCampaignService(FakeHttpServer& server) : m_paths(server)
{
    const std::string base = server.baseUrl();
    // Only the eduagency image URL is served by this constructor, at kBannerPath.
    m_campaigns = {
        {3, "spring", "春季活动", base + "/campaign/spring", base + "/ads/spring/banner.png", 5},
        {7, "eduagency", "校园打印", base + "/campaign/edu", base + kBannerPath, 9},
    };
    m_paths.handle(kDataList, [this](const RecordedRequest& r) { return dataList(r); });
    server.reply(kBannerPath, png(bannerPng(918, 135)));
}

void FakeCampaignService::setCampaigns(std::vector<Campaign> campaigns)
{
    std::lock_guard lock(m_mutex);
    m_campaigns = std::move(campaigns);
}

void FakeCampaignService::queueBadReplies(std::vector<Reply> replies)
{
    std::lock_guard lock(m_mutex);
    for (auto& r : replies) m_bad.push_back(std::move(r));
}

Reply FakeCampaignService::dataList(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Queued bad replies come before everything else, the token check included.
    if (!m_bad.empty()) {
        Reply bad = std::move(m_bad.front());
        m_bad.pop_front();
        return bad;
    }
    if (request.param("token").empty()) return Reply::refused(401, "请先登录");
    Json::Value list(Json::arrayValue);
    for (const Campaign& c : m_campaigns) {
        Json::Value item;
        item["id"] = c.id;
        item["code"] = c.code;
        item["title"] = c.title;
        item["url"] = c.url;
        item["image_url"] = c.imageUrl;
        item["weigh"] = c.weigh;
        list.append(item);
    }
    Json::Value data;
    data["list"] = list;
    return Reply::ok(data);
}

std::string FakeCampaignService::bannerPng(int width, int height)
{
    std::vector<std::vector<uint8_t>> rows;  // made before setjmp, which skips destructors
    for (int y = 0; y < height; ++y) rows.push_back(bannerRow(y, width, height));
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here; both structures are then destroyed and an empty
    // string is returned, as it is when either could not be created.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToString, noFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row holds width times 3 bytes, matching the 8-bit RGB header set above.
    for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Reply FakeCampaignService::png(const std::string& bytes)
{
    return Reply::text(bytes, 200, "image/png");
}

}  // namespace fakes
