/*
 * Shows the per-job main window: a strip of buttons, a banner loaded in the background, and a page
 * area where the share panel or the settings page, built on first use by the MainDialogPages
 * factories, is shown. Every way out goes through leave(), which asks the share panel, when it is
 * a JobLeaveGuard, whether to leave now, ask first, or wait for a charge. A waiting leave is kept
 * in m_pendingLeave. onJobStatus ends the window with accept once the job is paid or sent quietly,
 * and finishPaidLeave then carries out whatever the pending leave still asked for.
 */
#include "CMainDialog.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QTimer>

#include "BackgroundCall.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "ImageButton.h"
#include "PictureLabel.h"
#include "UiResources.h"
#include "core/AdLoader.h"
#include "core/CLoginStore.h"
#include "core/CSettingData.h"
#include "core/MailOrderLauncher.h"

namespace {

// Every dialog-unit rectangle in this file uses this one font metric.
const DialogUnits& du = kShellDlg8;

constexpr int kSettledDelayMs = 100;
constexpr int kLargeIconTop = 12;
const QSize kIconSize(48, 48);
const QColor kHoverText(0, 0, 0);
const QColor kSmallHover(240, 240, 250);
const QSize kProductionWindow(560, 485);
const QRect kProductionPanel(1, 1, 550, 470);
constexpr const char* kServiceName = "brevantoa";

// One character per line, as the strip's tall buttons show their captions.
QString oneCharPerLine(const QString& text)
{
    // Example: "ab" becomes "a\nb"; an empty text gives an empty string.
    QStringList chars;
    for (const QChar ch : text) chars << QString(ch);
    return chars.join(QLatin1Char('\n'));
}

// A question over the window, answered without a loop of its own: yes() runs when the user
// takes the first button; "返回", the default, leaves everything as it is.
void ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& yesText,
         std::function<void()> yes)
{
    // The box is window-modal through open() and deletes itself when closed. Only the first button
    // runs yes(); any other answer leaves things as they are.
    auto* box = new QMessageBox(icon, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Yes)->setText(yesText);
    box->button(QMessageBox::No)->setText(QStringLiteral("返回"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The parent is the context object, so yes() is never run once the parent has been destroyed.
    QObject::connect(box, &QMessageBox::finished, parent, [box, yes = std::move(yes)] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) yes();
    });
    box->open();
}

}  // namespace

std::function<void(const UserInfo&)> mailOrderStarter(std::string program)
{
    // The launch runs off the GUI thread; a failure is told in a box of its own, since the
    // window is gone by then.
    return [program = std::move(program)](const UserInfo& user) {
        // The launcher is shared by both lambdas, so it stays alive until the result arrives and
        // failureText can still read it. The application object is the context, so the result is
        // handled even after the window has closed.
        const auto launcher = std::make_shared<MailOrderLauncher>(program);
        runInBackground<MailOrderLauncher::Result>(
            QCoreApplication::instance(), [launcher, user] { return launcher->launch(user); },
            [launcher](MailOrderLauncher::Result result) {
                // A successful start shows nothing.
                if (result == MailOrderLauncher::Result::Started) return;
                // The box has no parent and is kept on top, since no window is left to hold it.
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Qivora - 错误"),
                                            QString::fromStdString(launcher->failureText(result)), QMessageBox::Ok);
                box->setTextFormat(Qt::PlainText);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowFlag(Qt::WindowStaysOnTopHint);
                box->show();
            });
    };
}

CMainDialog::Deps CMainDialog::Deps::fromApp()
{
    Deps deps;
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.defaultBanner = uiResourceRoot() + "/ui_res/images/ads/default.png";
    // One AdLoader is built here, configured with the default banner path, and kept inside the
    // lambda for every later call.
    deps.loadBanner = [loader = AdLoader(AdLoader::Config::fromApp(deps.defaultBanner))](const std::string& token) {
        return loader.bannerPicture(token);
    };
    deps.clearLogin = [] { CLoginStore().clear(); };
    deps.startMailOrder = mailOrderStarter(MailOrderLauncher().program());
    return deps;
}

