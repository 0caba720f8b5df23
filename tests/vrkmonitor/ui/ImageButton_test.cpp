#include "ui/ImageButton.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

QColor cornerColour(ImageButton& button)
{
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
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(cornerColour(button), QColor(6, 130, 204));

    button.setEnabled(false);
    EXPECT_EQ(cornerColour(button), QColor(200, 200, 200));
    button.setEnabled(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    button.setDrawBorder(true);
    EXPECT_NE(cornerColour(button), QColor(6, 130, 204));
    EXPECT_NE(button.grab().toImage().pixelColor(0, 0), QColor(200, 200, 200));  // the frame
}

}  // namespace
