/*
 * Tests platform::SystemInfo against a fake filesystem root built under a TestHome. It covers the
 * board UUID, disk serials gathered from several sysfs and udev locations, and the OS name from
 * os-release. It also checks the shape of the live CPU id and MAC values read from the real
 * machine. put creates the parent folders, so each fake file can sit at its deep path.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    TestHome::writeFile(file, content);
}

}  // namespace

TEST(SystemInfo, ReadsIdentityFilesBelowTheRoot)
{
    TestHome home;
    fs::path root = home / "root";
    put(root / "sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8051-b4c04f4e3432\n");
    // Surrounding spaces and the newline are trimmed from the serial.
    put(root / "sys/block/nvme0n1/device/serial", "  S4EWNX0N123456  \n");
    put(root / "sys/block/sda/dev", "8:0\n");
    // sda has no serial file; its "8:0" dev number leads to the udev record b8:0, whose
    // ID_SERIAL_SHORT is expected instead of ID_SERIAL.
    put(root / "run/udev/data/b8:0", "S:disk/by-id/x\nE:ID_SERIAL=Maker_Disk_WD-123\nE:ID_SERIAL_SHORT=WD-123\n");
    put(root / "sys/block/vda/serial", "virt-9\n");
    // A loop device is skipped even though it has a serial.
    put(root / "sys/block/loop0/device/serial", "not-a-disk");
    put(root / "sys/block/sdb/dev", "8:16\n");  // no serial anywhere
    platform::SystemInfo info(root.string());
    EXPECT_EQ(info.boardUuid(), "4c4c4544-0042-3510-8051-b4c04f4e3432");
    // The serials are joined by newlines; sdb contributes nothing and leaves no empty line.
    EXPECT_EQ(info.diskSerials(), "S4EWNX0N123456\nWD-123\nvirt-9");
}

TEST(SystemInfo, MissingFilesGiveEmptyValues)
{
    TestHome home;
    platform::SystemInfo info((home / "empty").string());
    EXPECT_EQ(info.boardUuid(), "");
    EXPECT_EQ(info.diskSerials(), "");
    EXPECT_EQ(info.osName(), "");
}

TEST(SystemInfo, OsNameFromOsRelease)
{
    TestHome home;
    fs::path root = home / "root";
    // PRETTY_NAME is expected over NAME; the second file has no PRETTY_NAME, so NAME is used, with
    // its single quotes stripped.
    put(root / "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(platform::SystemInfo(root.string()).osName(), "Debian GNU/Linux 12 (bookworm)");
    put(root / "etc/os-release", "ID=x\nNAME='Other'\n");
    EXPECT_EQ(platform::SystemInfo(root.string()).osName(), "Other");
}

TEST(SystemInfo, LiveValuesHaveTheirShape)
{
    platform::SystemInfo info;
    std::string cpu = info.cpuId();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(cpu.size(), 16u) << cpu;
#endif
    std::string mac = info.macAddress();
    EXPECT_TRUE(mac.empty() || mac.size() == 12u) << mac;
    // Repeated calls must give the same values as the first ones.
    EXPECT_EQ(info.macAddress(), mac);
    EXPECT_EQ(info.cpuId(), cpu);
}
