// libFuzzer target: the request splitter must take any bytes without reading outside them, and
// the connection reader, fed the same bytes in pieces the input picks, must end with a request
// that is what the peer sent, up to the length its headers announce.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpMessage.h"
#include "HttpMessageReader.h"

namespace {

void readInPieces(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const size_t piece = 1 + data[0] % 64;
    const std::string sent(reinterpret_cast<const char*>(data) + 1, size - 1);
    HttpMessageReader reader(4096);
    HttpMessageReader::State state = HttpMessageReader::State::Reading;
    for (size_t at = 0; at < sent.size() && state == HttpMessageReader::State::Reading; at += piece)
        state = reader.append(sent.data() + at, std::min(piece, sent.size() - at));
    if (state == HttpMessageReader::State::Complete && sent.compare(0, reader.raw().size(), reader.raw()) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string path, body;
    HttpFields query, headers;
    if (parseHttpRequest(raw, path, query, headers, body) == 0) {
        std::string out;
        buildHttpResponse(out, 200, headers, body);
        (void)bodyFramingOf(raw);
    }
    readInPieces(data, size);
    return 0;
}
