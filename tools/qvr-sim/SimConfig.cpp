/*
 * Turns config.json into a SimConfig. load reads and parses the file, then fromJson checks the
 * four http origins and the push URL in a fixed order, stopping at the first one that is not on
 * loopback. It then takes the discovery subnet's first host address as the box address and reads
 * the remaining ports and keys. An absent or wrongly typed member takes the field's default. Every
 * failure leaves a readable message in the caller's error string and returns nullopt.
 */
#include "SimConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/JsonFields.h"

namespace {

// Defaults for keys left out of the config; both pass loopbackHttpPort, giving 18080 for
// https_server and log_server and 18083 for oss_endpoint.
constexpr const char* kDefaultServer = "http://127.0.0.1:18080";
constexpr const char* kDefaultOssEndpoint = "http://127.0.0.1:18083";

// A member as VrkMonitor takes it: a string, else the default.
std::string text(const Json::Value& doc, const char* key, const std::string& def)
{
    // A missing key reads as null, so it and any non-string value, such as a number, fall back to
    // def instead of failing.
    const Json::Value& v = doc[key];
    return v.isString() ? v.asString() : def;
}

// A port as VrkMonitor takes it: a whole number in 1..65535, else the default.
int port(const Json::Value& doc, const char* key, int def)
{
    const Json::Value& v = doc[key];
    // Strings and fractional numbers are not integral and take the default; so do 0, negatives and
    // anything above 65535, so 70000 gives def.
    if (!v.isIntegral()) return def;
    const Json::Int64 n = v.asInt64();
    return n > 0 && n <= 65535 ? static_cast<int>(n) : def;
}

// Accepts only text made wholly of decimal digits within low..high: "8080" gives 8080, "80x" fails
// because end stops at the x, "" fails, and "+80" fails because from_chars takes no plus sign.
std::optional<int> parseNumber(std::string_view s, int low, int high)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < low || n > high) return std::nullopt;
    return n;
}

std::optional<int> serverPort(const Json::Value& doc, const char* key, std::string& error,
                              const char* def = kDefaultServer)
{
    // A missing key takes the default URL, so only a value that is present but not loopback sets
    // error; the message names the key so the user knows which one to change.
    const std::string url = text(doc, key, def);
    const auto p = SimConfig::loopbackHttpPort(url);
    if (!p) error = std::string(key) + " must be http://127.0.0.1:PORT for the simulator, not \"" + url + "\"";
    return p;
}

// The push server's port, from ws_url "ws://127.0.0.1:PORT/PATH".
std::optional<int> pushPort(const Json::Value& doc, std::string& error)
{
    const std::string url = text(doc, "ws_url", "ws://127.0.0.1:18082/wss");
    std::optional<int> p;
    if (url.rfind("ws://", 0) == 0) p = SimConfig::loopbackHttpPort("http://" + url.substr(5, url.find('/', 5) - 5));
    if (!p) error = "ws_url must be ws://127.0.0.1:PORT/PATH for the simulator, not \"" + url + "\"";
    return p;
}

}  // namespace

std::optional<int> SimConfig::loopbackHttpPort(const std::string& url)
{
    std::string_view rest(url);
    if (!rest.starts_with("http://")) return std::nullopt;
    rest.remove_prefix(7);
    if (rest.ends_with("/")) rest.remove_suffix(1);
    const auto colon = rest.find(':');
    // With no colon the whole rest is the host; only these two spellings count as loopback.
    const std::string_view host = rest.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
    // No port written means the HTTP default, 80.
    if (colon == std::string_view::npos) return 80;
    return parseNumber(rest.substr(colon + 1), 1, 65535);
}

std::optional<std::string> SimConfig::boxAddressIn(const std::string& cidr)
{
    const auto slash = cidr.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // The prefix must be 8..32 bits; the default "auto" has no slash and is already refused at the
    // find above.
    const auto bits = parseNumber(std::string_view(cidr).substr(slash + 1), 8, 32);
    in_addr a{};
    if (!bits || ::inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &a) != 1) return std::nullopt;
    // /32 is handled on its own because shifting a 32-bit value by 32 is undefined; for /28 the
    // mask is ~0xf, that is 0xfffffff0.
    const uint32_t mask = *bits == 32 ? 0xffffffffu : ~(0xffffffffu >> *bits);
    const uint32_t network = ntohl(a.s_addr) & mask;
    if ((network >> 24) != 127) return std::nullopt;
    // The first host address; a range of one or two addresses has no network/broadcast pair.
    a.s_addr = htonl(*bits >= 31 ? network : network + 1);
    char out[INET_ADDRSTRLEN];
    // out holds any dotted IPv4 text; the std::string copies it before the buffer goes out of
    // scope.
    return std::string(::inet_ntop(AF_INET, &a, out, sizeof out));
}

std::optional<SimConfig> SimConfig::fromJson(const Json::Value& doc, std::string& error)
{
    if (!doc.isObject()) {
        error = "the config is not a JSON object";
        return std::nullopt;
    }
    SimConfig c;
    // Each origin is checked only when the one before it passed, so error keeps the message of the
    // first bad key and later checks never overwrite it.
    const auto api = serverPort(doc, "https_server", error);
    const auto log = api ? serverPort(doc, "log_server", error) : std::nullopt;
    const auto oss = log ? serverPort(doc, "oss_endpoint", error, kDefaultOssEndpoint) : std::nullopt;
    const auto upload = oss ? serverPort(doc, "upload_service_url", error, "http://127.0.0.1:20080") : std::nullopt;
    const auto ws = upload ? pushPort(doc, error) : std::nullopt;
    if (!api || !log || !oss || !upload || !ws) return std::nullopt;
    c.wsPort = *ws;
    // An absent sign key becomes empty; loading still succeeds.
    c.wsSignKey = text(doc, "ws_sign_key", "");
    c.uploadPort = *upload;
    c.apiPort = *api;
    c.logPort = *log;
    c.ossPort = *oss;
    // subnet keeps the text as written, for describe and for the error message below.
    c.subnet = text(doc, "discovery_subnet", "auto");
    const auto box = boxAddressIn(c.subnet);
    if (!box) {
        error = "discovery_subnet must be a loopback range such as 127.0.0.16/28, not \"" + c.subnet + "\"";
        return std::nullopt;
    }
    c.boxAddress = *box;
    // Port keys that are out of range or not whole numbers quietly keep the struct's default
    // instead of failing the load.
    c.boxHttpPort = port(doc, "box_http_port", c.boxHttpPort);
    c.rawPort = port(doc, "raw_port", c.rawPort);
    c.rawPortAlt = port(doc, "raw_port_alt", c.rawPortAlt);
    c.discoveryPort = port(doc, "discovery_port", c.discoveryPort);
    // An empty box_sign_key is accepted here; Simulator::describe prints a warning for it.
    c.boxSignKey = text(doc, "box_sign_key", "");
    return c;
}

std::optional<SimConfig> SimConfig::load(const std::string& path, std::string& error)
{
    // Binary mode passes the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    Json::Value doc;
    std::string errors;
    // errors carries the parser's own message, which is appended after the path.
    if (!jsonfields::parse(s, doc, &errors)) {
        error = path + " is not JSON: " + errors;
        return std::nullopt;
    }
    auto c = fromJson(doc, error);
    // The path is put in front so the message says which file broke the rule.
    if (!c) error = path + ": " + error;
    return c;
}
