/*
 * Tests the device-id and hashing helpers of UserData, plus the small CollectData store. The
 * device id must be the MD5 hex digest of the board, CPU, disk and MAC sources joined with no
 * separator. A set of sources that are all empty must report failure and clear the stored id.
 * UserData is a process-wide singleton, so each test reads and writes the same shared "device"
 * value.
 */
#include "core/UserData.h"

#include <gtest/gtest.h>

#include <regex>

#include "TestHome.h"
#include "platform/SystemInfo.h"

namespace {

// Identity sources that return fixed strings, so the expected id can be computed in the test
// instead of depending on the machine.
struct FixedSources : platform::IdentitySources {
    std::string board, cpu, disks, mac;
    std::string boardUuid() const override { return board; }
    std::string cpuId() const override { return cpu; }
    std::string diskSerials() const override { return disks; }
    std::string macAddress() const override { return mac; }
};

}  // namespace

TEST(UserData, IdIsTheMd5OfTheJoinedSources)
{
    FixedSources sources;
    sources.board = "4C4C4544-0042";
    sources.cpu = "BFEBFBFF000906EA";
    sources.disks = "S1\nS2";
    sources.mac = "0A1B2C3D4E5F";
    UserData* user = UserData::GetInstance();
    ASSERT_TRUE(user->initDeviceId(sources));
    std::string id = user->getValue("device");
    // The join order is board, CPU, disks, MAC, and the newline between the two disk serials is
    // kept as part of the text.
    EXPECT_EQ(id, UserData::md5OfString("4C4C4544-0042BFEBFBFF000906EAS1\nS20A1B2C3D4E5F"));
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
}

TEST(UserData, NoSourcesGiveNoId)
{
    UserData* user = UserData::GetInstance();
    // A stale value is set first, so the test shows that a failed init clears the old id instead
    // of leaving it in place.
    user->setValue("device", "stale");
    EXPECT_FALSE(user->initDeviceId(FixedSources{}));
    EXPECT_EQ(user->getValue("device"), "");
}

TEST(UserData, ThisMachineGivesTheSameIdOnEveryRun)
{
    UserData* user = UserData::GetInstance();
    user->initDeviceId();
    std::string first = user->getValue("device");
    user->initDeviceId();
    EXPECT_EQ(user->getValue("device"), first);
    // Empty is accepted because a machine may expose none of the sources; otherwise the id must be
    // 32 lowercase hex digits.
    EXPECT_TRUE(first.empty() || std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
}

TEST(UserData, Md5OfTextAndFileAgree)
{
    TestHome home;
    EXPECT_EQ(UserData::md5OfString(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(UserData::md5OfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Larger than one read, with zero bytes inside.
    std::string big(200000, '\0');
    // The char cast wraps i * 7 modulo 256, so the pattern repeats and holds a zero byte at every
    // multiple of 256.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    TestHome::writeFile(home / "big.bin", big);
    EXPECT_EQ(UserData::md5OfFile((home / "big.bin").string()), UserData::md5OfString(big));
    TestHome::writeFile(home / "empty.bin", "");
    EXPECT_EQ(UserData::md5OfFile((home / "empty.bin").string()), "d41d8cd98f00b204e9800998ecf8427e");
    // A missing file yields an empty string, which is distinct from the digest of an empty file
    // checked above.
    EXPECT_EQ(UserData::md5OfFile((home / "missing.bin").string()), "");
}

TEST(UserData, CollectDataValues)
{
    CollectData data;
    EXPECT_EQ(data.getValue("never"), "");
    EXPECT_TRUE(data.setValue("text", std::string("v")));
    EXPECT_TRUE(data.setValue("literal", "w"));
    EXPECT_TRUE(data.setValue("int", -12));
    EXPECT_TRUE(data.setValue("double", 1.5));
    EXPECT_FALSE(data.setValue("other", std::vector<int>{1}));
    EXPECT_EQ(data.getValue("text"), "v");
    EXPECT_EQ(data.getValue("literal"), "w");
    EXPECT_EQ(data.getValue("int"), "-12");
    // A double comes back with six decimals, so 1.5 reads as 1.500000.
    EXPECT_EQ(data.getValue("double"), "1.500000");
    // The refused vector stores nothing, so its key reads as empty, just like a key that was never
    // set.
    EXPECT_EQ(data.getValue("other"), "");
}
