#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QString>

#include <algorithm>

#include "DialogStyle.h"
#include "PlainText.h"
#include "WindowPlace.h"

namespace {

QMessageBox::StandardButtons standardButtons(MsgButtons buttons)
{
    switch (buttons) {
        case MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

MsgResult resultOf(int button)
{
    switch (button) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        default:
            return MsgResult::Closed;
    }
}

// What a title bar holds beside the caption: the icon, the buttons and their margins.
constexpr int kTitleBarExtras = 130;

// A box sized for a short text is narrower than its caption, which the window manager then cuts:
// a spacer across the box's grid keeps the box as wide as the caption needs.
void fitCaption(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont bold = box.font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The widest a text runs before it wraps, as the box's own wrapping would.
constexpr int kTextWidth = 480;

// The text's label in its place in the box's grid, put inside a scroll area of the height given.
void scrollText(QMessageBox& box, QLabel& text, int width, int height)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int index = grid ? grid->indexOf(&text) : -1;
    if (index < 0) return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(&text);
    text.hide();  // the box keeps its text; the scrolled copy shows it
    auto* shown = new QLabel(text.text());
    shown->setObjectName(QStringLiteral("scrolled_text"));
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(&box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(shown);
    scroll->setFixedSize(width + scroll->verticalScrollBar()->sizeHint().width(), height);
    grid->addWidget(scroll, row, column, rows, columns);
}

}  // namespace

// A text of many lines would make the box taller than the screen and push OK below it: past half
// the screen's height the text scrolls, and the box with its button stays whole on the screen.
void boundTextHeight(QMessageBox& box)
{
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* screen = box.screen();
    if (!text || !screen || text->text().isEmpty()) return;
    const int limit = screen->availableGeometry().height() / 2;
    const QFontMetrics metrics(text->font());
    const int width = std::min(kTextWidth, metrics.boundingRect(QRect(0, 0, kTextWidth, 0), 0, text->text()).width());
    const int height = metrics.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text->text()).height();
    if (height > limit) scrollText(box, *text, width, limit);
}

namespace {

void prepareBox(QMessageBox& box, QWidget* parent)
{
    // Box texts carry what the service, a file name or a hand-over said: never markup.
    box.setTextFormat(Qt::PlainText);
    fitCaption(box);
    boundTextHeight(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    setChineseButtonTexts(box);
    // A box from a worker names no window: it goes above the one the user looks at.
    if (!parent) windowplace::above(box, windowplace::concernedWindow(&box));
}

// The texts carry Windows line ends, and what the service or a file name said: its line
// breaks other than LF, its controls and its bidirectional overrides never show.
QString boxText(const std::string& text)
{
    return plaintext::isolated(QString::fromStdString(text));
}

// A caption is one line.
QString boxTitle(const std::string& title)
{
    return plaintext::oneLine(QString::fromStdString(title));
}

}  // namespace

QMessageBox::Icon boxIcon(MsgIcon icon)
{
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

MsgResult execMessageBox(QWidget* parent, const std::string& title, const std::string& text, MsgButtons buttons,
                         MsgIcon icon)
{
    QMessageBox box(boxIcon(icon), boxTitle(title), boxText(text), standardButtons(buttons), parent);
    prepareBox(box, parent);
    return resultOf(box.exec());
}

QMessageBox* newMessageBox(const std::string& title, const std::string& text, MsgIcon icon)
{
    auto* box = new QMessageBox(boxIcon(icon), boxTitle(title), boxText(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    prepareBox(*box, nullptr);
    return box;
}
