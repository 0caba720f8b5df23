// The settings page and its window against the run-mode confirmation of the fake service.
#include "ui/SettingDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "CSQLiteWarpper.h"
#include "FakeHttpServer.h"
#include "FakeSettingsService.h"
#include "FakeUpgradeService.h"
#include "TestHome.h"
#include "httpapi.h"
#include "UiTestSupport.h"
#include "core/CLoginStore.h"
#include "core/CSettingData.h"
#include "core/CStatusData.h"
#include "platform/InstanceLock.h"
#include "platform/JsonFields.h"
#include "shell/InstanceEnder.h"
#include "ui/CMainDialog.h"
#include "ui/CSettingPopDialog.h"
#include "ui/DialogUnits.h"
#include "ui/ImageButton.h"

namespace fs = std::filesystem;
using fakes::FakeSettingsService;
using fakes::Reply;

namespace {

// Passed as the configured number in options(); a merchant submit whose phone equals it saves
// without asking the service, while the enterprise entry is asked anyway.
constexpr const char* kBypass = "8163502974";

// What the page says when the service does not confirm the ID and phone of an entry.
QString refusal(int entry)
{
    // Builds the expected prompt from the entry's idName in SettingController::kEntries, so entry
    // 1 and entry 2 each name their own ID field.
    return QStringLiteral("校验失败：%1与联系电话未通过校验，请检查后重试。")
        .arg(QString::fromUtf8(SettingController::kEntries[entry].idName));
}

// A print panel that owes money (a charge in flight, or paid and not confirmed) while its state
// says so.
struct OwingPanel : QWidget, JobLeaveGuard {
    using QWidget::QWidget;
    // Free by default; the tests set Wait or Ask to make the job window refuse to let the page
    // save.
    Leave state = Leave::Free;
    Leave leaveState() const override { return state; }
    // Never calls the callback, so anything waiting on this panel never proceeds.
    void waitToLeave(std::function<void()>) override {}
    std::string leaveQuestion() const override { return ""; }
    void leftUnsettled() override {}
};

// Each test gets its own home, a loopback server carrying the settings and upgrade fakes, and the
// two singleton stores opened on that home's config directory.
class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        fs::create_directories(configDir());
        ASSERT_TRUE(CSettingData::instance()->init(configDir(), true));  // as normal mode opens it
        ASSERT_TRUE(CStatusData::instance()->init(configDir()));
    }

    std::string configDir() const { return (home / "config").string(); }

    // The quit and end-other callbacks only count, so a save shows as quits reaching 1 while the
    // test process keeps running; the third settings value is the after-sales phone shown in the
    // hint label.
    SettingDialog::Options options(const std::string& bypass = kBypass)
    {
        SettingDialog::Options o;
        o.settings = {server.baseUrl(), bypass, "400-000-0000"};
        o.quit = [this] { ++quits; };
        o.endOtherInstance = [this] {
            ++othersEnded;
            return true;
        };
        // Built on each call, so the upgradeBase, downloadGate and launchOk a test has set at that
        // moment are the ones used.
        o.upgradeDeps = [this] { return upgradeDeps(); };
        return o;
    }

    // The real upgrade manager against the fake version service; starts are recorded, and a
    // download waits while the test holds it.
    CUpgradeMgr::Deps upgradeDeps()
    {
        CUpgradeMgr::Deps d = CUpgradeMgr::Deps::fromApp();
        // An empty upgradeBase points the upgrade manager at the fake service on this server; a
        // test sets another server to make the version question fail.
        d.baseUrl = upgradeBase.empty() ? server.baseUrl() : upgradeBase;
        d.version = "1.2.0";
        d.programDir = (home / "prog").string();
        d.packageDir = (home / "pkg").string();
        // Blocks on downloadGate before the real download, which lets a test hold the page in its
        // downloading state.
        d.download = [this](const std::string& url, const std::string& path) {
            downloadGate.wait();
            return downloadFile(url, path);
        };
        // Records the installer path instead of starting anything and returns launchOk, so false
        // yields the cannot-start message.
        d.launch = [this](const std::string& path, const std::vector<std::string>&) {
            launched.push_back(path);
            return launchOk;
        };
        return d;
    }

    void offerVersion(const std::string& version)
    {
        fakes::UpgradeOffer offer;
        offer.version = version;
        upgrade.offer(offer);
    }

    void watch(SettingDialog& page)
    {
        // Replaces the page's message boxes with a recorder, so outcomes arrive as text and
        // caption and no modal box blocks the test.
        page.setPrompt([this](QWidget*, const QString& text, const QString& caption, MsgIcon) {
            prompts.push_back(text);
            captions.push_back(caption);
        });
    }

    // Fills the page as a user would and presses OK; waits for the end or a message.
    void submit(SettingDialog& page, int entry, const QString& id, const QString& phone)
    {
        page.runModeBox()->setCurrentIndex(entry);
        // Clearing first keeps text from an earlier submit on the same page from joining the new
        // input.
        page.idEdit()->clear();
        typeText(page.idEdit(), id);
        page.phoneEdit()->clear();
        typeText(page.phoneEdit(), phone);
        const size_t before = prompts.size();
        const int quitsBefore = quits;
        clickWidget(page.okButton());
        // Waits for either outcome, a new prompt or a quit, each measured against the count taken
        // before the click.
        pumpUntil([&] { return prompts.size() > before || quits > quitsBefore; });
    }

    Json::Value stored() const
    {
        CSQLiteWarpper db;
        db.open(configDir() + "/setting_data.db", 0);
        Json::Value doc;
        // The settings live as one JSON document under a single key of setting_data.db.
        jsonfields::parse(db.getValue("KEY_Setting_Data"), doc);
        return doc;
    }

    void storeSettings(int runMode, int agencyId)
    {
        CSettingData* s = CSettingData::instance();
        // Writes through the store, then reopens it with the same flag SetUp uses, so the page
        // built next reads the values as normal mode loads them.
        ASSERT_TRUE(s->init(configDir(), false));
        s->setInt("run_mode", runMode);
        s->setInt("agency_id", agencyId);
        ASSERT_TRUE(s->save());
        ASSERT_TRUE(s->init(configDir(), true));
    }

    // Counts the requests the server got on the run-mode confirmation endpoint since the last
    // clearRequests.
    size_t confirmations() const { return server.requestCount(FakeSettingsService::kAuthRunMode); }

    TestHome home;
    fakes::FakeHttpServer server;
    FakeSettingsService service{server};
    std::vector<QString> prompts;
    std::vector<QString> captions;
    int quits = 0;
    int othersEnded = 0;
    // Declared after server and home, which it uses; members are built in declaration order.
    fakes::FakeUpgradeService upgrade{server, (home / "installer-ran").string()};
    std::string upgradeBase;  // empty: the fake service above
    // Starts as an already-satisfied shared future, so downloads go through at once unless a test
    // swaps in one it releases later.
    std::shared_future<void> downloadGate = [] {
        std::promise<void> open;
        open.set_value();
        return open.get_future().share();
    }();
    std::vector<std::string> launched;
    // Read by the launch callback at call time; the version-check test turns it off for one case.
    bool launchOk = true;
};

}  // namespace

