/*
 * Shows the self-service print panel and passes input to a ShareController, which holds the logic
 * and calls back through the ShareView methods here. The constructor gives the controller a
 * background runner bound to this widget, builds and styles the controls, and switches to a
 * narrower layout in production mode. It then paints the first state, registers with OpenPayments,
 * and starts the controller and a five-second tick. listsChanged refills the account combo and the
 * device list, and stateChanged repaints price, pay buttons, note, enablement and the print and
 * side buttons from the controller. Message boxes and the pay dialog open with open() rather than
 * exec() and report back through callbacks, while the JobLeaveGuard and OpenPayments::Matter
 * methods forward to the controller.
 */
#include "CShareDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <ctime>

#include "BackgroundCall.h"
#include "CThirdPayDlg.h"
#include "MessageBox.h"
#include "Money.h"
#include "PlainText.h"
#include "toolkit.h"
#include "ui/DialogStyle.h"
#include "ui/DialogUnits.h"
#include "ui/ImageButton.h"
#include "ui/QvrUIDeviceList.h"
#include "ui/TitledToolTip.h"

namespace {

// kBlue marks the price and the chosen pay method, and kLightGrey marks unchosen methods and a
// disabled print button.
const QColor kBlue(13, 127, 233);
const QColor kLightGrey(191, 191, 191);
const QColor kNoteRed(220, 60, 50);
const QColor kPrintBlue(0, 168, 255);
const QColor kPrintHover(6, 130, 204);
// How often the window looks whether an open trade is due to be asked (the matter decides).
constexpr int kClockMs = 5000;

// A word in “…” of a note is never broken across lines: word joiners between its characters.
QString quotedWordsWhole(const QString& text)
{
    QString out;
    bool quoted = false;
    // Example: “AB” becomes “, joiner, A, joiner, B, joiner, ”. A joiner goes before every
    // character after an opening quote, the closing quote included, so the quotes stay on the
    // word's line. An opening quote with no closing one joins everything after it.
    for (const QChar c : text) {
        if (quoted && c != QChar(0x201d) && !out.isEmpty()) out += QChar(0x2060);
        if (c == QChar(0x201d) && quoted) out += QChar(0x2060);
        out += c;
        if (c == QChar(0x201c)) quoted = true;
        if (c == QChar(0x201d)) quoted = false;
    }
    return out;
}

// The pay buttons' small round marks.
QIcon badge(const QColor& color, const QString& mark)
{
    // Drawn at 40×40 and shown at 22×22 by styleButtons; the 1-pixel inset keeps the antialiased
    // edge of the circle inside the pixmap.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
    p.setPen(Qt::white);
    p.setFont(cjkFont(QStringLiteral("黑体"), 22, QFont::Bold));
    p.drawText(pixmap.rect(), Qt::AlignCenter, mark);
    return QIcon(pixmap);
}

// The controller and money helpers hand over std::string text, which fromStdString reads as UTF-8.
QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

void setTextColor(QWidget& w, const QColor& color)
{
    // Only WindowText, the colour labels draw their text with, is changed; the rest of the
    // widget's palette is kept.
    QPalette pal = w.palette();
    pal.setColor(QPalette::WindowText, color);
    w.setPalette(pal);
}

ShareController::Deps withWindowAsync(ShareController::Deps deps, QObject* context)
{
    // The controller's async hook runs work through runInBackground with this widget as context.
    // Because work returns nothing, a dummy true carries the completion, and done ignores it.
    deps.async = [context](std::function<void()> work, std::function<void()> done) {
        runInBackground<bool>(
            context,
            [work = std::move(work)] {
                work();
                return true;
            },
            [done = std::move(done)](bool) { done(); });
    };
    return deps;
}

}  // namespace

CShareDialog::CShareDialog(UserInfo user, PrintJobPtr job, QWidget* parent)
    : CShareDialog(ShareController::Deps::fromApp(), std::move(user), std::move(job), parent)
{
}

