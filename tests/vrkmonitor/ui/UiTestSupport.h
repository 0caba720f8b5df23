#pragma once
// Shared by VrkMonitor's window suites: the Qt helpers, typing and the built pictures.
#include <QKeyEvent>

#include "QtTestSupport.h"
#include "platform/Folders.h"
#include "ui/UiResources.h"

// Key presses of each character, so validators see them as typed text.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

// The pictures of the windows, from the build's program folder (test programs live beside it).
inline void useBuiltUiResources()
{
    const QByteArray bin = qgetenv("VRK_BIN_DIR");
    setUiResourceRoot(bin.isEmpty() ? platform::programDir() + "/../bin" : bin.toStdString());
}
