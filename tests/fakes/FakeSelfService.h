#pragma once
// The self-service side of the service for hand runs: the device lists and the printing
// endpoints on one API server, seeded with a shop: the simulator's print box, a printer online
// only through a mobile network, a busy one, two company accounts, a balance and page prices; the
// company mode, which never logs in, lists its company's devices and prices without a login.
#include <string>
#include <vector>

#include "FakeDeviceService.h"
#include "FakePrintingService.h"

namespace fakes {

class FakeSelfService {
public:
    static constexpr int kBoxDeviceId = 1001;
    static constexpr int64_t kBalance = 10000;  // 100.00 zu
    static constexpr const char* kCompanyName = "Qivora示范企业";
    static constexpr size_t kQrPendingPolls = 3;

    FakeSelfService(FakeHttpServer& api, const std::string& boxAddress, const std::string& boxCode);

    std::vector<std::string> describe() const;

    FakeDeviceService devices;
    FakePrintingService printing;
};

}  // namespace fakes