CShareDialog::CShareDialog(ShareController::Deps deps, UserInfo user, PrintJobPtr job, QWidget* parent)
    : QWidget(parent),
      m_group(new QGroupBox(this)),
      m_greeting(new QLabel(this)),
      m_accountLabel(new QLabel(QStringLiteral("账户："), this)),
      m_accounts(new QComboBox(this)),
      m_priceLabel(new QLabel(QStringLiteral("打印费用："), this)),
      m_price(new QLabel(QStringLiteral("--"), this)),
      m_unit(new QLabel(QStringLiteral("zu"), this)),
      m_detail(new QLabel(this)),
      m_note(new QLabel(this)),
      m_payLabel(new QLabel(QStringLiteral("支付方式："), this)),
      m_balancePay(new ImageButton(QStringLiteral("余额支付"), this)),
      m_wechatPay(new ImageButton(QStringLiteral("微信支付"), this)),
      m_aliPay(new ImageButton(QStringLiteral("支付宝支付"), this)),
      m_print(new ImageButton(QStringLiteral("立即打印"), this)),
      m_side(new QPushButton(this)),
      m_clock(new QTimer(this)),
      m_deviceLabel(new QLabel(QStringLiteral("打印设备："), this)),
      m_refresh(new QPushButton(QStringLiteral("刷新"), this)),
      m_devices(new QvrUIDeviceList(this))
{
    // The controller is made first because buildControls reads its greeting name and stateChanged
    // reads its state.
    m_controller = std::make_unique<ShareController>(withWindowAsync(std::move(deps), this), std::move(user),
                                                     std::move(job), *this);
    buildControls();
    styleButtons();
    if (m_controller->production()) productionLayout();
    // Paints the initial state before start(). This needs m_detailTip, which buildControls
    // creates.
    stateChanged();
    OpenPayments::instance().add(*this);
    m_controller->start();
    // Every kClockMs (5 s) the controller gets the wall-clock time in whole seconds.
    connect(m_clock, &QTimer::timeout, this, [this] { m_controller->tick(static_cast<int64_t>(std::time(nullptr))); });
    m_clock->start(kClockMs);
}

CShareDialog::~CShareDialog()
{
    // Undoes the add in the constructor before the members go.
    OpenPayments::instance().remove(*this);
    // A pay window still open goes with the panel; its end must not reach the logic going too.
    m_destroying = true;
}

QWidget* CShareDialog::create(const UserInfo& user, const PrintJobPtr& job, QWidget* parent)
{
    return new CShareDialog(user, job, parent);
}

