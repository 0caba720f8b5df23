#include "ImageButton.h"

#include <QEvent>
#include <QPainter>

ImageButton::ImageButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    const QPalette pal = palette();
    m_colors[BkIn] = m_colors[BkOut] = pal.color(QPalette::Button);
    m_colors[FgIn] = m_colors[FgOut] = pal.color(QPalette::ButtonText);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void ImageButton::setColor(ColorSlot slot, const QColor& color)
{
    m_colors[slot] = color;
    update();
}

void ImageButton::setDrawBorder(bool on)
{
    m_drawBorder = on;
    update();
}

void ImageButton::setImage(const QIcon& icon, const QSize& size)
{
    setIcon(icon);
    setIconSize(size);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool in = hoverColors();
    painter.fillRect(rect(), in ? m_colors[BkIn] : m_colors[BkOut]);
    if (m_drawBorder) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    paintContent(painter, in ? m_colors[FgIn] : m_colors[FgOut]);
}

void ImageButton::paintContent(QPainter& painter, const QColor& fg)
{
    const QString label = text();
    const QSize iconSz = icon().isNull() ? QSize() : iconSize();
    const int gap = (!iconSz.isEmpty() && !label.isEmpty()) ? 4 : 0;
    const int textWidth = label.isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
    int x = (width() - iconSz.width() - gap - textWidth) / 2;
    if (!iconSz.isEmpty()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter, QRect(QPoint(x, (height() - iconSz.height()) / 2), iconSz), Qt::AlignCenter, mode);
        x += iconSz.width() + gap;
    }
    if (label.isEmpty()) return;
    painter.setPen(fg);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignCenter | Qt::TextShowMnemonic, label);
}

void ImageButton::enterEvent(QEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void ImageButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}
