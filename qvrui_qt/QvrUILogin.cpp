/*
 * A QR login dialog. exec() first tries the stored login: LoginData must hold one,
 * LoginRow::isValid must accept its age, and hand_over_problem must find nothing wrong; if all
 * pass, the stored time is renewed and the dialog never shows. Otherwise http_get_qr fetches a
 * login_url for the random code and shows it as a QR picture. The timer then drives result_timeout
 * to poll seeLogin until a reply carries a token. m_finished and the two in-flight flags keep late
 * or overlapping replies from acting. The auto-login box decides whether the new login is stored
 * or the stored one is erased.
 */
#include "QvrUILogin.h"

#include <QCheckBox>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include "Config.h"
#include "LaunchArgument.h"
#include "LogThrottle.h"
#include "LoginData.h"
#include "MHttpClient.h"
#include "MQRencode.h"
#include "httpapi.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

// The library's pictures; linked statically (tests) they would otherwise be left out.
static void initLibraryResources()
{
    // Kept in a function at global scope because Q_INIT_RESOURCE cannot be used inside a
    // namespace; the constructor calls it before build_form loads the :/img pictures.
    Q_INIT_RESOURCE(qvrui_qt);
}

namespace {

// The login code draws its 16 characters from these 62 letters and digits.
constexpr char kCodeAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
const char* const kScanHint = "请使用微信、QivoraAPP扫一扫登录";

// A refused login ends its attempt, but a window left open may meet one again and again.
LogThrottle& refusedLog()
{
    // A function-local static, built on first use and shared by every dialog, so the limit holds
    // across windows.
    static LogThrottle throttle("refused login replies", 3, std::chrono::minutes(1),
                                [](const std::string& line) { qInfo("%s", line.c_str()); });
    return throttle;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The reply's "data" when it is a success ("code" a whole 0 and "data" an object); else null.
Json::Value replyData(const HttpReply& reply, bool quietWhenRefused)
{
    // A failed request hands parseApiReply an empty body, never whatever body it carried.
    const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
    const Json::Value* code = jsonfields::member(rsp, "code");
    // A poll before the phone confirmed is refused every second: not worth an error line.
    if (quietWhenRefused && code && code->isInt() && code->asInt() != 0) return {};
    // A success also needs "data" to be an object: code 0 with data that is not an object still
    // gives null.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok || !rsp["data"].isObject()) return {};
    return rsp["data"];
}

}  // namespace

QvrUILogin::QvrUILogin() : QvrUILogin(*Config::instance()) {}

// The code is made once per dialog, so a refresh asks for a new QR code for the same code.
QvrUILogin::QvrUILogin(const Config& config)
    : QDialog(nullptr),
      m_base_url(config.get_url()),
      m_login_code(QString::fromStdString(randomString(16, kCodeAlphabet))),
      timer(new QTimer(this)),
      m_lbQr(new QLabel(this)),
      m_lbText(new QLabel(this)),
      m_cbxAutoLogin(new QCheckBox(QStringLiteral("自动登录"), this)),
      m_lbFlush(new QLabel(this))
{
    initLibraryResources();
    build_form();
    setWindowTitle(config.window_title());
    // The timer is started only in http_get_qr, once a QR code has arrived.
    connect(timer, &QTimer::timeout, this, &QvrUILogin::result_timeout);
}

QvrUILogin::~QvrUILogin() = default;

void QvrUILogin::build_form()
{
    if (objectName().isEmpty()) setObjectName(QStringLiteral("QvrUILogin"));
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("background-color:white;"));
    setFixedSize(285, 331);
    setFocusPolicy(Qt::StrongFocus);
    // setWindowFlags replaces all flags, so stay-on-top is added on top of the flags set above.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    m_lbQr->setObjectName(QStringLiteral("lbQr"));
    m_lbQr->setGeometry(63, 60, 160, 160);
    m_lbQr->setScaledContents(true);
    m_lbText->setObjectName(QStringLiteral("lbText"));
    m_lbText->setGeometry(13, 269, 261, 21);
    m_lbText->setAlignment(Qt::AlignCenter);
    m_lbText->setText(QString::fromUtf8(kScanHint));
    m_cbxAutoLogin->setObjectName(QStringLiteral("cbxAutoLogin"));
    m_cbxAutoLogin->setGeometry(113, 243, 73, 18);
    m_lbFlush->setObjectName(QStringLiteral("lbFlush"));
    // Inside the 160-pixel QR area, so the picture, once shown and raised, covers the code's
    // centre.
    m_lbFlush->setGeometry(103, 100, 80, 80);
    m_lbFlush->setScaledContents(true);
    m_lbFlush->setPixmap(QPixmap(QStringLiteral(":/img/flush.png")));
    m_lbFlush->setCursor(Qt::PointingHandCursor);
    m_lbFlush->hide();
    // A left-button release on the refresh picture reaches eventFilter, which calls retry(false).
    m_lbFlush->installEventFilter(this);
    // The texts fit their fixed places at the dialog font's 12 pixels, whatever the desktop's. Set
    // on each text, since the dialog's style sheet keeps a parent's font from reaching its children.
    QFont dialogFont(QStringLiteral("Noto Sans CJK SC"));
    dialogFont.setPixelSize(12);
    m_lbText->setFont(dialogFont);
    m_cbxAutoLogin->setFont(dialogFont);
}

int QvrUILogin::exec()
{
    // No modal loop: token, user_id and user_name were already filled from the stored login.
    if (reuse_stored_login()) return 1;
    retry(true);
    return QDialog::exec();
}