void CShareDialog::buildControls()
{
    // The window is sized in kShellDlg8 dialog units, but the children below are placed in raw
    // pixels.
    setFixedSize(kShellDlg8.size(614, 248));
    setFont(cjkFont(QStringLiteral("MS Shell Dlg"), 12, QFont::Normal));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const QFont labelFont = cjkFont(QStringLiteral("微软雅黑"), 20, QFont::Normal);
    m_group->setGeometry(0, 0, width() - 8, height() - 5);
    m_greeting->setGeometry(20, 14, 860, 24);
    m_greeting->setTextFormat(Qt::PlainText);
    m_greeting->setFont(cjkFont(QStringLiteral("黑体"), 14, QFont::Normal));
    const QString name = QString::fromStdU16String(m_controller->greetingName());
    // No name (a company terminal that never logs in): greeted without one.
    plaintext::setText(m_greeting, name.trimmed().isEmpty()
                                       ? QStringLiteral("您好，欢迎使用Qivora智能云打印系统")
                                       : QStringLiteral("您好，%1，欢迎使用Qivora智能云打印系统").arg(plaintext::isolated(name)));
    setTextColor(*m_greeting, kGreyText);

    // Left: the devices; right: account, price, pay method and the print button.
    m_deviceLabel->setGeometry(20, 50, 100, 28);
    m_refresh->setGeometry(130, 50, 80, 28);
    m_devices->setGeometry(20, 88, 500, 257);
    m_accountLabel->setGeometry(560, 50, 70, 28);
    m_accounts->setGeometry(640, 48, 250, 32);
    m_priceLabel->setGeometry(560, 96, 100, 28);
    m_price->setGeometry(660, 86, 150, 44);
    m_price->setAlignment(Qt::AlignCenter);
    m_unit->setGeometry(812, 100, 28, 22);
    m_detail->setGeometry(846, 100, 44, 22);
    // Three lines of note between the price and the pay methods, clear of both.
    m_note->setGeometry(560, 130, 330, 48);
    m_payLabel->setGeometry(560, 182, 100, 26);
    m_balancePay->setGeometry(560, 210, 330, 34);
    m_wechatPay->setGeometry(560, 248, 330, 32);
    m_aliPay->setGeometry(560, 284, 330, 32);
    m_print->setGeometry(560, 326, 330, 49);
    // Beside the print button when the matter offers another way.
    m_side->setGeometry(780, 326, 110, 49);
    m_side->hide();

    // The labels, the combo and the device list share the 20-point label font.
    for (QWidget* w : std::initializer_list<QWidget*>{m_accountLabel, m_priceLabel, m_payLabel, m_deviceLabel,
                                                       m_accounts, m_devices})
        w->setFont(labelFont);
    m_devices->set_font(cjkFont(QStringLiteral("微软雅黑"), 16, QFont::Normal));
    m_price->setFont(cjkFont(QStringLiteral("黑体"), 36, QFont::Normal));
    m_unit->setFont(cjkFont(QStringLiteral("微软雅黑"), 13, QFont::Normal));
    QFont detailFont = cjkFont(QStringLiteral("黑体"), 14, QFont::Normal);
    detailFont.setUnderline(true);
    m_detail->setFont(detailFont);
    m_detail->setCursor(Qt::PointingHandCursor);
    for (QLabel* blue : {m_price, m_unit, m_detail}) setTextColor(*blue, kBlue);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setFont(cjkFont(QStringLiteral("微软雅黑"), 12, QFont::Normal));
    setTextColor(*m_note, kNoteRed);
    m_price->setTextFormat(Qt::PlainText);

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_controller->refresh(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so refilling the combo does
    // not change the controller's account.
    connect(m_accounts, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { m_controller->selectAccount(index); });
    connect(m_devices, &QvrUIDeviceList::deviceSelected, this, [this](int row) { m_controller->selectDevice(row); });
    // The pay types are 1 balance, 2 WeChat and 3 Alipay; stateChanged maps the same numbers back
    // to buttons[type - 1].
    connect(m_balancePay, &QPushButton::clicked, this, [this] { m_controller->setPayType(1); });
    connect(m_wechatPay, &QPushButton::clicked, this, [this] { m_controller->setPayType(2); });
    connect(m_aliPay, &QPushButton::clicked, this, [this] { m_controller->setPayType(3); });
    connect(m_print, &QPushButton::clicked, this, [this] { m_controller->print(); });
    connect(m_side, &QPushButton::clicked, this, [this] { m_controller->chooseSide(); });
    connect(m_detail, &QLabel::linkActivated, this, [this](const QString&) { showDetail(); });
    // Clicking the 详情 link opens showDetail, and stateChanged fills m_detailTip with the same
    // explain text.
    m_detail->setText(QStringLiteral("<a href=\"#\" style=\"color:#0d7fe9\">详情</a>"));
    m_detail->setTextFormat(Qt::RichText);
    // Created last here; stateChanged calls it on every repaint, so it must exist before the first
    // one.
    m_detailTip = new TitledToolTip(m_detail, QStringLiteral("费用详单："));
}

void CShareDialog::styleButtons()
{
    const QFont payFont = cjkFont(QStringLiteral("微软雅黑"), 15, QFont::Normal);
    m_balancePay->setImage(badge(QColor(255, 152, 0), QStringLiteral("余")), QSize(22, 22));
    m_wechatPay->setImage(badge(QColor(9, 187, 7), QStringLiteral("微")), QSize(22, 22));
    m_aliPay->setImage(badge(QColor(22, 119, 255), QStringLiteral("支")), QSize(22, 22));
    for (ImageButton* b : {m_balancePay, m_wechatPay, m_aliPay}) {
        b->setFont(payFont);
        // The background stays white whether or not the mouse is in; the foreground colours are
        // set per pay state in stateChanged.
        b->setColor(ImageButton::BkIn, Qt::white);
        b->setColor(ImageButton::BkOut, Qt::white);
        b->setDrawBorder(true);
    }
    m_print->setFont(cjkFont(QStringLiteral("黑体"), 24, QFont::Normal));
    m_side->setFont(payFont);
    m_print->setColor(ImageButton::BkOut, kPrintBlue);
    m_print->setColor(ImageButton::BkIn, kPrintHover);
    m_print->setColor(ImageButton::FgOut, Qt::white);
    m_print->setColor(ImageButton::FgIn, Qt::white);
}

void CShareDialog::productionLayout()
{
    // Only the devices, refresh, note and print controls stay visible. stateChanged also keeps the
    // QR pay and side buttons hidden and leaves this print geometry alone in production.
    for (QWidget* w : std::initializer_list<QWidget*>{m_accountLabel, m_priceLabel, m_payLabel, m_accounts, m_price,
                                                       m_unit, m_detail, m_balancePay, m_wechatPay, m_aliPay})
        w->hide();
    setFixedSize(550, 470);
    m_deviceLabel->setGeometry(12, 50, 80, 20);
    m_deviceLabel->setFont(cjkFont(QStringLiteral("微软雅黑"), 15, QFont::Normal));  // fits its 80 pixels
    m_refresh->setGeometry(100, 50, 80, 20);
    m_group->setGeometry(1, 1, 540, 442);
    m_print->setGeometry(100, 380, 216, 49);
    // Widened by 20 px, keeping its height.
    m_devices->setGeometry(12, 100, m_devices->width() + 20, m_devices->height());
    m_note->setGeometry(12, 360, 520, 20);
}

void CShareDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape on the panel does not end the job window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CShareDialog::showDetail()
{
    const ShareController& c = *m_controller;
    // Does nothing unless a price is known and has an explain text; the wide text is converted to
    // UTF-8 for message.
    if (c.priceState() != ShareController::PriceState::Known || c.price().explain.empty()) return;
    message("费用详单", wideToUtf8(c.price().explain), MsgIcon::Information);
}

void CShareDialog::fillAccounts()
{
    // No combo signal escapes while it is cleared and refilled.
    const QSignalBlocker quiet(m_accounts);
    m_accounts->clear();
    for (const CompanyInfo& a : m_controller->accounts()) plaintext::addItem(m_accounts, QString::fromStdU16String(a.strCompanyName));
    // With no accounts the combo is left empty and no index is set.
    if (!m_controller->accounts().empty()) m_accounts->setCurrentIndex(m_controller->accountIndex());
}

void CShareDialog::fillDevices()
{
    const CompanyInfo* account = m_controller->account();
    if (!account) return;  // no account: the list stays as it was
    // Example: devices A (LAN), B and C (LAN) are listed as B, A, C.
    m_devices->clear();
    // Own devices first, then the ones found on the LAN: rows equal device indexes.
    for (bool lan : {false, true})
        for (const PrinterInfo& d : account->vecDevices)
            if (d.isLan == lan) m_devices->addDevice(d.strModel, d.strNickname, d.strCode, d.nDisplayState, d.isLan);
    m_devices->set_bk_color(Qt::white);
    m_devices->set_select(m_controller->deviceIndex());
    m_devices->show();
}

void CShareDialog::listsChanged()
{
    fillAccounts();
    fillDevices();
}

void CShareDialog::stateChanged()
{
    const ShareController& c = *m_controller;
    using PS = ShareController::PriceState;
    const bool known = c.priceState() == PS::Known;
    // The price text is formatted once and reused in the WeChat and Alipay labels.
    const std::string price = known ? money::formatFen(c.price().printAmount) : "";
    // A known price shows the amount, Loading shows an ellipsis, and any other state shows --.
    m_price->setText(known ? qs(price) : c.priceState() == PS::Loading ? QStringLiteral("…") : QStringLiteral("--"));
    m_detailTip->setTipText(known ? QString::fromStdU16String(c.price().explain) : QString());
    if (known) {
        const std::string balance = money::formatFen(c.price().userAmount);
        // Example: a balance of 150 fen against a price of 200 shows the insufficient-balance
        // text; an equal balance counts as enough.
        m_balancePay->setText(c.price().userAmount < c.price().printAmount
                                  ? qs("余额支付（余额不足，剩余" + balance + "zu）")
                                  : qs("余额支付（剩余" + balance + "zu）"));
        m_wechatPay->setText(qs("微信支付（" + price + "元）"));
        m_aliPay->setText(qs("支付宝（" + price + "元）"));
    } else {
        m_balancePay->setText(QStringLiteral("余额支付"));
        m_wechatPay->setText(QStringLiteral("微信支付"));
        m_aliPay->setText(QStringLiteral("支付宝支付"));
    }
    // The QR methods appear only when the controller offers them, and never in production.
    const bool qr = c.qrPayVisible() && !c.production();
    m_wechatPay->setVisible(qr);
    m_aliPay->setVisible(qr);
    ImageButton* buttons[] = {m_balancePay, m_wechatPay, m_aliPay};
    for (int type = 1; type <= 3; ++type) {
        ImageButton* b = buttons[type - 1];
        // The chosen method gets blue text and Mid palette colour, and the others get grey.
        const QColor color = c.payType() == type ? kBlue : kLightGrey;
        b->setColor(ImageButton::FgIn, color);
        b->setColor(ImageButton::FgOut, color);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Mid, color);
        b->setPalette(pal);
    }
    plaintext::setText(m_note, quotedWordsWhole(qs(c.note())));
    // While a choice is locked or a refresh runs, refresh, account, device and pay-method controls
    // are disabled; the print and side buttons follow their own rules below.
    const bool locked = c.choiceLocked() || c.refreshing();
    m_refresh->setEnabled(!locked);
    m_accounts->setEnabled(!locked);
    m_devices->setEnabled(!locked);
    for (ImageButton* b : buttons) b->setEnabled(!locked);
    // The buttons are the money matter's offers: the main one, and another way beside it.
    const bool canPrint = c.mainEnabled();
    m_print->setEnabled(canPrint);
    m_print->setColor(ImageButton::BkOut, canPrint ? kPrintBlue : kLightGrey);
    m_print->setText(qs(c.mainLabel()));
    // Production never shows the side button.
    const std::optional<ShareController::Choice> side = c.production() ? std::nullopt : c.sideChoice();
    m_side->setVisible(side.has_value());
    if (side) m_side->setText(qs(c.label(*side)));
    // The side button is disabled while printing is under way.
    m_side->setEnabled(side && !c.printing());
    // Outside production the print button is 210 px wide when the side button (at x 780, 110 wide)
    // shares its row, ending at 770. Without the side button it spans the full 330 px to 890.
    if (!c.production()) m_print->setGeometry(560, 326, side ? 210 : 330, 49);
}

