/*
 * Converts text between UTF-8, UTF-16 and GBK. The UTF-8 and UTF-16 paths decode one code point at
 * a time and either reject malformed input or substitute U+FFFD, as the options direct. GBK goes
 * through iconv in 4096-byte output chunks. utf8OrGbkToUtf8 keeps valid UTF-8 unchanged and treats
 * anything else as GBK, replacing what GBK cannot decode.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}
bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes one code point at in[pos]; returns its length in bytes, 0 when malformed.
size_t decodeOne(std::string_view in, size_t pos, bool allowSurrogates, char32_t& cp)
{
    unsigned char lead = static_cast<unsigned char>(in[pos]);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t len;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        // The lead byte fixes the length and the smallest value that length may carry. C0 80
        // decodes to 0, below 0x80, and is rejected as overlong. Leads F5 to F7 give values above
        // 0x10FFFF and fail the range test.
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of input is malformed, never read past.
    if (in.size() - pos < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        unsigned char b = static_cast<unsigned char>(in[pos + i]);
        if (!isContinuation(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) return 0;
    if (isSurrogate(cp) && !allowSurrogates) return 0;
    return len;
}

// Bytes to skip after a malformed sequence: the lead and the continuation bytes after it.
size_t badLength(std::string_view in, size_t pos)
{
    // The lead is skipped together with up to three continuation bytes. A trailing E2 82 becomes
    // one U+FFFD, while five 0x80 bytes become two (4, then 1).
    size_t n = 1;
    while (n < 4 && pos + n < in.size() && isContinuation(static_cast<unsigned char>(in[pos + n]))) ++n;
    return n;
}

void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // For example, U+1F600 leaves 0xF600, giving the pair D83D DE00. Surrogate code points that
    // were allowed are below 0x10000 and go out as single units.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One iconv pass; bad input is replaced (lenient) or fails the conversion.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, bool lenient)
{
    out.clear();
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    bool ok = true;
    while (ok) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        // With no input left, a null input pointer asks iconv to flush its shift state. An empty
        // input therefore ends after one call.
        size_t r = ::iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) {
            if (srcLeft == 0) break;
            continue;
        }
        // E2BIG only means buf is full; its contents were appended above, so the loop continues.
        if (errno == E2BIG) continue;
        if (!lenient)
            ok = false;
        else {
            // EILSEQ, or EINVAL for a sequence cut off at the end: skip one byte.
            appendUtf8(out, kReplacement);
            // Lenient mode is only used with UTF-8 as the target, so the replacement's UTF-8 bytes
            // match the output.
            ++src;
            --srcLeft;
            if (srcLeft == 0) break;
        }
    }
    ::iconv_close(cd);
    if (!ok) out.clear();
    return ok;
}

}  // namespace

bool utf8ToUtf16(std::string_view in, std::u16string& out, Utf8Options options)
{
    out.clear();
    // Each input byte produces at most one UTF-16 unit, since a 4-byte sequence yields two, so
    // in.size() is an upper bound.
    out.reserve(in.size());
    for (size_t pos = 0; pos < in.size();) {
        char32_t cp = 0;
        size_t len = decodeOne(in, pos, options.allowSurrogates, cp);
        if (len == 0) {
            if (options.malformed == Malformed::Reject) {
                out.clear();
                return false;
            }
            cp = kReplacement;
            len = badLength(in, pos);
        }
        appendUtf16(out, cp);
        pos += len;
    }
    return true;
}

bool utf16ToUtf8(std::u16string_view in, std::string& out, Utf8Options options)
{
    out.clear();
    // Each unit needs at most 3 UTF-8 bytes; a surrogate pair takes 4 for its two units.
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        bool high = cp >= 0xD800 && cp <= 0xDBFF;
        if (high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. A lone surrogate that is allowed goes out as 3 bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (isSurrogate(cp) && !options.allowSurrogates) {
            if (options.malformed == Malformed::Reject) {
                out.clear();
                return false;
            }
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return true;
}

bool isValidUtf8(std::string_view in)
{
    for (size_t pos = 0; pos < in.size();) {
        char32_t cp = 0;
        // Surrogates are never accepted here, and an empty text is valid.
        size_t len = decodeOne(in, pos, false, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

bool gbkToUtf8(std::string_view in, std::string& out)
{
    return convert("UTF-8", "GBK", in, out, false);
}

bool utf8ToGbk(std::string_view in, std::string& out)
{
    return convert("GBK", "UTF-8", in, out, false);
}

std::string gbkToUtf8Lenient(std::string_view in)
{
    std::string out;
    convert("UTF-8", "GBK", in, out, true);
    return out;
}

std::string utf8OrGbkToUtf8(std::string_view in)
{
    // Pure ASCII is valid UTF-8 and passes through unchanged.
    if (isValidUtf8(in)) return std::string(in);
    return gbkToUtf8Lenient(in);
}

}  // namespace platform
