#include "Redact.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "platform/JsonFields.h"

namespace {

constexpr std::string_view kMask = "***";

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isQueryKeyChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}

bool isQueryKeyStart(std::string_view text, size_t pos)
{
    if (pos == 0) return true;
    char before = text[pos - 1];
    return before == '?' || before == '&' || before == '"' || before == '\'' ||
           std::isspace(static_cast<unsigned char>(before));
}

bool endsQueryValue(char c)
{
    return c == '&' || c == '"' || c == '\'' || c == '#' || c == '<' || c == '>' ||
           std::isspace(static_cast<unsigned char>(c));
}

size_t skipBlanks(std::string_view text, size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

// Writes the mask in place of the JSON scalar at text[i]; returns the index after it.
// Objects and arrays are left to the scan, which masks their own secret members.
size_t maskJsonValue(std::string_view text, size_t i, std::string& out)
{
    if (i >= text.size() || text[i] == '{' || text[i] == '[') return i;
    if (text[i] == '"') {
        out.append("\"").append(kMask).append("\"");
        return std::min(jsonfields::stringEnd(text, i), text.size());
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           !std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    out.append(kMask);
    return i;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code of the \uXXXX escape whose backslash is at name[at], or -1.
int unicodeEscape(std::string_view name, size_t at)
{
    if (at + 6 > name.size() || name[at + 1] != 'u') return -1;
    int code = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
        const int digit = hexDigit(name[k]);
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    return code;
}

// A member name as the parser reads it, so an escape ("\u0073ign") hides no key: \uXXXX of ASCII
// gives its character, any other escape the character after the backslash.
std::string unescapedName(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\' || i + 1 >= name.size()) {
            out += name[i];
            continue;
        }
        const int code = unicodeEscape(name, i);
        if (code > 0 && code < 0x80) {
            out += static_cast<char>(code);
            i += 5;
        } else {
            out += name[++i];
        }
    }
    return out;
}

// Masks JSON members whose name is secret: string values keep their quotes, other scalars become "***".
std::string redactJsonMembers(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t nameEnd = jsonfields::stringEnd(text, i);
        if (nameEnd == std::string_view::npos) break;
        std::string_view name = text.substr(i + 1, nameEnd - i - 2);
        out.append(text.substr(i, nameEnd - i));
        i = nameEnd;
        size_t colon = skipBlanks(text, i);
        const bool escaped = name.find('\\') != std::string_view::npos;
        if (colon >= text.size() || text[colon] != ':' || !isSecretKey(escaped ? unescapedName(name) : name))
            continue;
        size_t value = skipBlanks(text, colon + 1);
        out.append(text.substr(i, value - i));
        i = maskJsonValue(text, value, out);
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

// Masks key=value pairs of query texts wherever they stand (URLs, form bodies, strings inside JSON).
std::string redactQueryPairs(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!isQueryKeyChar(text[i]) || !isQueryKeyStart(text, i)) {
            out += text[i++];
            continue;
        }
        size_t keyEnd = i;
        while (keyEnd < text.size() && isQueryKeyChar(text[keyEnd])) ++keyEnd;
        out.append(text.substr(i, keyEnd - i));
        bool secret = keyEnd < text.size() && text[keyEnd] == '=' && isSecretKey(text.substr(i, keyEnd - i));
        i = keyEnd;
        if (!secret) continue;
        out.append("=").append(kMask);
        i = keyEnd + 1;
        while (i < text.size() && !endsQueryValue(text[i])) ++i;
    }
    return out;
}

}  // namespace

bool isSecretKey(std::string_view key)
{
    static constexpr std::array<std::string_view, 8> kExact = {
        "sign", "signature", "key", "mobile_code", "sms_code", "verify_code", "authorization", "cookie"};
    static constexpr std::array<std::string_view, 5> kParts = {"token", "password", "passwd", "pwd", "secret"};
    std::string k = lower(key);
    if (std::find(kExact.begin(), kExact.end(), k) != kExact.end()) return true;
    // Configured keys and account numbers: box_sign_key, log_sign_key, sharp_account_number, ...
    if (k.ends_with("_key") || k.ends_with("_sign") || k.ends_with("account_number")) return true;
    return std::any_of(kParts.begin(), kParts.end(),
                       [&](std::string_view p) { return k.find(p) != std::string::npos; });
}

