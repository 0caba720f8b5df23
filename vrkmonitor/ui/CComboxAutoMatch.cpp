/*
 * A combo box that copies each added item into a master list and, once made editable, matches
 * again on every user edit. Select mode picks among the items currently shown, while filter mode
 * rebuilds the shown items from the master list. The master list only stays in step with the shown
 * items when items go in through addItemText and are cleared through resetItems.
 */
#include "CComboxAutoMatch.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStylePainter>
#include <climits>

#include "PlainText.h"

CComboxAutoMatch::CComboxAutoMatch(QWidget* parent) : QComboBox(parent)
{
    // Mail-order and address combos are drop-down lists; an editable one gets matching.
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // Addresses and merchant names come from the service: they never size the window.
    plaintext::fitCombo(this);
}

void CComboxAutoMatch::makeEditable()
{
    setEditable(true);
    setCompleter(nullptr);  // the match below takes the completer's place
    // textEdited fires only on user typing, never on setText, so restoring the text inside
    // matchFilter does not start another match.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CComboxAutoMatch::onTextEdited);
}

void CComboxAutoMatch::addItemText(const QString& text)
{
    const QString line = plaintext::oneLine(text);
    m_master.append(plaintext::rowText(line));
    plaintext::addItem(this, line);
}

void CComboxAutoMatch::showPopup()
{
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    const QRect host = window()->geometry();
    // The popup is left alone when it is the combo's own window or already fits; a wider one is
    // moved to the window's left edge and given the window's width, keeping its vertical position
    // and height.
    if (popup == window() || popup->width() <= host.width()) return;
    // Rows elide to the narrower list; each row's tooltip holds its whole text.
    popup->setGeometry(host.left(), popup->y(), host.width(), popup->height());
}

void CComboxAutoMatch::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!isEditable()) {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // Only a non-editable combo needs this, because an editable one shows its text in the line
        // edit, not in the drawn label.
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CComboxAutoMatch::resetItems()
{
    m_master.clear();
    clear();
}

int CComboxAutoMatch::bestMatch(const QStringList& items, const QString& typed)
{
    if (typed.isEmpty()) return -1;
    const QString upper = typed.toUpper();
    int best = -1;
    int bestPos = INT_MAX;
    for (int i = 0; i < items.size(); ++i) {
        // Both sides are uppercased, so the match ignores case, and the strict < keeps the earlier
        // item on ties. For typed "bei" and items "Hebei" and "Beijing", the positions are 2 and
        // 0, so index 1 wins.
        const int pos = items[i].toUpper().indexOf(upper);
        if (pos >= 0 && pos < bestPos) {
            best = i;
            bestPos = pos;
        }
    }
    return best;
}

CComboxAutoMatch::Filtered CComboxAutoMatch::filter(const QStringList& master, const QString& typed)
{
    Filtered f;
    int bestPos = INT_MAX;
    if (!typed.isEmpty()) {
        for (const QString& entry : master) {
            const int pos = entry.indexOf(typed);
            // The match is case-sensitive, and the entry must also start with the typed text's
            // first character. For typed "Ab", "Abc" (position 0) and "Aab" (position 1) are kept,
            // and "xAb" is dropped.
            if (pos < 0 || entry.isEmpty() || entry[0] != typed[0]) continue;
            f.items.append(entry);
            if (pos < bestPos) {
                f.best = f.items.size() - 1;
                bestPos = pos;
            }
        }
    }
    // An empty text or no hit shows the whole master list with best still -1, so nothing is
    // selected.
    if (f.items.isEmpty()) f.items = master;
    return f;
}

void CComboxAutoMatch::matchSelect()
{
    if (!lineEdit()) return;
    const QString typed = lineEdit()->text();
    QStringList items;
    for (int i = 0; i < count(); ++i) items.append(itemText(i));
    const int best = bestMatch(items, typed);
    showPopup();
    if (currentIndex() != best) setCurrentIndex(best);
}

void CComboxAutoMatch::matchFilter()
{
    QLineEdit* edit = lineEdit();
    if (!edit) return;
    const QString typed = edit->text();
    const int cursor = edit->cursorPosition();
    const Filtered f = filter(m_master, typed);
    // The rebuild emits none of the combo's signals, and addItems leaves m_master untouched, so
    // filtering never shrinks the master list.
    blockSignals(true);
    clear();
    addItems(f.items);
    setCurrentIndex(f.best);
    blockSignals(false);
    showPopup();
    // The user's text and caret stay as they typed them.
    edit->setText(typed);
    edit->setCursorPosition(cursor);
}

void CComboxAutoMatch::onTextEdited()
{
    // This tests a bit, so any mode value with bit 1 set filters.
    if (m_matchMode & FilterMode)
        matchFilter();
    else
        matchSelect();
}
