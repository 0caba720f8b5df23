#include "PlainText.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVector>

#include <algorithm>

#include "Redact.h"

namespace plaintext {

namespace {

const QChar kEllipsis(0x2026);
const QChar kFirstStrongIsolate(0x2068);
const QChar kPopDirectionalIsolate(0x2069);
const QChar kZeroWidthSpace(0x200b);
// Longer runs with nowhere to break a line get a break opportunity every so many characters.
constexpr int kLongestRun = 30;
// A tooltip with a line longer than this is wrapped.
constexpr int kTipLineChars = 80;

bool isRightToLeft(uint cp)
{
    const QChar::Direction d = QChar::direction(cp);
    return d == QChar::DirR || d == QChar::DirAL;
}

// Word-wrapped text: a run longer than kLongestRun with no line break opportunity (a name of one
// letter repeated, a long address) gets one, so it wraps rather than widening its window.
QString breakLongRuns(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    QString out;
    int from = 0;
    while (from < text.size()) {
        int next = finder.toNextBoundary();
        if (next < 0) next = text.size();
        const QString run = text.mid(from, next - from);
        for (int i = 0; i < run.size(); i += kLongestRun) {
            if (i > 0) out += kZeroWidthSpace;
            out += run.mid(i, kLongestRun);
        }
        from = next;
    }
    return out;
}

// Every line elided to the width.
QString elideLines(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

bool opensIsolate(uint cp)
{
    return cp >= 0x2066 && cp <= 0x2068;
}

// Controls out and the length bounded. Isolates stay when they pair up (an isolated name inside
// a composed text keeps its place); one left open is closed at the end, a stray close dropped.
QString cleaned(const QString& text, int maxChars)
{
    QVector<uint> kept;
    for (uint cp : text.toUcs4())
        if (opensIsolate(cp) || cp == kPopDirectionalIsolate.unicode() || !isHiddenControl(cp)) kept.append(cp);
    const QVector<uint> cut = bounded(QString::fromUcs4(kept.constData(), kept.size()), maxChars).toUcs4();
    QString out;
    int open = 0;
    for (uint cp : cut) {
        if (cp == kPopDirectionalIsolate.unicode()) {
            if (open == 0) continue;
            --open;
        } else if (opensIsolate(cp)) {
            ++open;
        }
        out += QString::fromUcs4(&cp, 1);
    }
    while (open-- > 0) out += kPopDirectionalIsolate;
    return out;
}

// Wraps text that holds right-to-left letters outside its isolates in FSI...PDI; text without
// any cannot reorder what stands beside it and stays as it is.
QString isolate(const QString& text)
{
    int depth = 0;
    for (uint cp : text.toUcs4()) {
        if (opensIsolate(cp))
            ++depth;
        else if (cp == kPopDirectionalIsolate.unicode())
            depth = std::max(0, depth - 1);
        else if (depth == 0 && isRightToLeft(cp))
            return kFirstStrongIsolate + text + kPopDirectionalIsolate;
    }
    return text;
}

bool hasLongLine(const QString& text)
{
    for (const QStringRef& line : text.splitRef(QLatin1Char('\n')))
        if (line.size() > kTipLineChars) return true;
    return false;
}

// Shows the chosen item's tooltip over a closed combo box.
class ChosenItemTip : public QObject {
public:
    explicit ChosenItemTip(QComboBox* combo) : QObject(combo), m_combo(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_combo || event->type() != QEvent::ToolTip) return false;
        const QString tip = m_combo->currentData(Qt::ToolTipRole).toString();
        if (tip.isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, m_combo);
        return true;
    }

private:
    QComboBox* m_combo;
};

bool isLineBreak(ushort c)
{
    return c == '\r' || c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Line breaks become spaces, and so do the other white space controls; the rest of C0 and C1
// (ESC, \x01, DEL) would show as empty boxes and go. With keepLines an LF (or CRLF) stays a line
// break and a tab stays, for text that may show several lines of its own.
QString shownForm(const QString& text, bool keepLines)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;  // CRLF is one break
        if (keepLines && (c == '\n' || c == '\t'))
            out += text[i];
        else if (isLineBreak(c) || c == '\t' || c == '\v' || c == '\f')
            out += QLatin1Char(' ');
        else if (c >= 0x20 && (c < 0x7f || c > 0x9f))
            out += text[i];
    }
    return out;
}

// Marks a tooltip this helper set, so a later text that is shown whole takes it away again.
const char* const kOwnTip = "plaintextOwnTip";

}  // namespace

QString bounded(const QString& text, int maxChars)
{
    if (text.size() <= maxChars) return text;
    int cut = maxChars - 1;
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;  // never half a character
    return text.left(cut) + kEllipsis;
}

QString oneLine(const QString& text)
{
    return shownForm(text, false);
}

QString isolated(const QString& text)
{
    const QString shown = shownForm(text, true);
    return isolate(cleaned(shown, shown.size()));
}

void setText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    const QString clean = cleaned(shownForm(text, true), kShownChars);
    QString shown;
    if (label->wordWrap()) {
        shown = breakLongRuns(clean);
    } else {
        const int width = label->maximumWidth() < QWIDGETSIZE_MAX ? label->maximumWidth() : kLineWidth;
        const QString elided = elideLines(clean, label->fontMetrics(), width);
        shown = elided == clean ? clean : cleaned(elided, elided.size());  // a cut isolate is closed
    }
    if (shown != clean || clean != text) {
        label->setToolTip(toolTip(text));
        label->setProperty(kOwnTip, true);
    } else if (label->property(kOwnTip).toBool()) {
        label->setToolTip(QString());
        label->setProperty(kOwnTip, false);
    }
    label->setText(isolate(shown));
}

QString toolTip(const QString& text)
{
    const QString tip = isolate(cleaned(shownForm(text, true), kTipChars));
    // Text Qt would show plainly anyway stays as it is; the rest is turned into markup that
    // shows it, lines and tabs kept (long lines wrap, keeping their breaks).
    if (hasLongLine(tip)) return Qt::convertFromPlainText(breakLongRuns(tip), Qt::WhiteSpaceNormal);
    return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpacePre) : tip;
}

void fitCombo(QComboBox* combo)
{
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->installEventFilter(new ChosenItemTip(combo));
}

void addItem(QComboBox* combo, const QString& text, const QVariant& data)
{
    combo->addItem(rowText(text), data);
    combo->setItemData(combo->count() - 1, toolTip(text), Qt::ToolTipRole);
}

QString rowText(const QString& text)
{
    return isolate(cleaned(oneLine(text), kRowChars));
}

QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* box = new QMessageBox(icon, cleaned(oneLine(title), kRowChars), isolate(breakLongRuns(cleaned(shownForm(text, true), kShownChars))),
                                QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace plaintext