// Delegates to the full constructor with the application's own services.
CMainDialog::CMainDialog(UserInfo user, PrintJobPtr job, MainDialogPages pages, QWidget* parent)
    : CMainDialog(std::move(user), std::move(job), std::move(pages), Deps::fromApp(), parent)
{
}

CMainDialog::CMainDialog(UserInfo user, PrintJobPtr job, MainDialogPages pages, Deps deps, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_user(std::move(user)),
      m_job(std::move(job)),
      m_pages(std::move(pages)),
      m_deps(std::move(deps)),
      m_strip(nullptr),
      m_selfPrint(nullptr),
      m_cloudOrder(nullptr),
      m_setting(nullptr),
      m_logout(nullptr),
      m_banner(nullptr)
{
    styleWhiteDialog(*this, du.size(675, 338));
    buildControls();
    m_logout->setEnabled(m_deps.runMode != 3);  // that mode has no user to log out
    loadBanner();
    // Shows the share panel first; building it can already settle the job through onJobStatus.
    onBnClickedSelfPrint();
    // Runs after the share panel exists, so its geometry can be moved into the production
    // rectangle.
    if (m_job && m_job->isProduce) applyProductionLayout();
}

void CMainDialog::buildControls()
{
    // The frame around the strip; created first so the buttons lie above it.
    m_strip = new QGroupBox(this);
    m_strip->setGeometry(QRect(QPoint(0, -3), QPoint(85, height() - 11)));

    m_selfPrint = makeStripButton(QStringLiteral("自\n助\n打\n印"), "main/self_print.png", true);
    m_selfPrint->setGeometry(du.rect(1, 2, 54, 116));
    // The same one-character-per-line caption style as the first button, built from kServiceName.
    m_cloudOrder = makeStripButton(oneCharPerLine(QString::fromUtf8(kServiceName)), "main/cloud_order.png", true);
    m_cloudOrder->setGeometry(du.rect(1, 119, 54, 118));
    m_setting = makeStripButton({}, "main/setting.png", false);
    // adjusted() trims the dialog-unit rectangle in pixels: left +8, top +20, right −22, bottom
    // −10. The logout button below is trimmed the same way with other offsets.
    m_setting->setGeometry(du.rect(1, 238, 54, 48).adjusted(8, 20, -22, -10));
    m_logout = makeStripButton({}, "main/logout.png", false);
    m_logout->setGeometry(du.rect(1, 288, 54, 48).adjusted(8, -10, -22, -40));

    m_banner = new PictureLabel(this);
    m_banner->setGeometry(du.rect(60, 1, 612, 83));

    const QRect banner = m_banner->geometry();
    // The page area runs from 6 px left of the banner to 6 px right of it, and from just below the
    // banner to 12 px below the logout button. Both far edges are capped at the window's last
    // column and row.
    m_pageRect = QRect(
        QPoint(banner.left() - 6, banner.bottom() + 1),
        QPoint(std::min(banner.right() + 6, width() - 1), std::min(m_logout->geometry().bottom() + 12, height() - 1)));

    connect(m_selfPrint, &QPushButton::clicked, this, &CMainDialog::onBnClickedSelfPrint);
    connect(m_cloudOrder, &QPushButton::clicked, this, &CMainDialog::onBnClickedCloudOrder);
    connect(m_setting, &QPushButton::clicked, this, &CMainDialog::onBnClickedSetting);
    connect(m_logout, &QPushButton::clicked, this, &CMainDialog::onBnClickedLogout);
}

ImageButton* CMainDialog::makeStripButton(const QString& text, const char* icon, bool large)
{
    auto* button = new ImageButton(text, this);
    button->setFont(cjkFont(QStringLiteral("新宋体"), large ? 24 : 12, QFont::ExtraLight));
    // Large buttons get 48×48 icons; small ones get kIconSize * 3 / 4, which is 36×36.
    button->setImage(QIcon(QPixmap::fromImage(loadUiImage(icon))), large ? kIconSize : kIconSize * 3 / 4);
    button->setIconAbove(large ? kLargeIconTop : 0);
    button->setColor(ImageButton::BkIn, Qt::white);
    button->setColor(ImageButton::BkOut, Qt::white);
    button->setColor(ImageButton::FgOut, Qt::black);
    button->setColor(ImageButton::FgIn, large ? kHoverText : kSmallHover);
    if (large) button->setBorderColor(false, Qt::white);
    button->setBorderColor(true, large ? kHoverText : kSmallHover);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void CMainDialog::loadBanner()
{
    // The default picture shows at once; a campaign picture can only replace it later.
    showBanner(m_deps.defaultBanner);
    if (m_deps.runMode == 0 || !m_deps.loadBanner) return;  // shop mode always shows our own picture
    runInBackground<std::string>(
        this, [load = m_deps.loadBanner, token = m_user.strToken] { return load(token); },
        [this](std::string path) {
            // An empty path or the default path itself leaves the picture already shown.
            if (!path.empty() && path != m_deps.defaultBanner) showBanner(path);
        });
}

void CMainDialog::showBanner(const std::string& path)
{
    QImage image;
    // An empty path leaves a null image.
    if (!path.empty()) image.load(QString::fromStdString(path));
    m_banner->setImage(image);  // a picture that is missing leaves the banner white
}

void CMainDialog::showPage(QWidget*& page, const std::function<QWidget*(QWidget*)>& make)
{
    // Only the other page is hidden; the requested one stays where it is.
    for (QWidget* other : {m_sharePanel, m_settingsPage})
        if (other && other != page) other->hide();
    if (!page && make) {
        page = make(this);
        // Comparing addresses tells whether the reference names m_sharePanel. The old-style
        // connect runs only when the created widget declares jobStatusChanged(), because pages are
        // plain QWidget pointers.
        if (page && &page == &m_sharePanel) {
            if (page->metaObject()->indexOfSignal("jobStatusChanged()") >= 0)
                connect(page, SIGNAL(jobStatusChanged()), this, SLOT(onJobStatus()));
            // It may have settled a quiet job while it was being built, before anyone listened.
            onJobStatus();
        }
    }
    // When there is no factory or it returned null, nothing is shown, but the other page has still
    // been hidden.
    if (!page) return;
    page->setGeometry(m_pageRect);
    page->show();
}

void CMainDialog::onBnClickedSelfPrint()
{
    showPage(m_sharePanel, m_pages.makeSharePanel);
}

void CMainDialog::onBnClickedSetting()
{
    showPage(m_settingsPage, m_pages.makeSettingsPage);
}

void CMainDialog::onBnClickedCloudOrder()
{
    leave(LeaveKind::MailOrder);
}

void CMainDialog::onBnClickedLogout()
{
    leave(LeaveKind::Logout);
}

void CMainDialog::reject()
{
    leave(LeaveKind::Close);
}

JobLeaveGuard* CMainDialog::leaveGuard() const
{
    // Null when there is no share panel yet or it is not a JobLeaveGuard; leave() treats that as
    // Leave::Free.
    return dynamic_cast<JobLeaveGuard*>(m_sharePanel);
}

void CMainDialog::leave(LeaveKind kind)
{
    if (jobSettled()) {
        // Paid a moment ago: the job prints whatever way out the user takes.
        m_pendingLeave = kind;
        accept();
        return finishPaidLeave();
    }
    JobLeaveGuard* guard = leaveGuard();
    const JobLeaveGuard::Leave state = guard ? guard->leaveState() : JobLeaveGuard::Leave::Free;
    // Free leaves at once and Ask asks the user first; any other state waits for the charge's
    // answer.
    if (state == JobLeaveGuard::Leave::Free) return leaveNow(kind);
    if (state == JobLeaveGuard::Leave::Ask) return askThenLeave(kind, *guard);
    // The latest wish counts; the panel says the window waits.
    const bool waiting = m_pendingLeave.has_value();
    m_pendingLeave = kind;
    // waitToLeave is registered only by the first waiting wish. Example: Close and then Logout
    // during one charge gives one callback, and afterChargeAnswer sees Logout.
    if (!waiting) guard->waitToLeave([this] { afterChargeAnswer(); });
}

void CMainDialog::leaveNow(LeaveKind kind)
{
    m_pendingLeave.reset();
    switch (kind) {
        case LeaveKind::Close:
            QDialog::reject();  // the job's status is unchanged: it is cleared
            break;
        case LeaveKind::Logout:
            if (m_job) m_job->nStatus = kJobLoggedOut;
            if (m_deps.clearLogin) m_deps.clearLogin();
            accept();
            break;
        case LeaveKind::MailOrder:
            accept();  // the job stays unpaid, so it is cleared without printing
            if (m_deps.startMailOrder) m_deps.startMailOrder(m_user);
            break;
    }
}

void CMainDialog::askThenLeave(LeaveKind kind, JobLeaveGuard& guard)
{
    ask(this, QMessageBox::Warning, QString::fromStdString(guard.leaveQuestion()), QStringLiteral("关闭窗口"),
        [this, kind] {
            // The guard is fetched again when the answer comes and told that the user left
            // unsettled before the window ends.
            if (JobLeaveGuard* g = leaveGuard()) g->leftUnsettled();
            leaveNow(kind);
        });
}

void CMainDialog::afterChargeAnswer()
{
    if (!m_pendingLeave || jobSettled()) return;  // a paid job ends the window through onJobStatus
    const LeaveKind kind = *m_pendingLeave;
    // The wish is cleared and leave() runs again, which may now leave, ask, or wait once more.
    m_pendingLeave.reset();
    leave(kind);
}

void CMainDialog::finishPaidLeave()
{
    // Nothing was pending, so the caller's accept() is the whole leave.
    if (!m_pendingLeave) return;
    const LeaveKind kind = *m_pendingLeave;
    m_pendingLeave.reset();
    // The charged job keeps its status and prints; what else the user asked for still happens.
    if (kind == LeaveKind::Logout && m_deps.clearLogin) m_deps.clearLogin();
    if (kind == LeaveKind::MailOrder && m_deps.startMailOrder) m_deps.startMailOrder(m_user);
}

void CMainDialog::confirmProgramEnd(std::function<void()> end)
{
    JobLeaveGuard* guard = leaveGuard();
    // Any state other than Free refuses; the box is only informational, and end() is not run.
    if (guard && guard->leaveState() != JobLeaveGuard::Leave::Free) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                                    QStringLiteral("当前打印任务正在扣费，或已支付但打印尚未确认。\n"
                                                   "请先在“自助打印”页完成打印，再保存设置。"),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    ask(this, QMessageBox::Question,
        QStringLiteral("保存设置后程序将退出，当前打印任务将被取消，不会打印。\n确定保存吗？"),
        QStringLiteral("保存并退出"), std::move(end));
}

void CMainDialog::applyProductionLayout()
{
    // All strip widgets and the banner are hidden, and the page area becomes kProductionPanel. The
    // window is then fixed at 560×485 at the screen's origin.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_strip, m_selfPrint, m_cloudOrder, m_setting, m_logout, m_banner})
        w->hide();
    if (m_sharePanel) m_sharePanel->setGeometry(kProductionPanel);
    m_pageRect = kProductionPanel;
    setFixedSize(kProductionWindow);
    move(0, 0);
}

bool CMainDialog::jobSettled() const
{
    // A null job is never settled.
    return m_job && (m_job->nStatus == kJobPaid || m_job->isQuietSend);
}

void CMainDialog::onJobStatus()
{
    // Decided after a short pause and inside the event loop, so an answer that came before
    // exec() still ends the window.
    QTimer::singleShot(kSettledDelayMs, this, [this] {
        if (!jobSettled()) return;
        accept();
        finishPaidLeave();
    });
}

void CMainDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show checks the job; later shows rely on the panel's signal.
    if (m_shown) return;
    m_shown = true;
    onJobStatus();
}

void runMainDialog(const UserInfo& user, const PrintJobPtr& job, MainDialogPages pages)
{
    // exec() blocks until the window ends; the outcome is read from the job, not from the return
    // value.
    CMainDialog dlg(user, job, std::move(pages));
    dlg.exec();
}