void QvrUILogin::done(int result)
{
    // Set before the base class closes, so replies that arrive later are dropped and the poll
    // stops.
    m_finished = true;
    timer->stop();
    QDialog::done(result);
}

bool QvrUILogin::reuse_stored_login()
{
    LoginData data;
    int login_time = 0;
    if (!data.get(token, login_time, user_id, user_name)) return false;
    const qint64 now = nowSeconds();
    if (!LoginRow::isValid(token.toStdString(), login_time, now)) return false;
    if (const std::string problem = hand_over_problem(); !problem.empty()) {
        qWarning("the saved login is not used: %s", problem.c_str());
        return false;
    }
    qInfo("login status in valid time.");
    logged_in = true;
    data.set(token, static_cast<int>(now), user_id, user_name);  // each reuse starts a new seven days
    return true;
}

std::string QvrUILogin::hand_over_problem() const
{
    return launcharg::handOverProblem({token.toStdString(), user_id.toStdString(), user_name.toStdString()});
}

void QvrUILogin::reset()
{
    LoginData().clear();
}

void QvrUILogin::retry(bool first)
{
    if (!first) {
        m_lbFlush->hide();
        m_lbText->setText(QStringLiteral("连接服务器失败，正在尝试重新连接"));
    }
    // Cleared so replies for this new attempt are handled after an earlier done().
    m_finished = false;
    // Two tries: a failed first request calls again with 1, and a second failure shows the refresh
    // picture.
    http_get_qr(2);
}

void QvrUILogin::http_get_qr(int attempts_left)
{
    // A click while a request is pending is ignored; the pending reply serves it.
    if (m_qr_in_flight) return;
    m_qr_in_flight = true;
    MHttpClient::get(this, m_base_url + QStringLiteral("/w1/Login/scanLogin"), {{QStringLiteral("code"), m_login_code}},
                     {}, [this, attempts_left](const HttpReply& reply) {
                         m_qr_in_flight = false;
                         if (m_finished) return;
                         const Json::Value data = replyData(reply, false);
                         if (data.isObject()) {
                             m_login_url = QString::fromStdString(jsonfields::text(data, "login_url"));
                             show_qr();
                             // Restarted at m_poll_ms, which tests may change through
                             // set_poll_interval.
                             timer->start(m_poll_ms);
                         } else if (attempts_left > 1) {
                             http_get_qr(attempts_left - 1);
                         } else {
                             show_retry();
                         }
                     });
}

void QvrUILogin::show_qr()
{
    const QImage image = MQRencode::encode(m_login_url);
    // setScaledContents stretches the image to the label's 160 by 160 pixels.
    m_lbQr->setPixmap(QPixmap::fromImage(image));
    m_lbText->setText(QString::fromUtf8(kScanHint));
}

void QvrUILogin::show_retry()
{
    m_lbFlush->show();
    m_lbFlush->raise();
    m_lbText->setText(QStringLiteral("网络异常，二维码无法展示，请刷新重试"));
}

void QvrUILogin::show_refused()
{
    // The refused code's picture is removed so it cannot be scanned again.
    m_lbQr->clear();
    m_lbFlush->show();
    m_lbFlush->raise();
    m_lbText->setText(QStringLiteral("登录失败，请刷新二维码重试"));
}

bool QvrUILogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lbFlush && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        retry(false);
    // The event is passed on whether or not it started a retry.
    return QDialog::eventFilter(watched, event);
}

void QvrUILogin::result_timeout()
{
    if (m_poll_in_flight) return;  // one poll at a time; the next tick asks again
    m_poll_in_flight = true;
    MHttpClient::get(this, m_base_url + QStringLiteral("/w1/Login/seeLogin"), {{QStringLiteral("code"), m_login_code}},
                     {}, [this](const HttpReply& reply) {
                         m_poll_in_flight = false;
                         // A reply that comes after the timer stopped, for example after a refused
                         // login, is ignored.
                         if (m_finished || !timer->isActive()) return;
                         login_arrived(reply);
                     });
}

void QvrUILogin::login_arrived(const HttpReply& reply)
{
    const Json::Value data = replyData(reply, true);
    // A refused or malformed reply just waits for the next tick.
    if (!data.isObject()) return;
    const std::string new_token = jsonfields::text(data, "token");
    if (new_token.empty()) {
        // A confirmed login without a token is no login: keep asking.
        qWarning("seeLogin answered without a token; polling on");
        return;
    }
    token = QString::fromStdString(new_token);
    // A missing user_id becomes "0".
    user_id = QString::fromStdString(jsonfields::textOrNumber(data, "user_id", "0"));
    user_name = QString::fromStdString(jsonfields::text(data, "username"));
    // The triple is checked before it is stored or accepted, as the stored login is in
    // reuse_stored_login.
    if (const std::string problem = hand_over_problem(); !problem.empty()) {
        if (refusedLog().admit()) qWarning("seeLogin answered a login that is refused (%s)", problem.c_str());
        // Cleared so the caller never sees a refused user after the dialog ends.
        token.clear();
        user_id.clear();
        user_name.clear();
        timer->stop();
        show_refused();
        return;
    }
    logged_in = true;
    timer->stop();
    // Stored before accept() ends the dialog through done().
    store_login();
    accept();
}

void QvrUILogin::store_login()
{
    LoginData data;
    // An unchecked box erases any stored login, so the next exec asks for a scan again.
    if (m_cbxAutoLogin->isChecked())
        data.set(token, static_cast<int>(nowSeconds()), user_id, user_name);
    else
        data.clear();
}
