/*
 * Runs the pay dialog as a small state machine. get_pay_url asks thirdPay for a pay code and trade
 * number. pay_url_arrived checks them and may let m_before_show record the payment first.
 * show_payment draws the QR code and starts the timer, and each tick polls paySee through ask_paid
 * until pay_result_arrived sees the trade paid. done catches a close while a shown trade is unpaid
 * and lets one last poll choose the result through end. The flags m_poll_in_flight, m_closing,
 * m_poll_after_close and m_finished keep at most one poll in flight and drop replies that arrive
 * after the dialog finished.
 */
#include "PayWidget.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include "Config.h"
#include "MHttpClient.h"
#include "MQRencode.h"
#include "PayingAnswer.h"
#include "Money.h"
#include "PlainText.h"
#include "ServiceNumber.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stays at file scope; it
// registers the library resources that hold the window icon loaded in build_form.
static void initLibraryResources()
{
    Q_INIT_RESOURCE(qvrui_qt);
}

namespace {

const char* const kPaidText = "支付成功，2秒后自动关闭";
const char* const kCheckingText = "正在确认支付结果…";

// The parsed reply when it came whole with "code" 0 and a "data" object; else null.
Json::Value acceptedReply(const HttpReply& reply)
{
    // A failed transport reply is parsed as an empty body, so it fails the check like a malformed
    // one.
    const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return {};
    return rsp;
}

const char* const kNoTradeText = "支付服务没有返回交易号，无法支付，请关闭后重试。";
const char* const kBadTradeText = "支付服务返回的交易号无效，无法支付，请关闭后重试。";
const char* const kRecordingText = "正在记录支付信息…";
const char* const kNotRecordedText = "无法记录此笔支付，请关闭后重试。";

PayWidget::Poll readPoll(const HttpReply& reply, const std::string& trade)
{
    const PayingAnswer answer = PayingAnswer::read(reply.raw(), PayingAnswer::paidTrade(trade));
    if (answer.done()) return PayWidget::Poll::Paid;
    // A refusal counts as Unpaid only when its reply is a JSON object. Any other refusal, like
    // every other answer, becomes NoAnswer and so can never end the window as unpaid.
    return answer.refused() && answer.reply.isObject() ? PayWidget::Poll::Unpaid : PayWidget::Poll::NoAnswer;
}

}  // namespace

PayWidget::PayWidget(const QString& token, int pay_type, int company_id, qint64 amount, QWidget* parent)
    : PayWidget(*Config::instance(), token, pay_type, company_id, amount, parent)
{
}

PayWidget::PayWidget(const Config& config, const QString& token, int pay_type, int company_id, qint64 amount,
                     QWidget* parent)
    : PayWidget(config, token, pay_type, company_id, amount, Payment(), parent)
{
    // Only this constructor asks for a new pay code. The constructor it delegates to gets an empty
    // Payment, which show_payment ignores, so nothing is drawn or polled until thirdPay answers.
    get_pay_url();
}

PayWidget::PayWidget(const Config& config, const QString& token, int pay_type, int company_id, qint64 amount,
                     const Payment& open, QWidget* parent)
    : QDialog(parent),
      m_base_url(config.get_url()),
      m_token(token),
      m_pay_type(pay_type),
      m_company_id(company_id),
      m_amount(amount),
      m_label_qr(new QLabel(this)),
      m_label_tips(new QLabel(this)),
      m_timer(new QTimer(this))
{
    initLibraryResources();
    build_form(config);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_poll_in_flight) get_pay_result();  // one poll at a time; the next tick asks again
    });
    show_payment(open);
}

PayWidget::~PayWidget() = default;

void PayWidget::set_poll_interval(int ms)
{
    m_poll_ms = ms;
    // A running timer restarts with the new interval; a stopped one takes it when show_payment
    // starts it.
    if (m_timer->isActive()) m_timer->start(ms);
}

