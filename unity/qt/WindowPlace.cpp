#include "WindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

void centreOnFrame(QWidget& window, const QRect& around)
{
    const QSize frame(window.width(), window.height() + kTitleBarGuess);
    moveFrameInside(window, around.center() - QPoint(frame.width() / 2, frame.height() / 2) + QPoint(1, 1),
                    freeArea(window));
}

// Keeps a notice centred on its window while it takes its size (a message box sizes itself as
// it shows, before it is mapped), and raises it once it shows.
class KeepAbove : public QObject {
public:
    KeepAbove(QWidget& notice, QWidget& window) : QObject(&notice), m_notice(notice), m_window(&window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_notice) return false;
        if (event->type() == QEvent::Resize && m_window && m_window->isVisible())
            centreOnFrame(m_notice, m_window->frameGeometry());
        if (event->type() == QEvent::Show) {
            QTimer::singleShot(0, &m_notice, [notice = &m_notice] {
                notice->raise();
                notice->activateWindow();
            });
        }
        return false;
    }

private:
    QWidget& m_notice;
    QPointer<QWidget> m_window;
};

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
    centreOnFrame(window, parent->frameGeometry());
}

QWidget* concernedWindow(const QWidget* except)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != except) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active != except) return active;
    QWidget* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == except || !top->isVisible() || !top->isWindow()) continue;
        if (!found || top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) found = top;
    }
    return found;
}

void above(QWidget& notice, QWidget* window)
{
    if (window) window = window->window();
    if (!window || window == &notice || !window->isVisible()) return placeWhole(notice);
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) notice.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt gives a window without a parent widget no transient parent: set it on the native window,
    // which keeps the notice above its window in the window manager's stacking.
    notice.winId();
    if (QWindow* handle = notice.windowHandle()) handle->setTransientParent(window->windowHandle());
    centreOnFrame(notice, window->frameGeometry());
    notice.installEventFilter(new KeepAbove(notice, *window));
}

}  // namespace windowplace