TEST_F(SettingsPage, AFreshInstallationShowsTheBasicEntryAndEachEntryItsRows)
{
    SettingDialog page(false, nullptr, options());
    page.show();
    // The page is 614 by 248 dialog units, converted through kShellDlg8.
    EXPECT_EQ(page.size(), kShellDlg8.size(614, 248));
    EXPECT_EQ(page.runModeBox()->currentText(), QStringLiteral("基础版"));
    EXPECT_EQ(page.idEdit()->text(), QString()) << "nothing stored is no ID to show";
    EXPECT_FALSE(page.idEdit()->isVisible());
    EXPECT_FALSE(page.phoneEdit()->isVisible());
    EXPECT_FALSE(page.hintLabel()->isVisible());
    EXPECT_FALSE(page.logBox()->isChecked());
    EXPECT_FALSE(page.produceBox()->isChecked());
    EXPECT_EQ(page.versionButton()->text(), QStringLiteral("检测新版本"));

    // Entries 1 and 2 show the ID and phone rows, each with its own ID label and a hint ending in
    // the configured after-sales phone.
    page.runModeBox()->setCurrentIndex(1);
    EXPECT_TRUE(page.idEdit()->isVisible());
    EXPECT_TRUE(page.phoneEdit()->isVisible());
    EXPECT_EQ(page.idLabel()->text(), QStringLiteral("商家ID："));
    EXPECT_EQ(page.hintLabel()->text(), QStringLiteral("商家ID可联系售后获取。\n售后电话：400-000-0000"));
    page.runModeBox()->setCurrentIndex(2);
    EXPECT_EQ(page.idLabel()->text(), QStringLiteral("企业ID："));
    EXPECT_EQ(page.hintLabel()->text(), QStringLiteral("企业ID可联系售后获取。\n售后电话：400-000-0000"));
    page.idEdit()->clear();
    typeText(page.idEdit(), QStringLiteral("12ab3"));  // digits only
    EXPECT_EQ(page.idEdit()->text(), QStringLiteral("123"));
    saveScreenshot(page, QStringLiteral("settings_page_enterprise"));
}

