#pragma once
// "/w1/Device/deviceList" of the service API for both its callers: the LAN scan's GET (run_mode
// 0, local_device: the found device codes) gets the known devices with those codes; the
// self-service panel's POST gets the pay accounts of the user (run_mode 1), of the company
// (run_mode 2, company_id) or the agency's devices (run_mode 3, agency_id).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BadReplyQueue.h"
#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

struct FakeDevice {
    int id = 0;
    std::string code;
    std::string nickname;
    std::string brand = "KONICA MIN";
    std::string model = "bizhub C554";
    std::string size = "A3";
    std::string color = "color";
    std::string ip;         // "" for a device online only through a mobile network
    int status = 3;         // the service's device_status (3: idle)
    std::string user;       // device_username
    std::string password;   // device_password

    Json::Value toJson() const;
};

struct FakeAccount {
    int id = 0;
    std::string name;
    bool limitColor = false;
    std::vector<int> deviceIds;
};

class FakeDeviceService {
public:
    static constexpr const char* kPath = "/w1/Device/deviceList";

    explicit FakeDeviceService(FakeHttpServer& server);
    FakeDeviceService(const FakeDeviceService&) = delete;
    FakeDeviceService& operator=(const FakeDeviceService&) = delete;

    void addDevice(FakeDevice device);
    void addAccount(FakeAccount account);  // the user's and the company's accounts
    // The agency's devices (run_mode 3) and its id.
    void setAgency(int agencyId, std::vector<int> deviceIds);
    // Every agency ID the run-mode check would confirm has these devices, so a merchant ID saved
    // in the settings still lists them after the simulator restarts.
    void setAnyAgency(std::vector<int> deviceIds);
    // The company mode never logs in: a company list (run_mode 2) asked without a token then names
    // the company of company_id, any ID the run-mode check would confirm, as one account with
    // this name and these devices. Until called, such a request is refused as not logged in.
    void setOpenCompany(std::string name, std::vector<int> deviceIds);
    void setDeviceStatus(int deviceId, int status);
    void queueBadReplies(std::vector<Reply> replies) { m_bad.queue(kPath, std::move(replies)); }

private:
    Reply serve(const RecordedRequest& request);
    Json::Value devicesJson(const std::vector<int>& ids) const;
    Json::Value accountJson(const FakeAccount& account) const;
    const FakeDevice* find(int id) const;
    bool knownAgency(const std::string& id) const;

    mutable std::mutex m_mutex;
    std::vector<FakeDevice> m_devices;
    std::vector<FakeAccount> m_accounts;
    int m_agencyId = -1;
    bool m_anyAgency = false;
    std::vector<int> m_agencyDevices;
    std::optional<FakeAccount> m_openCompany;  // its id is the one asked for
    BadReplyQueue m_bad;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
