// A service reply of any bytes goes through the parse and the checks every caller runs. A parse
// with a small budget never builds more than the budget allows: the count made before the parse
// must match what the parser builds, whatever hides brackets in strings or comments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

constexpr jsonfields::Budget kSmall{32, 6};

// Values of doc, and its nesting, added to values and raised in depth.
void measure(const Json::Value& doc, int level, size_t& values, int& depth)
{
    ++values;
    if (doc.isArray() || doc.isObject()) {
        depth = std::max(depth, level + 1);
        for (const Json::Value& child : doc) measure(child, level + 1, values, depth);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const Json::Value rsp = parseApiReply(reply, size % 2 == 0);
    CHECK_API_REPLY(rsp, true);
    CHECK_API_REPLY(rsp, false);

    Json::Value doc;
    if (jsonfields::parse(reply, doc, nullptr, kSmall)) {
        size_t values = 0;
        int depth = 0;
        measure(doc, 0, values, depth);
        if (values > kSmall.maxElements || depth > kSmall.maxDepth) __builtin_trap();
    }
    return 0;
}
