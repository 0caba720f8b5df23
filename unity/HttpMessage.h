#pragma once
// Splitting a raw HTTP/1.1 request and writing a response, as the small local server speaks them.
#include <map>
#include <string>
#include <string_view>

using HttpFields = std::map<std::string, std::string>;

// A request split into its parts, as parseHttpRequest gives them.
struct HttpRequest {
    std::string path;
    HttpFields query;
    HttpFields headers;
    std::string body;
    std::string method;  // as the request line names it
};

// Splits a raw request into path, query (undecoded, first occurrence wins), headers (white space
// around values dropped, first occurrence wins) and body.
// Returns 0, or -1 when the request has no line end or no empty line (outputs stay empty).
int parseHttpRequest(const std::string& raw, std::string& path, HttpFields& query, HttpFields& headers,
                     std::string& body);

// Appends the status line with the status's standard reason phrase, the headers in name order,
// the empty line and the body to out.
void buildHttpResponse(std::string& out, int status, const HttpFields& headers, const std::string& body);

// Where a request's body ends, as its head says.
struct BodyFraming {
    enum class Kind {
        NoLength,       // no Content-Length and no Transfer-Encoding
        Length,         // one Content-Length (written once, or more than once alike)
        TransferCoded,  // a Transfer-Encoding alone: not read by this server
        Ambiguous,      // a length that is no decimal, lengths that differ, a length with a
                        // Transfer-Encoding, or a header name with white space in it
    };
    Kind kind = Kind::NoLength;
    long long length = 0;  // with Length
};
// Reads every header line of a raw request head (a header map keeps only one of each name);
// names are compared without case.
BodyFraming bodyFramingOf(const std::string& head);

// Why bytes [from, to) of a request head could be split into lines another way by another
// reader (NUL, a CR not followed by LF, an LF not after a CR); nullptr when they cannot.
// A CR at the very end of text is judged by what follows it, so leave it out until that came.
const char* lineEndFault(const std::string& text, size_t from, size_t to);
// Why a request line (without its line end) is not "METHOD TARGET HTTP/1.x" with one blank
// between them and a target of the request line's grammar: visible ASCII only, of the characters
// a URI's path and query hold, percent escapes of two hex digits; nullptr when it is.
const char* requestLineFault(std::string_view line);
// Why a whole head (up to and with its empty line) is not of the one form this server reads:
// a faulty request line, a folded line, a line without a colon or with white space in its name,
// a value with a control character other than tab; nullptr when it is. Its line ends are checked
// by lineEndFault.
const char* headFault(const std::string& head);
// Whether the server serves the request line's method (GET and POST; any other is not implemented).
bool isServedMethod(const std::string& head);
