#pragma once
// The yes/no question a window asked, once it shows; null when none shows in time.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "QtTestSupport.h"

inline QMessageBox* openQuestion()
{
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::No))
                found = box;
        return found != nullptr;
    });
    return found;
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
