/*
 * Checks the per-user record of payments whose outcome was left open. add appends entries to a
 * file under pathFor, take(user) removes and returns only that user's entries, and notice renders
 * them for display. The file is kept at mode 0600, deleted once empty, and set aside as ".bad"
 * when damaged.
 */
#include "UnsettledPayments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestHome.h"

TEST(UnsettledPayments, EachUserTakesOnlyTheirOwnOnceAndTheFileIsPrivate)
{
    TestHome home;
    const std::string path = UnsettledPayments::pathFor("VrkMonitor");
    UnsettledPayments record(path);
    ASSERT_TRUE(record.add({"1001", "PO2", "", 150, "confirmPrint in flight", 1}));
    ASSERT_TRUE(record.add({"2002", "", "T9", -1, "QR payment not confirmed", 2}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the record.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto mine = UnsettledPayments(path).take("1001");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].order, "PO2");
    EXPECT_EQ(mine[0].amountFen, 150);
    const std::string notice = UnsettledPayments::notice(mine);
    EXPECT_NE(notice.find("上次退出时有一笔支付未确认"), std::string::npos);
    EXPECT_NE(notice.find("PO2"), std::string::npos);
    // An amount of 150 fen shows as 1.50.
    EXPECT_NE(notice.find("1.50"), std::string::npos);
    // take removes what it returns, so a second take finds nothing.
    EXPECT_TRUE(UnsettledPayments(path).take("1001").empty()) << "shown once";

    const auto other = UnsettledPayments(path).take("2002");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].trade, "T9");
    // With the last entry taken, the file itself goes.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(UnsettledPayments, ADamagedRecordIsSetAsideNotFatal)
{
    TestHome home;
    const std::string path = UnsettledPayments::pathFor("qvrdriver_qt");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A truncated JSON array stands in for a damaged record.
    TestHome::writeFile(path, "[{\"user\":");
    UnsettledPayments record(path);
    EXPECT_TRUE(record.take("1001").empty());
    EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
    // Once the bad file is set aside, adding and taking work again.
    EXPECT_TRUE(record.add({"1001", "O1", "", 100, "order in flight", 3}));
    EXPECT_EQ(record.take("1001").size(), 1u);
}