// Whatever the run mode, the window keeps its size and every control its place: OK stays where
// the mouse found it, at the foot beside the version button, below both switches.
TEST_F(SettingsPage, TheSettingWindowKeepsItsSizeAndOkItsPlaceInEveryMode)
{
    CSettingPopDialog window(options());
    window.show();
    SettingDialog* page = window.page();
    const QSize size = window.size();
    const QRect ok = page->okButton()->geometry();
    // Ends on entry 0 so the checks after the loop see the basic layout; the short pump lets any
    // deferred relayout run before geometry is compared.
    for (int entry : {1, 2, 0}) {
        SCOPED_TRACE(entry);
        page->runModeBox()->setCurrentIndex(entry);
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(page->geometry(), window.rect());
        EXPECT_EQ(page->okButton()->geometry(), ok);
    }
    const QRect version = page->versionButton()->geometry();
    EXPECT_GT(ok.top(), page->produceBox()->geometry().bottom()) << "below the switches, beside none";
    EXPECT_GT(ok.left(), version.right());
    EXPECT_LT(std::abs(ok.center().y() - version.center().y()), 2) << "level with the version button";
    EXPECT_EQ(ok.right(), page->phoneEdit()->geometry().right()) << "under the entries it confirms";
    EXPECT_TRUE(window.rect().contains(version));
    EXPECT_LT(window.height() - version.bottom(), kShellDlg8.py(20));
    saveScreenshot(window, QStringLiteral("settings_window_basic"));
    // On entry 1 the log switch sits below the phone row, so the extra rows push the switches down
    // inside the unchanged window.
    page->runModeBox()->setCurrentIndex(1);
    EXPECT_GT(page->logBox()->geometry().top(), page->phoneEdit()->geometry().bottom());
    saveScreenshot(window, QStringLiteral("settings_window_merchant"));
}

// The inner frame stands at equal distance from the window's edges for either entry, and the
// version button inside it is drawn as a button (a frame of its own, the hand), not as a caption.
TEST_F(SettingsPage, TheSettingWindowCentresItsFrameAndShowsTheVersionButtonAsAButton)
{
    CSettingPopDialog window(options());
    window.show();
    SettingDialog* page = window.page();
    for (int entry : {0, 1}) {
        SCOPED_TRACE(entry);
        page->runModeBox()->setCurrentIndex(entry);
        const QRect frame = page->frame()->geometry();
        EXPECT_GT(frame.left(), 0);
        EXPECT_GT(frame.top(), 0);
        // Equal margins: the right gap is width - 1 - right because QRect::right is the last pixel
        // inside the rectangle.
        EXPECT_EQ(frame.left(), window.width() - 1 - frame.right());
        EXPECT_EQ(frame.top(), window.height() - 1 - frame.bottom());
        EXPECT_TRUE(frame.contains(page->versionButton()->geometry()));
    }
    ImageButton* version = page->versionButton();
    EXPECT_EQ(version->cursor().shape(), Qt::PointingHandCursor);
    const QImage drawn = version->grab().toImage();
    // Samples the top-centre pixel of the grabbed button; any colour other than white there means
    // a border is drawn.
    const QColor edge = drawn.pixelColor(drawn.width() / 2, 0);
    EXPECT_NE(edge, QColor(Qt::white)) << "the button's edge shows";
    saveScreenshot(window, QStringLiteral("settings_window_frame"));
}

