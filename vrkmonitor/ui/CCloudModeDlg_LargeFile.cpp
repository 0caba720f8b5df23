/*
 * A mail-order print window: the user picks an address, a merchant, a file, print options and a
 * pay account. Every choice lives in a shared MailOrderController, and the widgets only mirror it.
 * Each user action calls a controller setter and then syncView, which rewrites the radios, edits,
 * price texts and pay buttons from the controller's options, offers and price. Lists arrive
 * through runInBackground in a chain (addresses, then merchants for the chosen address, then
 * accounts); each fetch is counted in m_inFlight, and a generation check drops stale merchant
 * lists. After showKept, every choice is locked and the window shows the kept order's fixed values
 * instead of the lists.
 */
#include "CCloudModeDlg_LargeFile.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <iterator>
#include <vector>

#include "BackgroundCall.h"
#include "CComboxAutoMatch.h"
#include "CModifyAddrDlg.h"
#include "DocumentsFolder.h"
#include "CloudPictures.h"
#include "DialogStyle.h"
#include "ImageButton.h"
#include "MessageBox.h"
#include "PlainText.h"
#include "WindowPlace.h"
#include "toolkit.h"

namespace {

// kChosen colours the fee, the chosen pay button's text and frame, and the waiting words;
// kUnchosen colours the other pay buttons.
const QColor kChosen(13, 127, 233);
const QColor kUnchosen(191, 191, 191);
const QColor kSubmit(0, 168, 255);
const QColor kSubmitHover(6, 130, 204);
const QColor kSubmitDisabled(200, 200, 200);

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Sets the text unless it is already there, so the caret of an edit being typed in stays.
void setTextQuietly(QLineEdit* edit, const QString& text)
{
    if (edit->text() == text) return;
    const QSignalBlocker quiet(edit);
    edit->setText(text);
}

}  // namespace

CCloudModeDlg_LargeFile::CCloudModeDlg_LargeFile(MailOrderController::Deps deps, _tagPrintJobInfo& job,
                                                 QWidget* parent, std::string provinceFile)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_controller(std::make_shared<MailOrderController>(std::move(deps), job)),
      m_provinceFile(std::move(provinceFile))
{
    buildControls();
    connectOptions();
    // Synced once before any list arrives, so the option controls start from the controller's
    // defaults.
    syncView();
    // Addresses first, then the merchants for the chosen one, then the pay accounts.
    loadAddressList([this] { loadServicers([this] { loadCompanyList(); }); });
    adjustSize();
    windowplace::placeWhole(*this);
}

QRadioButton* CCloudModeDlg_LargeFile::radio(int id) const
{
    // No range check: id must be one of the radio ids below RadioCount.
    return m_radios[id];
}

