#pragma once
// The QR pay window of the mail-order program. It opens a payment of the amount with WeChat Pay
// (2) or Alipay (3), shows its pay code as a QR picture and asks once a second whether it was
// paid. exec() returns QDialog::Accepted only when the server confirmed the payment. A payment
// confirmed before the window closes wins over the close, and a close while waiting asks once more
// and waits for that answer: "unpaid" rejects, and no answer at all ends with PaymentUnknown,
// never with an unpaid result, since the payment may have been made at the last moment.
#include <QDialog>
#include <functional>

#include "PayingAnswer.h"
#include "QvrUiExport.h"

class Config;
class QLabel;
class QTimer;
struct HttpReply;

class QVRUI_EXPORT PayWidget : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;
    static constexpr int kCloseDelayMs = 2000;
    // exec() result: closed while waiting and the last poll got no answer; the payment may be made.
    static constexpr int PaymentUnknown = 2;

    // A payment the server opened: its pay code and trade number.
    struct Payment {
        QString pay_code_url;
        QString out_trade_no;
    };

    // What one poll learned of a trade: the service's "code" 0 is paid, its own refusal is not paid
    // yet, and anything else (no answer, a cut or foreign one, a 4xx or 5xx) says nothing.
    enum class Poll { Paid, Unpaid, NoAnswer };
    using PollDone = std::function<void(Poll)>;
    // A poll's answer as a money matter takes it: paid is done, unpaid refused, else unknown.
    static PayingAnswer::Outcome outcome(Poll answer);
    // Runs before a new pay code shows, and calls written(false) to keep it off the screen (the
    // payment could not be written down, so the user must not pay it). It may answer later: the
    // window says meanwhile that the payment is being written down.
    using Written = std::function<void(bool)>;
    using BeforeShow = std::function<void(const Payment&, Written written)>;

    PayWidget(const QString& token, int pay_type, int company_id, qint64 amount, QWidget* parent = nullptr);
    // With that configuration (server and title), for tests and tools.
    PayWidget(const Config& config, const QString& token, int pay_type, int company_id, qint64 amount,
              QWidget* parent = nullptr);
    // Shows a payment opened before (its window closed without knowing whether it was paid) and
    // polls it again; no new payment is opened.
    PayWidget(const Config& config, const QString& token, int pay_type, int company_id, qint64 amount,
              const Payment& open, QWidget* parent = nullptr);
    ~PayWidget() override;

    void done(int result) override;

    // Set right after construction, before the event loop delivers the thirdPay answer.
    void set_before_show(BeforeShow before_show) { m_before_show = std::move(before_show); }
    // Asks the service once whether that trade was paid; done runs on the GUI thread unless
    // context is gone.
    static void ask_paid(QObject* context, const QString& base_url, const QString& token, const QString& out_trade_no,
                         PollDone done);

    // The pay text under the picture for a pay type; empty for types other than 2 and 3.
    static QString pay_text(int pay_type, qint64 amount);

    bool paid() const { return m_paid; }
    QString pay_code_url() const { return m_pay_code_url; }
    QString out_trade_no() const { return m_out_trade_no; }
    Payment payment() const { return {m_pay_code_url, m_out_trade_no}; }
    int company_id() const { return m_company_id; }
    void set_poll_interval(int ms);
    void set_close_delay(int ms) { m_close_delay_ms = ms; }

    QLabel* label_qr() const { return m_label_qr; }
    QLabel* label_tips() const { return m_label_tips; }

private:
    void build_form(const Config& config);
    void get_pay_url();
    void pay_url_arrived(const HttpReply& reply);
    void show_payment(const Payment& payment);
    void payment_written(const Payment& payment, bool written);
    void get_pay_result();
    void pay_result_arrived(Poll answer);
    void end(int result);

    QString m_base_url;
    QString m_token;
    int m_pay_type;
    int m_company_id;  // kept for the caller; the server learns the account with the order
    qint64 m_amount;
    QString m_pay_code_url;
    QString m_out_trade_no;
    QLabel* m_label_qr;
    QLabel* m_label_tips;
    QTimer* m_timer;
    int m_poll_ms = kPollMs;
    int m_close_delay_ms = kCloseDelayMs;
    bool m_poll_in_flight = false;
    bool m_paid = false;
    bool m_closing = false;   // the user closed while waiting: one last poll decides
    bool m_poll_after_close = false;  // a poll was on its way at the close: one more follows it
    bool m_finished = false;  // done: late replies are dropped
    BeforeShow m_before_show;
};
