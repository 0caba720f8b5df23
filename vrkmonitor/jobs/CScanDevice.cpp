/*
 * Finds the service's print boxes on the local network and keeps them in one process-wide scanner.
 * A scan claims the m_scanning flag, clears the results, and has BoxProber probe each address of
 * the bounded subnet until a deadline or the abort flag. Each reply passes recordOf's filter in
 * accept and is stored by device code. startAutoScan repeats such a scan on an owned thread every
 * kAutoScanPeriod until stopAutoScan. getDeviceList separately fills the found records in from the
 * server's device list. The results, the scanning flag and the periodic thread's state each have
 * their own mutex.
 */
#include "CScanDevice.h"

#include "BoxProber.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "log.h"
#include "toolkit.h"

namespace {

// Read anew for each call, so a changed discovery port applies from the next scan. The other
// fields stay as Options constructs them.
BoxProber::Options probeOptions()
{
    BoxProber::Options o;
    o.port = static_cast<uint16_t>(ConfigMgr::instance()->getDiscoveryPort());
    return o;
}

// Builds the comma-separated device codes in the map's key order for the server's local_device
// parameter. For example, codes B and A give "A,B", and an empty map gives an empty text.
std::string joinCodes(const std::map<std::string, PrinterInfo>& devices)
{
    std::string out;
    for (const auto& [code, info] : devices) {
        if (!out.empty()) out += ",";
        out += code;
    }
    return out;
}

}  // namespace

CScanDevice* CScanDevice::getInstance()
{
    static CScanDevice* instance = new CScanDevice();  // lives as long as the process
    return instance;
}

// Maps the configured environment suffix to the run_mode word that boxes of that environment
// report. Any suffix other than the two matched, an empty one included, yields the third word.
std::string CScanDevice::environmentWord()
{
    const std::string suffix = ConfigMgr::instance()->getEnvSuffix();
    if (suffix == " - devlop") return "开发";
    if (suffix == " - test") return "测试";
    return "正式";
}

void CScanDevice::autoScanThread(CScanDevice* self)
{
    if (!self) {
        LOG_ERROR("CScanDevice pthis is null.");
        return;
    }
    // The scan comes first, so starting the thread scans at once and only then waits a period.
    for (;;) {
        self->scan(120);
        std::unique_lock lock(self->m_autoMutex);
        // With a predicate, wait_for returns true as soon as m_autoStop is set, even if it was set
        // before the wait began, so a stop between scans is not missed. A false result means the
        // period ran out and the loop scans again.
        if (self->m_autoCv.wait_for(lock, kAutoScanPeriod, [self] { return self->m_autoStop; })) return;
    }
}

void CScanDevice::startAutoScan()
{
    std::lock_guard lock(m_autoMutex);
    // While a thread exists, a repeated start does nothing. Because stopAutoScan moves the thread
    // out, a start after a stop launches a new one.
    if (m_autoThread.joinable()) return;
    m_autoStop = false;
    // Clears any abort left set, since this flag is handed to probeRange for every scan of the new
    // thread.
    m_abort = false;
    m_autoThread = std::thread(&CScanDevice::autoScanThread, this);
}

void CScanDevice::stopAutoScan()
{
    // The thread is moved out under the lock but joined outside it. The scan thread needs
    // m_autoMutex to see m_autoStop, so joining while holding that lock would never return.
    std::thread thread;
    {
        std::lock_guard lock(m_autoMutex);
        m_autoStop = true;
        // m_abort is handed to the running probeRange, so a scan in progress can end before its
        // 120-s limit.
        m_abort = true;
        thread = std::move(m_autoThread);
    }
    m_autoCv.notify_all();
    if (thread.joinable()) thread.join();
    // Reset only after the join, so the ending thread's scan still sees it and later scans start
    // unaborted.
    m_abort = false;
}

bool CScanDevice::isScanning()
{
    std::lock_guard lock(m_flagMutex);
    return m_scanning;
}

std::map<std::string, PrinterInfo> CScanDevice::foundDevices()
{
    std::lock_guard lock(m_resultsMutex);
    // Returned by value under the lock, so the caller holds a snapshot. During a scan this holds
    // only the boxes found so far, since scan clears the map before probing.
    return m_found;
}

bool CScanDevice::getLocalAddress(uint32_t& address, uint32_t& mask)
{
    const auto subnet = Ipv4Subnet::pickAdapter(Ipv4Subnet::listAdapters());
    if (!subnet) return false;
    address = subnet->address;
    mask = subnet->mask;
    return true;
}

std::optional<Ipv4Subnet> CScanDevice::scanSubnet()
{
    const auto subnet = localSubnet();
    if (!subnet) return std::nullopt;
    return subnet->bounded(kMaxScanHosts);
}

std::optional<Ipv4Subnet> CScanDevice::localSubnet()
{
    const std::string setting = ConfigMgr::instance()->getDiscoverySubnet();
    std::optional<Ipv4Subnet> subnet;
    // An empty setting or "auto" takes the adapter's address and mask. Any other text must parse
    // as CIDR; text that does not yields nullopt and never falls back to the adapter.
    if (setting.empty() || setting == "auto") {
        uint32_t address = 0, mask = 0;
        if (getLocalAddress(address, mask)) subnet = Ipv4Subnet{address, mask};
    } else {
        subnet = Ipv4Subnet::parseCidr(setting);
        if (!subnet) LOG_ERROR("discovery_subnet is not a CIDR range: %s", setting.c_str());
    }
    return subnet;
}