void CCloudModeDlg_LargeFile::buildControls()
{
    setVersionedTitle(*this, QStringLiteral("Qivora智能云打印"));
    setFont(cjkFont(QStringLiteral("MS Shell Dlg"), 14, QFont::Normal));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowIcon(cloudIcon(CloudPicture::AppCard));

    const QFont big = cjkFont(QStringLiteral("微软雅黑"), 20, QFont::Light);
    m_welcome = new QLabel(this);
    m_welcome->setFont(cjkFont(QStringLiteral("黑体"), 14, QFont::Light));
    // The user name is reduced to one line and bounded in length before it is placed into the
    // greeting.
    plaintext::setText(m_welcome, QStringLiteral("您好，%1，欢迎使用Qivora智能云打印系统")
                                      .arg(plaintext::isolated(plaintext::bounded(plaintext::oneLine(qs(m_controller->user().strUserName)), 40))));
    setGreyText(*m_welcome);

    m_addressCombo = new CComboxAutoMatch(this);
    m_addressButton = new QPushButton(QStringLiteral("添加/修改"), this);
    m_servicerCombo = new CComboxAutoMatch(this);
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setReadOnly(true);
    m_fileButton = new QPushButton(QStringLiteral("..."), this);
    m_remark = new QPlainTextEdit(this);
    m_remark->setFixedHeight(56);
    m_accountCombo = new CComboxAutoMatch(this);
    for (QWidget* w : std::initializer_list<QWidget*>{m_addressCombo, m_servicerCombo, m_fileEdit, m_remark, m_accountCombo})
        w->setFont(big);
    // Addresses and merchant names show as much as the window gives them; the tooltip holds the rest.
    m_addressCombo->setMinimumWidth(460);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    int row = 0;
    grid->addWidget(m_welcome, row++, 0, 1, 3);
    grid->addWidget(fieldLabel(QStringLiteral("收货地址："), this), row, 0);
    grid->addWidget(m_addressCombo, row, 1);
    grid->addWidget(m_addressButton, row++, 2);
    grid->addWidget(fieldLabel(QStringLiteral("服务商："), this), row, 0);
    grid->addWidget(m_servicerCombo, row++, 1, 1, 2);
    grid->addWidget(fieldLabel(QStringLiteral("文件："), this), row, 0);
    grid->addWidget(m_fileEdit, row, 1);
    grid->addWidget(m_fileButton, row++, 2);
    grid->addWidget(buildOptionRows(), row++, 0, 1, 3);
    grid->addWidget(fieldLabel(QStringLiteral("备注："), this), row, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(m_remark, row++, 1, 1, 2);
    grid->addWidget(fieldLabel(QStringLiteral("付款账户："), this), row, 0);
    grid->addWidget(m_accountCombo, row++, 1, 1, 2);
    grid->addWidget(buildPayRows(), row++, 0, 1, 3);
    grid->setRowStretch(row, 1);  // a taller window grows below the controls
    grid->setColumnMinimumWidth(0, 80);
    // Neither button becomes the dialog's default button, so focus on them does not turn Enter
    // into a press.
    for (QPushButton* b : {m_addressButton, m_fileButton}) b->setAutoDefault(false);
}

QWidget* CCloudModeDlg_LargeFile::buildOptionRows()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 80);
    // Entry i labels m_radios[i], so this order must follow the radio ids that the layout and
    // onRadio use.
    const char16_t* names[RadioCount] = {u"黑白", u"彩色", u"单面", u"双面", u"长边翻转", u"短边翻转", u"A4",
                                         u"A3",   u"8K",   u"16K",  u"70g复印纸", u"60g试卷纸", u"否", u"是"};
    for (int i = 0; i < RadioCount; ++i) m_radios[i] = new QRadioButton(QString::fromUtf16(names[i]), box);
    m_radios[Colour]->setFont(cjkFont(QStringLiteral("微软雅黑"), 14, QFont::Light));

    auto digits = [box](int maxLength) {
        auto* edit = new QLineEdit(box);
        // Digits only; an empty text passes, and the controller receives it as an empty string.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setMaxLength(maxLength);
        edit->setFixedWidth(72);
        return edit;
    };
    // Five digits allow pages up to 99999; the copies field allows up to 9999.
    m_fromEdit = digits(5);
    m_toEdit = digits(5);
    m_copiesEdit = digits(4);
    m_flipLabel = new QLabel(QStringLiteral("翻转方式："), box);
    m_bindingCombo = new CComboxAutoMatch(box);
    m_bindingCombo->setFont(cjkFont(QStringLiteral("微软雅黑"), 16, QFont::Light));
    m_bindingCombo->setMinimumWidth(120);

    auto line = [box](std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (QWidget* w : widgets) row->addWidget(w);
        row->addStretch(1);
        return row;
    };
    const struct {
        const char16_t* label;
        std::initializer_list<QWidget*> widgets;
    } rows[] = {
        {u"打印范围：", {m_fromEdit, new QLabel(QStringLiteral("至"), box), m_toEdit,
                         fieldLabel(QStringLiteral("打印份数："), box), m_copiesEdit}},
        {u"打印颜色：", {m_radios[Mono], m_radios[Colour]}},
        {u"是否双面：", {m_radios[Simplex], m_radios[Duplex], m_flipLabel, m_radios[LongEdge], m_radios[ShortEdge]}},
        {u"纸张大小：", {m_radios[A4], m_radios[A3], m_radios[K8], m_radios[K16]}},
        {u"纸张材质：", {m_radios[Paper70], m_radios[Paper60]}},
        {u"是否装订：", {m_radios[NoBinding], m_radios[Binding], m_bindingCombo}},
    };
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(fieldLabel(QString::fromUtf16(row.label), box), r, 0);
        grid->addLayout(line(row.widgets), r++, 1);
    }
    grid->setColumnStretch(1, 1);

    // Each group is exclusive on its own. The edge pair is a group separate from simplex/duplex.
    const std::initializer_list<std::initializer_list<int>> groups = {
        {Mono, Colour}, {Simplex, Duplex}, {LongEdge, ShortEdge}, {A4, A3, K8, K16}, {Paper70, Paper60}, {NoBinding, Binding}};
    for (const auto& ids : groups) {
        auto* group = new QButtonGroup(box);
        for (int id : ids) group->addButton(m_radios[id], id);
        // idClicked fires only on user clicks, not on the setChecked calls in checkRadios, so
        // syncView does not loop back into onRadio.
        connect(group, &QButtonGroup::idClicked, this, &CCloudModeDlg_LargeFile::onRadio);
    }
    return box;
}

