/*
 * Parses and checks the head of an HTTP/1.x request and builds responses. parseHttpRequest()
 * splits raw text at the first CRLF and the first blank line into path, query pairs, headers and
 * body, and does no grammar checks itself. headFault(), requestLineFault() and lineEndFault()
 * return a short reason text for a head that breaks the grammar, or null when none is found.
 * bodyFramingOf() decides from Content-Length and Transfer-Encoding how the body is delimited,
 * flagging heads that could be read two ways.
 */
#include "HttpMessage.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// Reads "name<sep>value<end>" pairs: the first occurrence of a name wins.
void readPairs(const std::string& text, const std::string& sep, const std::string& end, HttpFields& out)
{
    // For "a=1&b=2": s=1, e=3 gives a and 1, pos moves to 4, then b and 2 end the text; a piece
    // without sep, as in "a=1&flag", stops the reading there.
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t s = text.find(sep, pos);
        if (s == std::string::npos) return;
        size_t e = text.find(end, s + sep.size());
        std::string name = text.substr(pos, s - pos);
        std::string value = text.substr(s + sep.size(), e == std::string::npos ? std::string::npos : e - s - sep.size());
        out.emplace(std::move(name), std::move(value));
        if (e == std::string::npos) return;
        pos = e + end.size();
    }
}

std::string trimmed(const std::string& text)
{
    // A line of only blanks gives "".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Calls take(name, value) for each "name:value" line, white space around the value dropped; a
// line without a colon, or with nothing before it, is no header.
template <class Take>
void forEachHeaderLine(const std::string& block, Take take)
{
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find("\r\n", pos);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(pos, end - pos);
        // Steps over the CRLF; after the last line pos passes the end and the loop stops.
        pos = end + 2;
        const size_t colon = line.find(':');
        // A colon at 0 means an empty name.
        if (colon == 0 || colon == std::string::npos) continue;
        take(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
}

bool hasWhiteSpace(const std::string& text) { return text.find_first_of(" \t") != std::string::npos; }

// A name with white space in it is no header; the first occurrence of a name wins.
void readHeaders(const std::string& block, HttpFields& out)
{
    forEachHeaderLine(block, [&](std::string name, std::string value) {
        if (!hasWhiteSpace(name)) out.emplace(std::move(name), std::move(value));
    });
}

// The text between the request line and the empty line.
std::string headerBlockOf(const std::string& raw, size_t lineEnd, size_t headEnd)
{
    // With no header lines the request line's CRLF is the first of the four, so headEnd equals
    // lineEnd and the block is "".
    return headEnd > lineEnd ? raw.substr(lineEnd + 2, headEnd - lineEnd - 2) : std::string();
}

const char* reasonPhrase(int status)
{
    static const struct {
        int status;
        const char* reason;
    } kReasons[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& r : kReasons)
        if (r.status == status) return r.reason;
    // Codes not in the table get their class: 418 gives "Client Error", and anything below 300
    // gives "Success".
    return status >= 500 ? "Server Error" : status >= 400 ? "Client Error" : status >= 300 ? "Redirection" : "Success";
}

}  // namespace

int parseHttpRequest(const std::string& raw, std::string& path, HttpFields& query, HttpFields& headers,
                     std::string& body)
{
    size_t lineEnd = raw.find("\r\n");
    size_t headEnd = raw.find("\r\n\r\n");
    // -1 leaves every output untouched.
    if (lineEnd == std::string::npos || headEnd == std::string::npos) return -1;

    std::string requestLine = raw.substr(0, lineEnd);
    std::string headerBlock = headerBlockOf(raw, lineEnd, headEnd);
    // The body is all text after the blank line, whatever Content-Length says.
    body = raw.substr(headEnd + 4);

    // For "GET /a?x=1 HTTP/1.1" the path is "/a"; with neither '?' nor a second blank the path
    // keeps its former value.
    size_t blank = requestLine.find(' ');
    if (blank != std::string::npos) {
        size_t question = requestLine.find('?', blank + 1);
        size_t blank2 = requestLine.find(' ', blank + 1);
        if (question != std::string::npos)
            path = requestLine.substr(blank + 1, question - blank - 1);
        else if (blank2 != std::string::npos)
            path = requestLine.substr(blank + 1, blank2 - blank - 1);
    }

    // The query is cut from the '?' to the next blank: "x=1" in the same example.
    size_t question = requestLine.find('?');
    if (question != std::string::npos) {
        size_t after = requestLine.find(' ', question + 1);
        std::string queryText = after == std::string::npos ? requestLine
                                                           : requestLine.substr(question + 1, after - question - 1);
        readPairs(queryText, "=", "&", query);
    }
    readHeaders(headerBlock, headers);
    return 0;
}

void buildHttpResponse(std::string& out, int status, const HttpFields& headers, const std::string& body)
{
    // Appends to out without clearing it; 404 gives "HTTP/1.1 404 Not Found\r\n".
    out += "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
}

BodyFraming bodyFramingOf(const std::string& head)
{
    using Kind = BodyFraming::Kind;
    const size_t lineEnd = head.find("\r\n");
    const size_t headEnd = head.find("\r\n\r\n");
    // A head without its blank line gives a default-constructed BodyFraming.
    if (lineEnd == std::string::npos || headEnd == std::string::npos) return {};
    BodyFraming framing;
    bool coded = false, lengthSeen = false, ambiguous = false;
    forEachHeaderLine(headerBlockOf(head, lineEnd, headEnd), [&](const std::string& name, const std::string& value) {
        // "Content-Length : 5" or a folded line would be read one way here and another elsewhere.
        if (hasWhiteSpace(name)) ambiguous = true;
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) coded = true;
        if (strcasecmp(name.c_str(), "Content-Length") != 0) return;
        long long n = -1;
        // from_chars must consume the whole trimmed value: "5" parses, while "+5" or "5x" marks
        // the head ambiguous.
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // Repeating the same length is accepted; "5" and then "6" is ambiguous.
        if (ec != std::errc() || p != value.data() + value.size() || n < 0 || (lengthSeen && n != framing.length))
            ambiguous = true;
        framing.length = n;
        lengthSeen = true;
    });
    // Both Transfer-Encoding and Content-Length make the framing ambiguous; with neither the kind
    // keeps its default.
    if (ambiguous || (coded && lengthSeen))
        framing.kind = Kind::Ambiguous;
    else if (coded)
        framing.kind = Kind::TransferCoded;
    else if (lengthSeen)
        framing.kind = Kind::Length;
    return framing;
}

