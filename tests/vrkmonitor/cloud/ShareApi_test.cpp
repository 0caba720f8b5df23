/*
 * Tests how ShareApi::parseAccounts turns a parsed JSON "data" value into accounts. Irregular
 * device lists go in, and the checks show which elements are dropped and how kept fields are
 * converted.
 */
#include "cloud/ShareApi.h"

#include <gtest/gtest.h>

#include "platform/JsonFields.h"

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value v;
    // EXPECT rather than ASSERT, so a bad text is reported but the test still goes on with an
    // empty value.
    EXPECT_TRUE(jsonfields::parse(text, v)) << text;
    return v;
}

TEST(ShareApi, AccountsFromOddDeviceLists)
{
    const Json::Value data = parse(R"([
        {"id": 1, "name": "甲", "limit_color": null, "device_list": [
            {"device_id": 5, "device_code": "A5", "device_status": 3, "device_ip": "127.0.0.1"},
            {"device_id": 5, "device_code": "DUP"},
            "not a device",
            {"device_id": 6, "device_code": 6006, "device_status": 4}]},
        {"id": 1, "name": "重复", "device_list": []},
        {"id": 2, "name": "乙", "limit_color": true, "device_list": {"not": "a list"}},
        42
    ])");
    // Four elements give two accounts: the second element with id 1 and the bare number 42 are
    // dropped, and every kept account takes the first argument as its type.
    const auto accounts = ShareApi::parseAccounts(2, data, -1);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].strCompanyName, u"甲");
    EXPECT_EQ(accounts[0].nLimitColor, 0);
    EXPECT_EQ(accounts[0].nCompanyType, 2);
    ASSERT_EQ(accounts[0].vecDevices.size(), 2u);
    EXPECT_EQ(accounts[0].vecDevices[0].strCode, "A5");  // the first of a duplicated id
    EXPECT_EQ(accounts[0].vecDevices[0].nDisplayState, 1);
    // A numeric device_code comes back as text, and device_status 4 shows as display state 2 where
    // 3 showed as 1.
    EXPECT_EQ(accounts[0].vecDevices[1].strCode, "6006");
    EXPECT_EQ(accounts[0].vecDevices[1].nDisplayState, 2);
    // Device id 6 maps to row 1, since the duplicate and the string were skipped.
    EXPECT_EQ(accounts[0].mapDeviceIndex.at(6), 1u);
    EXPECT_EQ(accounts[1].nLimitColor, 1);
    // A device_list that is an object, not an array, gives no devices and does not drop the
    // account.
    EXPECT_TRUE(accounts[1].vecDevices.empty());

    // The agency's list is one account under the agency's id; anything else in "data" gives none.
    const auto agency = ShareApi::parseAccounts(0, parse(R"({"device_list": [{"device_id": 9}]})"), 77);
    ASSERT_EQ(agency.size(), 1u);
    EXPECT_EQ(agency[0].nCompanyId, 77);
    EXPECT_EQ(agency[0].nCompanyType, 1);
    EXPECT_EQ(agency[0].vecDevices.size(), 1u);
    EXPECT_TRUE(ShareApi::parseAccounts(2, parse(R"({"device_list": []})"), -1).empty());
}

}  // namespace