void PayWidget::build_form(const Config& config)
{
    if (objectName().isEmpty()) setObjectName(QStringLiteral("PayWidget"));
    m_label_qr->setObjectName(QStringLiteral("label_qr"));
    // The 200 x 200 label shows the 400-pixel picture scaled down through setScaledContents.
    m_label_qr->setGeometry(50, 40, 200, 200);
    m_label_qr->setScaledContents(true);
    m_label_tips->setObjectName(QStringLiteral("label_tips"));
    // Below the picture, the window's width and room for four lines: a refusal wraps whole
    // instead of being cut at both ends of one centred line.
    m_label_tips->setGeometry(20, 250, 260, 80);
    m_label_tips->setAlignment(Qt::AlignCenter);
    m_label_tips->setWordWrap(true);
    const QString text = pay_text(m_pay_type, m_amount);
    // An unknown pay type gives an empty text, so the placeholder is shown instead.
    plaintext::setText(m_label_tips, text.isEmpty() ? QStringLiteral("TextLabel") : text);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    m_label_tips->setFont(font);

    setWindowTitle(config.window_title());
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("background-color:white;"));
    setFixedSize(300, 350);
    setFocusPolicy(Qt::StrongFocus);
}

QString PayWidget::pay_text(int pay_type, qint64 amount)
{
    const QString yuan = QString::fromStdString(money::formatFen(amount));
    if (pay_type == 2) return QStringLiteral("请使用微信扫码支付 %1 元").arg(yuan);
    if (pay_type == 3) return QStringLiteral("请使用支付宝扫码支付 %1 元").arg(yuan);
    // Pay types 2 and 3 are the only ones with a text.
    return {};
}

void PayWidget::get_pay_url()
{
    // The account is not sent: the server learns it with the order.
    const MHttpClient::Params params{{QStringLiteral("token"), m_token},
                                     {QStringLiteral("pay_type"), QString::number(m_pay_type)},
                                     {QStringLiteral("amount"), QString::number(m_amount)}};
    MHttpClient::get(this, m_base_url + QStringLiteral("/w1/printing/thirdPay"), params, {},
                     [this](const HttpReply& reply) { pay_url_arrived(reply); });
}

void PayWidget::pay_url_arrived(const HttpReply& reply)
{
    // A reply that arrives after end is dropped.
    if (m_finished) return;
    const Json::Value rsp = acceptedReply(reply);
    const Json::Value* data = jsonfields::member(rsp, "data");
    if (!data || !data->isObject()) return;  // stalled: no picture, no poll; closing rejects
    const Payment payment{QString::fromStdString(jsonfields::text(*data, "pay_code_url")),
                          QString::fromStdString(jsonfields::text(*data, "out_trade_no"))};
    // An empty pay code also stalls silently, and the first pay text stays on screen.
    if (payment.pay_code_url.isEmpty()) return;
    // Without a number that polls, the journal and the log can carry, no poll could ever find the
    // payment: the code must not be paid.
    if (!servicenumber::valid(payment.out_trade_no.toStdString())) {
        qWarning("thirdPay gave a pay code with %s; no payment is opened",
                 payment.out_trade_no.isEmpty() ? "no trade number" : "a trade number that is not valid");
        // Nothing is drawn and m_out_trade_no stays empty, so a later close goes straight to end
        // with the caller's result.
        m_label_tips->setText(QString::fromUtf8(payment.out_trade_no.isEmpty() ? kNoTradeText : kBadTradeText));
        return;
    }
    // Without a hook the code is shown at once.
    if (!m_before_show) {
        show_payment(payment);
        return;
    }
    m_label_tips->setText(QString::fromUtf8(kRecordingText));
    // The QPointer drops an answer that comes after the window is deleted. The payment is captured
    // by value, so the answer refers to the payment that was offered.
    m_before_show(payment, [self = QPointer<PayWidget>(this), payment](bool written) {
        if (self) self->payment_written(payment, written);
    });
}

void PayWidget::payment_written(const Payment& payment, bool written)
{
    // An answer that comes after the window finished is ignored.
    if (m_finished) return;
    if (!written) {
        qWarning("the payment %s could not be written down; its code is not shown", qUtf8Printable(payment.out_trade_no));
        m_label_tips->setText(QString::fromUtf8(kNotRecordedText));
        return;
    }
    // The pay text replaces the recording notice before the code appears.
    m_label_tips->setText(pay_text(m_pay_type, m_amount));
    show_payment(payment);
}

