/*
 * Serves the deviceList endpoint from a registry of devices and accounts. serve first hands out
 * any queued bad reply, then branches on the token and run_mode: without a token only the company
 * mode with an open company answers; mode 0 maps the device codes asked for onto devices, mode 3
 * returns the agency's devices, and modes 1 and 2 return every added account. The helpers find,
 * devicesJson, accountJson and knownAgency take no lock of their own and are reached only from
 * serve, which holds m_mutex.
 */
#include "FakeDeviceService.h"

#include <limits>
#include <sstream>

#include "FakeSettingsService.h"

namespace fakes {

Json::Value FakeDevice::toJson() const
{
    Json::Value d;
    d["device_id"] = id;
    d["device_code"] = code;
    d["device_nickname"] = nickname;
    d["brand"] = brand;
    d["model"] = model;
    d["size"] = size;
    d["color"] = color;
    d["device_ip"] = ip;
    d["device_status"] = status;
    d["device_username"] = user;
    d["device_password"] = password;
    return d;
}

FakeDeviceService::FakeDeviceService(FakeHttpServer& server) : m_paths(server)
{
    m_paths.handle(kPath, [this](const RecordedRequest& r) { return serve(r); });
}

void FakeDeviceService::addDevice(FakeDevice device)
{
    std::lock_guard lock(m_mutex);
    m_devices.push_back(std::move(device));
}

void FakeDeviceService::addAccount(FakeAccount account)
{
    std::lock_guard lock(m_mutex);
    m_accounts.push_back(std::move(account));
}

void FakeDeviceService::setAgency(int agencyId, std::vector<int> deviceIds)
{
    std::lock_guard lock(m_mutex);
    m_agencyId = agencyId;
    m_agencyDevices = std::move(deviceIds);
}

void FakeDeviceService::setAnyAgency(std::vector<int> deviceIds)
{
    std::lock_guard lock(m_mutex);
    m_anyAgency = true;
    m_agencyDevices = std::move(deviceIds);
}

void FakeDeviceService::setOpenCompany(std::string name, std::vector<int> deviceIds)
{
    std::lock_guard lock(m_mutex);
    // The id 0 is replaced in serve by the company ID that was asked for.
    m_openCompany = FakeAccount{0, std::move(name), false, std::move(deviceIds)};
}

bool FakeDeviceService::knownAgency(const std::string& id) const
{
    // In any-agency mode the settings service's plausibility check decides; otherwise the request
    // must name m_agencyId exactly, as decimal text.
    return m_anyAgency ? FakeSettingsService::plausibleId(id) : id == std::to_string(m_agencyId);
}

void FakeDeviceService::setDeviceStatus(int deviceId, int status)
{
    std::lock_guard lock(m_mutex);
    // Every device with this id gets the new status.
    for (auto& d : m_devices)
        if (d.id == deviceId) d.status = status;
}

const FakeDevice* FakeDeviceService::find(int id) const
{
    for (const auto& d : m_devices)
        if (d.id == id) return &d;
    return nullptr;
}

Json::Value FakeDeviceService::devicesJson(const std::vector<int>& ids) const
{
    Json::Value list(Json::arrayValue);
    for (int id : ids)
        if (const FakeDevice* d = find(id)) list.append(d->toJson());
    return list;
}

Reply FakeDeviceService::serve(const RecordedRequest& request)
{
    Reply bad;
    // The bad-reply queue has its own lock and is checked before m_mutex is taken.
    if (m_bad.take(kPath, bad)) return bad;
    std::lock_guard lock(m_mutex);
    const std::string mode = request.param("run_mode");
    if (request.param("token").empty()) {
        if (mode != "2" || !m_openCompany) return Reply::refused(401, "请先登录");
        const std::string company = request.param("company_id");
        // The text is converted only after the plausibility check; a negative value or one above
        // the int range is refused with 403.
        const long long id = FakeSettingsService::plausibleId(company) ? std::stoll(company) : -1;
        if (id < 0 || id > std::numeric_limits<int>::max()) return Reply::refused(403, "企业不存在");
        // A copy, so each company ID gets its own account with the shared name and devices.
        FakeAccount account = *m_openCompany;
        account.id = static_cast<int>(id);
        Json::Value accounts(Json::arrayValue);
        accounts.append(accountJson(account));
        return Reply::ok(accounts);
    }
    Json::Value data(Json::objectValue);
    if (mode == "0") {
        // The scan asks about the codes it found, joined by commas.
        std::vector<int> ids;
        // "A,B" yields the IDs of every device coded A, then of every device coded B; an empty
        // list gives an empty device_list.
        std::stringstream codes(request.param("local_device"));
        for (std::string code; std::getline(codes, code, ',');)
            for (const auto& d : m_devices)
                if (d.code == code) ids.push_back(d.id);
        data["device_list"] = devicesJson(ids);
        return Reply::ok(data);
    }
    if (mode == "3") {
        if (!knownAgency(request.param("agency_id"))) return Reply::refused(403, "代理商不存在");
        data["device_list"] = devicesJson(m_agencyDevices);
        return Reply::ok(data);
    }
    // Any other run_mode is refused with 400.
    if (mode != "1" && mode != "2") return Reply::refused(400, "run_mode error");
    if (mode == "1" && request.param("user_id").empty()) return Reply::refused(400, "user_id missing");
    if (mode == "2" && request.param("company_id").empty()) return Reply::refused(400, "company_id missing");
    // In modes 1 and 2 every added account is returned, whatever user_id or company_id names.
    Json::Value accounts(Json::arrayValue);
    for (const auto& a : m_accounts) accounts.append(accountJson(a));
    return Reply::ok(accounts);
}

Json::Value FakeDeviceService::accountJson(const FakeAccount& account) const
{
    Json::Value item;
    item["id"] = account.id;
    item["name"] = account.name;
    item["limit_color"] = account.limitColor;
    item["device_list"] = devicesJson(account.deviceIds);
    return item;
}

}  // namespace fakes