TEST_F(SettingsPage, StoredSettingsSelectTheirEntryAndSwitches)
{
    struct Case {
        int runMode;
        int entry;
    } cases[] = {{0, 1}, {3, 2}, {2, 0}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        storeSettings(c.runMode, 77);
        // Set after storeSettings and never saved, so the page takes the switch from the open
        // singleton, not from the file.
        CSettingData::instance()->setInt("log_remote", 1);
        SettingDialog page(false, nullptr, options());
        EXPECT_EQ(page.runModeBox()->currentIndex(), c.entry);
        EXPECT_EQ(page.idEdit()->text(), QStringLiteral("77"));
        EXPECT_TRUE(page.logBox()->isChecked());
    }
    // No ID stored, or the "-1" that stands for none: the field is empty; so is a kept phone
    // that is not digits (the field takes nothing else).
    for (int none : {-1, 0}) {
        // Both -1 and 0 mean no ID; the phone with markup in it is shown empty because it is not
        // all digits.
        storeSettings(0, none);
        CSettingData::instance()->setText("contact_mobile", "1380<b>0");
        SettingDialog page(false, nullptr, options());
        EXPECT_EQ(page.idEdit()->text(), QString()) << none;
        EXPECT_EQ(page.phoneEdit()->text(), QString()) << none;
    }
}

