#pragma once
// Order step 2: the pay account, the pay type, the delivery mode and a remark, the total with its
// detail, and the commit (balance check or QR payment, then the order request and the
// order-created window).
//
// A commit runs one step at a time and the commit button stays disabled meanwhile. The money of
// the order is one money matter (every pay code opened for it, its order request, what the user
// decided): the page hands it what happens (the submit, a code shown, a poll's answer, the pay
// window's end, the order's answer, the user's choice) and carries out what it returns, in order
// (journal writes off the GUI thread, a code, a poll, the order request, boxes to tell). The page
// keeps the choices, the price and the views, and draws the matter: its words under the remark,
// its ways out beside them in its order, "提 交" only while it offers a new payment, the order's
// choices locked while money may have moved. When the page lets a matter go (the order made, set
// aside or left), it goes to the trade watch, the one other place a matter lives; an event for a
// matter that went there (a late answer, a box closed) follows it.
#include <QJsonObject>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <memory>
#include <functional>
#include <optional>
#include <vector>

#include "MoneyMatter.h"
#include "OrderJournal.h"
#include "OrderPayWindow.h"
#include "OrderReopen.h"
#include "OrderRequest.h"
#include "OrderSource.h"
#include "PayAccount.h"
#include "PayAccountBox.h"
#include "PayWidget.h"
#include "PendingStep.h"
#include "TradeWatch.h"
#include "Ui_CloudWidget2.h"

class CloudSuccess;
class CloudWidget;
class Config;
class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;
class QvrUIFile;
class Servicer;

class CloudWidget2 : public QWidget, public Ui_CloudWidget2 {
    Q_OBJECT
public:
    enum PayType { PayBalance = 1, PayWechat = 2, PayAlipay = 3 };
    enum Delivery { DeliverToDoor = 1, SelfPickUp = 2 };
    // Where a commit stands.
    enum class Stage {
        Idle,
        LoadingAccounts,  // the balances are read again before the balance check
        Recording,        // the journal takes the step before its money moves
        Paying,           // the QR pay window is open
        CheckingPayment,  // the last pay code, said unpaid, is asked about again before a new one
        Ordering,         // the order request is on its way
        Done,             // the order exists; the order-created window shows
    };

    CloudWidget2(CloudWidget* step1, QWidget* parent = nullptr);
    // With that configuration (server, titles) and what the order is made of; config must outlive
    // the page.
    CloudWidget2(const Config& config, std::unique_ptr<OrderSource> source, QWidget* parent);
    ~CloudWidget2() override;
    // The order as step 1 holds it.
    static std::unique_ptr<OrderSource> source_of(CloudWidget* step1);

    // The total and its detail from step 1's documents; nothing changes while no provider is chosen.
    void refresh_price();
    enum class AccountsRead { Read, Refused, Unreachable };
    // Reads the pay accounts; done says whether they were read, refused, or not reached.
    void load_companies(std::function<void(AccountsRead)> done);
    void delayed_init();

    qint64 total() const { return m_total; }
    QString detail() const { return m_detail; }
    int pay_type() const { return m_pay_type; }
    int delivery() const { return m_delivery; }
    const QVector<PayAccount>& accounts() const { return m_account_box->accounts(); }
    Stage stage() const;
    // The matter offers that way out now (a bar button, or "提 交" for Pay).
    bool offered(MoneyMatter::Choice choice) const;
    // The user's choice of a way out the matter offers (what its bar button does).
    void choose(MoneyMatter::Choice choice);
    // The bar button of that way out; null when the matter does not offer it.
    QPushButton* choice_button(MoneyMatter::Choice choice) const;
    // While set, the order's choices cannot change and the user cannot leave the page.
    bool locked() const;
    // The user wants to leave the order (verb: "退出", "注销"). With nothing at stake the matter goes
    // to the watch and leave(false) runs at once; else the matter's close question is asked, and
    // leave(true) runs once the user chose to leave anyway (the matter told what it must first).
    void ask_to_leave(const QString& verb, std::function<void(bool asked)> leave);
    // The pay window or order-created window of a running commit; null when none shows.
    PayWidget* pay_window() const;
    CloudSuccess* success_window() const;
    void set_order_timeout(int ms) { m_order_timeout_ms = ms; }
    int order_timeout() const { return m_order_timeout_ms; }
    // How often the open codes of the page's order are asked about while the user stays.
    void set_watch_interval(int ms);
    // Where a matter the page lets go lives on (nothing: it stays in the journal for the next start).
    void set_watch(TradeWatch* watch) { m_watch = watch; }