namespace {

// The characters of a method or header name (a token).
bool isTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A request target of the request line's grammar: the characters a URI's path and query may
// hold (unreserved, sub-delims, ":", "@", "/", "?") and percent escapes of two hex digits; no
// control character, blank, byte past ASCII, fragment or other visible character.
bool isRequestTarget(std::string_view target)
{
    // An empty target is refused.
    if (target.empty()) return false;
    for (size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos)
            continue;
        // A '%' needs two hex digits inside the target: for "%2F" at the very end, i+2 is the last
        // index and passes.
        if (c != '%' || i + 2 >= target.size() || !isHexDigit(target[i + 1]) || !isHexDigit(target[i + 2]))
            return false;
        // Skips the two digits just checked.
        i += 2;
    }
    return true;
}

}  // namespace

const char* requestLineFault(std::string_view line)
{
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Adjacent blanks (second == first + 1) mean an empty target. For "GET / HTTP/1.1" first is 3,
    // second 5, the target "/".
    if (second == std::string_view::npos || second == first + 1) return "a malformed request line";
    // Everything after the second blank is the version, so a third blank makes it match neither
    // allowed version.
    const std::string_view version = line.substr(second + 1);
    if (!isToken(line.substr(0, first)) || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return "a malformed request line";
    if (!isRequestTarget(line.substr(first + 1, second - first - 1))) return "a request target outside its grammar";
    return nullptr;
}

const char* lineEndFault(const std::string& text, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return "NUL in the head";
        // A CR at the very end of text has no next character and is not reported here.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] != '\n') return "a CR without its LF";
        // An LF at position 0 has no CR before it and counts as alone.
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) return "a line ending in LF alone";
    }
    return nullptr;
}

const char* headFault(const std::string& head)
{
    const size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos) return "a malformed request line";
    if (const char* fault = requestLineFault(std::string_view(head).substr(0, lineEnd))) return fault;
    size_t pos = lineEnd + 2;
    for (;;) {
        const size_t end = head.find("\r\n", pos);
        // An empty line ends the head, and so does the lack of any further CRLF.
        if (end == std::string::npos || end == pos) return nullptr;  // the empty line ends the head
        const std::string_view line = std::string_view(head).substr(pos, end - pos);
        if (line.front() == ' ' || line.front() == '\t') return "a folded header line";
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return "a header line without a colon";
        if (!isToken(line.substr(0, colon))) return "a malformed header name";
        // A field value holds no control character but tab (CR, LF and NUL are refused before).
        const std::string_view value = line.substr(colon + 1);
        // The bytes are tested as unsigned, so bytes of 0x80 and above pass; DEL and controls
        // other than tab do not.
        if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
            return "a control character in a header value";
        pos = end + 2;
    }
}

bool isServedMethod(const std::string& head)
{
    // rfind at position 0 is a prefix test: the method is case-sensitive and must be followed by a
    // blank.
    return head.rfind("GET ", 0) == 0 || head.rfind("POST ", 0) == 0;
}
