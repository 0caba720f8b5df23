#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <memory>

#include "UiTestSupport.h"

namespace {

// A box for a short text is still wide enough for its caption, which a window manager would
// otherwise cut to "VrkM...itor".
TEST(MessageBox, AShortTextKeepsTheBoxAsWideAsItsCaption)
{
    testApp();
    for (const char* caption : {"VrkMonitor", "Qivora智能云打印机 v1.0.0"}) {
        SCOPED_TRACE(caption);
        std::unique_ptr<QMessageBox> box(newMessageBox(caption, "请输入代理商ID", MsgIcon::None));
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->show();
        QFont bold = box->font();
        bold.setBold(true);
        EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(caption)) + 100);
        box->close();
    }
}

}  // namespace
