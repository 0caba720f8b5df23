/*
 * Keeps one QImage, repaints it stretched to the whole widget with smooth scaling, and emits
 * clicked() on a left release.
 */
#include "PictureLabel.h"

#include <QMouseEvent>
#include <QPainter>

PictureLabel::PictureLabel(QWidget* parent) : QWidget(parent) {}

void PictureLabel::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void PictureLabel::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_image);
}

void PictureLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the widget, so a press dragged off it is no click; the event
    // still goes on to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}