QWidget* CCloudModeDlg_LargeFile::buildPayRows()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setColumnMinimumWidth(0, 80);

    m_fee = new QLabel(box);
    m_fee->setFont(cjkFont(QStringLiteral("黑体"), 36, QFont::Light));
    m_feeUnit = new QLabel(QStringLiteral("zu"), box);
    QFont unitFont = cjkFont(QStringLiteral("微软雅黑"), 14, QFont::Light);
    m_feeUnit->setFont(unitFont);
    for (QLabel* l : {m_fee, m_feeUnit}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, kChosen);
        l->setPalette(pal);
    }
    auto* fee = new QHBoxLayout;
    fee->setSpacing(4);
    fee->addWidget(m_fee, 0, Qt::AlignBottom);
    fee->addWidget(m_feeUnit, 0, Qt::AlignBottom);
    fee->addSpacing(24);
    for (QLabel*& column : m_detail) {
        column = new QLabel(box);
        column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The four lines of a price detail are room kept from the start: the window does not grow
        // when the first price shows.
        column->setMinimumHeight(4 * column->fontMetrics().lineSpacing());
        setGreyText(*column);
        fee->addWidget(column, 0, Qt::AlignTop);
        fee->addSpacing(12);
    }
    // The third column holds amounts and is right-aligned; the other two stay left-aligned.
    m_detail[2]->setAlignment(Qt::AlignRight | Qt::AlignTop);
    fee->addStretch(1);
    grid->addWidget(fieldLabel(QStringLiteral("打印费用："), box), 0, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addLayout(fee, 0, 1);

    const CloudPicture icons[] = {CloudPicture::PayBalance, CloudPicture::PayWechat, CloudPicture::PayAlipay};
    auto* pay = new QHBoxLayout;
    pay->setSpacing(10);
    // Button i sends pay type i + 1, so the first button is type 1. syncPayButtons compares chosen
    // against i + 1 for the same reason.
    for (int i = 0; i < 3; ++i) {
        auto* b = new ImageButton(QString(), box);
        b->setImage(cloudIcon(icons[i]), QSize(22, 22));
        b->setColor(ImageButton::BkIn, Qt::white);
        b->setColor(ImageButton::BkOut, Qt::white);
        b->setDrawBorder(true);
        b->setAutoDefault(false);
        b->setMinimumHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        m_payButtons[i] = b;
        pay->addWidget(b);
        // A pay choice changes no options or price texts, so only the pay buttons are refreshed,
        // not the whole view.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_controller->choosePay(i + 1);
            syncPayButtons();
        });
    }
    pay->addStretch(1);
    grid->addWidget(fieldLabel(QStringLiteral("支付方式："), box), 1, 0);
    grid->addLayout(pay, 1, 1);

    m_submit = new ImageButton(QStringLiteral("提交"), box);
    m_submit->setFont(cjkFont(QStringLiteral("微软雅黑"), 20, QFont::Light));
    m_submit->setColor(ImageButton::FgIn, Qt::white);
    m_submit->setColor(ImageButton::FgOut, Qt::white);
    m_submit->setColor(ImageButton::BkIn, kSubmitHover);
    m_submit->setMinimumSize(160, 40);
    m_submit->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), box);
    m_cancel->setMinimumSize(100, 40);
    m_cancel->setAutoDefault(false);
    m_reason = new QLabel(box);
    m_reason->setMaximumWidth(380);
    m_reason->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette reasonPal = m_reason->palette();
    reasonPal.setColor(QPalette::WindowText, QColor(224, 32, 32));
    m_reason->setPalette(reasonPal);
    m_waiting = new QLabel(box);
    // Plain text, so the words passed to showWaiting are never read as markup.
    m_waiting->setTextFormat(Qt::PlainText);
    m_waiting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette waitingPal = m_waiting->palette();
    // Shown while the window is greyed: the disabled text keeps the normal colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        waitingPal.setColor(group, QPalette::WindowText, kChosen);
    m_waiting->setPalette(waitingPal);
    // Stays hidden until showWaiting receives non-empty words.
    m_waiting->hide();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    actions->addWidget(m_reason);
    actions->addWidget(m_waiting);
    actions->addWidget(m_submit);
    actions->addWidget(m_cancel);
    grid->addLayout(actions, 2, 0, 1, 2);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The check is repeated at click time; the handler receives the dialog itself.
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (submittable()) m_submitHandler(*this);
    });
    return box;
}

