#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QString>

#include "DialogStyle.h"
#include "PlainText.h"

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

void prepareBox(QMessageBox& box)
{
    // Box texts carry what the service, a file name or a hand-over said: never markup.
    box.setTextFormat(Qt::PlainText);
    fitCaption(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    setChineseButtonTexts(box);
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
    prepareBox(box);
    return resultOf(box.exec());
}

QMessageBox* newMessageBox(const std::string& title, const std::string& text, MsgIcon icon)
{
    auto* box = new QMessageBox(boxIcon(icon), boxTitle(title), boxText(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    prepareBox(*box);
    return box;
}
