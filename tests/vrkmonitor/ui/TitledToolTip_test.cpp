/*
 * Checks TitledToolTip on an anchor widget. With empty text, hovering brings no tip. A long text
 * shows a tip exactly kMaxWidth wide, wrapped over more than three lines. The anchor's ToolTip
 * help event is accepted. Clearing the text hides a tip that is showing.
 */
#include "ui/TitledToolTip.h"

#include <QHelpEvent>

#include "UiTestSupport.h"

namespace {

TEST(TitledTip, LongLinesWrapAtItsWidthAndAnEmptyTextHasNoTip)
{
    testApp();
    QWidget anchor;
    anchor.show();
    TitledToolTip tip(&anchor, QStringLiteral("费用详单："));
    QEvent enter(QEvent::Enter);

    QApplication::sendEvent(&anchor, &enter);
    // Waits three wake periods, long enough for a tip with text to have shown, so staying hidden
    // proves the empty text is what keeps it away.
    pumpUntil([] { return false; }, 3 * TitledToolTip::kWakeMs);
    EXPECT_FALSE(tip.isVisible());

    tip.setTipText(QStringLiteral("黑白打印 0.10元/页 × 12页；").repeated(20) + QStringLiteral("\n合计 24.00元"));
    QApplication::sendEvent(&anchor, &enter);
    ASSERT_TRUE(pumpUntil([&] { return tip.isVisible(); }));
    EXPECT_EQ(tip.width(), TitledToolTip::kMaxWidth);
    EXPECT_GT(tip.height(), 3 * tip.fontMetrics().height());  // the long line wrapped

    // Qt's own tooltip event is taken, so no second, yellow tip comes up.
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), anchor.mapToGlobal(QPoint(1, 1)));
    EXPECT_TRUE(QApplication::sendEvent(&anchor, &help));

    tip.setTipText(QString());
    EXPECT_FALSE(tip.isVisible());
}

}  // namespace
