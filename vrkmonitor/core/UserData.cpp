/*
 * Derives the device id and MD5 digests. initDeviceId() concatenates the machine's identity
 * sources and stores the MD5 of the result under "device". md5OfString() hashes text through
 * md5HexOf, and md5OfFile() streams a file through OpenSSL's EVP digest and renders it as
 * lower-case hex.
 */
#include "UserData.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "httpapi.h"
#include "platform/SystemInfo.h"

namespace {

std::string hex(const unsigned char* digest, unsigned int size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first: the byte 0x3a becomes "3a".
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

bool UserData::initDeviceId()
{
    return initDeviceId(platform::SystemInfo());
}

bool UserData::initDeviceId(const platform::IdentitySources& sources)
{
    std::string joined = sources.boardUuid() + sources.cpuId() + sources.diskSerials() + sources.macAddress();
    // Stays empty when every source gave nothing, so the MD5 of an empty string is never stored.
    std::string id = joined.empty() ? std::string() : md5OfString(joined);
    setValue("device", id);
    return !id.empty();
}

std::string UserData::md5OfString(const std::string& text)
{
    return md5HexOf(text, "");
}

std::string UserData::md5OfFile(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0)
        if (EVP_DigestUpdate(ctx.get(), buf, n) != 1) return {};
    // A read error ends the loop just like end of file, so this check keeps a partial digest from
    // being returned.
    if (std::ferror(file.get())) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
    return hex(digest, size);
}
