#include "MainWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "CloudWidget.h"
#include "CloudWidget2.h"
#include "Config.h"
#include "PlainText.h"
#include "QvrUILogin.h"
#include "Status.h"

static void initProgramResources()
{
    Q_INIT_RESOURCE(qvrdriver_qt);
}

namespace {

constexpr int kWidth = 908 + 81;
constexpr int kHeight = 390 + 135;
constexpr int kBarWidth = 81;
const char* const kBarButtonStyle = "QToolButton{ background-color: rgb(250,250,250); border:none; color:black;}";

QToolButton* barButton(QWidget* bar, const char* name, const char* icon, int pointSize)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(36, 36));
    button->setFont(QFont(QStringLiteral("新宋体"), pointSize));
    return button;
}

// The service name written top to bottom, in the largest size up to the form's that still fits
// under the icon.
void setVerticalText(QToolButton* button, const QString& text)
{
    QString lines;
    for (const QChar ch : text) lines += QString(ch) + QLatin1Char('\n');
    lines.chop(1);
    const int room = button->height() - button->iconSize().height() - 12;
    QFont font = button->font();
    while (font.pointSize() > 8 && QFontMetrics(font).lineSpacing() * text.size() > room)
        font.setPointSize(font.pointSize() - 1);
    button->setFont(font);
    button->setText(lines);
}

}  // namespace

MainWidget::MainWidget(QWidget* parent) : MainWidget(&MainWidget::run_qr_login, *Config::instance(), parent) {}

MainWidget::MainWidget(LoginRunner login, const Config& config, QWidget* parent)
    : QWidget(parent), m_login(std::move(login)), m_config(config)
{
    initProgramResources();
    setObjectName(QStringLiteral("MainWidget"));
    QFont windowFont(QStringLiteral("Noto Sans CJK SC"));
    windowFont.setPixelSize(12);
    setFont(windowFont);
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowTitle(config.window_title());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    if (!login_if_needed()) {
        m_login_ok = false;
        return;
    }
    build_form();
    update_welcome();
    build_steps();
    m_btn_logout->setEnabled(true);
}

void MainWidget::build_steps()
{
    delete m_step2;
    delete m_step1;
    m_step1 = new CloudWidget(m_config, this);
    m_step1->setGeometry(m_label_ads->x() - 10, m_label_ads->height() + 25, width(), height() - 25);
    connect(m_step1, &CloudWidget::go_next, this, &MainWidget::show_step2);
    m_step2 = new CloudWidget2(m_config, CloudWidget2::source_of(m_step1), this);
    m_step2->setGeometry(m_step1->geometry());
    m_step2->hide();
    connect(m_step2, &CloudWidget2::go_prev, this, &MainWidget::show_step1);
    connect(m_step2, &CloudWidget2::go_hide, this, &QWidget::hide);
    connect(m_step2, &CloudWidget2::go_success, this, &QWidget::close);
    m_step1->show();
}

MainWidget::~MainWidget() = default;

std::optional<LoginResult> MainWidget::run_qr_login(bool reset)
{
    QvrUILogin login;
    if (reset) login.reset();
    if (login.exec() != 1 || login.token.isEmpty()) return std::nullopt;
    return LoginResult{login.token, login.user_id, login.user_name};
}

bool MainWidget::login_if_needed()
{
    Status* status = Status::instance();
    if (!status->get_token().isEmpty()) return true;
    const std::optional<LoginResult> user = m_login(false);
    if (!user) return false;
    status->set_user(user->token, user->user_id, user->user_name);
    return true;
}

