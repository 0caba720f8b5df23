// The production server's three handlers on any body. The first byte picks the handler and
// whether the body, when it is an object, gets a valid signature, so the checks behind the
// signature are reached too; a signed print names a file that does not exist, so nothing is
// converted and no job waits.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "httpapi.h"
#include "jobs/HttpServer.h"
#include "platform/JsonFields.h"

namespace {

const char* const kKey = "fuzz-produce-key-20c";

HttpServer& server()
{
    static ProduceData orders([] { return std::string(kKey); }, 64);
    static HttpServer* instance = [] {
        HttpServerConfig c;
        c.port = 0;
        c.tempDir = (std::filesystem::temp_directory_path() / "produce_fuzz").string();
        c.signKey = [] { return std::string(kKey); };
        return new HttpServer(nullptr, c, orders);
    }();
    return *instance;
}

std::string joined(const Json::Value& request, std::initializer_list<const char*> keys)
{
    std::string out;
    for (const char* k : keys) out += jsonfields::text(request, k);
    return out;
}

// The body with the signature a partner would compute for it.
std::string signedBody(const std::string& body, bool produce)
{
    Json::Value request;
    if (!jsonfields::parseObject(body, request)) return body;
    if (produce) {
        request["file"] = "/nonexistent/produce_fuzz.pdf";
        request["sign"] = md5HexOf(
            joined(request, {"orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"}), kKey);
    } else {
        request["sign"] = md5HexOf(joined(request, {"file", "color", "copies", "size", "range", "duplex"}), kKey);
    }
    return request.toStyledString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    int status = 0;
    std::string response;
    switch (mode % 3) {
    case 0:
        server().produce(mode & 0x80 ? signedBody(body, true) : body, status, response);
        break;
    case 1:
        server().brevantoa(mode & 0x80 ? signedBody(body, false) : body, status, response);
        break;
    default:
        server().produce_manual(body, status, response);
        break;
    }
    Json::Value reply;
    if (!jsonfields::parseObject(response, reply) || !reply["code"].isInt()) __builtin_trap();
    return 0;
}
