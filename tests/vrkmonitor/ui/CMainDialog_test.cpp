/*
 * Tests the main job window offscreen, with stubbed pages and dependencies. It covers which pages
 * the window builds and when, how the run mode sets logout and the banner picture, and how each
 * button ends the window and what it leaves in the shared print job. It also covers how every way
 * out defers to a panel that still waits on a charge or must ask first. StubPanel stands in for
 * the share panel through JobLeaveGuard and jobStatusChanged(), and the fixture counts every call
 * the window makes through its Deps. Most exits run through execWith, so they happen inside the
 * window's modal loop.
 */
#include "ui/CMainDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <mutex>

#include "FakeCampaignService.h"
#include "FakeHttpServer.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "core/AdLoader.h"
#include "ui/ImageButton.h"
#include "ui/PictureLabel.h"

// A page as the panel's owner builds it: it may settle the job while it is being built, and it
// tells the window through jobStatusChanged(). Before the user leaves, it says what it owes.
class StubPanel : public QWidget, public JobLeaveGuard {
    Q_OBJECT
public:
    explicit StubPanel(QWidget* parent) : QWidget(parent)
    {
        // Visible in the screenshots, so the page area can be judged.
        setStyleSheet(QStringLiteral("background: #f4f8ff; border: 1px dashed #9ab;"));
        // Without WA_StyledBackground, a plain QWidget subclass does not paint its style sheet's
        // background.
        setAttribute(Qt::WA_StyledBackground);
    }
    // Tells the window the job may have settled. The window judges by the job's status, not by the
    // signal alone, as ThePanelsSignalEndsTheWindowOnlyForASettledJob shows.
    void settle() { emit jobStatusChanged(); }

    // The window asks for this before it leaves. Tests set state to Wait to hold an exit or to Ask
    // to question it.
    Leave leaveState() const override { return state; }
    // Counts every request and keeps only the latest continuation. Tests expect one wait per held
    // exit, so a second press must not raise waits.
    void waitToLeave(std::function<void()> f) override
    {
        ++waits;
        then = std::move(f);
    }
    std::string leaveQuestion() const override { return "已支付（交易号：T9），确定关闭吗？"; }
    // Counted when the window leaves anyway, which happens after the user confirms the leave
    // question.
    void leftUnsettled() override { ++abandoned; }

    // The charge in flight was answered: the job settled (or not), then the window hears it.
    void answered(const std::function<void()>& settleJob)
    {
        // The state goes back to Free before the continuation runs, so the window resumes its exit
        // with nothing left to wait for.
        state = Leave::Free;
        if (settleJob) settleJob();
        // std::exchange clears the stored continuation before calling it. The call therefore
        // happens at most once, and a new wait registered during it is kept.
        if (auto f = std::exchange(then, nullptr)) f();
    }

    Leave state = Leave::Free;
    std::function<void()> then;
    int waits = 0;
    int abandoned = 0;
signals:
    void jobStatusChanged();
};