TEST_F(SettingsPage, EachConfirmationResultDecidesWhetherTheSettingsAreSaved)
{
    // The fake confirms this ID and phone pair; the refused cases send other phones.
    service.accept("1001", "13800138000");
    struct Case {
        const char* name;
        int entry;
        const char* phone;
        std::string bypass;
        const char* sentMode;  // nullptr: no request
        bool saved;
    } cases[] = {
        {"merchant accepted", 1, "13800138000", kBypass, "3", true},
        {"enterprise accepted", 2, "13800138000", kBypass, "2", true},
        {"merchant refused", 1, "13900000000", kBypass, "3", false},
        {"configured number skips the service", 1, kBypass, kBypass, nullptr, true},
        {"enterprise always asks", 2, kBypass, kBypass, "2", false},
        {"no configured number: every number is asked", 1, kBypass, "", "3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        prompts.clear();
        quits = 0;
        // Each case starts without a database, so a refusal shows as the file's absence and a save
        // as its contents.
        fs::remove(configDir() + "/setting_data.db");
        ASSERT_TRUE(CSettingData::instance()->init(configDir(), true));
        SettingDialog page(false, nullptr, options(c.bypass));
        watch(page);
        submit(page, c.entry, QStringLiteral("1001"), QString::fromUtf8(c.phone));
        if (c.sentMode) {
            ASSERT_EQ(confirmations(), 1u);
            const auto request = server.requests(FakeSettingsService::kAuthRunMode).front();
            EXPECT_EQ(request.method, "POST");
            // The mode sent is the service's code, 3 for merchant and 2 for enterprise, which
            // differs from the run_mode stored below.
            EXPECT_EQ(request.param("run_mode"), c.sentMode);
            EXPECT_EQ(request.param("agency_id"), "1001");
            EXPECT_EQ(request.param("mobile"), c.phone);
        } else {
            EXPECT_EQ(confirmations(), 0u);
        }
        EXPECT_EQ(quits, c.saved ? 1 : 0);
        EXPECT_EQ(othersEnded, 0);  // the page of a job window ends only its own program
        if (c.saved) {
            // Stored codes are 0 for merchant and 3 for enterprise, the same ones
            // StoredSettingsSelectTheirEntryAndSwitches maps back to entries.
            EXPECT_EQ(stored()["run_mode"].asInt(), c.entry == 1 ? 0 : 3);
            EXPECT_EQ(stored()["agency_id"].asInt(), 1001);
            // Opened again, the page shows what was confirmed: keeping the mode needs no typing.
            ASSERT_TRUE(CSettingData::instance()->init(configDir(), true));
            SettingDialog again(false, nullptr, options(c.bypass));
            EXPECT_EQ(again.runModeBox()->currentIndex(), c.entry);
            EXPECT_EQ(again.idEdit()->text(), QStringLiteral("1001"));
            EXPECT_EQ(again.phoneEdit()->text(), QString::fromUtf8(c.phone));
        } else {
            EXPECT_EQ(prompts, std::vector<QString>{refusal(c.entry)}) << "names the fields checked";
            EXPECT_EQ(captions.back(), QStringLiteral("提示"));
            EXPECT_FALSE(fs::exists(configDir() + "/setting_data.db"));
            // After a refusal the OK button is usable again for another try.
            EXPECT_TRUE(page.okButton()->isEnabled());
        }
    }
}

TEST_F(SettingsPage, AFailedConfirmationRequestReadsAsARefusal)
{
    fakes::FakeHttpServer down;
    // An empty body, an HTML error page and a reply without a result code each read as the same
    // refusal as a rejected ID, and nothing quits.
    for (const Reply& bad : {Reply::empty(), Reply::htmlError(), Reply::noCode()}) {
        down.reply(FakeSettingsService::kAuthRunMode, bad);
        prompts.clear();
        auto o = options();
        o.settings.baseUrl = down.baseUrl();
        SettingDialog page(false, nullptr, o);
        watch(page);
        submit(page, 2, QStringLiteral("1001"), QStringLiteral("13800138000"));
        EXPECT_EQ(prompts, std::vector<QString>{refusal(2)});
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(SettingsPage, MissingOrOutOfRangeEntriesAreRefusedBeforeAnyRequest)
{
    // The ID range is 1 to 2147483647, the largest int32. Zero, one past the top and a 20-digit
    // number get the range message naming the entry's ID field. An empty ID or phone gets its own
    // prompt.
    struct Case {
        int entry;
        const char* id;
        const char* phone;
        const char* error;
    } cases[] = {
        {1, "", "13800138000", "请输入代理商ID"},
        {2, "", "13800138000", "请输入企业ID"},
        {1, "1001", "", "请输入主要联系人电话"},
        {1, "0", "13800138000", "商家ID应为 1 到 2147483647 之间的数字"},
        {2, "2147483648", "13800138000", "企业ID应为 1 到 2147483647 之间的数字"},
        {2, "99999999999999999999", "13800138000", "企业ID应为 1 到 2147483647 之间的数字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        prompts.clear();
        SettingDialog page(false, nullptr, options());
        watch(page);
        submit(page, c.entry, QString::fromUtf8(c.id), QString::fromUtf8(c.phone));
        EXPECT_EQ(prompts, std::vector<QString>{QString::fromUtf8(c.error)});
        EXPECT_EQ(captions.back(), QStringLiteral("提示"));
    }
    // A fresh installation's empty field asks for the ID.
    SettingDialog page(false, nullptr, options());
    // This page was never submitted, so the ID field still holds nothing from the fresh install
    // while only the phone is typed.
    watch(page);
    page.runModeBox()->setCurrentIndex(1);
    typeText(page.phoneEdit(), QStringLiteral("13800138000"));
    clickWidget(page.okButton());
    EXPECT_EQ(prompts.back(), QStringLiteral("请输入代理商ID"));
    // Refused before any request is sent, and nothing is saved.
    EXPECT_EQ(confirmations(), 0u);
    EXPECT_EQ(quits, 0);

    // The largest ID goes through whole.
    submit(page, 2, QStringLiteral("2147483647"), QStringLiteral("13800138000"));
    // The same page, now submitted with the largest ID, saves and quits, and the stored value is
    // the whole 2147483647.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(stored()["agency_id"].asInt(), 2147483647);
}

TEST_F(SettingsPage, TheBasicEntryKeepsTheIdAndAChangedRunModeClearsTheLogins)
{
    // A stored basic setting with ID 555, plus a login token, user id and saved QR login, to see
    // what a save keeps and what it clears.
    storeSettings(2, 555);
    CStatusData::instance()->setLoginToken("tok-1");
    CStatusData::instance()->setUserId("42");
    CStatusData::instance()->save();
    CLoginStore(configDir()).save("qr-tok", 1, "42", u"张三");

    {
        SettingDialog page(false, nullptr, options());
        watch(page);
        page.logBox()->setChecked(true);
        page.produceBox()->setChecked(true);
        clickWidget(page.okButton());  // the same run mode again
        ASSERT_EQ(quits, 1);
    }
    // Saving the same basic entry keeps the run mode and ID, stores both switches as 1 and leaves
    // the login token in place.
    Json::Value doc = stored();
    EXPECT_EQ(doc["run_mode"].asInt(), 2);
    EXPECT_EQ(doc["agency_id"].asInt(), 555);
    EXPECT_EQ(doc["log_remote"].asInt(), 1);
    EXPECT_EQ(doc["produce_print"].asInt(), 1);
    EXPECT_EQ(CStatusData::instance()->getString("login_token"), "tok-1");

    SettingDialog page(false, nullptr, options());
    watch(page);
    // Entry 1 with the configured number saves without a request; the run mode changed, so the
    // status token, user id and saved QR login are emptied.
    submit(page, 1, QStringLiteral("1001"), QString::fromUtf8(kBypass));
    ASSERT_EQ(quits, 2);
    EXPECT_EQ(CStatusData::instance()->getString("login_token"), "");
    EXPECT_EQ(CStatusData::instance()->getString("user_id"), "");
    std::string token, userId;
    // Starts at -1 so that 0 after load shows the stored login was rewritten, not left as it was.
    int64_t time = -1;
    std::u16string name;
    CLoginStore(configDir()).load(token, time, userId, name);
    EXPECT_EQ(token, "");
    EXPECT_EQ(time, 0);
}

TEST_F(SettingsPage, AFailedSaveIsReportedAndThePageStays)
{
    SettingDialog page(false, nullptr, options());
    watch(page);
    fs::remove(configDir() + "/setting_data.db");
    fs::create_directories(configDir() + "/setting_data.db");  // no database can be opened there
    clickWidget(page.okButton());
    // A failed save is reported in exactly one prompt and does not quit.
    EXPECT_EQ(prompts, std::vector<QString>{QStringLiteral("设置保存失败，请重试。")});
    EXPECT_EQ(quits, 0);
}

// Each outcome of the check is said on the page and in a box, and the button is usable again.
TEST_F(SettingsPage, TheVersionCheckSaysWhatItFoundAndWhatWentWrong)
{
    fakes::FakeHttpServer bare;  // answers the version question with a 404
    struct Case {
        std::string offered;  // the version the service offers
        std::string base;     // another API server; empty for the fake service
        std::optional<fakes::Reply> download;  // the installer's download fails with this (the last case)
        bool launchOk;
        const char* said;
    } cases[] = {
        {"1.3.0", bare.baseUrl(), {}, true, "获取最新版本失败，请检查网络是否正常。"},
        {"1.2.0", "", {}, true, "当前已是最新版本。"},
        {"1.3.0", "", {}, false, "新版本 1.3.0 的安装程序无法启动，请稍后重试。"},
        {"1.3.0", "", fakes::Reply::text("gone", 404), true, "新版本 1.3.0 的安装包下载失败，请稍后重试。"},
    };
    // One upgrade fake serves every case, so failDownloads is set only in the last one, and each
    // case builds a new page against the state set just before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        prompts.clear();
        captions.clear();
        offerVersion(c.offered);
        upgradeBase = c.base;
        if (c.download) upgrade.failDownloads(*c.download);
        launchOk = c.launchOk;
        SettingDialog page(false, nullptr, options());
        watch(page);
        clickWidget(page.versionButton());
        // Right after the click, before any event is pumped, the button is already disabled and
        // the page shows the checking status.
        EXPECT_FALSE(page.versionButton()->isEnabled());
        EXPECT_EQ(page.versionStatus()->text(), QStringLiteral("正在检测新版本…"));
        ASSERT_TRUE(pumpUntil([&] { return page.versionButton()->isEnabled(); }));
        EXPECT_EQ(prompts, std::vector<QString>{QString::fromUtf8(c.said)});
        // Version outcomes carry a different caption from the settings prompts.
        EXPECT_EQ(captions.back(), QStringLiteral("信息"));
        EXPECT_EQ(page.versionStatus()->text(), QString::fromUtf8(c.said)) << "the page keeps the outcome";
        EXPECT_EQ(quits, 0);
        // Removes any package this case downloaded so the next case starts without it.
        fs::remove_all(home / "pkg");
    }
}

// A version found is downloaded and started at once in the setting window, each step said on the
// page; the program then ends for the installer, with the instance the window set up.
TEST_F(SettingsPage, TheSettingWindowInstallsAFoundVersionAndGoesOnRunning)
{
    offerVersion("1.3.0");
    std::promise<void> release;
    // Replaces the open gate with one held until release, so the download blocks and the
    // downloading status can be seen.
    downloadGate = release.get_future().share();
    CSettingPopDialog window(options());
    window.show();
    SettingDialog* page = window.page();
    watch(*page);
    clickWidget(page->versionButton());
    // The download waits: the page says what is happening meanwhile.
    ASSERT_TRUE(pumpUntil([&] { return page->versionStatus()->text() == QStringLiteral("发现新版本 1.3.0，正在下载安装包…"); }))
        << page->versionStatus()->text().toStdString();
    saveScreenshot(window, QStringLiteral("settings_window_downloading"));
    // Nothing is launched while the download is held.
    EXPECT_TRUE(launched.empty());
    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return !prompts.empty(); }));
    const QString started = QStringLiteral("新版本 1.3.0 的安装程序已启动，安装完成后重新启动本程序即可使用新版本。");
    // The launch gets the package saved under the package directory given in upgradeDeps.
    EXPECT_EQ(launched, std::vector<std::string>{(home / "pkg" / "qvr-setup.sh").string()});
    EXPECT_EQ(prompts, std::vector<QString>{started});
    EXPECT_EQ(page->versionStatus()->text(), started);
    EXPECT_EQ(othersEnded, 0) << "the print monitor goes on running";
    // Neither callback runs: after the installer starts, the window and this program keep running,
    // and the version button is enabled again.
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(page->versionButton()->isEnabled());
    saveScreenshot(window, QStringLiteral("settings_window_installer_started"));
}

