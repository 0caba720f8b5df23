#include "PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace plaintext {

void setText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString toolTip(const QString& text)
{
    // Text Qt would show plainly anyway stays as it is; the rest is turned into markup that
    // shows it, lines and tabs kept.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace plaintext
