/*
 * Checks AddressApi and AddressBookController against a FakeMailOrderService on a FakeHttpServer:
 * the list, add, modify and remove calls, how failed or malformed replies come back, and how the
 * controller chooses the default and current address from each arriving list. The tests follow the
 * order the controller relies on: a list arrives, an address is picked or changed, the API result
 * goes to added, modified or removed, and a fresh list settles the current address.
 */
#include "cloud/AddressBookController.h"

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "TestHome.h"

namespace {

using fakes::FakeAddress;
using fakes::FakeMailOrderService;
using fakes::Reply;

// Province, city and area are fixed, and the street is "S" plus the name. The display text is
// built with AddressApi::displayText, so it matches what the API itself would produce.
AddressInfo address(int id, const std::u16string& name, const std::u16string& mobile, int isDefault = 0)
{
    AddressInfo a;
    a.nAddressId = id;
    a.strName = name;
    a.strMobile = mobile;
    a.strProvince = u"P";
    a.strCity = u"C";
    a.strArea = u"D";
    a.strAddress = u"S" + name;
    a.nDefault = isDefault;
    a.strDisplay = AddressApi::displayText(a);
    return a;
}

class AddressBook : public ::testing::Test {
protected:
    // Each call builds a new AddressApi for the fake server's URL with token "tok-1". book()
    // optionally presets the current address.
    AddressApi api() const { return AddressApi(server.baseUrl(), "tok-1"); }
    AddressBookController book(const AddressInfo& current = {}) const { return AddressBookController(api(), current); }

