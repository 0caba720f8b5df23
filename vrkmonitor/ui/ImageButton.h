#pragma once
// A flat push button drawn by hand: optional icon beside the text, optional frame, and its own
// background and text colours for the normal and the hovered state.
#include <QColor>
#include <QIcon>
#include <QPushButton>

class ImageButton : public QPushButton {
    Q_OBJECT
public:
    enum ColorSlot { BkIn, FgIn, BkOut, FgOut, ColorSlotCount };

    explicit ImageButton(const QString& text = {}, QWidget* parent = nullptr);

    // BkIn/FgIn while the mouse is over an enabled button, BkOut/FgOut otherwise.
    void setColor(ColorSlot slot, const QColor& color);
    QColor color(ColorSlot slot) const { return m_colors[slot]; }
    void setDrawBorder(bool on);
    // A frame of this colour in the hovered or the normal state; an invalid colour draws none
    // (unless setDrawBorder asked for the plain frame).
    void setBorderColor(bool hovered, const QColor& color);
    // The icon centred this many pixels below the top edge and the text beneath it, one line
    // per '\n'; a font too large for the lines left is scaled down to fit. Negative: side by side.
    void setIconAbove(int topMargin);
    void setImage(const QIcon& icon, const QSize& size);
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hoverColors() const { return m_hovered && isEnabled(); }
    void paintContent(QPainter& painter, const QColor& fg);
    void paintStacked(QPainter& painter, const QColor& fg);

    QColor m_colors[ColorSlotCount];
    bool m_drawBorder = false;
    QColor m_border[2];  // normal, hovered
    int m_iconTop = -1;
    bool m_hovered = false;
};
