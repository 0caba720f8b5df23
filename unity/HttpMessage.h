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

constexpr long long kContentLengthAbsent = -1;
constexpr long long kContentLengthInvalid = -2;
// Value of Content-Length in headers (name compared without case), or one of the two codes above.
long long contentLengthOf(const HttpFields& headers);