std::string redactForLog(std::string_view text)
{
    return redactQueryPairs(redactJsonMembers(text));
}

Json::Value redactJson(const Json::Value& doc)
{
    if (doc.isString()) return redactForLog(doc.asString());
    Json::Value out = doc;
    if (doc.isArray()) {
        for (Json::ArrayIndex i = 0; i < doc.size(); ++i) out[i] = redactJson(doc[i]);
    } else if (doc.isObject()) {
        for (const std::string& name : doc.getMemberNames())
            out[name] = isSecretKey(name) ? Json::Value(std::string(kMask)) : redactJson(doc[name]);
    }
    return out;
}

namespace {

// Length of the valid UTF-8 sequence of two or more bytes at text[i], or 0.
size_t utf8SequenceAt(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    unsigned char second = byte(i + 1);
    // No overlong forms, surrogates or code points past U+10FFFF.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

void appendEscaped(unsigned char c, bool escapeBackslash, std::string& out)
{
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\\':
        out += escapeBackslash ? "\\\\" : "\\";
        return;
    default:
        break;
    }
    if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
        return;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

// The code point of the valid sequence of length bytes at text[i].
char32_t codePointAt(std::string_view text, size_t i, size_t length)
{
    static constexpr unsigned char kLeadBits[] = {0, 0, 0x1f, 0x0f, 0x07};
    char32_t cp = static_cast<unsigned char>(text[i]) & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return cp;
}

// Escapes text into out until out holds maxBytes; gives how many bytes of text it took. A
// hidden control is shown as its bytes, \xHH each, as any byte that is not UTF-8 is.
size_t escapeInto(std::string_view text, size_t maxBytes, bool escapeBackslash, std::string& out)
{
    size_t i = 0;
    while (i < text.size() && out.size() < maxBytes) {
        size_t sequence = utf8SequenceAt(text, i);
        if (sequence > 0 && isHiddenControl(codePointAt(text, i, sequence))) {
            for (size_t end = i + sequence; i < end; ++i) appendEscaped(static_cast<unsigned char>(text[i]), false, out);
            continue;
        }
        if (sequence > 0) {
            out.append(text.substr(i, sequence));
            i += sequence;
        } else {
            appendEscaped(static_cast<unsigned char>(text[i++]), escapeBackslash, out);
        }
    }
    return i;
}

std::string leftOutNote(size_t bytes)
{
    return "...(" + std::to_string(bytes) + " more bytes)";
}

// Room for the note, and for the last character or escape written past the limit.
constexpr size_t kNoteRoom = 48;

}  // namespace

bool isHiddenControl(char32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}


std::string logExcerpt(std::string_view text, size_t maxBytes)
{
    std::string out;
    const size_t taken = escapeInto(text, maxBytes, true, out);
    if (taken < text.size()) out += leftOutNote(text.size() - taken);
    return out;
}

std::string logLine(std::string_view text, size_t fullBytes)
{
    if (fullBytes == SIZE_MAX || fullBytes < text.size()) fullBytes = text.size();
    std::string out;
    // A line that fits with the room a note would take stays whole, so a line made here passes
    // here again unchanged.
    if (fullBytes == text.size() && escapeInto(text, kLogLineBytes, false, out) == text.size() &&
        out.size() <= kLogLineBytes)
        return out;
    out.clear();
    const size_t taken = escapeInto(text, kLogLineBytes - kNoteRoom, false, out);
    return out + leftOutNote(fullBytes - taken);
}

std::string replyExcerpt(std::string_view reply, size_t maxBytes)
{
    size_t cut = reply.size();
    if (cut > maxBytes) {
        cut = maxBytes;
        // Never half a character: back off to the start of the one that would be cut.
        while (cut > 0 && (static_cast<unsigned char>(reply[cut]) & 0xc0) == 0x80) --cut;
    }
    // Escaped here, not only by the logger: a NUL would end the "%s" that takes this text, and
    // the note of what was left out with it.
    std::string out;
    escapeInto(redactForLog(reply.substr(0, cut)), SIZE_MAX, false, out);
    if (cut < reply.size()) out += leftOutNote(reply.size() - cut);
    return out;
}
