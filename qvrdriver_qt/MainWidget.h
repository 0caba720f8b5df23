#pragma once
// The program's one window: makes sure a user is logged in (the login handed over at start, a
// stored one, or the QR login), greets the user and hosts the two order steps. The logout
// button logs the user out and in again; closing the window ends the program.
// Whatever a payment or order leaves in doubt is in the money journal from before it moved; after
// each login the window reopens that user's order as it stood and shows the notices kept for them.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "MoneyJournal.h"


class CloudWidget;
class CloudWidget2;
class Config;
class QLabel;
class QMessageBox;
class QToolButton;
class TradeWatch;

struct LoginResult {
    QString token;
    QString user_id;
    QString user_name;
};

class MainWidget : public QWidget {
    Q_OBJECT
public:
    // Runs the login and gives the user, or nothing when the user closed it; reset forgets the
    // stored login first (logout).
    using LoginRunner = std::function<std::optional<LoginResult>(bool reset)>;

    // The program's configuration and the library's QR login.
    explicit MainWidget(QWidget* parent = nullptr);
    MainWidget(LoginRunner login, const Config& config, QWidget* parent = nullptr);
    ~MainWidget() override;

    bool m_login_ok = true;  // false: the start-up login failed; the window must not be shown

    CloudWidget* step1() const { return m_step1; }
    CloudWidget2* step2() const { return m_step2; }
    QLabel* welcome_label() const { return m_label_welcome; }
    TradeWatch* trade_watch() const { return m_watch; }
    // Why a document handed over now is refused ("" when it is taken): while an order is locked on
    // step 2, step 1 cannot be reached and the document would be lost with the order's end.
    QString handover_refusal(const QString& path) const;
    // Documents wait while the journal is read and an order it kept reopens (or waits to, behind a
    // box): whether they can be taken is known only then.
    bool documents_wait() const;
    // Tells the user, over the window, that a document was not added and why.
    void tell_refused(const QString& reason);

    // The QR login window of the library.
    static std::optional<LoginResult> run_qr_login(bool reset);

public slots:
    void on_btn_logout_clicked();
    // A later start of the program: bring the window (or the login window over it) to the front.
    void raise_window();
    // The program was told to end (a signal): a money request on its way is waited for, up to
    // its own time-out; what stays in doubt is already in the journal; then the application quits.
    void end_program(int signal_number);

protected:
    // An order on its way keeps the window; one in doubt (paid and not made, or perhaps made)
    // is named to the user, who decides.
    void closeEvent(QCloseEvent* event) override;

private:
    bool login_if_needed();
    void build_form();
    // Documents of later starts (and of the first) are taken, held or refused as the order allows.
    void serve_documents();
    // Both order steps, new: what they loaded belongs to the user they were made for.
    void build_steps();
    void update_welcome();
    void show_step1();
    void show_step2();
    void log_out(bool leave_order);
    // Leaving (logout or close, named by verb): refused while an order is on its way; with an
    // order in doubt the user is told what is at stake and asked, and leave_order runs on "Yes";
    // otherwise leave runs at once.
    void ask_to_leave(const QString& verb, std::function<void()> leave_order, std::function<void()> leave);
    void tell(const QString& message);
    // Tells the user to wait when an order or a payment is on its way; false when none is.
    bool money_on_its_way();
    // Reads the user's entries off the GUI thread, then takes them in.
    void resume_from_journal();
    // Every entry as its matter, into the watch; notices and entries that cannot be resumed are
    // told (and leave once the user closed the box).
    void take_entries(const MoneyJournal::Read& read);
    // The next matter waiting for the order page reopens there once it is free and no box is
    // over the window.
    void resume_next();
    // A message box on screen over this window, if any: it is read before an order reopens.
    QMessageBox* box_over_window() const;
    void order_made();
    void show_notices(const std::vector<std::string>& ids, const QString& text);
    // A box of a matter in the watch; told() once the user closed it.
    void show_told(const QString& id, const QString& tell_id, const QString& words);

    LoginRunner m_login;
    const Config& m_config;
    CloudWidget* m_step1 = nullptr;
    CloudWidget2* m_step2 = nullptr;
    QToolButton* m_btn_cloud = nullptr;
    QToolButton* m_btn_logout = nullptr;
    QLabel* m_label_ads = nullptr;
    QLabel* m_label_welcome = nullptr;
    TradeWatch* m_watch = nullptr;
    bool m_resuming = false;
    bool m_reading_journal = false;
    bool m_unread_told = false;  // the user was told the journal could not be read
    bool m_leave_confirmed = false;  // closing goes ahead: asked already, or nothing at stake
    bool m_ending = false;
    bool m_ended = false;
};
