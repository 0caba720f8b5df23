#pragma once
// The window a logged-in user sees for each caught job: a strip of four buttons (self-service
// print, mail order, settings, log out), a banner picture, and the page area with the embedded
// pages. It ends with accept or reject and leaves its verdict in the job's status: 1 after a
// log-out, 11 (or the quiet-send flag) when the panel settled the job; anything else is unpaid.
#include <QDialog>
#include <QRect>
#include <functional>
#include <optional>
#include <string>

#include "MainDialogPages.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class ImageButton;
class PictureLabel;

class CMainDialog : public QDialog {
    Q_OBJECT
public:
    struct Deps {
        unsigned runMode = 2;
        std::string defaultBanner;  // picture shown until (or unless) a campaign picture is found
        // The campaign picture for this user: a file path, or "" for the default. Blocking; it
        // runs off the GUI thread and is not asked in run mode 0.
        std::function<std::string(const std::string& token)> loadBanner;
        std::function<void()> clearLogin;  // forgets the saved login
        // Starts the mail-order program once the window has ended.
        std::function<void(const UserInfo& user)> startMailOrder;
        // The application's settings, advertisement loader, login store and launcher.
        static Deps fromApp();
    };

    CMainDialog(UserInfo user, PrintJobPtr job, MainDialogPages pages, QWidget* parent = nullptr);
    CMainDialog(UserInfo user, PrintJobPtr job, MainDialogPages pages, Deps deps, QWidget* parent = nullptr);

    ImageButton* selfPrintButton() const { return m_selfPrint; }
    ImageButton* cloudOrderButton() const { return m_cloudOrder; }
    ImageButton* settingButton() const { return m_setting; }
    ImageButton* logoutButton() const { return m_logout; }
    PictureLabel* banner() const { return m_banner; }
    QWidget* sharePanel() const { return m_sharePanel; }
    QWidget* settingsPage() const { return m_settingsPage; }
    QRect pageRect() const { return m_pageRect; }

    // The settings page is about to end the program: asks first (the job is cancelled), and
    // refuses while the panel has money in flight or not confirmed. end() runs when agreed.
    void confirmProgramEnd(std::function<void()> end);

public slots:
    // The panel changed the job: a paid or quietly sent job ends the window shortly after.
    void onJobStatus();

    // The close box and Escape: leaves as the panel allows.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onBnClickedSelfPrint();
    void onBnClickedCloudOrder();
    void onBnClickedSetting();
    void onBnClickedLogout();

private:
    enum class LeaveKind { Close, Logout, MailOrder };

    // Every way out the user takes: at once, after the charge in flight is answered, or after
    // asking when money may have moved without the print confirmed.
    void leave(LeaveKind kind);
    void leaveNow(LeaveKind kind);
    void askThenLeave(LeaveKind kind, JobLeaveGuard& guard);
    void afterChargeAnswer();
    // A leave that waited and then saw the job paid: the job prints, the rest of the leave runs.
    void finishPaidLeave();
    JobLeaveGuard* leaveGuard() const;
    void buildControls();
    ImageButton* makeStripButton(const QString& text, const char* icon, bool large);
    void loadBanner();
    void showBanner(const std::string& path);
    // Creates the page on first use, then shows it in the page area and hides the other one.
    void showPage(QWidget*& page, const std::function<QWidget*(QWidget*)>& make);
    void applyProductionLayout();
    bool jobSettled() const;

    UserInfo m_user;
    PrintJobPtr m_job;
    MainDialogPages m_pages;
    Deps m_deps;
    QWidget* m_strip;
    ImageButton* m_selfPrint;
    ImageButton* m_cloudOrder;
    ImageButton* m_setting;
    ImageButton* m_logout;
    PictureLabel* m_banner;
    QWidget* m_sharePanel = nullptr;
    QWidget* m_settingsPage = nullptr;
    QRect m_pageRect;
    bool m_shown = false;
    std::optional<LeaveKind> m_pendingLeave;  // waiting for the charge's answer
};

// Starts the mail-order program at this path off the GUI thread; when it is missing or fails to
// start, the user is told in a message box.
std::function<void(const UserInfo&)> mailOrderStarter(std::string program);

// Runs the per-job window modally on the GUI thread (the charge step reaches it through the UI
// gateway) and returns when it ended; the verdict is in job->nStatus.
void runMainDialog(const UserInfo& user, const PrintJobPtr& job, MainDialogPages pages);
