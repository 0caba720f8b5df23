#include "FrontWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char* kBroughtToFront = "vrkBroughtToFront";

// Platforms without a window manager have no stacking to change (and say so for every raise).
bool canRaise()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool isOrdinaryWindow(const QWidget& widget)
{
    const Qt::WindowType type = widget.windowType();
    return widget.isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

}  // namespace

void FrontWindows::install(QObject& application)
{
    application.installEventFilter(new FrontWindows(&application));
}

void FrontWindows::bringToFront(QWidget& window)
{
    if (!isOrdinaryWindow(window) || window.property(kBroughtToFront).toBool()) return;
    window.setProperty(kBroughtToFront, true);
    // The show event comes before the window is mapped: the hint set on its native window now is
    // in the state it is mapped with. setWindowFlags() would re-create a window being shown.
    const Qt::WindowFlags flags = window.windowFlags() | Qt::WindowStaysOnTopHint;
    window.overrideWindowFlags(flags);
    if (QWindow* handle = window.windowHandle()) handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
    const bool activate = !window.testAttribute(Qt::WA_ShowWithoutActivating);
    // Once the show has gone through; Qt defers an activation asked before the map until it.
    QTimer::singleShot(0, &window, [w = &window, activate] {
        if (!w->isVisible()) return;
        if (canRaise()) w->raise();
        if (activate) w->activateWindow();
    });
}

bool FrontWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) bringToFront(*static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}