namespace {

// Holds the user and the print job shared with every window, plus the counters that the Deps and
// page factories update, so tests can check what the window did.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
        job->nJobId = 7;
    }

    // Builds the window's dependencies. The default runMode of 2 is the mode that both enables
    // logout and fetches the banner.
    CMainDialog::Deps deps(unsigned runMode = 2)
    {
        CMainDialog::Deps d;
        d.runMode = runMode;
        d.defaultBanner = uiResourceRoot() + "/ui_res/images/ads/default.png";
        // It runs off the GUI thread and may outlive the test, so it holds its state itself.
        d.loadBanner = [banner = banner](const std::string& token) {
            // Every access to Banner takes its mutex, because the loader thread and the test both
            // touch it.
            std::lock_guard lock(banner->mutex);
            ++banner->requests;
            banner->token = token;
            return banner->picture;
        };
        d.clearLogin = [this] { ++loginCleared; };
        // Records the token and whether the window was still open at launch. This shows that a
        // mail order ends the window before the program starts.
        d.startMailOrder = [this](const UserInfo& u) {
            launchedFor = u.strToken;
            windowOpenAtLaunch = dialogOpen;
        };
        return d;
    }

    // Page factories that count each build. The share panel is kept in panel for tests to drive,
    // and onPanelBuilt lets a test act on it before the window has finished building it.
    MainDialogPages pages()
    {
        MainDialogPages p;
        p.makeSharePanel = [this](QWidget* parent) {
            ++panelsMade;
            panel = new StubPanel(parent);
            if (onPanelBuilt) onPanelBuilt(*panel);
            return panel;
        };
        p.makeSettingsPage = [this](QWidget* parent) {
            ++settingsMade;
            return new QWidget(parent);
        };
        return p;
    }

    std::unique_ptr<CMainDialog> open(unsigned runMode = 2, MainDialogPages p = {})
    {
        // A default MainDialogPages has no share-panel factory, which selects the counting
        // pages(). A test passing its own set must fill makeSharePanel.
        auto dlg = std::make_unique<CMainDialog>(user, job, p.makeSharePanel ? p : pages(), deps(runMode));
        // finished clears dialogOpen, which is set right after show, so callbacks can tell whether
        // the window was still open.
        QObject::connect(dlg.get(), &QDialog::finished, [this] { dialogOpen = false; });
        dlg->show();
        dialogOpen = true;
        return dlg;
    }

    // exec() as the gateway runs it, with f run once the loop is going; the dialog's result.
    static int execWith(CMainDialog& dlg, std::function<void()> f, int giveUpMs = 3000)
    {
        // Both timers are parented to the dialog, so they go with it. f runs on the first pass of
        // exec's loop. After giveUpMs the dialog ends with -1, which tests read as the window
        // having stayed open.
        if (f) QTimer::singleShot(0, &dlg, f);
        QTimer::singleShot(giveUpMs, &dlg, [&dlg] { dlg.done(-1); });
        return dlg.exec();
    }

    UserInfo user{"tok-1-2", "31", u"王五"};
    // Shared by pointer, so a status a window writes to nStatus is seen by the test, and the other
    // way round.
    PrintJobPtr job = std::make_shared<_tagPrintJobInfo>();
    struct Banner {
        std::mutex mutex;
        std::string picture;
        int requests = 0;
        std::string token;
    };
    // Held by shared_ptr so the loader lambda keeps it alive even if the fixture is gone first.
    const std::shared_ptr<Banner> banner = std::make_shared<Banner>();
    void setCampaignPicture(const std::string& path)
    {
        std::lock_guard lock(banner->mutex);
        banner->picture = path;
    }
    int bannerRequests()
    {
        std::lock_guard lock(banner->mutex);
        return banner->requests;
    }
    int loginCleared = 0;
    std::string launchedFor;
    bool dialogOpen = false;
    bool windowOpenAtLaunch = true;
    int panelsMade = 0;
    int settingsMade = 0;
    StubPanel* panel = nullptr;
    std::function<void(StubPanel&)> onPanelBuilt;
};

