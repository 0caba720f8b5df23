/*
 * Seeds a FakeDeviceService and a FakePrintingService on one API server with a fixed shop, and
 * describes it for a hand run. The constructor does all the seeding, and describe() reads the
 * printing balance live, so its text follows later changes to the balance.
 */
#include "FakeSelfService.h"

#include "Money.h"

namespace fakes {

FakeSelfService::FakeSelfService(FakeHttpServer& api, const std::string& boxAddress, const std::string& boxCode)
    : devices(api), printing(api)
{
    // The print box and the busy printer share boxAddress; device 1002 has none.
    devices.addDevice(
        {kBoxDeviceId, boxCode, "模拟打印机", "KONICA MIN", "bizhub C554", "A3", "color", boxAddress, 3, "", ""});
    devices.addDevice({1002, "SIM4G2", "4G打印机", "SHARP", "MX-M2658N", "A4", "black", "", 11, "", ""});
    devices.addDevice(
        {1003, "SIMBUSY3", "忙碌的打印机", "KONICA MIN", "bizhub 367", "A3", "black", boxAddress, 4, "", ""});
    devices.addAccount({501, kCompanyName, false, {kBoxDeviceId, 1002, 1003}});
    devices.addAccount({502, "实验学校", true, {kBoxDeviceId}});
    devices.setAnyAgency({kBoxDeviceId, 1002});
    devices.setOpenCompany(kCompanyName, {kBoxDeviceId, 1002, 1003});
    printing.openCompanyPrices();
    printing.setBalance(kBalance);
    // The prices are in fen, as describe states: 50 is 0.50 zu a page, 150 is 1.50 zu in colour.
    printing.setPagePrice(50, 150);
    printing.setQrConfirmAfter(kQrPendingPolls);
}

std::vector<std::string> FakeSelfService::describe() const
{
    return {
        std::string("devices      ") + FakeDeviceService::kPath + ": the print box as device " +
            std::to_string(kBoxDeviceId) +
            ", a 4G printer and a busy one; accounts 501 and 502; every merchant ID of digits has the box and "
            "the 4G printer; every company ID of digits (that mode logs no one in) is " +
            kCompanyName + " with all three",
        std::string("printing     ") + FakePrintingService::kBudget + " (0.50 zu a page, colour 1.50), " +
            FakePrintingService::kConfirmPrint + " (from the self-service balance, " +
            money::formatFen(printing.balance()) + " zu now, or by QR code), " + FakePrintingService::kPaySee +
            " (QR paid after " + std::to_string(kQrPendingPolls) + " polls)",
    };
}

}  // namespace fakes