void CCloudModeDlg_LargeFile::connectOptions()
{
    connect(m_fileButton, &QPushButton::clicked, this, &CCloudModeDlg_LargeFile::onOpenFile);
    connect(m_addressButton, &QPushButton::clicked, this, &CCloudModeDlg_LargeFile::onAddressBook);
    // activated fires only on user choices. selectAddress returning true starts a new merchant
    // fetch; otherwise the view is just resynced.
    connect(m_addressCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (m_controller->selectAddress(index)) loadServicers();
        syncView();
    });
    // The binding names come from the chosen merchant's offers, so the binding combo is rebuilt
    // with it.
    connect(m_servicerCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_controller->selectServicer(index);
        fillBindingCombo();
        syncView();
    });
    connect(m_accountCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_controller->selectAccount(index);
        syncView();
    });
    connect(m_bindingCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_controller->selectBinding(index);
        syncView();
    });
    // Maps each digit field to its controller setter; each one forwards the raw text, including an
    // empty one.
    const std::pair<QLineEdit*, void (MailOrderController::*)(const std::string&)> edits[] = {
        {m_fromEdit, &MailOrderController::setFromPage},
        {m_toEdit, &MailOrderController::setToPage},
        {m_copiesEdit, &MailOrderController::setCopies},
    };
    for (const auto& [edit, setter] : edits) {
        // The init-capture is needed because a C++17 lambda cannot capture a structured binding
        // directly.
        connect(edit, &QLineEdit::textChanged, this, [this, setter = setter](const QString& text) {
            ((*m_controller).*setter)(text.toStdString());
            syncView();
        });
    }
    // Remark edits update only the controller; the view is not resynced.
    connect(m_remark, &QPlainTextEdit::textChanged, this,
            [this] { m_controller->setRemark(m_remark->toPlainText().toStdU16String()); });
}

void CCloudModeDlg_LargeFile::setSubmitHandler(SubmitHandler handler)
{
    m_submitHandler = std::move(handler);
    // The submit button's text, tooltip and enabled state all depend on whether a handler is set.
    syncPayButtons();
}

void CCloudModeDlg_LargeFile::setCloseGuard(CloseGuard guard)
{
    m_closeGuard = std::move(guard);
}

void CCloudModeDlg_LargeFile::reject()
{
    // QDialog routes the Cancel button, the window's close button and the reject slot here. A
    // guard that returns false keeps the window open.
    if (m_closeGuard && !m_closeGuard()) return;
    QDialog::reject();
}

void CCloudModeDlg_LargeFile::showWaiting(const QString& words)
{
    // The waiting words and the refusal reason share one place: non-empty words show the words and
    // hide the reason, and empty words do the reverse.
    m_waiting->setText(words);
    m_waiting->setVisible(!words.isEmpty());
    m_reason->setVisible(words.isEmpty());
}

