#pragma once
// Text from outside the program (the service, a file or folder name, a hand-over) is shown as it
// stands: Qt would otherwise take anything that looks like markup for rich text, so a name could
// restyle a window, fake a notice or load an image.
#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace plaintext {

// Sets the label's text, shown as it stands.
void setText(QLabel* label, const QString& text);
// A tool tip that shows text as it stands (Qt takes a tip that looks like markup for rich text).
QString toolTip(const QString& text);
// Opens a window-modal box with OK that shows text as it stands and deletes itself when closed.
QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent);

}  // namespace plaintext
