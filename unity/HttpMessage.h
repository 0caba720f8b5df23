#pragma once
// Splitting a raw HTTP/1.1 request and writing a response, as the small local server speaks them.
#include <map>
#include <string>

using HttpFields = std::map<std::string, std::string>;

// A request split into its parts, as parseHttpRequest gives them.
struct HttpRequest {
    std::string path;
    HttpFields query;
    HttpFields headers;
    std::string body;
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
