/*
 * Finds the job window's banner campaign in the service's campaign list and turns its picture URL
 * into a local file. bannerPicture calls loadAdImage, which first sets the default picture and
 * then asks fetchAdList for the matching campaign. It then maps the campaign's image URL to a
 * hashed name in the cache folder and downloads only when no file is there yet. A download lands
 * in a ".new" file that must decode as a picture of bounded size before it is renamed to the cache
 * name, and one mutex serialises all downloads.
 */
#include "AdLoader.h"

#include <QImageReader>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "ConfigMgr.h"
#include "httpapi.h"
#include "log.h"
#include "platform/Folders.h"

namespace {

// Campaign codes may come as numbers; they are compared as text.
std::string textOf(const Json::Value& value)
{
    // A code of 123 gives "123"; any other type, such as null, gives "", which matches only an
    // empty requested code.
    if (value.isString()) return value.asString();
    if (value.isInt64()) return std::to_string(value.asInt64());
    return {};
}

int intOf(const Json::Value& value)
{
    // Anything that is not a whole number fitting in an int, including strings, gives 0.
    return value.isInt() ? value.asInt() : 0;
}

std::string stringOf(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

bool isWebUrl(const std::string& url)
{
    auto startsWith = [&](const char* scheme) {
        const size_t n = std::char_traits<char>::length(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// A banner needs no more; a small file must not unpack into a huge picture.
constexpr int kMaxPictureSide = 4096;

bool isPicture(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size is read from the header before any decoding, so an oversized picture is refused
    // without unpacking it; an unreadable header gives an invalid size and false.
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return false;
    // A full decode catches a file whose header looks right but whose data is broken.
    return !reader.read().isNull();
}

// Two windows never fetch the same picture into one temporary file at once.
std::mutex& downloadMutex()
{
    // A function-local static is built once, thread-safely, on first use and shared by every
    // AdLoader.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

AdLoader::Config AdLoader::Config::fromApp(std::string defaultPicture)
{
    Config config;
    config.baseUrl = ConfigMgr::instance()->getHttpsServer();
    const std::string cache = platform::cacheDir();
    // Without a cache directory the folder stays empty; cachePath then gives "" and every load
    // falls back to the default picture.
    if (!cache.empty()) config.cacheFolder = cache + "/VrkTech/VrkMonitor/ads";
    config.defaultPicture = std::move(defaultPicture);
    return config;
}

AdLoader::AdLoader(Config config) : m_config(std::move(config)) {}

bool AdLoader::fetchAdList(const std::string& code, const std::string& token, AdInfo& ad) const
{
    // Any failure reply, a data member that is not an object or a list that is not an array gives
    // false with ad untouched.
    const Json::Value rsp = callApi(m_config.baseUrl, kListPath, {{"token", token}, {"display_bit", "bannar"}}, "get",
                                    m_config.listTimeoutMs);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const Json::Value& data = rsp["data"];
    const Json::Value& list = data.isObject() ? data["list"] : Json::Value::nullSingleton();
    if (!list.isArray()) return false;
    for (const Json::Value& item : list) {
        // The first matching campaign wins; with url "u" and code "x" the stored url becomes
        // "u?code=x".
        if (!item.isObject() || textOf(item["code"]) != code) continue;
        ad.id = intOf(item["id"]);
        // stringOf rather than textOf: a campaign whose code came as a number matches but leaves
        // ad.code empty.
        ad.code = stringOf(item["code"]);
        ad.title = stringOf(item["title"]);
        ad.url = stringOf(item["url"]) + "?code=" + code;
        ad.image_url = stringOf(item["image_url"]);
        ad.weigh = intOf(item["weigh"]);
        return true;
    }
    return false;
}

bool AdLoader::loadAdImage(const std::string& code, const std::string& token, AdInfo& ad) const
{
    // Set before anything can fail, so every false return still leaves a usable picture path.
    ad.localImagePath = m_config.defaultPicture;
    if (!fetchAdList(code, token, ad)) return false;
    const std::string path = cachePath(ad.image_url);
    if (path.empty()) return false;
    std::error_code ec;
    // A cached file is reused without being checked again, since only checked downloads are ever
    // renamed to a cache name, and the hash ties that name to one exact URL.
    if (std::filesystem::is_regular_file(path, ec) || downloadPicture(ad.image_url, path)) {
        ad.localImagePath = path;
        return true;
    }
    return false;
}

std::string AdLoader::bannerPicture(const std::string& token) const
{
    AdInfo ad;
    // The result is ignored because localImagePath holds either the cached or the default picture
    // either way.
    loadAdImage(kBannerCampaign, token, ad);
    return ad.localImagePath;
}

std::string AdLoader::cachePath(const std::string& imageUrl) const
{
    if (m_config.cacheFolder.empty() || !isWebUrl(imageUrl)) return {};
    return m_config.cacheFolder + "/" + sha256Hex(imageUrl);
}

bool AdLoader::downloadPicture(const std::string& url, const std::string& path) const
{
    std::lock_guard lock(downloadMutex());
    // The folder is made private on each download, before anything is written into it.
    if (!platform::ensurePrivateDir(m_config.cacheFolder)) {
        LOG_WARNING("Cannot use the picture cache folder %s.", m_config.cacheFolder.c_str());
        return false;
    }
    // Fetched under another name first, so a file that is no picture never takes the cache's place.
    const std::string fetched = path + ".new";
    bool ok = downloadFile(url, fetched, {m_config.maxPictureBytes, m_config.downloadTimeoutMs}) && isPicture(fetched);
    std::error_code ec;
    // rename replaces any file already at path; a failed rename sets ec, which makes the result
    // false.
    if (ok) std::filesystem::rename(fetched, path, ec);
    ok = ok && !ec;
    // Runs on every outcome to drop the ".new" file; after a successful rename there is nothing
    // left to remove, and the error goes to ec.
    std::filesystem::remove(fetched, ec);
    return ok;
}
