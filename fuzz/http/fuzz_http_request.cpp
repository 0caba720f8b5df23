// libFuzzer target: the request splitter must take any bytes without reading outside them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string path, body;
    HttpFields query, headers;
    if (parseHttpRequest(raw, path, query, headers, body) == 0) {
        std::string out;
        buildHttpResponse(out, 200, headers, body);
        (void)contentLengthOf(headers);
    }
    return 0;
}
