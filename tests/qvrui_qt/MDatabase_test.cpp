/*
 * Tests MDatabase on an SQLite file inside a TestHome folder, with query results collected into
 * MDBData, which holds rows of MDBElement name/value pairs read through first()/next() cursors.
 * exec appends to the MDBData it is given instead of replacing it, and bound values go in
 * verbatim. MDBData's pack/unpack must consume exactly packed_size bytes and fail on a short
 * buffer. MDBElement offers integer, hex and double readings of its text value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MDBData.h"
#include "MDatabase.h"
#include "TestHome.h"

namespace {

class Database : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Table t holds 'a' with '1' and 'b' with NULL, and each case relies on these rows.
        db.set_connection(MDatabase::kSqlite, "", (home / "t.db").string(), "", "");
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.exec("CREATE TABLE t(k TEXT, v TEXT); INSERT INTO t VALUES('a','1'); INSERT INTO t VALUES('b',NULL);",
                            nullptr));
    }
    TestHome home;
    MDatabase db;
};

TEST_F(Database, RowsNullsAndAccumulation)
{
    MDBData none;
    EXPECT_TRUE(db.exec("SELECT * FROM t WHERE k='zzz';", &none));
    EXPECT_EQ(none.size(), 0u);
    // With no rows, first() returns nullptr instead of a row.
    EXPECT_EQ(none.first(), nullptr);

    MDBData rows;
    ASSERT_TRUE(db.exec("SELECT k, v FROM t ORDER BY k;", &rows));
    ASSERT_TRUE(db.exec("SELECT k, v FROM t WHERE k='a';", &rows));  // adds to the rows already there
    // The second exec appends to the first: two rows plus one gives three.
    ASSERT_EQ(rows.size(), 3u);
    MDBRow* row = rows.first();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->first()->name(), "k");
    EXPECT_EQ(row->next()->value(), "1");
    EXPECT_EQ(row->next(), nullptr);
    row = rows.next();
    // Row 'b' has a NULL value, which reads as an empty string. next() returns nullptr after the
    // last item or row.
    EXPECT_EQ(row->items()[1].value(), "");  // NULL
    EXPECT_NE(rows.next(), nullptr);
    EXPECT_EQ(rows.next(), nullptr);
}

TEST_F(Database, BoundValuesAreStoredAsTheyAre)
{
    const std::string tricky = "it's'); DROP TABLE t;--";
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(?, ?);", {"c", tricky}, nullptr));
    MDBData rows;
    ASSERT_TRUE(db.exec("SELECT v FROM t WHERE k=?;", {"c"}, &rows));
    ASSERT_EQ(rows.size(), 1u);
    // The quotes and the semicolon come back unchanged, and table t is still there to be queried.
    EXPECT_EQ(rows.first()->first()->value(), tricky);
}

TEST_F(Database, FailuresAndAHandleWithoutBackend)
{
    MDBData rows;
    EXPECT_FALSE(db.exec("SELECT * FROM missing;", &rows));
    MDatabase closed;
    EXPECT_FALSE(closed.exec("SELECT 1;", &rows));
    // 5 is not a backend MDatabase accepts, so open fails.
    closed.set_connection(5, "", "x", "", "");
    EXPECT_FALSE(closed.open());
    MDatabase unreachable;
    unreachable.set_connection(MDatabase::kSqlite, "", "/proc/nope/x.db", "", "");
    EXPECT_FALSE(unreachable.open());
    EXPECT_FALSE(unreachable.exec("SELECT 1;", &rows));
}

TEST(MDBPacking, SizesRoundTripAndShortBuffers)
{
    MDBData empty_cell;
    MDBRow row;
    row.append(MDBElement("", ""));
    empty_cell.append(row);
    // One row holding one element with an empty name and value packs to 8 bytes.
    EXPECT_EQ(empty_cell.packed_size(), 8u);

    MDBData data;
    MDBRow r;
    r.append(MDBElement("name", "张三"));
    r.append(MDBElement("id", "42"));
    data.append(r);
    // An empty row is still counted as a row after unpack, which is why back holds two rows.
    data.append(MDBRow());
    std::vector<uint8_t> buffer(data.packed_size());
    uint8_t* out = buffer.data();
    size_t left = buffer.size();
    ASSERT_TRUE(data.pack(out, left));
    EXPECT_EQ(left, 0u);

    MDBData back;
    const uint8_t* in = buffer.data();
    left = buffer.size();
    ASSERT_TRUE(back.unpack(in, left));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.first()->items()[0].value(), "张三");
    EXPECT_EQ(back.first()->items()[1].to_int(), 42);

    out = buffer.data();
    // A buffer one byte short makes both pack and unpack fail.
    left = buffer.size() - 1;  // one byte short
    EXPECT_FALSE(data.pack(out, left));
    in = buffer.data();
    left = buffer.size() - 1;
    MDBData partial;
    EXPECT_FALSE(partial.unpack(in, left));

    // Two zero bytes unpack to zero rows without error.
    const uint8_t zero[2] = {0, 0};
    in = zero;
    left = 2;
    MDBData none;
    EXPECT_TRUE(none.unpack(in, left));
    EXPECT_EQ(none.size(), 0u);
}

TEST(MDBElement, NumericViews)
{
    MDBElement e("x", "1f");
    EXPECT_EQ(e.to_int(), 1);
    // to_int reads only the leading "1", while the hex readings take all of "1f", which is 31.
    EXPECT_EQ(e.to_hex(), 31);
    EXPECT_EQ(e.to_uhex(), 31u);
    e.set_value("2.5");
    EXPECT_DOUBLE_EQ(e.to_double(), 2.5);
    EXPECT_STREQ(e.c_str(), "2.5");
}

}  // namespace
