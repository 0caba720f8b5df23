#pragma once
// The yes/no question a window asked, once it shows; null when none shows in time.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "QtTestSupport.h"

// The yes/no question a window asked (a plain one, or the money matter's with its choices), once
// it shows; null when none shows in time.
inline QMessageBox* openQuestion()
{
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->buttons().size() > 1)
                found = box;
        return found != nullptr;
    });
    return found;
}

// Answers a question: yes is "Yes" or the matter's "仍然…" (CloseAnyway), no is "No" or its "取消".
inline void answerQuestion(QMessageBox* box, bool yes)
{
    QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
    if (!b) b = box->findChild<QAbstractButton*>(yes ? QStringLiteral("choice_CloseAnyway") : QStringLiteral("choice_Cancel"));
    if (b) b->click();
}

// The button of an open box with that text; null when none.
inline QAbstractButton* buttonOf(QMessageBox* box, const char* caption)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString::fromUtf8(caption)) return b;
    return nullptr;
}

// A box on screen whose text holds that (any box when empty), once it shows; null when none does.
inline QMessageBox* openBoxSaying(const QString& part = QString(), int timeoutMs = kWaitCapMs)
{
    QMessageBox* found = nullptr;
    pumpUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains(part))
                    found = box;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}
