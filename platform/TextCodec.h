#pragma once
// Checked conversions between UTF-8, UTF-16 and GBK.
#include <string>
#include <string_view>

namespace platform {

// What a conversion does with a malformed sequence.
enum class Malformed {
    Reject,   // the conversion fails
    Replace,  // each bad sequence becomes U+FFFD and the conversion goes on
};

// Surrogate code points (D800-DFFF) encoded on their own as three bytes are not UTF-8.
// With allowSurrogates they are accepted and produced, so any UTF-16 text, lone surrogates
// included, survives a round trip (the form the old encoder wrote).
struct Utf8Options {
    Malformed malformed = Malformed::Reject;
    bool allowSurrogates = false;
};

// UTF-8 to UTF-16. Overlong forms, stray or missing continuation bytes, code points above
// 10FFFF and (unless allowed) encoded surrogates are malformed. On Reject the output is cleared.
bool utf8ToUtf16(std::string_view in, std::u16string& out, Utf8Options options = {});

// UTF-16 to UTF-8; a surrogate pair becomes one four-byte form. A lone surrogate is malformed
// unless allowSurrogates (then three bytes). On Reject the output is cleared.
bool utf16ToUtf8(std::u16string_view in, std::string& out, Utf8Options options = {});

bool isValidUtf8(std::string_view in);

// GBK (code page 936) through iconv.
bool gbkToUtf8(std::string_view in, std::string& out);
bool utf8ToGbk(std::string_view in, std::string& out);
// GBK bytes with bad sequences replaced by U+FFFD; never fails.
std::string gbkToUtf8Lenient(std::string_view in);
// Valid UTF-8 is kept as it is; anything else is read as GBK.
std::string utf8OrGbkToUtf8(std::string_view in);

}  // namespace platform
