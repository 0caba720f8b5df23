/*
 * Shows a 240 by 120 white picture with the program icon centred at once, and closes it when any
 * other top-level window first paints, which an application-wide event filter notices.
 */
#include "StartPicture.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include "UiResources.h"

namespace {

QPixmap picture()
{
    QPixmap canvas(240, 120);
    canvas.fill(Qt::white);
    const QImage icon = loadUiImage("vrkmonitor.png");
    if (!icon.isNull()) {
        QPainter painter(&canvas);
        painter.drawImage((canvas.width() - icon.width()) / 2, (canvas.height() - icon.height()) / 2, icon);
    }
    return canvas;
}

}  // namespace

StartPicture::StartPicture() : QSplashScreen(picture())
{
    qApp->installEventFilter(this);
    show();
    // Mapped and painted now, before the first window's work begins.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool StartPicture::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only paints of other top-level windows count; the filter comes off at the first, so just one
    // close is queued, and returning false lets every event reach its window.
    if (event->type() == QEvent::Paint && widget && widget != this && widget->isWindow()) {
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, &QWidget::close);  // the other window is on screen by then
    }
    return false;
}
