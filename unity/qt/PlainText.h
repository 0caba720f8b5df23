#pragma once
// Text from outside the program (the service, a file or folder name, a hand-over) is shown as it
// stands: Qt would otherwise take anything that looks like markup for rich text, so a name could
// restyle a window, fake a notice or load an image. It never sizes a window either (a label or a
// list row shows its beginning, the tooltip holds it, bounded), and its bidirectional controls are
// dropped and its right-to-left letters isolated, so it never reorders an amount beside it.
#include <QMessageBox>
#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QWidget;

namespace plaintext {

// A label shows at most this many characters of one text, a list row (whose drop-down list may
// widen to show it) this many, a tooltip this many.
constexpr int kShownChars = 300;
constexpr int kRowChars = 80;
constexpr int kTipChars = 1000;
// A label of one line that sets no maximum width of its own asks for no more than this.
constexpr int kLineWidth = 560;

// The text without invisible controls (bidirectional embeddings, overrides and marks, C0 and C1
// controls; isolates stay only where they pair up), its lines broken at LF only (every other
// line break is a space); when it holds right-to-left letters it is wrapped in FSI...PDI, so it
// keeps its own order and nothing of it runs into the text beside it. A text composed of
// isolated parts keeps them. File names and paths are such text too.
QString isolated(const QString& text);
// The text on one line: every line break (CR, LF, CRLF, NEL, U+2028, U+2029) and tab becomes a
// space and the other C0 and C1 controls go. Every place that shows one line uses it.
QString oneLine(const QString& text);
// At most maxChars characters of the text, with "…" where it was cut.
QString bounded(const QString& text, int maxChars);

// Sets the label's text, shown as it stands, isolated and bounded, its lines broken at LF only:
// a label that does not wrap elides every line to its maximum width (kLineWidth when it has
// none), a word-wrapped one may break long words. A label of one line is given oneLine(text). The whole text goes into the tooltip when it was cut.
void setText(QLabel* label, const QString& text);
// A tool tip that shows text as it stands (Qt takes a tip that looks like markup for rich text),
// isolated, bounded to kTipChars and wrapped when its lines are long.
QString toolTip(const QString& text);

// The combo box asks for its own width and no more, whatever its items hold; the closed box
// shows the chosen item's tooltip.
void fitCombo(QComboBox* combo);
// Adds an item that shows the text isolated and bounded, its whole text in the item's tooltip.
void addItem(QComboBox* combo, const QString& text, const QVariant& data = QVariant());
// The text a list row shows: one line, isolated and bounded (a list view elides it to its width).
QString rowText(const QString& text);

// Opens a window-modal box with OK that shows text as it stands (its lines broken at LF only) and
// deletes itself when closed; its title is one line.
QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent);

}  // namespace plaintext