void CShareDialog::message(const std::string& caption, const std::string& text, MsgIcon icon)
{
    // Not modal on a loop of its own: the panel's replies keep arriving while it is shown.
    auto* box = new QMessageBox(boxIcon(icon), qs(caption), qs(text), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    // Each box deletes itself when closed, so the panel keeps no pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CShareDialog::tell(const std::string& text, std::function<void()> closed)
{
    // The entry it tells about leaves only once the user closed it.
    auto* box = new QMessageBox(QMessageBox::Warning, qs(ShareController::kTip), qs(text), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // closed runs on any finish of the box, whether by OK or by the close box.
    connect(box, &QMessageBox::finished, this, [closed = std::move(closed)](int) { closed(); });
    box->open();
}

void CShareDialog::ask(const std::string& caption, const std::string& text, std::function<void(bool yes)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, qs(caption), qs(text), QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    // Enter answers No.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [answer = std::move(answer)](int result) { answer(result == QMessageBox::Yes); });
    box->open();
}

void CShareDialog::openPay(const PayRequest& request, std::function<void(PayEnd end)> done)
{
    auto* pay = new CThirdPayDlg(request, this);
    // m_pay is a QPointer, so it turns null once the dialog is deleted, and closePay then does
    // nothing.
    m_pay = pay;
    pay->setAttribute(Qt::WA_DeleteOnClose);
    connect(pay, &QDialog::finished, this, [this, pay, done = std::move(done)](int) {
        // Once the destructor has set m_destroying, the outcome is no longer passed to done.
        if (!m_destroying) done(pay->outcome());
    });
    pay->open();
}

void CShareDialog::closePay()
{
    // As a close by the user: its last poll still decides, then its done comes.
    if (m_pay) m_pay->reject();
}

void CShareDialog::closeWindow()
{
    // As the close box: the job window asks the panel how it may be left.
    if (QWidget* w = window(); w && w != this)
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
}

void CShareDialog::jobSettled()
{
    emit jobStatusChanged();
}

JobLeaveGuard::Leave CShareDialog::leaveState() const
{
    // Maps the controller's leave states one to one; a value outside the switch falls through to
    // Ask.
    switch (m_controller->leaveState()) {
        case ShareController::Leave::Free:
            return Leave::Free;
        case ShareController::Leave::Wait:
            return Leave::Wait;
        case ShareController::Leave::Ask:
            return Leave::Ask;
    }
    return Leave::Ask;
}

void CShareDialog::waitToLeave(std::function<void()> then)
{
    // Keeps the job window's continuation until leaveMayGoOn runs it.
    m_afterAnswer = std::move(then);
    m_controller->leaveWhenAnswered();
}

void CShareDialog::leaveMayGoOn()
{
    // The continuation is moved out and cleared before the call, so it runs at most once even if
    // calling it comes back into the panel.
    auto then = std::move(m_afterAnswer);
    m_afterAnswer = nullptr;
    if (then) then();
}

std::string CShareDialog::leaveQuestion() const
{
    return m_controller->leaveQuestion();
}

void CShareDialog::leftUnsettled()
{
    m_controller->abandon();
}

std::optional<OpenPayments::Clock::time_point> CShareDialog::answerDue() const
{
    return m_controller->answerDue();
}

void CShareDialog::programEnding()
{
    m_controller->programEnding();
}