void MainWidget::build_form()
{
    setFixedSize(kWidth, kHeight);
    auto* bar = new QGroupBox(this);
    bar->setObjectName(QStringLiteral("groupBox"));
    bar->setGeometry(0, 0, kBarWidth, kHeight);
    bar->setStyleSheet(QStringLiteral("background-color:rgb(250,250,250);"));

    m_btn_cloud = barButton(bar, "btn_cloud", ":/img/main_cloud.ico", 20);
    m_btn_cloud->setGeometry(3, 10, kBarWidth - 5, 170);
    m_btn_cloud->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setVerticalText(m_btn_cloud, QStringLiteral("brevantoa"));
    m_btn_cloud->setStyleSheet(QString::fromLatin1(kBarButtonStyle));

    m_btn_logout = barButton(bar, "btn_logout", ":/img/main_logout.ico", 14);
    m_btn_logout->setGeometry(3, 440, kBarWidth - 5, 78);
    m_btn_logout->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_btn_logout->setText(QStringLiteral("注销"));
    m_btn_logout->setToolTip(QStringLiteral("注销"));
    m_btn_logout->setStyleSheet(QString::fromLatin1(kBarButtonStyle) +
                                QStringLiteral("QToolButton:hover{ background-color: rgb(240, 240, 250); }"));
    m_btn_logout->setEnabled(false);
    connect(m_btn_logout, &QToolButton::clicked, this, &MainWidget::on_btn_logout_clicked);

    m_label_ads = new QLabel(this);
    m_label_ads->setObjectName(QStringLiteral("label_ads"));
    m_label_ads->setGeometry(91, 0, 888, 135);
    m_label_ads->setScaledContents(true);
    m_label_ads->setPixmap(QPixmap(QStringLiteral(":/img/ads.png")));

    m_label_welcome = new QLabel(this);
    m_label_welcome->setObjectName(QStringLiteral("label_welcome"));
    m_label_welcome->setGeometry(m_label_ads->x(), m_label_ads->height() + 6, 751, 16);
    m_label_welcome->setStyleSheet(QStringLiteral("color:gray;"));
}

void MainWidget::update_welcome()
{
    plaintext::setText(m_label_welcome, QStringLiteral("您好，") + Status::instance()->get_user_name() +
                                            QStringLiteral("，欢迎使用Veruzezadirudor"));
}

void MainWidget::on_btn_logout_clicked()
{
    ask_to_leave(QStringLiteral("注销"), [this] { log_out(true); }, [this] { log_out(false); });
}

void MainWidget::log_out(bool leave_order)
{
    hide();
    const std::optional<LoginResult> user = m_login(true);
    if (!user) {
        m_leave_confirmed = true;  // already agreed to, or nothing at stake
        close();
        return;
    }
    Status* status = Status::instance();
    const bool sameUser = user->user_id == status->get_user_id();
    status->set_user(user->token, user->user_id, user->user_name);
    update_welcome();
    // Another user's documents, addresses, providers and accounts must not carry over, nor an
    // order the user chose to leave.
    if (!sameUser || leave_order) build_steps();
    show();
}

void MainWidget::closeEvent(QCloseEvent* event)
{
    const bool nothingAtStake = !m_step2 || (m_step2->stage() != CloudWidget2::Stage::Ordering &&
                                             m_step2->leave_warning().isEmpty());
    if (m_leave_confirmed || nothingAtStake) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    const auto closeAnyway = [this] {
        m_leave_confirmed = true;
        close();
    };
    ask_to_leave(QStringLiteral("退出"), closeAnyway, closeAnyway);
}

void MainWidget::ask_to_leave(const QString& verb, std::function<void()> leave_order,
                              std::function<void()> leave)
{
    if (m_step2 && m_step2->stage() == CloudWidget2::Stage::Ordering) {
        // Its answer says whether the order was made: the window does not go before it.
        tell(QStringLiteral("订单正在提交，请稍候。"));
        return;
    }
    const QString atStake = m_step2 ? m_step2->leave_warning() : QString();
    if (atStake.isEmpty()) {
        leave();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                                atStake + QStringLiteral("\n确定%1吗？").arg(verb), QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Yes)->setText(verb);
    box->button(QMessageBox::No)->setText(QStringLiteral("取消"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [box, atStake, leave_order = std::move(leave_order)] {
        if (box->clickedButton() != box->button(QMessageBox::Yes)) return;
        qWarning("the user left an order in doubt: %s", qUtf8Printable(atStake));
        leave_order();
    });
    box->open();
}

void MainWidget::tell(const QString& message)
{
    plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), message, this);
}

void MainWidget::raise_window()
{
    QWidget* target = QApplication::activeModalWidget();
    if (!target) target = isVisible() ? this : nullptr;
    if (!target) return;
    target->showNormal();
    target->raise();
    target->activateWindow();
}

void MainWidget::show_step1()
{
    m_step1->show();
    m_step2->hide();
}

void MainWidget::show_step2()
{
    m_step1->hide();
    m_step2->show();
    m_step2->refresh_price();
}