    // Members are initialised in declaration order, and service takes server in its initializer,
    // so server must be declared first.
    TestHome home;
    fakes::FakeHttpServer server;
    FakeMailOrderService service{server};
};

TEST_F(AddressBook, TheListShowsTheServerAddressesInItsOrder)
{
    service.setAddresses({{7, "王五", "13700000007", "广东省", "深圳市", "南山区", "科技园8栋", 1}});
    const auto list = api().list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const AddressInfo& a = list->front();
    EXPECT_EQ(a.nAddressId, 7);
    EXPECT_EQ(a.nDefault, 1);
    // The display text is name, mobile, then province, city, area and street run together without
    // spaces.
    EXPECT_EQ(a.strDisplay, u"王五 13700000007 广东省深圳市南山区科技园8栋");
    EXPECT_EQ(server.requests(FakeMailOrderService::kAddressList)[0].param("token"), "tok-1");

    // Each queued bad reply answers one request, so each of the four list calls meets a different
    // failure and returns no value.
    service.queueBadReplies(FakeMailOrderService::kAddressList, {Reply::empty(), Reply::notJson(), Reply::noCode(),
                                                                 Reply::refused(401, "请先登录")});
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(api().list()) << i;
    // A code-0 reply with null data must give an empty list, not a failure.
    service.queueBadReplies(FakeMailOrderService::kAddressList, {Reply::ok(Json::Value())});
    const auto empty = api().list();
    ASSERT_TRUE(empty) << "code 0 without data is an empty book";
    EXPECT_TRUE(empty->empty());
}

TEST_F(AddressBook, DefaultMarkAndCurrentAddress)
{
    struct Case {
        const char* what;
        std::vector<AddressInfo> list;
        AddressInfo preset;
        int defaultRow;
        int currentId;
    };
    const AddressInfo a = address(1, u"A", u"1"), b = address(2, u"B", u"2", 1), c = address(3, u"C", u"3", 1);
    const Case cases[] = {
        {"no default: the first is marked and current", {a, address(2, u"B", u"2"), address(3, u"C", u"3")}, {}, 0, 1},
        {"two defaults: only the first is marked", {a, b, c}, {}, 1, 2},
        {"a preset address stays current", {a, b, c}, c, 1, 3},
        {"a preset address not listed stays current", {a, b}, c, 1, 3},
        {"empty book", {}, {}, -1, 0},
    };
    for (const Case& k : cases) {
        AddressBookController ctl = book(k.preset);
        ASSERT_TRUE(ctl.listArrived(k.list)) << k.what;
        EXPECT_EQ(ctl.defaultRow(), k.defaultRow) << k.what;
        EXPECT_EQ(ctl.current().nAddressId, k.currentId) << k.what;
        // When nothing is marked default, the controller also sets the flag on its own copy of the
        // first address.
        if (!k.list.empty() && k.defaultRow == 0) {
            EXPECT_EQ(ctl.addresses()[0].nDefault, 1) << k.what;
        }
    }
    AddressBookController ctl = book();
    ctl.listArrived(std::vector<AddressInfo>{a, b});
    // A failed list returns false and leaves the previous addresses in place.
    EXPECT_FALSE(ctl.listArrived(std::nullopt));
    EXPECT_EQ(ctl.addresses().size(), 2u) << "a failed list keeps the former one";
}

TEST_F(AddressBook, AnAddedAddressBecomesCurrentWithItsNewId)
{
    AddressBookController ctl = book();
    ASSERT_TRUE(ctl.listArrived(api().list()));
    // The fake starts with two addresses, so the added one lands at row 2. Id 0 marks a new
    // address, and the request body carries no "id" at all.
    AddressInfo entered = address(0, u"赵六", u"13600000006");
    entered.strProvince = u"浙江省";
    const AddressResult result = api().add(entered);
    ASSERT_TRUE(result.ok);
    // The controller learns the new id from the result, and the following list is matched against
    // it to keep the new address current.
    ctl.added(entered, result);
    ASSERT_TRUE(ctl.listArrived(api().list()));
    EXPECT_EQ(ctl.current().strName, u"赵六");
    EXPECT_EQ(ctl.current().nAddressId, service.addresses().back().id);
    EXPECT_EQ(ctl.currentRow(), 2);
    const Json::Value body = server.requests(FakeMailOrderService::kAddAddress)[0].json();
    EXPECT_EQ(body["province"], "浙江省");
    EXPECT_EQ(body["default"], "0");
    EXPECT_FALSE(body.isMember("id"));
}

TEST_F(AddressBook, AnEditedAddressIsHandedBackWithItsNewValues)
{
    AddressBookController ctl = book();
    ASSERT_TRUE(ctl.listArrived(api().list()));
    ASSERT_TRUE(ctl.pickRow(0));
    AddressInfo edited = ctl.current();
    edited.strAddress = u"中关村大街2号";
    const AddressResult result = api().modify(edited);
    ASSERT_TRUE(result.ok);
    // The display text is rebuilt as soon as the successful result is handed over, before any
    // fresh list arrives.
    ctl.modified(edited, result);
    EXPECT_EQ(ctl.current().strDisplay, u"张三 13800000001 北京市市辖区海淀区中关村大街2号");
    ASSERT_TRUE(ctl.listArrived(api().list()));
    EXPECT_EQ(ctl.current().strAddress, u"中关村大街2号");
    // The id is sent as the string "1", not as a number.
    EXPECT_EQ(server.requests(FakeMailOrderService::kModifyAddress)[0].json()["id"], "1");
}

TEST_F(AddressBook, FailedChangesCarryTheServersMessageAndChangeNothing)
{
    AddressBookController ctl = book();
    ASSERT_TRUE(ctl.listArrived(api().list()));
    ctl.pickRow(0);
    const AddressInfo before = ctl.current();
    AddressInfo edited = before;
    edited.strName = u"改名";

    // A refusal carries the server's own message text through to the result, and the controller
    // then keeps the current address unchanged.
    service.queueBadReplies(FakeMailOrderService::kModifyAddress, {Reply::refused(9, "手机号格式不正确")});
    AddressResult r = api().modify(edited);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "手机号格式不正确");
    ctl.modified(edited, r);
    EXPECT_EQ(ctl.current().strName, before.strName);

    service.queueBadReplies(FakeMailOrderService::kAddAddress, {Reply::empty()});
    r = api().add(edited);
    EXPECT_FALSE(r.ok);
    // An empty reply has no server message, so the fixed client-side text is expected.
    EXPECT_EQ(r.message, "网络异常，请稍后重试");

    AddressInfo gone = before;
    gone.nAddressId = 999;
    // Removing an id the fake does not hold fails with the server's message, and the book keeps
    // both addresses.
    r = api().remove(gone);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "收货地址不存在");
    ctl.removed(gone, r);
    EXPECT_EQ(ctl.current().nAddressId, before.nAddressId);
    EXPECT_EQ(service.addresses().size(), 2u);
}

TEST_F(AddressBook, DeletingTheCurrentAddressFallsBackToTheDefault)
{
    AddressBookController ctl = book();
    ASSERT_TRUE(ctl.listArrived(api().list()));
    ctl.pickRow(0);
    const AddressInfo removed = ctl.current();
    const AddressResult r = api().remove(removed);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(server.requests(FakeMailOrderService::kRemoveAddress)[0].json()["id"], "1");
    ctl.removed(removed, r);
    ASSERT_TRUE(ctl.listArrived(api().list()));
    // Once the current address is removed, the fresh list makes the remaining default, id 2,
    // current.
    EXPECT_EQ(ctl.current().nAddressId, 2);
}

}  // namespace