    // Drops a commit step that has moved no money yet (reading the accounts): its answer is
    // ignored and nothing follows it. True when no step is on its way any more.
    bool drop_pending_step();
    // While the user is asked whether to leave, a pending step's answer waits; release lets it
    // go on (the user stays).
    void hold_pending_step();
    void release_pending_step();
    // The program ends: a pending step is dropped, a pay window asks once more and ends, an order
    // on its way is waited for; then done runs. Nothing new is sent afterwards and no window opens.
    void finish_for_exit(std::function<void()> done);
    // Shows a matter of an earlier order (read back at a start, or a code of it found paid) as the
    // page's, locked as it stands. done(true) once it shows, done(false) when it cannot (the watch
    // keeps it).
    void take(MoneyMatter matter, std::function<void(bool)> done);
    // The order of the current commit.
    const OrderJournal::Order& committed() const { return m_committed; }
    // The journal entry this page carries, if any.
    bool holds(const std::string& entry_id) const { return m_matter && m_matter->id() == entry_id; }
    const MoneyMatter* matter() const { return m_matter ? &*m_matter : nullptr; }
    // Hands the event to the page's matter if it is the one with that id; false otherwise.
    bool drive(const std::string& id, const TradeWatch::Drive& drive);
    // The page is left (another order, a new page): its matter goes to the watch unless the user
    // must still decide about it (then it stays in the journal for the next start).
    void leave();
    // The page lets its matter go, its entry left in the journal for the next start (another user
    // logs in).
    void hand_back();
    // Shows what the page waits for under the commit button; an empty text hides it.
    void show_wait(const QString& text);
    // Logs as an error what this page leaves in doubt, if anything.
    void log_open_entry(const char* when);

signals:
    void go_prev();
    void go_success();
    void go_hide();
    // A commit ended without an order; the text is what the user was told (empty: nothing).
    void commit_stopped(const QString& message);

    friend class OrderReopen;

private slots:
    void on_btn_prev_clicked();
    void on_cbx_pay_currentIndexChanged(int index);
    void on_btn_amout_clicked();
    void on_btn_wxp_clicked();
    void on_btn_alip_clicked();
    void on_btn_commit_clicked();
    void on_btn_mail_clicked();
    void on_btn_self_clicked();
    void on_btn_detail_clicked();

private:
    QString choice_style(bool selected) const;
    void set_pay_type(int type);
    void set_delivery(int delivery);
    void fill_accounts(int keep_company_id);
    // Reads the accounts and shows them, the kept account chosen.
    void show_accounts();
    // Why the order cannot go ahead now, as the user is told; empty when it can.
    QString commit_blocker() const;
    void check_balance();
    void show_total(qint64 total, const QString& detail);
    // The committed order goes to the matter (made for it if none).
    void submit();
    // Carries out what the matter returned, in order, then draws the page.
    void run(MoneyMatter::Actions actions);
    void carry_out(const MoneyMatter::Action& a);
    // The event for that matter, here or where it went.
    void route(const std::string& id, const TradeWatch::Drive& drive);
    void tell(const MoneyMatter::Action& a);
    void write_entry(const MoneyJournal::Entry& entry);
    // Carries an answer to the matter with that id, on this page or wherever it went by then.
    std::function<void(const TradeWatch::Drive&)> follower(const std::string& id);
    // What an answer of the matter's requests lives as long as: the watch, which outlives pages.
    QObject* answer_context();
    void written(const std::string& id, const MoneyJournal::Written& written);
    void ask_trade(const std::string& trade);
    void open_pay_window(int pay_type);
    void pay_window_ended(int result, const QString& trade);
    void send_order();
    void tick();
    // The page lets its matter go to the watch, with the actions it got for that.
    void hand_over(const MoneyMatter::Actions& actions = {});
    // The order's matter went its way (made by the user's word, set aside): the page is new.
    void end_order();
    void order_answered(const OrderRequest::Answer& answer);
    // The answer of a commit step, dropped when the step was dropped meanwhile.
    std::function<void(AccountsRead)> in_step(std::function<void(AccountsRead)> next);
    void exit_if_settled();
    void show_success();
    void stop_commit(const QString& message, bool warning = false);
    // The matter's words and ways out, and what may be pressed.
    void draw();
    void update_enabled();
    QString user() const;
    qint64 now() const;

    const Config& m_config;
    QString m_base_url;
    std::unique_ptr<OrderSource> m_source;
    std::unique_ptr<PayAccountBox> m_account_box;
    qint64 m_total = 0;
    QString m_detail;
    int m_pay_type = PayBalance;
    int m_delivery = DeliverToDoor;
    QString m_style_normal;
    QString m_style_selected;

    Stage m_step = Stage::Idle;  // the steps that move no money (and Done); the rest is the matter's
    std::optional<MoneyMatter> m_matter;  // the order's money, once committed or taken
    TradeWatch* m_watch = nullptr;
    OrderJournal::Order m_committed;  // the order being committed, kept for a retry after payment
    OrderJournal m_journal{this};
    int m_writes = 0;           // journal writes not answered yet
    bool m_order_sent = false;  // the order request is on its way
    bool m_submitting = false;  // a submit has not opened a code or sent the order yet
    std::optional<std::pair<std::string, PayingAnswer::Outcome>> m_pay_end;  // the pay window's last word
    std::optional<std::pair<std::string, PayingAnswer::Outcome>> m_answer;   // ...asked for by the matter
    QTimer* m_tick;
    QString m_code_url;  // the picture of the newest code
    int m_kept_company = 0;  // the pay account chosen once the accounts are read
    int m_order_timeout_ms;
    OrderPayWindow m_pay{this};
    QPointer<CloudSuccess> m_success_window;
    bool m_ending = false;
    std::function<void()> m_exit_done;
    PendingStep m_pending;  // the answer of a step that moves no money, and the moves after it
    std::vector<MoneyMatter::Choice> m_shown_choices;  // the bar's buttons
    OrderReopen m_reopen{*this};
};
