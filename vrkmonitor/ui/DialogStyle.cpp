/*
 * Helpers that give the small dialogs a common look. cjkFont builds a font with Chinese fall-back
 * families. setVersionedTitle takes the caption from ConfigMgr's windowTitle. styleWhiteDialog
 * combines the title, fixed size, no maximise, dialog font and white background. The remaining
 * helpers set grey text colours, the program icon and Chinese message-box button texts.
 */
#include "DialogStyle.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <utility>

#include "UiResources.h"
#include "WindowPlace.h"
#include "core/ConfigMgr.h"

QFont cjkFont(const QString& family, int pixelSize, int weight)
{
    QFont font;
    // The families are tried in order, so a system without the requested family falls back to
    // Microsoft YaHei, then Noto Sans CJK SC.
    font.setFamilies({family, QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setVersionedTitle(QWidget& window, const QString& caption)
{
    window.setWindowTitle(QString::fromStdString(ConfigMgr::instance()->windowTitle(caption.toStdString())));
}

void styleWhiteDialog(QWidget& window, const QSize& clientSize)
{
    setVersionedTitle(window, kAppCaption);
    window.setFixedSize(clientSize);
    windowplace::withoutMaximise(window);
    window.setFont(cjkFont(QStringLiteral("MS Shell Dlg"), 12, QFont::Normal));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    // Without auto-fill, the white Window colour of the palette would not be painted behind the
    // widget.
    window.setAutoFillBackground(true);
}

void setGreyText(QWidget& widget)
{
    QPalette pal = widget.palette();
    pal.setColor(QPalette::WindowText, kGreyText);
    // Both roles are set: WindowText colours labels and check boxes, and Text colours edits.
    pal.setColor(QPalette::Text, kGreyText);
    widget.setPalette(pal);
}

void setProgramIcon(QWidget& window)
{
    const QImage icon = loadUiImage("vrkmonitor.png");
    // If the image cannot be loaded, the window keeps its default icon.
    if (!icon.isNull()) window.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

void setChineseButtonTexts(QMessageBox& box)
{
    static const std::pair<QMessageBox::StandardButton, const char*> kTexts[] = {{QMessageBox::Ok, "确定"},
                                                                                 {QMessageBox::Cancel, "取消"},
                                                                                 {QMessageBox::Yes, "是(&Y)"},
                                                                                 {QMessageBox::No, "否(&N)"}};
    for (const auto& [button, text] : kTexts)
        if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(text));
}
