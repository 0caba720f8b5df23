#pragma once
// The QR pay window of the mail-order program. It opens a payment of the amount with WeChat Pay
// (2) or Alipay (3), shows its pay code as a QR picture and asks once a second whether it was
// paid. exec() returns QDialog::Accepted only when the server confirmed the payment; every other
// way out rejects it. A payment confirmed before the window closes wins over the close, and a
// close while waiting asks once more before giving up, so a payment made at the last moment is
// never taken for an unpaid one.
#include <QDialog>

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
    // How long a close waits for its last poll before it counts the payment as not made.
    static constexpr int kLastPollWaitMs = 6000;

    PayWidget(const QString& token, int pay_type, int company_id, qint64 amount, QWidget* parent = nullptr);
    // With that configuration (server and title), for tests and tools.
    PayWidget(const Config& config, const QString& token, int pay_type, int company_id, qint64 amount,
              QWidget* parent = nullptr);
    ~PayWidget() override;

    void done(int result) override;

    // The pay text under the picture for a pay type; empty for types other than 2 and 3.
    static QString pay_text(int pay_type, qint64 amount);

    bool paid() const { return m_paid; }
    QString pay_code_url() const { return m_pay_code_url; }
    QString out_trade_no() const { return m_out_trade_no; }
    int company_id() const { return m_company_id; }
    void set_poll_interval(int ms) { m_poll_ms = ms; }
    void set_close_delay(int ms) { m_close_delay_ms = ms; }

    QLabel* label_qr() const { return m_label_qr; }
    QLabel* label_tips() const { return m_label_tips; }

private:
    void build_form(const Config& config);
    void get_pay_url();
    void pay_url_arrived(const HttpReply& reply);
    void get_pay_result();
    void pay_result_arrived(const HttpReply& reply);
    void finish_closing();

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
    bool m_finished = false;  // done: late replies are dropped
};
