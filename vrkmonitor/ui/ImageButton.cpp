/*
 * A QPushButton that paints itself completely. The colours start from the palette's button
 * colours. Enter and leave events set m_hovered, and the hover colours apply only while the button
 * is also enabled. paintEvent fills the background, draws the optional frame, then lays out the
 * icon and text either side by side (paintContent) or stacked (paintStacked), depending on whether
 * m_iconTop is negative. Every setter calls update so the change shows at once.
 */
#include "ImageButton.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

ImageButton::ImageButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    const QPalette pal = palette();
    // Normal and hover start with the same palette colours, so hovering changes nothing until
    // setColor is called.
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

void ImageButton::setBorderColor(bool hovered, const QColor& color)
{
    m_border[hovered ? 1 : 0] = color;
    update();
}

void ImageButton::setIconAbove(int topMargin)
{
    m_iconTop = topMargin;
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
    const QColor border = m_border[in ? 1 : 0];
    // A frame is drawn when the current state has a valid border colour. Failing that,
    // setDrawBorder gives a plain frame in the palette's Mid colour.
    if (border.isValid() || m_drawBorder) {
        painter.setPen(border.isValid() ? border : palette().color(QPalette::Mid));
        // Shrinking by one pixel keeps the right and bottom edges of the 1-pixel pen inside the
        // widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QColor& fg = in ? m_colors[FgIn] : m_colors[FgOut];
    if (m_iconTop >= 0)
        paintStacked(painter, fg);
    else
        paintContent(painter, fg);
}

void ImageButton::paintContent(QPainter& painter, const QColor& fg)
{
    const QString label = text();
    const QSize iconSz = icon().isNull() ? QSize() : iconSize();
    const int gap = (!iconSz.isEmpty() && !label.isEmpty()) ? 4 : 0;
    const int textWidth = label.isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
    // The icon, gap and text are centred as one block. Example: width 100, icon 16, gap 4, text 40
    // gives x = (100−16−4−40)/2 = 20. The icon covers 20–35 and the text starts at 40.
    int x = (width() - iconSz.width() - gap - textWidth) / 2;
    if (!iconSz.isEmpty()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter, QRect(QPoint(x, (height() - iconSz.height()) / 2), iconSz), Qt::AlignCenter, mode);
        x += iconSz.width() + gap;
    }
    if (label.isEmpty()) return;
    painter.setPen(fg);
    painter.setFont(font());
    // TextShowMnemonic draws an '&' in the label as an underline under the next character.
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignCenter | Qt::TextShowMnemonic, label);
}

void ImageButton::paintStacked(QPainter& painter, const QColor& fg)
{
    int top = m_iconTop;
    if (!icon().isNull()) {
        const QSize iconSz = iconSize();
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QRect iconRect(QPoint((width() - iconSz.width()) / 2, top), iconSz);
        if (text().isEmpty()) {  // an icon alone sits in the middle
            icon().paint(&painter, QRect(QPoint(iconRect.x(), (height() - iconSz.height()) / 2), iconSz),
                         Qt::AlignCenter, mode);
            return;
        }
        icon().paint(&painter, iconRect, Qt::AlignCenter, mode);
        // bottom() is the icon's last row, so +1 is the first row below it, plus a 4-px gap.
        // Example: top 10 with a 32-px icon gives bottom 41, so the text starts at 46.
        top = iconRect.bottom() + 1 + 4;
    }
    const QStringList lines = text().split(QLatin1Char('\n'));
    if (text().isEmpty()) return;
    QFont f = font();
    const int room = std::max(1, height() - top - 4);
    int step = QFontMetrics(f).height();
    // Example: height 80 and top 46 leave room 30. Two lines of height 18 need 36, so step becomes
    // 15 and a 20-px font drops to 15 px. A font sized in points reports pixelSize() −1 and keeps
    // its size; only the line spacing shrinks.
    if (step * lines.size() > room) {  // lines closer together, and the font no taller than a line
        // Lines are never placed closer than 8 pixels, even if they then overrun the room.
        step = std::max(8, room / static_cast<int>(lines.size()));
        if (f.pixelSize() > step) f.setPixelSize(step);
    }
    painter.setPen(fg);
    painter.setFont(f);
    for (const QString& line : lines) {
        painter.drawText(QRect(0, top, width(), step), Qt::AlignHCenter | Qt::AlignVCenter, line);
        top += step;
    }
}

void ImageButton::enterEvent(QEvent* event)
{
    // Hover is tracked here rather than read from the widget, so paintEvent sees the state set by
    // the latest enter or leave.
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
    // Enabling or disabling changes the hover colours and the icon mode, so the button is
    // repainted.
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}
