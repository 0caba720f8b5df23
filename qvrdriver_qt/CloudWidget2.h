#pragma once
// Order step 2: the pay account, the pay type, the delivery mode and a remark, the total with its
// detail, and the commit (balance check or QR payment, then the order request and the
// order-created window).
//
// A commit runs one step at a time and the commit button stays disabled meanwhile. Money that
// has left the user is never asked for again: once a QR payment went through, a refused order
// request is retried with the same order and without a new payment, and until the order exists
// "上一步" and every choice of the order are locked. A pay window closed without an answer keeps
// its payment: the next commit shows that payment again instead of opening a new one. An order
// request without an answer may have made the order (and charged it): the user is told to check
// on the phone; a paid one is sent again (with the same payment) only after a question that says
// so, a balance one never, since a second request may make and charge a second order.
// Leaving (logout, close, the program's end) drops a step that has moved no money yet, so it is
// never sent afterwards; an order or a payment on its way is waited for.
// Every step that may move money is written to the money journal before it leaves (and a pay
// code before it shows), so a crash leaves it there; the next start reopens it with resume().
// The journal is written off the GUI thread (its lock may be held for seconds); the page says
// meanwhile what it waits for. A code left unpaid beside a new one is handed to the watch; once
// another payment paid the order, that code is a payment to claim, never one to order with. An
// order in doubt may be set aside by the user ("the order exists", or "I will check later").
#include <QJsonObject>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <memory>
#include <functional>
#include <optional>
#include <vector>

#include "OrderJournal.h"
#include "OrderReopen.h"
#include "OrderRequest.h"
#include "OrderSource.h"
#include "PayAccount.h"
#include "PayWidget.h"
#include "PendingStep.h"
#include "Ui_CloudWidget2.h"

class CloudSuccess;
class CloudWidget;
class Config;
class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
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
    const QVector<PayAccount>& accounts() const { return m_accounts; }
    Stage stage() const { return m_stage; }
    // A QR payment went through and its order is not made yet.
    bool paid_not_ordered() const { return m_paid; }
    // An order may have been made without an answer: the page takes no further commit.
    bool order_unsure() const { return m_unsure; }
    // A pay window closed without learning whether its payment was made.
    bool payment_unsure() const { return m_pay_unsure; }
    // While set, the order's choices cannot change and the user cannot leave the page.
    bool locked() const { return m_paid || m_unsure || m_pay_unsure || m_stage != Stage::Idle; }
    // What leaving the page now would leave behind, as the user is told; empty when nothing.
    QString leave_warning() const;
    // The pay window or order-created window of a running commit; null when none shows.
    PayWidget* pay_window() const;
    CloudSuccess* success_window() const;
    void set_order_timeout(int ms) { m_order_timeout_ms = ms; }
    int order_timeout() const { return m_order_timeout_ms; }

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
    // Reopens an order the journal kept (the program ended before it was settled), locked as it
    // stood, as the journal holds it now: a shown or paid code is asked about once first; a code
    // another payment replaced is told as a payment to claim once paid, else watched. done(true)
    // once the order shows, done(false) when nothing was left to resume.
    void resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done);
    // The order of the current commit and its last trade number.
    const OrderJournal::Order& committed() const { return m_committed; }
    QString trade() const { return m_payment.out_trade_no; }
    // The journal entry this page carries, if any.
    bool holds(const std::string& entry_id) const { return m_journal.open() && m_journal.id() == entry_id; }
    // A pay code was shown and its last poll said unpaid: it is asked again before any new payment.
    bool trade_unpaid() const { return m_trade_unpaid; }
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
    // The page no longer carries this trade, whose code showed and was said unpaid: the user may
    // still pay it, so its entry stays in the journal for someone to watch.
    void trade_left(const MoneyJournal::Entry& entry);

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
    const PayAccount* current_account() const;
    // Why the order cannot go ahead now, as the user is told; empty when it can.
    QString commit_blocker() const;
    void check_balance();
    void pay_by_qr();
    void open_pay_window(bool again);
    void paid_or_not(int result, const PayWidget::Payment& payment);
    void ask_to_resend();
    void set_aside(bool exists);
    void ask_previous_trade();
    void previous_trade_answered(PayWidget::Poll answer);
    void offer_paid_order(const QString& lead);
    void show_total(qint64 total, const QString& detail);
    // The journal: the order in that state. With next, the money waits for it: next runs once it
    // was written; when it could not be, the user is told and nothing moves.
    void journal(MoneyJournal::State state, std::function<void()> next = nullptr);
    void recorded(MoneyJournal::State state, const MoneyJournal::Written& written, const std::function<void()>& next);
    OrderJournal::Order snapshot() const;
    void settle();
    // Hands the entry of the shown, unpaid trade over (trade_left) and carries none any more;
    // replaceable: a payment of this page's order makes it a payment to claim.
    void leave_trade(bool replaceable = true);
    // The order is paid (or made): the trades handed over for it are payments to claim once paid.
    void mark_replaced(const std::string& used);
    const PayAccount* account_of(int company_id) const;
    void create_order();
    void order_answered(OrderRequest::Result result);
    void show_answer(OrderRequest::Result result);
    // The answer of a commit step, dropped when the step was dropped meanwhile.
    std::function<void(AccountsRead)> in_step(std::function<void(AccountsRead)> next);
    void exit_if_settled();
    QString trade_line() const;
    void show_success();
    void stop_commit(const QString& message, bool warning = false);
    void update_enabled();
    QString user() const;

    const Config& m_config;
    QString m_base_url;
    std::unique_ptr<OrderSource> m_source;
    QVector<PayAccount> m_accounts;
    qint64 m_total = 0;
    QString m_detail;
    int m_pay_type = PayBalance;
    int m_delivery = DeliverToDoor;
    QString m_style_normal;
    QString m_style_selected;

    Stage m_stage = Stage::Idle;
    bool m_paid = false;
    bool m_unsure = false;
    bool m_pay_unsure = false;
    PayWidget::Payment m_payment;  // the last QR payment of this commit
    OrderJournal::Order m_committed;  // the order being committed, kept for a retry after payment
    OrderJournal m_journal{this};
    bool m_trade_unpaid = false;
    std::vector<std::string> m_left;  // entries of codes handed over while this order was not paid
    int m_kept_company = 0;  // the pay account chosen once the accounts are read
    int m_order_timeout_ms;
    QPointer<PayWidget> m_pay_window;
    QPointer<CloudSuccess> m_success_window;
    bool m_ending = false;
    std::function<void()> m_exit_done;
    PendingStep m_pending;  // the answer of a step that moves no money
    OrderReopen m_reopen{*this};
};
