#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PrinterInfo.h"

// One pay account of the self-service panel.
struct CompanyInfo {
    int nCompanyId = 0;
    std::u16string strCompanyName;         // "个人账户" for the personal account
    std::map<int, size_t> mapDeviceIndex;  // device id -> index in vecDevices
    std::vector<PrinterInfo> vecDevices;
    int nLimitColor = 0;      // non-zero: may not pay for colour prints
    int64_t nAmount = 0;      // balance in fen
    int nCompanyType = 0;     // 1 agency, 2 company
    bool isPersonal = false;  // only the personal account may pay by QR code
};
