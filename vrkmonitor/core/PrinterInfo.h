#pragma once
#include <string>

// One printer or print box: from the setting printer_lists, the service's device lists,
// the LAN scan and the box's printerinfo reply.
struct PrinterInfo {
    int nID = 0;                    // "device_id" (printer_lists: "id")
    std::string strCode;            // "device_code" (printer_lists: "code")
    std::u16string strDisplay;      // printer_lists "display"
    std::u16string strNickname;     // "device_nickname"
    std::string strIP;              // the print box's address; empty without a box on the LAN
    std::string strPrinterAddr;     // the printer's own address as the box reports it
    int nTid = 0;                   // printer type id from the box's printerinfo
    std::string strBrand;           // "brand"
    std::string strModel;           // "model"
    std::string strPaperSize;       // largest paper, "size" (printer_lists: "paper_size")
    std::string strColor;           // "color" marks a colour device
    int nDeviceStatus = 0;          // the service's "device_status"
    int nDisplayState = 4;          // state shown in the device list, see mapDeviceStatus
    std::string strDeviceUser;      // "device_username"
    std::string strDevicePassword;  // "device_password"
    bool isLan = false;             // found by the local print-box scan
};

// The service's device status -> the state the device list shows (1 to 5).
int mapDeviceStatus(int deviceStatus);
