/*
 * Feeds addDevice names, models and codes full of line breaks, control characters and direction
 * overrides. It then checks each row's text and its model and code roles as shown.
 */
#include "ui/QvrUIDeviceList.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// A row is one line: the service's names, models and codes never break it, show controls as
// boxes or reorder what stands beside them.
TEST(QvrUIDeviceList, RowsShowTheServicesTextsOnOneLineInTheirOwnOrder)
{
    testApp();
    QvrUIDeviceList list;
    list.resize(560, 240);
    // Literals are split right after a hex escape so the digits that follow are not read into it;
    // the last case cuts 200 characters to 72 plus an ellipsis after the joined prefix.
    const struct {
        std::u16string name;
        std::string model;
        std::string code;
        QString shownName, shownModel, shownCode;
    } cases[] = {
        {u"二楼\r\n彩色打印机", "M\x01" "200\x1b", "P-\xe2\x80\xae" "0001", QStringLiteral("二楼 彩色打印机"),
         QStringLiteral("M200"), QStringLiteral("P-0001")},
        {u"a\u202excod.pdf", "Lx\xc2\x85" "9", "C\r7", QStringLiteral("axcod.pdf"), QStringLiteral("Lx 9"),
         QStringLiteral("C 7")},
        {u"前台\u2028打印机\n" + std::u16string(200, u'长'), "", "", QStringLiteral("前台 打印机 ") + QString(72, QChar(0x957f)) + QChar(0x2026),
         QString(), QString()},
    };
    for (const auto& c : cases) {
        const int row = list.addDevice(c.model, c.name, c.code, 1, false);
        const QListWidgetItem* item = list.item(row);
        EXPECT_EQ(item->text(), c.shownName);
        EXPECT_EQ(item->data(QvrUIDeviceList::ModelRole).toString(), c.shownModel);
        EXPECT_EQ(item->data(QvrUIDeviceList::CodeRole).toString(), c.shownCode);
    }
    list.show();
    saveScreenshot(list, QStringLiteral("device_list_hostile_names"));
}

}  // namespace
