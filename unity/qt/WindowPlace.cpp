#include "WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace windowplace {

namespace {

QRect freeArea(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Moves the window's frame so that its top left is at the point, kept inside the area. A window
// moved before it shows is placed by its frame, so the title bar lands inside too.
void moveFrameInside(QWidget& window, QPoint topLeft, const QRect& area)
{
    if (area.isEmpty()) return;
    const QSize frame(window.width(), window.height() + kTitleBarGuess);
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - frame.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - frame.height())));
    window.move(topLeft);
}

}  // namespace

void withoutMaximise(QWidget& window)
{
    if (!window.isWindow()) return;
    const Qt::WindowFlags kept = window.windowFlags() & (Qt::WindowType_Mask | Qt::WindowMinimizeButtonHint |
                                                         Qt::WindowStaysOnTopHint);
    window.setWindowFlags(kept | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
}

void placeWhole(QWidget& window)
{
    const QRect area = freeArea(window);
    const QSize frame(window.width(), window.height() + kTitleBarGuess);
    moveFrameInside(window, area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2), area);
}

void centreOnParent(QWidget& window)
{
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible()) return placeWhole(window);
    const QRect around = parent->frameGeometry();
    const QSize frame(window.width(), window.height() + kTitleBarGuess);
    moveFrameInside(window, around.center() - QPoint(frame.width() / 2, frame.height() / 2) + QPoint(1, 1), freeArea(window));
}

}  // namespace windowplace