void CCloudModeDlg_LargeFile::lockChoices()
{
    m_choicesLocked = true;
    std::vector<QWidget*> choices{m_addressCombo, m_addressButton, m_servicerCombo, m_fileEdit,     m_fileButton,
                                  m_fromEdit,     m_toEdit,        m_copiesEdit,    m_bindingCombo, m_remark,
                                  m_accountCombo};
    // The radios and pay buttons are disabled as well. Nothing in this window enables them again.
    choices.insert(choices.end(), std::begin(m_radios), std::end(m_radios));
    choices.insert(choices.end(), std::begin(m_payButtons), std::end(m_payButtons));
    for (QWidget* w : choices) w->setEnabled(false);
}

void CCloudModeDlg_LargeFile::showKept(const MailOrderKeptView& view, int64_t amountFen, int payType)
{
    // The kept values are stored before syncView, because syncView branches on m_kept and calls
    // syncKept.
    m_kept = view;
    m_keptAmount = amountFen;
    m_keptPayType = payType;
    lockChoices();
    syncView();
}

void CCloudModeDlg_LargeFile::checkRadios(const MailOrderOptions& o)
{
    // paperSize counts from 1 in the order A4, A3, K8, K16, the inverse of onRadio's id - A4 + 1.
    // For example, paperSize 3 gives A4 + 2, the K8 radio.
    const int checked[] = {o.colour ? Colour : Mono, o.duplex ? Duplex : Simplex, o.shortEdge ? ShortEdge : LongEdge,
                           A4 + o.paperSize - 1, o.material60() ? Paper60 : Paper70, o.binding ? Binding : NoBinding};
    for (int id : checked) {
        m_radios[id]->setChecked(true);
        if (m_kept) m_radios[id]->setVisible(true);  // what was ordered shows, offered now or not
    }
}

bool CCloudModeDlg_LargeFile::submittable() const
{
    // A kept order is submitted as it was kept, whatever the lists now hold.
    return m_submitHandler && (m_kept || m_controller->canSubmit());
}

void CCloudModeDlg_LargeFile::syncKept()
{
    // Each combo is cut down to the single kept text, with signals blocked so the refill starts no
    // cascade.
    const auto showOne = [](CComboxAutoMatch* combo, const std::string& text) {
        const QSignalBlocker quiet(combo);
        combo->resetItems();
        combo->addItemText(qs(text));
        combo->setCurrentIndex(0);
    };
    showOne(m_addressCombo, m_kept->address);
    showOne(m_servicerCombo, m_kept->merchant);
    showOne(m_accountCombo, m_kept->account);
    const MailOrderOptions& o = m_kept->options;
    showFile(qs(o.path));
    setTextQuietly(m_fromEdit, qs(o.fromPage));
    setTextQuietly(m_toEdit, qs(o.toPage));
    setTextQuietly(m_copiesEdit, qs(o.copies));
    checkRadios(o);
    for (QWidget* w : std::initializer_list<QWidget*>{m_flipLabel, m_radios[LongEdge], m_radios[ShortEdge]})
        w->setVisible(o.duplex);
    // Overrides the fee that syncView just set from the live price, using the kept amount in fen.
    plaintext::setText(m_fee, qs(money::formatFen(m_keptAmount)));
    m_feeUnit->setVisible(true);
    growToFit();
}

void CCloudModeDlg_LargeFile::changeEvent(QEvent* event)
{
    // The base runs first so isEnabled is current. The submit button's background in
    // syncPayButtons depends on it, so the button greys out while the window is disabled.
    QDialog::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) syncPayButtons();
}

