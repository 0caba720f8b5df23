#pragma once
// What the simulator serves, read from the config.json that VrkMonitor reads: the service
// API and log server origins, the print box's ports, its signing key and the scanned subnet.
// Every address must be on loopback; the box takes the first host address of the subnet.
#include <json/json.h>

#include <optional>
#include <string>

struct SimConfig {
    int apiPort = 18080;  // https_server, on 127.0.0.1
    int logPort = 18080;  // log_server, on 127.0.0.1
    int ossPort = 18083;  // oss_endpoint (the object storage), on 127.0.0.1
    int uploadPort = 20080;  // upload_service_url (the local upload service), on 127.0.0.1
    std::string subnet;   // discovery_subnet as written
    std::string boxAddress;
    int boxHttpPort = 80;
    int rawPort = 9100;
    int rawPortAlt = 19879;
    int discoveryPort = 20417;
    std::string boxSignKey;
    int wsPort = 18082;  // ws_url (the push websocket), on 127.0.0.1
    std::string wsSignKey;

    // The settings of a parsed config.json; nullopt with a message in error when one breaks
    // the loopback rule or is not usable.
    static std::optional<SimConfig> fromJson(const Json::Value& doc, std::string& error);
    static std::optional<SimConfig> load(const std::string& path, std::string& error);

    // The port of "http://127.0.0.1[:port][/]" (or localhost); nullopt for anything else.
    static std::optional<int> loopbackHttpPort(const std::string& url);
    // The box address for a CIDR range inside 127.0.0.0/8; nullopt for anything else.
    static std::optional<std::string> boxAddressIn(const std::string& cidr);
};
