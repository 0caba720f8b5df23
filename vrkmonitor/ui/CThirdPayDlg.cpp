#include "CThirdPayDlg.h"

#include <QLabel>
#include <QTimer>

#include "BackgroundCall.h"
#include "Money.h"
#include "PlainText.h"
#include "QrImage.h"
#include "ui/DialogStyle.h"
#include "ui/DialogUnits.h"
#include "ui/PictureLabel.h"

CThirdPayDlg::CThirdPayDlg(const PayRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_request(request),
      m_controller(std::make_shared<PayPollController>(request.baseUrl, request.token, request.outTradeNo,
                                                        request.statusPath, request.payType, request.timeoutMs)),
      m_qr(new PictureLabel(this)),
      m_message(new QLabel(this)),
      m_details(new QLabel(this)),
      m_timer(new QTimer(this))
{
    styleWhiteDialog(*this, kShellDlg8.size(125, 140));
    setWindowTitle(QStringLiteral("第三方支付"));
    setModal(true);
    const DialogUnits& du = kShellDlg8;
    // The code stays square inside its frame, clear of the title bar.
    const QRect frame = du.rect(7, 5, 110, 98);
    const int side = std::min(frame.width(), frame.height());
    m_qr->setGeometry(frame.x() + (frame.width() - side) / 2, frame.y() + (frame.height() - side) / 2, side, side);
    QImage image;
    createQrImage(image, request.payCodeUrl);
    m_qr->setImage(image);
    m_message->setGeometry(du.rect(4, 108, 117, 12));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    setGreyText(*m_message);
    // What is paid and under which number, so a payment can be told apart and claimed.
    m_details->setGeometry(du.rect(4, 122, 117, 14));
    m_details->setAlignment(Qt::AlignCenter);
    setGreyText(*m_details);
    QStringList details;
    if (request.amountFen >= 0) details << QStringLiteral("金额：%1元").arg(QString::fromStdString(money::formatFen(request.amountFen)));
    if (!request.outTradeNo.empty()) details << QStringLiteral("交易号：%1").arg(QString::fromStdString(request.outTradeNo));
    m_details->setMaximumWidth(m_details->width());
    plaintext::setText(m_details, details.join(QStringLiteral("  ")));
    showState();
    connect(m_timer, &QTimer::timeout, this, &CThirdPayDlg::onTick);
    m_timer->start(1000);
    OpenPayments::instance().add(*this);
}

CThirdPayDlg::~CThirdPayDlg()
{
    OpenPayments::instance().remove(*this);
}

QString CThirdPayDlg::messageText() const
{
    return m_message->text();
}

QString CThirdPayDlg::detailsText() const
{
    return m_details->text();
}

void CThirdPayDlg::showState()
{
    plaintext::setText(m_message, QString::fromStdString(m_controller->text()));
}

void CThirdPayDlg::onTick()
{
    if (m_controller->wantsPoll()) startPoll();
}

void CThirdPayDlg::startPoll()
{
    m_controller->pollStarted();
    m_pollDue = OpenPayments::dueAfter(m_controller->timeoutMs());
    const auto controller = m_controller;
    runInBackground<PayPoll>(
        this, [controller] { return controller->poll(); },
        [this](PayPoll result) {
            const bool wasPaid = m_controller->paid();
            m_controller->pollArrived(result);
            showState();
            if (m_closing) {
                // Closed by the user: go once the last poll answered (or it was paid meanwhile).
                if (m_controller->mayClose()) finish(m_result);
                else if (m_controller->wantsPoll()) startPoll();
                return;
            }
            if (!wasPaid && m_controller->paid()) QTimer::singleShot(2000, this, [this] { finish(0); });
        });
}

void CThirdPayDlg::done(int result)
{
    if (m_finished) return;
    if (m_controller->closeRequested()) {
        finish(result);
        return;
    }
    // One more poll before the window goes, unless one is under way (its answer starts it).
    m_closing = true;
    m_result = result;
    m_timer->stop();
    showState();
    if (m_controller->wantsPoll()) startPoll();
}

std::optional<OpenPayments::Clock::time_point> CThirdPayDlg::answerDue() const
{
    if (m_finished || !m_controller->pollInFlight()) return std::nullopt;
    return m_pollDue;
}

void CThirdPayDlg::programEnding()
{
    // As a close by the user: the last poll decides, and the program waits for its answer.
    if (!m_finished) done(QDialog::Rejected);
}

void CThirdPayDlg::finish(int result)
{
    // The paid timer and a close by the user may both get here: the caller hears it once.
    if (m_finished) return;
    m_finished = true;
    m_timer->stop();
    QDialog::done(result);
}