void CCloudModeDlg_LargeFile::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes the window and Enter never submits: both are too easy to hit by accident.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CCloudModeDlg_LargeFile::onRadio(int id)
{
    MailOrderController& c = *m_controller;
    switch (id) {
    case Mono:
    case Colour:
        // A non-empty return is a refusal text, shown in a box.
        showColourRefusal(c.setColour(id == Colour));
        break;
    case Simplex:
    case Duplex:
        c.setDuplex(id == Duplex);
        break;
    case LongEdge:
    case ShortEdge:
        c.setShortEdge(id == ShortEdge);
        break;
    case A4:
    case A3:
    case K8:
    case K16:
        // The ids of the four sizes are consecutive, so K8 gives 3 here.
        c.setPaperSize(id - A4 + 1);
        break;
    case Paper70:
    case Paper60:
        c.setMaterial60(id == Paper60);
        break;
    case NoBinding:
    case Binding:
        c.setBinding(id == Binding);
        break;
    default:
        break;
    }
    // Radios are rechecked from the controller, so a choice the controller did not take snaps
    // back.
    syncView();
}

void CCloudModeDlg_LargeFile::showColourRefusal(const std::string& text)
{
    if (text.empty()) return;
    // Synced before the modal box, so the radios already show the controller's state while the box
    // is open.
    syncView();
    execMessageBox(this, "提示", text, MsgButtons::Ok, MsgIcon::Information);
}

void CCloudModeDlg_LargeFile::loadAddressList(std::function<void()> then)
{
    // Counted up before the fetch starts and down first thing in the callback.
    ++m_inFlight;
    const auto controller = m_controller;
    runInBackground<std::optional<std::vector<AddressInfo>>>(
        this, [controller] { return controller->fetchAddresses(); },
        [this, then = std::move(then)](std::optional<std::vector<AddressInfo>> addresses) {
            --m_inFlight;
            // then runs even when the list did not arrive, so the chain goes on to merchants and
            // accounts.
            if (m_controller->addressesArrived(addresses)) fillAddressCombo();
            if (then) then();
        });
}

void CCloudModeDlg_LargeFile::loadServicers(std::function<void()> then)
{
    // Re-selecting the current index checks that there is an address. Without one, the merchant
    // combo just mirrors whatever list the controller holds.
    const int index = m_controller->addressIndex();
    if (!m_controller->selectAddress(index)) {  // no address: no merchant
        fillServicerCombo();
        syncView();
        if (then) then();
        return;
    }
    ++m_inFlight;
    // Disabled during the fetch, and enabled again afterwards only if the choices are not locked.
    m_servicerCombo->setEnabled(false);
    const uint64_t generation = m_controller->servicerGeneration();
    // Copied, so the worker uses this address even if the list is refilled meanwhile.
    const AddressInfo address = m_controller->addresses()[index];
    const auto controller = m_controller;
    runInBackground<std::optional<std::vector<CServicer>>>(
        this, [controller, address] { return controller->fetchServicers(address); },
        [this, generation, then = std::move(then)](std::optional<std::vector<CServicer>> servicers) {
            --m_inFlight;
            if (generation == m_controller->servicerGeneration()) {  // a later address's list replaces this one
                m_controller->servicersArrived(generation, servicers);
                m_servicerCombo->setEnabled(!m_choicesLocked);
                fillServicerCombo();
                syncView();
            }
            // then runs for a stale result too, so the account load chained after it still
            // happens.
            if (then) then();
        });
}

void CCloudModeDlg_LargeFile::loadCompanyList()
{
    ++m_inFlight;
    const auto controller = m_controller;
    runInBackground<std::optional<std::vector<CompanyInfo>>>(
        this, [controller] { return controller->fetchAccounts(); },
        [this](std::optional<std::vector<CompanyInfo>> accounts) {
            --m_inFlight;
            // A kept order leaves the account combo as syncKept showed it.
            if (m_controller->accountsArrived(accounts) && !m_kept) {
                const QSignalBlocker quiet(m_accountCombo);
                m_accountCombo->resetItems();
                for (const CompanyInfo& a : m_controller->accounts()) m_accountCombo->addItemText(qs(a.strCompanyName));
                m_accountCombo->setCurrentIndex(m_controller->accountIndex());
            }
            // Set even when the fetch failed.
            m_accountsLoaded = true;
            syncView();
        });
}

