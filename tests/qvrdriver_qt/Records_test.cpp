/*
 * Checks two plain records. A Status getter adds a missing key as an empty value, and Status is
 * reached through one shared instance. An Address joins its parts into full_address and summary,
 * and keeps them when copied either way.
 */
#include <gtest/gtest.h>

#include "Address.h"
#include "Status.h"

namespace {

TEST(Status, ReadingAMissingKeyAddsItEmpty)
{
    Status status;
    EXPECT_TRUE(status.drag_enabled);
    EXPECT_EQ(status.get_user_name(), QString());
    EXPECT_TRUE(status.values.contains(QStringLiteral("user_name")));
    status.set_user("t1", "7", "张三");
    status.set(QStringLiteral("token"), QStringLiteral("t2"));
    EXPECT_EQ(status.get_token(), QStringLiteral("t2"));
    EXPECT_EQ(status.get_user_id(), QStringLiteral("7"));
    EXPECT_EQ(Status::instance(), Status::instance());
}

TEST(Address, DerivedTextsAndCopies)
{
    QObject parent;
    Address a(&parent);
    a.id = 3;
    a.name = "Wang";
    a.mobile = "138";
    a.province = "A";
    a.city = "B";
    a.area = "C";
    a.address = "D";
    a.is_default = 1;
    a.derive_texts();
    // The parts join with nothing between, so A, B, C and D give ABCD. The summary puts name and
    // mobile before that, separated by spaces.
    EXPECT_EQ(a.full_address, QStringLiteral("ABCD"));
    EXPECT_EQ(a.summary, QStringLiteral("Wang 138 ABCD"));
    // The copy takes the data but not the parent, so b is not tied to parent's lifetime.
    const Address b(a);
    EXPECT_EQ(b.parent(), nullptr);
    EXPECT_EQ(b.summary, a.summary);
    EXPECT_EQ(b.id, 3);
    EXPECT_EQ(b.is_default, 1);
    Address c;
    c.copy(a);
    EXPECT_EQ(c.full_address, a.full_address);
}

}  // namespace
