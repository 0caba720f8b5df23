#pragma once
// Look shared by the small dialogs: caption with the version, white background, fonts, grey texts.
#include <QColor>
#include <QFont>
#include <QString>

class QMessageBox;
class QWidget;

inline const QString kAppCaption = QStringLiteral("Qivora智能云打印机");
inline const QColor kGreyText(120, 120, 120);

// The caption followed by " v", the version and the environment suffix.
void setVersionedTitle(QWidget& window, const QString& caption);
// White background, fixed client size, versioned caption and the 9-point dialog font.
void styleWhiteDialog(QWidget& window, const QSize& clientSize);
// Grey text (labels, check boxes, edits).
void setGreyText(QWidget& widget);
// A font by family (with Chinese fall-backs), pixel size and weight.
QFont cjkFont(const QString& family, int pixelSize, int weight);
// The program's icon (ui_res/images/vrkmonitor.png) for the window's title bar and task bar.
void setProgramIcon(QWidget& window);
// The boxes speak Chinese whatever the desktop's language: 确定, 取消, 是, 否.
void setChineseButtonTexts(QMessageBox& box);
