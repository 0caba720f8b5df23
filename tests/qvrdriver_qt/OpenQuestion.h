#pragma once
// The yes/no question a window asked, once it shows; null when none shows in time.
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