TEST_F(MainWindow, OpensOnThePanelAndCreatesEachPageOnce)
{
    auto dlg = open();
    EXPECT_TRUE(dlg->windowTitle().startsWith(QStringLiteral("Qivora智能云打印机 v")));
    ASSERT_EQ(panelsMade, 1);
    EXPECT_EQ(dlg->sharePanel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), dlg->pageRect());
    EXPECT_TRUE(dlg->rect().contains(dlg->pageRect()));
    EXPECT_FALSE(dlg->pageRect().intersects(dlg->banner()->geometry()));
    EXPECT_EQ(settingsMade, 0);
    saveScreenshot(*dlg, QStringLiteral("main_window"));

    // Two rounds of switching show that pages are reused: each factory runs once across both
    // rounds.
    for (int round = 0; round < 2; ++round) {
        clickWidget(dlg->settingButton());
        ASSERT_NE(dlg->settingsPage(), nullptr);
        EXPECT_TRUE(dlg->settingsPage()->isVisible());
        EXPECT_FALSE(panel->isVisible());
        clickWidget(dlg->selfPrintButton());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(dlg->settingsPage()->isVisible());
    }
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(settingsMade, 1);
    EXPECT_EQ(dlg->sharePanel(), panel);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MainWindow, AnEmptySettingsSlotLeavesThePageAreaEmpty)
{
    MainDialogPages p = pages();
    // With a null settings factory, the settings button only hides the panel and no page takes its
    // place.
    p.makeSettingsPage = nullptr;
    auto dlg = open(2, p);
    clickWidget(dlg->settingButton());
    EXPECT_EQ(dlg->settingsPage(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    clickWidget(dlg->selfPrintButton());
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(MainWindow, RunModeDecidesLogoutAndTheBanner)
{
    TestHome home;
    // A red picture on disk lets one pixel tell the loaded banner from the default one.
    const std::string picture = (home / "campaign.png").string();
    QImage red(40, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    setCampaignPicture(picture);

    // Mode 0 never requests a banner and keeps logout enabled. Mode 3 requests one but disables
    // logout. Mode 2 does both.
    struct Case {
        unsigned runMode;
        bool logoutEnabled;
        int bannerRequests;
        QRgb shown;  // a pixel of the banner once settled
    } cases[] = {
        {0, true, 0, 0},  // our own picture: not red
        {2, true, 1, qRgb(255, 0, 0)},
        {3, false, 1, qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        // Requests are counted as a difference, because windows from earlier cases share the same
        // counter.
        const int before = bannerRequests();
        auto dlg = open(c.runMode);
        EXPECT_EQ(dlg->logoutButton()->isEnabled(), c.logoutEnabled) << c.runMode;
        EXPECT_TRUE(dlg->selfPrintButton()->isEnabled());
        EXPECT_TRUE(dlg->cloudOrderButton()->isEnabled());
        EXPECT_TRUE(dlg->settingButton()->isEnabled());
        EXPECT_FALSE(dlg->banner()->image().isNull()) << "the default picture shows at once";
        if (c.bannerRequests) {
            ASSERT_TRUE(pumpUntil([&] { return dlg->banner()->image().pixel(0, 0) == c.shown; })) << c.runMode;
            std::lock_guard lock(banner->mutex);
            EXPECT_EQ(banner->token, user.strToken);
        } else {
            // Where no request is expected, a fixed 100 ms passes so that a stray load would have
            // time to show before the check.
            pumpUntil([] { return false; }, 100);
            EXPECT_NE(dlg->banner()->image().pixel(0, 0), qRgb(255, 0, 0));
        }
        EXPECT_EQ(bannerRequests() - before, c.bannerRequests) << c.runMode;
        saveScreenshot(*dlg, QStringLiteral("main_window_mode%1").arg(c.runMode));
    }
}

TEST_F(MainWindow, TheServicesCampaignPictureFillsTheBanner)
{
    TestHome home;
    fakes::FakeHttpServer server;
    fakes::FakeCampaignService campaigns(server);
    AdLoader::Config config;
    config.baseUrl = server.baseUrl();
    config.cacheFolder = (home / "cache").string();
    config.defaultPicture = uiResourceRoot() + "/ui_res/images/ads/default.png";
    CMainDialog::Deps d = deps(2);
    // The real AdLoader, pointed at the fake campaign service with a cache folder in the test
    // home, replaces the counting loader. The banner then goes through the whole fetch path.
    d.loadBanner = [loader = AdLoader(config)](const std::string& token) { return loader.bannerPicture(token); };
    CMainDialog dlg(user, job, pages(), d);
    dlg.show();
    const QImage served = QImage::fromData(QByteArray::fromStdString(fakes::FakeCampaignService::bannerPng(918, 135)));
    // The served PNG is decoded here, and one of its pixels is compared with the banner, which
    // changes only once the background load completes.
    ASSERT_TRUE(pumpUntil([&] { return dlg.banner()->image().pixel(5, 5) == served.pixel(5, 5); }));
    EXPECT_EQ(server.requests(fakes::FakeCampaignService::kDataList).at(0).param("token"), user.strToken);
    saveScreenshot(dlg, QStringLiteral("main_window_campaign"));
}

TEST_F(MainWindow, WithoutACampaignPictureTheDefaultStays)
{
    auto dlg = open(2);
    // After the single request comes back with no picture, 50 ms more gives any wrong replacement
    // time to appear.
    ASSERT_TRUE(pumpUntil([&] { return bannerRequests() == 1; }));
    pumpUntil([] { return false; }, 50);
    QImage expected(QString::fromStdString(uiResourceRoot() + "/ui_res/images/ads/default.png"));
    ASSERT_FALSE(expected.isNull());
    // The default image is converted to the banner's format, so the comparison is of pixels rather
    // than formats.
    EXPECT_EQ(dlg->banner()->image(), expected.convertToFormat(dlg->banner()->image().format()));
}

TEST_F(MainWindow, ButtonsEndTheWindowWithTheirVerdict)
{
    {  // log out: asked again for a login, the saved one forgotten
        auto dlg = open();
        // Logging out accepts the window, marks the job kJobLoggedOut and clears the saved login
        // once, without launching mail order.
        EXPECT_EQ(execWith(*dlg, [&] { clickWidget(dlg->logoutButton()); }), QDialog::Accepted);
        EXPECT_EQ(job->nStatus, kJobLoggedOut);
        EXPECT_EQ(loginCleared, 1);
        EXPECT_TRUE(launchedFor.empty());
    }
    // Reset so the next blocks start from an unpaid job.
    job->nStatus = kJobNew;
    {  // mail order: the window ends first, the job stays unpaid
        auto dlg = open();
        EXPECT_EQ(execWith(*dlg, [&] { clickWidget(dlg->cloudOrderButton()); }), QDialog::Accepted);
        EXPECT_EQ(job->nStatus, kJobNew);
        EXPECT_EQ(launchedFor, user.strToken);
        EXPECT_FALSE(windowOpenAtLaunch);
    }
    {  // the close box
        auto dlg = open();
        // The close box rejects, leaving the job status and the cleared-login count as they were.
        EXPECT_EQ(execWith(*dlg, [&] { dlg->close(); }), QDialog::Rejected);
        EXPECT_EQ(job->nStatus, kJobNew);
        EXPECT_EQ(loginCleared, 1);
    }
}

TEST_F(MainWindow, EveryWayOutWaitsForTheChargeInFlight)
{
    enum Way { CloseBox, Escape, Logout, MailOrder };
    struct Case {
        const char* name;
        Way way;
        bool charged;
        int result;
        int status;          // the job's status afterwards
        int loginsCleared;   // in this case
        bool mailOrder;
    };
    // Every exit is held while the panel waits, and the panel's answer decides the outcome. A
    // charge turns every exit into Accepted with a paid job. A refusal lets the original exit
    // finish as it would have.
    const Case cases[] = {
        {"close box, charged: prints", CloseBox, true, QDialog::Accepted, kJobPaid, 0, false},
        {"escape, charged: prints", Escape, true, QDialog::Accepted, kJobPaid, 0, false},
        {"log-out, charged: prints, the login is forgotten", Logout, true, QDialog::Accepted, kJobPaid, 1, false},
        {"mail order, charged: prints, the program starts", MailOrder, true, QDialog::Accepted, kJobPaid, 0, true},
        {"close box, refused", CloseBox, false, QDialog::Rejected, kJobNew, 0, false},
        {"log-out, refused", Logout, false, QDialog::Accepted, kJobLoggedOut, 1, false},
        {"mail order, refused", MailOrder, false, QDialog::Accepted, kJobNew, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's counters persist across loop passes, so each case resets them.
        job->nStatus = kJobNew;
        loginCleared = 0;
        launchedFor.clear();
        auto dlg = open();
        // Wait makes the window hand each exit to waitToLeave instead of ending.
        panel->state = JobLeaveGuard::Leave::Wait;
        bool stayed = false;
        auto takeTheWayOut = [&] {
            switch (c.way) {
                case CloseBox:
                    dlg->close();
                    break;
                case Escape:
                    dlg->reject();
                    break;
                case Logout:
                    clickWidget(dlg->logoutButton());
                    break;
                case MailOrder:
                    clickWidget(dlg->cloudOrderButton());
                    break;
            }
        };
        const int result = execWith(*dlg, [&] {
            takeTheWayOut();
            // Checked right after the first attempt: nothing the exit would do has happened yet.
            stayed = dlg->isVisible() && panel->waits == 1 && job->nStatus == kJobNew && launchedFor.empty() &&
                     loginCleared == 0;
            takeTheWayOut();  // pressed again: still waiting, the panel asked once
            // The panel answers 200 ms later, inside the same loop, and the continuation it stored
            // then carries out the held exit.
            QTimer::singleShot(200, dlg.get(), [&] {
                panel->answered([&] {
                    if (!c.charged) return;
                    job->nStatus = kJobPaid;
                    panel->settle();
                });
            });
        });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(panel->waits, 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(job->nStatus, c.status);
        EXPECT_EQ(loginCleared, c.loginsCleared);
        EXPECT_EQ(!launchedFor.empty(), c.mailOrder);
    }
}

TEST_F(MainWindow, LeavingWithMoneyNotConfirmedAsksFirst)
{
    auto dlg = open();
    // Ask makes the window show the panel's leaveQuestion in a box before leaving.
    panel->state = JobLeaveGuard::Leave::Ask;
    auto question = [] { return visibleWidget<QMessageBox>(); };

    dlg->close();
    ASSERT_TRUE(pumpUntil([&] { return question() != nullptr; }));
    QMessageBox* box = question();
    EXPECT_EQ(box->text(), QStringLiteral("已支付（交易号：T9），确定关闭吗？"));
    saveScreenshot(*box, QStringLiteral("main_window_leave_question"));
    // No is the default button, so pressing Enter keeps the window.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    clickWidget(box->button(QMessageBox::No));  // "返回"
    ASSERT_TRUE(pumpUntil([&] { return question() == nullptr; }));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(panel->abandoned, 0);

    // Yes is clicked inside exec. The logout then proceeds, the panel is told once that it was
    // left unsettled, and the job is marked logged out.
    const int result = execWith(*dlg, [&] {
        clickWidget(dlg->logoutButton());
        pumpUntil([&] { return question() != nullptr; });
        clickWidget(question()->button(QMessageBox::Yes));  // "关闭窗口"
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(panel->abandoned, 1);
    EXPECT_EQ(job->nStatus, kJobLoggedOut);
}

TEST_F(MainWindow, ThePanelsSignalEndsTheWindowOnlyForASettledJob)
{
    auto dlg = open();
    // Only 600 ms is allowed, because the expected result is the give-up value -1.
    const int unsettled = execWith(
        *dlg, [&] { panel->settle(); }, 600);
    EXPECT_EQ(unsettled, -1) << "an unpaid job keeps the window open";
    EXPECT_EQ(job->nStatus, kJobNew);

    // Shown again because the first exec ended the window.
    dlg->show();
    const int paid = execWith(*dlg, [&] {
        job->nStatus = kJobPaid;
        panel->settle();
    });
    EXPECT_EQ(paid, QDialog::Accepted);
    EXPECT_EQ(job->nStatus, kJobPaid);

    // Logging out in the moment between the payment and the window's end keeps the job paid.
    auto again = open();
    // The job is still paid from the block above. The settle signal and the logout race in one
    // pass, and the logout must not overwrite kJobPaid, though it still clears the login.
    const int loggedOut = execWith(*again, [&] {
        panel->settle();
        clickWidget(again->logoutButton());
    });
    EXPECT_EQ(loggedOut, QDialog::Accepted);
    EXPECT_EQ(job->nStatus, kJobPaid);
    EXPECT_EQ(loginCleared, 1);
}

TEST_F(MainWindow, AQuietProductionJobSettledWhileThePanelIsBuiltEndsTheWindowAlone)
{
    // A production job lays out only the panel. With isQuietSend also set, a settle emitted during
    // construction must still end the window once exec runs.
    job->isProduce = true;
    onPanelBuilt = [&](StubPanel& p) {
        job->isQuietSend = true;
        p.settle();  // before the window could listen
    };
    CMainDialog dlg(user, job, pages(), deps());
    // Production layout uses a fixed window size and a fixed panel rectangle.
    EXPECT_EQ(dlg.size(), QSize(560, 485));
    EXPECT_EQ(panel->geometry(), QRect(1, 1, 550, 470));
    // A safety timer: a result of -1 would mean the early settle was lost.
    QTimer::singleShot(3000, &dlg, [&dlg] { dlg.done(-1); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
}

TEST_F(MainWindow, ProductionLayoutShowsOnlyThePanel)
{
    job->isProduce = true;
    auto dlg = open();
    EXPECT_EQ(dlg->size(), QSize(560, 485));
    EXPECT_EQ(dlg->pos(), QPoint(0, 0));
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->selfPrintButton(), dlg->cloudOrderButton(),
                                                      dlg->settingButton(), dlg->logoutButton(), dlg->banner()})
        EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(1, 1, 550, 470));
    saveScreenshot(*dlg, QStringLiteral("main_window_production"));
}

TEST_F(MainWindow, AMissingMailOrderProgramIsToldToTheUser)
{
    TestHome home;
    // mailOrderStarter returns a launcher. Pointed at a missing path, the launcher shows a box
    // naming that path instead of starting anything.
    mailOrderStarter((home / "no-such-program").string())(user);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if ((box = qobject_cast<QMessageBox*>(w)) && w->isVisible()) return true;
        return false;
    }));
    EXPECT_TRUE(box->text().contains(QStringLiteral("找不到邮寄打印程序")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("no-such-program")));
    QPointer<QMessageBox> gone(box);
    box->close();
    EXPECT_TRUE(pumpUntil([&] { return gone.isNull(); })) << "the box frees itself once closed";
}

}  // namespace

#include "CMainDialog_test.moc"
