/*
 * Builds the order step 2 form by hand on a 908 × 390 page. Every widget gets an absolute
 * geometry, a style sheet from a constant string and the page as its parent. The widgets the page
 * drives are kept in members. The helpers set parent, object name and geometry in one call and
 * return the typed pointer for chaining. label_wait, label_note and box_choices start hidden; the
 * page shows them when it has something to say.
 */
#include "Ui_CloudWidget2.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextEdit>

namespace {

// White combo box, with list items at least 30 pixels tall.
const char* const kComboStyle =
    "QComboBox { background-color: white; }QComboBox QAbstractItemView:item{font-family: "
    "PingFangSC-Regular;font-size:12px;min-height:30px;min-width:20px;}";
// Blue commit button, darker on hover and pale when disabled.
const char* const kBlueButtonStyle =
    "QPushButton{ background-color: rgb(0, 168, 255); border:1px solid gray; color:white; }QPushButton:hover{ "
    "background-color: rgb(6, 130, 204);}QPushButton:disabled{ background-color: rgb(160, 200, 230); }";
const char* const kGroupStyle = "QGroupBox{border:1px solid rgb(130,135,144)};";
const char* const kAmountStyle = "color:rgb(13, 127, 238);";
// The normal style is already grey: a locked choice gets dashes, the one made a light frame.
const char* const kLockedStyle = "QPushButton:disabled{ color: rgb(190, 190, 190); border:1px dashed rgb(213,213,213); }";
const char* const kLockedChoiceStyle = "QPushButton:disabled{ color: rgb(120, 120, 120); border:1px solid rgb(140,140,230); }";

// The same pointer comes back with its own type, so callers can set more on it. The parent set
// here owns the widget, so nothing deletes it by hand.
template <class W>
W* named(W* widget, const char* name, QWidget* parent, const QRect& geometry)
{
    widget->setParent(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, const QRect& geometry)
{
    // Captions are read as UTF-8 because the source holds Chinese text.
    return named(new QLabel(QString::fromUtf8(caption)), name, parent, geometry);
}

QPushButton* iconButton(QWidget* parent, const char* name, const char* caption, const char* icon, int iconSize,
                        const QRect& geometry)
{
    auto* b = named(new QPushButton(QString::fromUtf8(caption)), name, parent, geometry);
    // The ":/" prefix names a path in the Qt resource system.
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(iconSize, iconSize));
    return b;
}

}  // namespace

// The disabled rule is appended after base, so it wins over any disabled rule in base of equal
// weight.
QString Ui_CloudWidget2::choice_style(const QString& base, bool selected)
{
    return base + QString::fromLatin1(selected ? kLockedChoiceStyle : kLockedStyle);
}

void Ui_CloudWidget2::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("CloudWidget2"));
    page->resize(908, 390);
    auto* group = named(new QGroupBox, "groupBox", page, {10, 0, 581, 295});
    auto* group2 = named(new QGroupBox, "groupBox_2", page, {596, 0, 300, 295});
    // Both frames share one border style.
    for (QGroupBox* g : {group, group2}) g->setStyleSheet(QString::fromLatin1(kGroupStyle));

    label(page, "label", "付款信息：", {21, 28, 72, 16})->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbx_pay = named(new QComboBox, "cbx_pay", page, {100, 21, 281, 31});
    // A styled item delegate lets the item rules of kComboStyle, such as min-height, apply to the
    // list.
    cbx_pay->setItemDelegate(new QStyledItemDelegate(cbx_pay));
    cbx_pay->setStyleSheet(QString::fromLatin1(kComboStyle));
    label(page, "label_2", "配送方式：", {21, 70, 72, 16});
    btn_mail = iconButton(page, "btn_mail", " 送货上门", ":/img/service_mail.png", 25, {90, 65, 111, 31});
    btn_self = iconButton(page, "btn_self", " 到店自取", ":/img/service_self.png", 25, {250, 65, 111, 31});
    label(page, "label_3", "费用：", {21, 132, 60, 16});
    // No total is known before the documents are priced: a made-up figure would read as a price.
    label_amout = label(page, "label_amout", "0.00", {92, 105, 151, 61});
    label_amout->setFont(QFont(QStringLiteral("新宋体"), 28));
    label_amout->setStyleSheet(QString::fromLatin1(kAmountStyle));
    label_unit = label(page, "label_unit", "zu", {233, 135, 41, 16});
    label_unit->setToolTip(QStringLiteral("<html><head/><body><p>1 zu = 1 元</p></body></html>"));
    label_unit->setStyleSheet(QString::fromLatin1(kAmountStyle));
    btn_detail = named(new QPushButton(QStringLiteral("详情")), "btn_detail", page, {320, 129, 80, 31});
    QFont link(QStringLiteral("新宋体"), 12);
    link.setUnderline(true);
    btn_detail->setFont(link);
    // No border, and the underlined font set above makes the button read as a link.
    btn_detail->setStyleSheet(QStringLiteral("border:none; color:rgb(13, 127, 238);"));
    label(page, "label_6", "备注：", {21, 180, 61, 16});
    ted_mark = named(new QTextEdit, "ted_mark", page, {100, 180, 461, 106});
    // The remark takes plain text only, even when pasted.
    ted_mark->setAcceptRichText(false);
    ted_mark->setStyleSheet(
        QStringLiteral("QTextEdit{ background-color: rgb(250, 250, 250); border:1px solid rgb(235,235,235);}"));

    label(page, "label_7", "支付方式：", {620, 30, 101, 16});
    btn_amout = iconButton(page, "btn_amout", " 余额支付", ":/img/balance_icon.ico", 32, {670, 64, 161, 41});
    btn_wxp = iconButton(page, "btn_wxp", " 微信支付", ":/img/wechatpay_icon.ico", 32, {670, 118, 161, 41});
    btn_alip = iconButton(page, "btn_alip", " 支付宝  ", ":/img/alipay_icon.ico", 32, {670, 170, 161, 41});

    btn_prev = named(new QPushButton(QStringLiteral("上一步")), "btn_prev", page, {580, 302, 81, 51});
    btn_commit = named(new QPushButton(QStringLiteral("提 交")), "btn_commit", page, {670, 302, 211, 51});
    btn_commit->setFont(QFont(QStringLiteral("黑体"), 20));
    btn_commit->setStyleSheet(QString::fromLatin1(kBlueButtonStyle));
    // Starts empty and hidden until the page has something to wait for.
    label_wait = label(page, "label_wait", "", {600, 262, 292, 24});
    label_wait->setAlignment(Qt::AlignCenter);
    label_wait->setStyleSheet(QStringLiteral("color:gray;"));
    label_wait->hide();
    label_note = label(page, "label_note", "", {14, 297, 404, 62});
    label_note->setWordWrap(true);
    // Plain text, so the matter's words are never read as markup.
    label_note->setTextFormat(Qt::PlainText);
    label_note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_note->setStyleSheet(QStringLiteral("color:rgb(200, 90, 0);"));
    label_note->hide();
    box_choices = named(new QWidget, "box_choices", page, {420, 300, 156, 56});
    // The layout starts empty for the page to fill with buttons. Zero margins let the buttons use
    // all of the 156 × 56 area.
    auto* row = new QHBoxLayout(box_choices);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    box_choices->hide();
    // Lowered so the frames lie behind every other widget of the page.
    group->lower();
    group2->lower();
}
