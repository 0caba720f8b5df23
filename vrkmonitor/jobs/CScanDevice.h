#pragma once
// Finds the service's print boxes on the local network: probes every address of the subnet
// (config "discovery_subnet", or the adapter's subnet for "auto") on the discovery port and
// keeps the boxes of this client's environment, by device code.
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Ipv4Subnet.h"
#include "core/PrinterInfo.h"

class CScanDevice {
public:
    // Wider subnets are narrowed to the block of this many addresses around the local address.
    static constexpr uint32_t kMaxScanHosts = 4096;
    static constexpr std::chrono::minutes kAutoScanPeriod{30};

    static CScanDevice* getInstance();

    // Thread body of the periodic scan: a scan (wait limit 120 s) every 30 minutes until
    // stopAutoScan(). startAutoScan() runs it on a thread the instance owns.
    static void autoScanThread(CScanDevice* self);
    void startAutoScan();
    // Ends a scan in progress and the periodic thread, and joins it.
    void stopAutoScan();

    // One scan, at most `waitLimit` seconds; blocks the caller. True at once when a scan is
    // already running; false only when there is no subnet to scan (the last results stay).
    bool scan(unsigned waitLimit);
    bool isScanning();

    // A copy of the boxes found by the last scan (device code -> record with strIP and isLan).
    std::map<std::string, PrinterInfo> foundDevices();

    // Completes the records with the server's data for their device codes.
    bool getDeviceList(const std::string& token, std::map<std::string, PrinterInfo>& devices);

    // The local subnet as configured or found, whole; nullopt when none can be found.
    std::optional<Ipv4Subnet> localSubnet();
    // The subnet a scan covers now (bounded); nullopt when none can be found.
    std::optional<Ipv4Subnet> scanSubnet();
    // The adapter's address and mask (host byte order), as "auto" picks them.
    bool getLocalAddress(uint32_t& address, uint32_t& mask);
    // One probe of address on the discovery port.
    Json::Value probeDevice(uint32_t address);

    // The "run_mode" word a box of this client's environment reports.
    static std::string environmentWord();
    // The record of the discovery reply from `probed`: only a box that reports `word` and a
    // device code; its own address counts only inside the scanned subnet.
    static std::optional<PrinterInfo> recordOf(uint32_t probed, const Json::Value& reply, const Ipv4Subnet& subnet,
                                               const std::string& word);

private:
    CScanDevice() = default;
    void scanRange(const Ipv4Subnet& subnet, unsigned waitLimit);
    void accept(uint32_t probed, const Json::Value& reply, const Ipv4Subnet& subnet, const std::string& word);

    std::mutex m_resultsMutex;
    std::map<std::string, PrinterInfo> m_found;

    std::mutex m_flagMutex;
    bool m_scanning = false;

    std::atomic<bool> m_abort{false};
    std::mutex m_autoMutex;
    std::condition_variable m_autoCv;
    bool m_autoStop = false;
    std::thread m_autoThread;
};