Json::Value CScanDevice::probeDevice(uint32_t address)
{
    return BoxProber::probeOne(address, probeOptions());
}

bool CScanDevice::scan(unsigned waitLimit)
{
    {
        std::lock_guard lock(m_flagMutex);
        // The flag is tested and set under one lock, so only one scan runs at a time. A second
        // caller gets true at once and does not wait for the running scan.
        if (m_scanning) return true;
        m_scanning = true;
    }
    const auto subnet = scanSubnet();
    // Results are cleared only when there is a subnet to scan, so a failed lookup keeps the last
    // scan's boxes.
    if (subnet) {
        {
            std::lock_guard lock(m_resultsMutex);
            m_found.clear();
        }
        scanRange(*subnet, waitLimit);
    }
    std::lock_guard lock(m_flagMutex);
    m_scanning = false;
    return subnet.has_value();
}

void CScanDevice::scanRange(const Ipv4Subnet& subnet, unsigned waitLimit)
{
    // The word is computed once per scan. The callback captures subnet and word by reference, so
    // both must stay alive until probeRange returns.
    const std::string word = environmentWord();
    // The deadline is one second beyond the wait limit, so scan(120) gives probeRange a deadline
    // 121 s away.
    const auto deadline = BoxProber::Clock::now() + std::chrono::seconds(waitLimit + 1);
    BoxProber::probeRange(
        subnet.first(), subnet.last(), probeOptions(), deadline,
        [&](uint32_t address, const Json::Value& reply) { accept(address, reply, subnet, word); }, &m_abort);
}

std::optional<PrinterInfo> CScanDevice::recordOf(uint32_t probed, const Json::Value& reply, const Ipv4Subnet& subnet,
                                                 const std::string& word)
{
    // A reply is dropped unless run_mode is a text equal to this environment's word and
    // device_code is a non-empty text. A value of another JSON type counts as missing and is not
    // converted.
    if (!reply["run_mode"].isString() || reply["run_mode"].asString() != word) return std::nullopt;
    if (!reply["device_code"].isString() || reply["device_code"].asString().empty()) return std::nullopt;
    PrinterInfo info;
    info.strCode = reply["device_code"].asString();
    // The box's own word for its address is taken only inside the scanned subnet.
    const std::string reported = reply["ip"].isString() ? reply["ip"].asString() : "";
    // A reported address outside the scanned subnet, or a missing one, is replaced by the address
    // that was actually probed.
    info.strIP = subnet.contains(reported) ? reported : Ipv4Subnet::toDotted(probed);
    // The status stays 0 until getDeviceList supplies the server's value.
    info.nDeviceStatus = 0;
    info.isLan = true;
    return info;
}

void CScanDevice::accept(uint32_t probed, const Json::Value& reply, const Ipv4Subnet& subnet, const std::string& word)
{
    // Filtering happens before the lock is taken, so rejected replies never contend with
    // foundDevices.
    std::optional<PrinterInfo> info = recordOf(probed, reply, subnet, word);
    if (!info) return;
    std::lock_guard lock(m_resultsMutex);
    m_found.emplace(info->strCode, std::move(*info));  // the first box with a code stays
}

bool CScanDevice::getDeviceList(const std::string& token, std::map<std::string, PrinterInfo>& devices)
{
    const std::map<std::string, std::string> params = {
        {"token", token}, {"run_mode", "0"}, {"local_device", joinCodes(devices)}};
    const Json::Value rsp =
        callApi(ConfigMgr::instance()->getHttpsServer(), "/w1/Device/deviceList", params, "get", 5000);
    // Any reply that CHECK_API_REPLY does not rate Ok yields false and leaves devices untouched.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    // A "data" that is not an object holds no list (and must not be indexed by key).
    const Json::Value& data = rsp["data"];
    // A valid reply without a device list counts as success with nothing changed.
    if (!data.isObject() || !data["device_list"].isArray()) return true;
    const Json::Value& list = data["device_list"];
    for (const Json::Value& item : list) {
        if (!item.isObject() || !item["device_code"].isString()) continue;
        const auto it = devices.find(item["device_code"].asString());
        // Only codes already in the map are filled in, so the server's list can never add a
        // device.
        if (it == devices.end()) continue;
        PrinterInfo& info = it->second;
        auto text = [&](const char* key) { return item[key].isString() ? item[key].asString() : std::string(); };
        // A field that is missing or of another type becomes empty text or 0 instead of keeping an
        // older value. strIP and isLan are never assigned here, so the LAN address from the scan
        // survives.
        info.nID = item["device_id"].isInt() ? item["device_id"].asInt() : 0;
        info.strCode = text("device_code");
        info.strNickname = utf8ToWide(text("device_nickname"));
        info.strBrand = text("brand");
        info.strModel = text("model");
        info.strPaperSize = text("size");
        info.strColor = text("color");
        info.nDeviceStatus = item["device_status"].isInt() ? item["device_status"].asInt() : 0;
        // The display state is derived from the status just stored, which is the server's value or
        // 0.
        info.nDisplayState = mapDeviceStatus(info.nDeviceStatus);
    }
    return true;
}
