/*
 * Checks the record types from core/records.h. A job record must not be copyable, and a fresh one
 * starts with empty strings, every flag false and status kJobNew. mapDeviceStatus must turn device
 * status codes into display states by a fixed table. PrinterInfo's copy constructor and copy
 * assignment must both carry every member.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include <type_traits>

// Breaks the build, not just a test, if _tagPrintJobInfo becomes copy constructible, so a job is
// held as one shared object.
static_assert(!std::is_copy_constructible_v<_tagPrintJobInfo>, "job records travel as shared pointers");

TEST(Records, NewJobRecordIsEmptyAndUnflagged)
{
    // Made with make_shared, since the type cannot be copied.
    auto job = std::make_shared<_tagPrintJobInfo>();
    EXPECT_TRUE(job->strPrinterName.empty());
    EXPECT_TRUE(job->strPclPath.empty());
    EXPECT_TRUE(job->strPdfPath.empty());
    EXPECT_TRUE(job->strDocumentName.empty());
    EXPECT_TRUE(job->strOrderId.empty());
    EXPECT_FALSE(job->isVistor);
    EXPECT_FALSE(job->isProduce);
    EXPECT_FALSE(job->isQuiet);
    EXPECT_FALSE(job->isQuietSend);
    EXPECT_FALSE(job->isConverted);
    EXPECT_FALSE(job->hasPdf);
    EXPECT_EQ(job->nStatus, kJobNew);
    // The embedded printer info starts at display state 4, the same value mapDeviceStatus gives
    // for status 0 below.
    EXPECT_EQ(job->oPrinterInfo.nDisplayState, 4);
    EXPECT_EQ(job->oPrinterInfo.nTid, 0);
    EXPECT_FALSE(job->oPrinterInfo.isLan);
}

TEST(Records, MapDeviceStatus)
{
    // Pairs of device status and expected display state; -1 and -2 lie below the listed codes, and
    // 5 to 9 are not in the table.
    const std::pair<int, int> cases[] = {{-1, 5}, {0, 4},  {1, 3},  {2, 3},  {3, 1},  {4, 2},
                                         {10, 2}, {11, 1}, {12, 3}, {13, 5}, {14, 2}, {15, 2},
                                         {16, 4}, {17, 4}, {18, 5}, {19, 2}, {20, 4}, {-2, 4}};
    // Each mismatch reports the status that produced it.
    for (auto [status, state] : cases) EXPECT_EQ(mapDeviceStatus(status), state) << "device status " << status;
}

TEST(Records, PrinterInfoCopiesEveryMember)
{
    // Every member gets a value unlike its default, so a copy that skipped any one of them fails
    // its check.
    PrinterInfo a;
    a.nID = 7;
    a.strCode = "C7";
    a.strDisplay = u"打印机";
    a.strNickname = u"nick";
    a.strIP = "127.0.0.2";
    a.strPrinterAddr = "127.0.0.3";
    a.nTid = 9;
    a.strBrand = "b";
    a.strModel = "m";
    a.strPaperSize = "A3";
    a.strColor = "color";
    a.nDeviceStatus = 11;
    a.nDisplayState = 1;
    a.strDeviceUser = "u";
    a.strDevicePassword = "p";
    a.isLan = true;
    // b goes through the copy constructor and c through copy assignment; one loop checks both the
    // same way.
    PrinterInfo b = a;
    PrinterInfo c;
    c = a;
    for (const PrinterInfo* copy : {&b, &c}) {
        EXPECT_EQ(copy->nID, 7);
        EXPECT_EQ(copy->strCode, "C7");
        EXPECT_EQ(copy->strDisplay, u"打印机");
        EXPECT_EQ(copy->strNickname, u"nick");
        EXPECT_EQ(copy->strIP, "127.0.0.2");
        EXPECT_EQ(copy->strPrinterAddr, "127.0.0.3");
        EXPECT_EQ(copy->nTid, 9);
        EXPECT_EQ(copy->strBrand, "b");
        EXPECT_EQ(copy->strModel, "m");
        EXPECT_EQ(copy->strPaperSize, "A3");
        EXPECT_EQ(copy->strColor, "color");
        EXPECT_EQ(copy->nDeviceStatus, 11);
        EXPECT_EQ(copy->nDisplayState, 1);
        EXPECT_EQ(copy->strDeviceUser, "u");
        EXPECT_EQ(copy->strDevicePassword, "p");
        EXPECT_TRUE(copy->isLan);
    }
}
