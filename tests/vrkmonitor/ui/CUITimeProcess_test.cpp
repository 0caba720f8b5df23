/*
 * Checks the upload progress dialog through its public state: title, bar position, text and
 * visibility. The dialog starts hidden at zero. A reporter callback, which may be called from
 * another thread, moves the bar and shows the dialog, and reset returns it to its starting state.
 * setDone jumps to 100 and hides the dialog after kDoneShowMs without blocking. Effects of a
 * report appear only after Qt events run, so each check waits with pumpUntil rather than reading
 * the dialog right after the call.
 */
#include "ui/CUITimeProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <thread>

#include "../cloud/OssTestEnv.h"
#include "UiTestSupport.h"

namespace {

class UploadProgress : public ::testing::Test {
protected:
    // Runs before each test so the shared test application exists before any dialog is built.
    void SetUp() override { testApp(); }
};

TEST_F(UploadProgress, StartsHiddenAtZeroAndFollowsReportsFromTheUploadThread)
{
    CUITimeProcess dlg;
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("正在上传"));
    EXPECT_EQ(dlg.position(), 0);
    EXPECT_EQ(dlg.text(), QStringLiteral("请稍等"));

    auto report = dlg.reporter();
    // The thread is joined, so report(25) has returned, but the dialog only reflects it once the
    // GUI thread processes events, which pumpUntil does.
    std::thread([&] { report(25); }).join();
    ASSERT_TRUE(pumpUntil([&] { return dlg.position() == 25; }));
    EXPECT_EQ(dlg.text(), QStringLiteral("请稍等，上传25%"));
    EXPECT_TRUE(dlg.isVisible());
    saveScreenshot(dlg, QStringLiteral("upload_progress"));

    dlg.reset();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.position(), 0);
    EXPECT_EQ(dlg.text(), QStringLiteral("请稍等"));
}

TEST_F(UploadProgress, DoneShowsAHundredPercentForHalfASecondWithoutBlocking)
{
    CUITimeProcess dlg;
    QElapsedTimer timer;
    timer.start();
    // setDone returns at once with the dialog still shown at 100; hiding comes from a later event,
    // not from this call.
    dlg.setDone();
    EXPECT_TRUE(dlg.isVisible());  // had it blocked through the half second, it would be hidden by now
    EXPECT_EQ(dlg.position(), 100);
    EXPECT_EQ(dlg.text(), QStringLiteral("请稍等，上传100%"));
    ASSERT_TRUE(pumpUntil([&] { return !dlg.isVisible(); }));
    // The 50 ms slack lets the hide fire slightly early by this clock: with a half-second
    // kDoneShowMs, anything from 450 ms on passes.
    EXPECT_GE(timer.elapsed(), CUITimeProcess::kDoneShowMs - 50);
}

TEST_F(UploadProgress, AReportForAClosedWindowIsDropped)
{
    auto* dlg = new CUITimeProcess;
    auto report = dlg->reporter();
    // The reporter outlives its dialog here; the test passes as long as calling it and then
    // running events for 100 ms does not crash.
    delete dlg;
    std::thread([&] { report(50); }).join();
    pumpUntil([] { return false; }, 100);
}

TEST_F(UploadProgress, ARealUploadDrivesTheBarToTheEnd)
{
    OssTestEnv env;
    // A PDF header followed by 4 MiB of filler (4u << 20 bytes), so the upload is large enough to
    // report progress along the way.
    auto job = env.job("%PDF-1.4\n" + std::string(4u << 20, 'p'));
    CUITimeProcess dlg;
    bool ok = false;
    std::thread uploader([&] {
        COss oss("t", true, env.options());
        std::string reply;
        ok = oss.upload(dlg.reporter(), *job, reply);
    });
    // The GUI thread keeps running events until the bar reaches 100 and only then joins, so the
    // uploader's reports are handled while the upload runs.
    ASSERT_TRUE(pumpUntil([&] { return dlg.position() == 100; }));
    uploader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(dlg.text(), QStringLiteral("请稍等，上传100%"));
}

}  // namespace