void PayWidget::show_payment(const Payment& payment)
{
    // Both fields are required, so an empty Payment does nothing. This is the only place where
    // polling starts.
    if (payment.pay_code_url.isEmpty() || payment.out_trade_no.isEmpty()) return;
    m_pay_code_url = payment.pay_code_url;
    m_out_trade_no = payment.out_trade_no;
    m_label_qr->setPixmap(QPixmap::fromImage(MQRencode::encode(m_pay_code_url)));
    // The first poll goes out one interval after the code appears, not at once.
    m_timer->start(m_poll_ms);
}

PayingAnswer::Outcome PayWidget::outcome(Poll answer)
{
    switch (answer) {
    case Poll::Paid: return PayingAnswer::Outcome::Done;
    case Poll::Unpaid: return PayingAnswer::Outcome::Refused;
    case Poll::NoAnswer: break;
    }
    return PayingAnswer::Outcome::Unknown;
}

// Static, so a caller can poll a trade without a window; the trade number is copied into the
// callback for readPoll.
void PayWidget::ask_paid(QObject* context, const QString& base_url, const QString& token, const QString& out_trade_no,
                         PollDone done)
{
    const MHttpClient::Params params{{QStringLiteral("token"), token}, {QStringLiteral("out_trade_no"), out_trade_no}};
    MHttpClient::get(context, base_url + QStringLiteral("/w1/Printing/paySee"), params, {},
                     [done = std::move(done), trade = out_trade_no.toStdString()](const HttpReply& reply) {
                         done(readPoll(reply, trade));
                     });
}

void PayWidget::get_pay_result()
{
    // Set before sending, so timer ticks are skipped until the answer returns.
    m_poll_in_flight = true;
    ask_paid(this, m_base_url, m_token, m_out_trade_no, [this](Poll answer) { pay_result_arrived(answer); });
}

void PayWidget::pay_result_arrived(Poll answer)
{
    // Cleared first, even for a reply that is then dropped.
    m_poll_in_flight = false;
    if (m_finished || m_paid) return;
    // Once this is Paid it stays true: the check above drops every later answer.
    m_paid = answer == Poll::Paid;
    if (m_closing) {
        // Example: a poll is sent, the user closes, and done sets m_poll_after_close. That reply
        // comes back unpaid, so one fresh poll is sent and its answer decides.
        if (!m_paid && m_poll_after_close) {
            // That poll left before the close: the payment may have come after it.
            m_poll_after_close = false;
            get_pay_result();
            return;
        }
        if (answer == Poll::NoAnswer)
            qWarning("pay window closed without an answer about trade %s: the payment may have been made",
                     qUtf8Printable(m_out_trade_no));
        // Paid gives Accepted, Unpaid gives Rejected, and NoAnswer gives PaymentUnknown (2).
        end(answer == Poll::Paid ? Accepted : answer == Poll::Unpaid ? Rejected : PaymentUnknown);
        return;
    }
    if (!m_paid) return;
    m_label_tips->setText(QString::fromUtf8(kPaidText));
    m_timer->stop();
    // The delayed accept() reaches done with m_paid set, and so does a close by the user during
    // the delay, so both end Accepted.
    QTimer::singleShot(m_close_delay_ms, Qt::CoarseTimer, this, [this] { accept(); });
}

void PayWidget::done(int result)
{
    if (m_finished) return;
    // An Accepted result and a window with no trade shown skip the last poll; only a non-accepting
    // close of a shown, unpaid trade waits.
    if (!m_paid && result != Accepted && !m_out_trade_no.isEmpty()) {
        // Closed while waiting: the payment may have been made a moment ago, so ask once more and
        // wait for that answer, however long the request takes.
        if (m_closing) return;
        m_closing = true;
        m_timer->stop();
        m_label_tips->setText(QString::fromUtf8(kCheckingText));
        if (m_poll_in_flight)
            m_poll_after_close = true;
        else
            get_pay_result();
        return;
    }
    // A confirmed payment always ends Accepted, even when the caller asked to reject.
    end(m_paid ? Accepted : result);
}

void PayWidget::end(int result)
{
    // Set before QDialog::done, so every handler above drops a reply that comes during or after
    // the close.
    m_finished = true;
    m_timer->stop();
    QDialog::done(result);
}