void CCloudModeDlg_LargeFile::fillAddressCombo()
{
    // A kept order keeps its single address entry.
    if (m_kept) return;
    const QSignalBlocker quiet(m_addressCombo);
    m_addressCombo->resetItems();
    for (const AddressInfo& a : m_controller->addresses()) m_addressCombo->addItemText(qs(a.strDisplay));
    m_addressCombo->setCurrentIndex(m_controller->addressIndex());
    growToFit();
}

void CCloudModeDlg_LargeFile::fillServicerCombo()
{
    if (m_kept) return;
    {
        const QSignalBlocker quiet(m_servicerCombo);
        m_servicerCombo->resetItems();
        for (const CServicer& s : m_controller->servicers()) m_servicerCombo->addItemText(qs(s.strDisplay));
        m_servicerCombo->setCurrentIndex(m_controller->servicerIndex());
    }
    // The binding list depends on the merchant that was just chosen.
    fillBindingCombo();
    growToFit();
}

void CCloudModeDlg_LargeFile::fillBindingCombo()
{
    const QSignalBlocker quiet(m_bindingCombo);
    m_bindingCombo->resetItems();
    for (const std::u16string& name : m_controller->offers().bindingNames) m_bindingCombo->addItemText(qs(name));
    // -1 when the merchant offers no binding names; otherwise the controller's index.
    m_bindingCombo->setCurrentIndex(m_bindingCombo->count() > 0 ? m_controller->options().bindingIndex : -1);
}

void CCloudModeDlg_LargeFile::growToFit()
{
    // Only widens, and keeps the height: a width of 600 with a hint of 700 becomes 700. A wider
    // window is left as it is.
    const QSize wanted = sizeHint();
    if (width() < wanted.width()) resize(wanted.width(), height());
}

void CCloudModeDlg_LargeFile::syncView()
{
    const MailOrderOptions& o = m_controller->options();
    // Offers are copied by value, while options and price are referenced from the controller.
    const MailOrderOffers offers = m_controller->offers();
    checkRadios(o);
    m_radios[Colour]->setVisible(offers.colour);
    m_radios[Duplex]->setVisible(offers.duplex);
    m_radios[K8]->setVisible(offers.paper8k);
    m_radios[K16]->setVisible(offers.paper16k);
    m_radios[Paper60]->setVisible(offers.material60());
    m_radios[Binding]->setVisible(offers.binding);
    for (QWidget* w : std::initializer_list<QWidget*>{m_flipLabel, m_radios[LongEdge], m_radios[ShortEdge]})
        w->setVisible(o.duplex);
    m_bindingCombo->setVisible(o.binding);

    // setTextQuietly blocks textChanged, so rewriting the edits does not call the setters again.
    setTextQuietly(m_fromEdit, qs(o.fromPage));
    setTextQuietly(m_toEdit, qs(o.toPage));
    setTextQuietly(m_copiesEdit, qs(o.copies));

    const MailOrderPriceView& p = m_controller->price();
    plaintext::setText(m_fee, qs(p.fee));
    // The unit shows only when a price has been calculated and carries a total.
    m_feeUnit->setVisible(p.calculated && p.quote.total.has_value());
    plaintext::setText(m_detail[0], qs(p.detailOptions));
    plaintext::setText(m_detail[1], qs(p.detailRates));
    plaintext::setText(m_detail[2], qs(p.detailAmounts));
    // A kept order shows no refusal reason.
    plaintext::setText(m_reason, m_kept ? QString() : qs(m_controller->whyNot()));
    // Runs last, so the kept texts replace what was just written from the live lists.
    if (m_kept) syncKept();
    syncPayButtons();
}

