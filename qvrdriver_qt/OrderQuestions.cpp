/*
 * Builds the money question box with one button per choice, makes Cancel both default and escape,
 * and on finish maps the clicked button back to its choice for a single callback.
 */
#include "OrderQuestions.h"

#include <QMessageBox>
#include <QPushButton>

void OrderQuestions::ask(QWidget* page, const QString& text, const std::vector<MoneyMatter::Choice>& choices,
                         const Label& label, Answered answered)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::NoButton, page);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<std::pair<QAbstractButton*, MoneyMatter::Choice>> buttons;
    for (MoneyMatter::Choice c : choices) {
        // One role for all: the box keeps them in the matter's order.
        QPushButton* b = box->addButton(label(c), QMessageBox::ActionRole);
        b->setObjectName(QStringLiteral("choice_%1").arg(QString::fromLatin1(MoneyMatter::name(c))));
        // With auto-default off, focus never makes a button the default, so only Cancel, when it
        // is listed, takes Enter.
        b->setAutoDefault(false);
        if (c == MoneyMatter::Choice::Cancel) {
            box->setDefaultButton(b);
            box->setEscapeButton(b);
        }
        buttons.emplace_back(b, c);
    }
    // The page is the context, so answered does not run once the page is gone; the button list is
    // copied into the lambda.
    QObject::connect(box, &QMessageBox::finished, page, [box, buttons, answered = std::move(answered)] {
        std::optional<MoneyMatter::Choice> chosen;
        // If the clicked button is none of the choice buttons, chosen stays empty and answered
        // gets nullopt.
        for (const auto& [b, c] : buttons)
            if (box->clickedButton() == b) chosen = c;
        answered(chosen);
    });
    // open() shows the box window-modal over the page and returns at once.
    box->open();
}