TEST_F(SettingsPage, TheSettingWindowHoldsThePageAndOkEndsTheOtherInstanceByItsLock)
{
    // A helper process stands in for the running normal-mode instance.
    int ready[2];
    // The pipe tells the parent once the child holds the instance lock, so the click below cannot
    // run ahead of it.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child takes the lock normal mode uses, reports 1 or 0, and then waits in pause forever;
    // it never returns into the test framework, so it runs no further tests.
    if (other == 0) {
        platform::InstanceLock held;
        char ok = held.tryLock("VrkMonitor") ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    auto o = options();
    // The real end-other function replaces the counting one, so the click must end the child
    // through its lock.
    o.endOtherInstance = endNormalInstance;
    CSettingPopDialog window(o);
    window.show();
    SettingDialog* page = window.page();
    watch(*page);
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Qivora智能云打印机 v")));
    EXPECT_EQ(page->geometry(), window.rect());
    EXPECT_TRUE(window.rect().contains(page->versionButton()->geometry()));
    saveScreenshot(window, QStringLiteral("settings_window"));

    clickWidget(page->okButton());
    EXPECT_EQ(quits, 1);
    int status = 0;
    // Reaps the child without blocking while events are pumped; if it has not died, it is killed
    // and reaped so no process is left behind before the assertion fails.
    bool ended = pumpUntil([&] { return ::waitpid(other, &status, WNOHANG) == other; });
    if (!ended) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    // The child must have ended from SIGTERM, not from the cleanup SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SettingsPage, InTheJobWindowThePageFillsThePrintPanelsAreaAndOkEndsOnlyThisProgram)
{
    useBuiltUiResources();
    CMainDialog::Deps deps;
    deps.defaultBanner = uiResourceRoot() + "/ui_res/images/ads/default.png";
    MainDialogPages pages;
    // The factory builds the page the job window shows, and its quit only counts here.
    pages.makeSettingsPage = settingsPageFactory([this] { ++quits; });
    CMainDialog window(UserInfo{"token", "42", u"张三"}, std::make_shared<_tagPrintJobInfo>(), pages, deps);
    window.show();
    clickWidget(window.settingButton());
    auto* page = qobject_cast<SettingDialog*>(window.settingsPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // From the page area's corner, the print panel's size: the same panel as the print page's.
    EXPECT_EQ(page->pos(), window.pageRect().topLeft());
    EXPECT_EQ(page->width(), window.pageRect().width());
    // The page is as tall as the settings page in dialog units, which is taller than the job
    // window's page area.
    EXPECT_EQ(page->height(), kShellDlg8.py(248));
    EXPECT_GT(page->height(), window.pageRect().height()) << "the page area stops short of the panel";
    EXPECT_LT(page->versionButton()->geometry().bottom(), page->height() - 5);  // inside the frame
    saveScreenshot(window, QStringLiteral("settings_in_job_window"));

    watch(*page);
    // The basic entry needs no request; ending the program cancels the job, so it asks first.
    auto question = [] { return visibleWidget<QMessageBox>(); };
    clickWidget(page->okButton());
    ASSERT_TRUE(pumpUntil([&] { return question() != nullptr; }));
    EXPECT_EQ(question()->text(),
              QStringLiteral("保存设置后程序将退出，当前打印任务将被取消，不会打印。\n确定保存吗？"));
    saveScreenshot(*question(), QStringLiteral("settings_in_job_window_question"));
    // No leaves the page without saving: nothing is stored and nothing quits.
    clickWidget(question()->button(QMessageBox::No));
    ASSERT_TRUE(pumpUntil([&] { return question() == nullptr; }));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(stored().isMember("run_mode"));

    clickWidget(page->okButton());
    ASSERT_TRUE(pumpUntil([&] { return question() != nullptr; }));
    // Yes saves the basic entry as run_mode 2 and quits, and no prompt is recorded.
    clickWidget(question()->button(QMessageBox::Yes));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(stored()["run_mode"].asInt(), 2);
}

TEST_F(SettingsPage, InTheJobWindowOkIsRefusedWhileThePanelOwesMoney)
{
    // A panel with a charge in flight, or paid and not confirmed.
    for (auto state : {JobLeaveGuard::Leave::Wait, JobLeaveGuard::Leave::Ask}) {
        MainDialogPages pages;
        // The share-panel factory returns an OwingPanel reporting Wait or Ask, which the job
        // window consults before the page may save.
        pages.makeSharePanel = [state](QWidget* parent) {
            auto* panel = new OwingPanel(parent);
            panel->state = state;
            return panel;
        };
        pages.makeSettingsPage = settingsPageFactory([this] { ++quits; });
        CMainDialog window(UserInfo{"token", "42", u"张三"}, std::make_shared<_tagPrintJobInfo>(), pages, CMainDialog::Deps{});
        window.show();
        clickWidget(window.settingButton());
        auto* page = qobject_cast<SettingDialog*>(window.settingsPage());
        ASSERT_NE(page, nullptr);
        clickWidget(page->okButton());
        ASSERT_TRUE(pumpUntil([] { return visibleWidget<QMessageBox>() != nullptr; }));
        QMessageBox* box = visibleWidget<QMessageBox>();
        // The refusal offers only OK, and once it is closed nothing is stored and nothing has
        // quit.
        EXPECT_TRUE(box->text().contains(QStringLiteral("请先在“自助打印”页完成打印")));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->close();
        ASSERT_TRUE(pumpUntil([] { return visibleWidget<QMessageBox>() == nullptr; }));
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(stored().isMember("run_mode"));
    }
}