void CCloudModeDlg_LargeFile::syncPayButtons()
{
    const MailOrderPriceView& p = m_controller->price();
    std::string texts[] = {p.balanceButton, p.wechatButton, p.alipayButton};
    // Without an account, chosen is 0, which matches no button, so none is highlighted.
    int chosen = m_controller->accountIndex() >= 0 ? m_controller->payType() : 0;
    if (m_kept) {  // the kept order's pay method and amount, not what the lists now say
        const std::string amount = money::formatFen(m_keptAmount);
        texts[0] = "余额支付";
        texts[1] = "微信支付（" + amount + "元）";
        texts[2] = "支付宝（" + amount + "元）";
        chosen = m_keptPayType;
    }
    for (int i = 0; i < 3; ++i) {
        ImageButton* b = m_payButtons[i];
        b->setText(qs(texts[i]));
        const QColor colour = chosen == i + 1 ? kChosen : kUnchosen;
        b->setColor(ImageButton::FgIn, colour);
        b->setColor(ImageButton::FgOut, colour);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Mid, colour);  // the frame
        b->setPalette(pal);
        // The first button's visibility is not touched here. For a kept order only its pay
        // method's button shows; otherwise the other two follow qrPayOffered.
        if (i > 0) b->setVisible(m_kept ? chosen == i + 1 : m_controller->qrPayOffered());
    }
    const bool ready = submittable();
    m_submit->setEnabled(ready);
    // Grey also while the whole window waits for a submit in progress.
    m_submit->setColor(ImageButton::BkOut, ready && isEnabled() ? kSubmit : kSubmitDisabled);
    m_submit->setText(m_submitHandler ? QStringLiteral("提交") : QStringLiteral("提交（即将开放）"));
    m_submit->setToolTip(m_submitHandler ? QString() : QStringLiteral("在线提交订单即将开放，敬请期待"));
}

void CCloudModeDlg_LargeFile::onOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), documentsFolder(),
        QStringLiteral("文档（*.pdf;*.wps;*.et;*.doc;*.docx;*.ppt;*.pptx;*.dps;*.tif;*.jpg;*.jpeg;*.bmp;*.png;*.wbmp） "
                       "(*.pdf *.wps *.et *.doc *.docx *.ppt *.pptx *.dps *.tif *.jpg *.jpeg *.bmp *.png *.wbmp)"));
    // A cancelled file dialog returns an empty path, and nothing changes.
    if (!path.isEmpty()) chooseFile(path);
}

void CCloudModeDlg_LargeFile::showFile(const QString& path)
{
    // Caret at the start, so the beginning of a long path is visible.
    m_fileEdit->setText(plaintext::isolated(plaintext::oneLine(path)));
    m_fileEdit->setCursorPosition(0);
    m_fileEdit->setToolTip(path.isEmpty() ? QString() : plaintext::toolTip(path));
}

void CCloudModeDlg_LargeFile::chooseFile(const QString& path)
{
    const std::string file = path.toStdString();
    if (!MailOrderController::supportedFile(file)) {
        // Refused where the user looks: the box names the file, the field keeps the former choice.
        plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"),
                           QString::fromUtf8(MailOrderController::kUnsupportedText) + QLatin1Char('\n') +
                               plaintext::isolated(plaintext::oneLine(QFileInfo(path).fileName())),
                           this);
        return;
    }
    showFile(path);
    // The controller takes the file at once. Its facts are gathered in the background, and
    // fileInspected's message, if any, is shown once they arrive.
    m_controller->chooseFile(file);
    syncView();
    ++m_inFlight;
    runInBackground<MailOrderFile>(
        this, [file] { return MailOrderController::inspectFile(file); },
        [this](MailOrderFile facts) {
            --m_inFlight;
            const std::string message = m_controller->fileInspected(facts);
            syncView();
            if (!message.empty()) execMessageBox(this, "提示", message, MsgButtons::Ok, MsgIcon::Information);
        });
}

void CCloudModeDlg_LargeFile::onAddressBook()
{
    const int index = m_controller->addressIndex();
    // With no address selected, the book starts from an empty record.
    const AddressInfo current = index >= 0 ? m_controller->addresses()[index] : AddressInfo{};
    CModifyAddrDlg book(AddressApi(m_controller->baseUrl(), m_controller->user().strToken), current, this, m_provinceFile);
    // The list is reloaded whatever the book's outcome, since the book may have added, changed or
    // removed entries.
    book.exec();
    const AddressInfo chosen = book.current();
    loadAddressList([this, chosen] {
        // Selects the entry matching the book's current address in the reloaded list, then shows
        // it and fetches its merchants.
        m_controller->selectAddressLike(chosen);
        fillAddressCombo();
        loadServicers();
    });
}
