// The simulator serves both programs on one API server: the monitor's and the mail-order
// program's payments share paySee, and their orders share creatOrderwithfiles.
#include <gtest/gtest.h>

#include "FakeCloudOrderService.h"
#include "FakeHttpServer.h"
#include "FakePayService.h"
#include "FakePrintingService.h"
#include "httpapi.h"

namespace {

using namespace fakes;

class SharedPaths : public ::testing::Test {
protected:
    Json::Value call(const std::string& path, const std::map<std::string, std::string>& params)
    {
        return callApi(server.baseUrl(), path, params, "get", 60000);
    }
    Json::Value order(const std::string& coverMaterial)
    {
        Json::Value body;
        body["source"] = "pc";
        Json::Value file;
        file["document_id"] = "d1";
        file["cover_material"] = coverMaterial;
        body["print_file"].append(file);
        return callApiJson(server.baseUrl(), FakePayService::kCreateOrder, {{"token", "tok"}}, body);
    }
    static int code(const Json::Value& rsp) { return rsp.get("code", -1).asInt(); }

    FakeHttpServer server;
    // In the simulator's order: the program's fake last, extending the two before it.
    FakePrintingService printing{server};
    FakeCloudOrderService cloudOrders{server};
    FakePayService pay{server};
};

TEST_F(SharedPaths, PaySeeAnswersTheTradeNumbersOfBothPrograms)
{
    printing.setQrConfirmAfter(0);
    pay.confirmAfter(0);
    const Json::Value budget = call(FakePrintingService::kBudget, {{"token", "t"}, {"device_id", "1"}, {"num", "1"}, {"page", "2"}});
    const std::string orderId = budget["data"]["order_id"].asString();
    const Json::Value confirm =
        call(FakePrintingService::kConfirmPrint, {{"token", "t"}, {"order_id", orderId}, {"pay_type", "2"}});
    const std::string monitorTrade = confirm["data"]["out_trade_no"].asString();
    const Json::Value third = call(FakePayService::kThirdPay, {{"token", "t"}, {"pay_type", "3"}, {"amount", "120"}});
    const std::string programTrade = third["data"]["out_trade_no"].asString();
    ASSERT_FALSE(monitorTrade.empty());
    ASSERT_NE(monitorTrade, programTrade);

    EXPECT_EQ(code(call(FakePayService::kPaySee, {{"token", "t"}, {"out_trade_no", monitorTrade}})), 0);
    EXPECT_EQ(code(call(FakePayService::kPaySee, {{"token", "t"}, {"out_trade_no", programTrade}})), 0);
    EXPECT_NE(code(call(FakePayService::kPaySee, {{"token", "t"}, {"out_trade_no", "nobody"}})), 0);
    ASSERT_EQ(pay.payments().size(), 1u);
    EXPECT_TRUE(pay.payments()[0].paid);
}

TEST_F(SharedPaths, EachProgramsOrderIsRecordedByItsOwnFake)
{
    EXPECT_EQ(code(order("1")), 0);  // the monitor names a cover material
    EXPECT_EQ(code(order("")), 0);   // the program leaves it empty
    ASSERT_EQ(cloudOrders.orders().size(), 1u);
    EXPECT_EQ(cloudOrders.orders()[0]["print_file"][0]["cover_material"], "1");
    ASSERT_EQ(pay.orders().size(), 1u);
    EXPECT_EQ(pay.orders()[0]["print_file"][0]["cover_material"], "");

    // A refusal asked of the program's fake leaves the monitor's orders alone.
    pay.failNextOrders(1);
    EXPECT_EQ(code(order("1")), 0);
    EXPECT_NE(code(order("")), 0);
    EXPECT_EQ(cloudOrders.orders().size(), 2u);
    EXPECT_EQ(pay.orders().size(), 1u);
}

}  // namespace
