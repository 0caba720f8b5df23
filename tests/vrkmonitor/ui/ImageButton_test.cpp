/*
 * Checks ImageButton painting by grabbing the widget to an image and sampling pixels rather than
 * reading properties. setColor slots give the background and text colours for the pointer-away and
 * pointer-in states. Entering sets hover, disabling paints the away colour even while hovered, and
 * setDrawBorder or setBorderColor add a frame at the outer pixel. A second test shows that stacked
 * lines too tall for the button are shrunk so they stay inside it.
 */
#include "ui/ImageButton.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

QColor cornerColour(ImageButton& button)
{
    // Samples two pixels in from the top-left corner, away from the centred label and from the
    // frame's outermost pixel at (0,0).
    return button.grab().toImage().pixelColor(2, 2);
}

TEST(ImageButton, PaintsNormalAndHoveredColoursAndNoHoverWhileDisabled)
{
    testApp();
    ImageButton button(QStringLiteral("登  陆"));
    button.resize(120, 30);
    button.setColor(ImageButton::BkOut, QColor(200, 200, 200));
    button.setColor(ImageButton::BkIn, QColor(6, 130, 204));
    button.setColor(ImageButton::FgOut, Qt::white);
    button.setColor(ImageButton::FgIn, Qt::white);
    EXPECT_EQ(cornerColour(button), QColor(200, 200, 200));

    QEvent enter(QEvent::Enter);
    // An Enter event sent directly sets hover without moving a real pointer.
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(cornerColour(button), QColor(6, 130, 204));

    button.setEnabled(false);
    // Disabled, the button paints the away colour although isHovered was not cleared.
    EXPECT_EQ(cornerColour(button), QColor(200, 200, 200));
    button.setEnabled(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    button.setDrawBorder(true);
    // After Leave with a frame switched on, the inner pixel is no longer the hover colour and the
    // corner pixel differs from the background, which shows the frame drawn there.
    EXPECT_NE(cornerColour(button), QColor(6, 130, 204));
    EXPECT_NE(button.grab().toImage().pixelColor(0, 0), QColor(200, 200, 200));  // the frame
}

TEST(ImageButton, FrameColourFollowsTheHoverAndStackedTextStaysInside)
{
    testApp();
    ImageButton button(QStringLiteral("b\nr\ne\nv\na\nn\nt\no\na"));
    button.resize(80, 120);
    QFont big = button.font();
    big.setPixelSize(40);
    button.setFont(big);
    button.setIconAbove(12);
    for (ImageButton::ColorSlot slot : {ImageButton::BkIn, ImageButton::BkOut}) button.setColor(slot, Qt::white);
    button.setColor(ImageButton::FgOut, Qt::black);
    // The frame given for the true case shows only while hovered: the corner stays white until
    // Enter and then turns red.
    button.setBorderColor(true, Qt::red);

    const QImage normal = button.grab().toImage();
    EXPECT_EQ(normal.pixelColor(0, 0), QColor(Qt::white)) << "no frame while the pointer is away";
    // Nine lines of a 40-pixel font do not fit: they are made smaller, so the last one is drawn
    // above the bottom edge rather than cut off.
    bool inkNearBottom = false, inkAtEdge = false;
    for (int x = 0; x < normal.width(); ++x) {
        // Scans the row 12 pixels above the bottom (y = 108 of 120) and the last row for any dark
        // pixel (lightness under 128), meaning ink on the white background.
        inkNearBottom = inkNearBottom || normal.pixelColor(x, normal.height() - 12).lightness() < 128;
        inkAtEdge = inkAtEdge || normal.pixelColor(x, normal.height() - 1).lightness() < 128;
    }
    EXPECT_TRUE(inkNearBottom);
    EXPECT_FALSE(inkAtEdge);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.grab().toImage().pixelColor(0, 0), QColor(Qt::red));
}

}  // namespace
