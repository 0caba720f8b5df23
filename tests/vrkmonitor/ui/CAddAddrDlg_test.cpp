/*
 * Tests the address editor dialog against the province file from the MailOrderUiTest fixture. The
 * dialog opens with an address's own province, city and area selected. Changing the province or
 * city cascades into the lower lists, and saving writes the choices back into record while keeping
 * the id. An empty field blocks saving: a message box names the field and focus moves to it. A
 * missing or malformed province file leaves the province and area lists empty.
 */
#include "ui/CAddAddrDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "MailOrderUiTest.h"
#include "ui/CComboxAutoMatch.h"

namespace {

using AddressEditor = MailOrderUiTest;

// A complete address with a nonzero id, so the test can check that saving keeps the id while
// replacing the divisions.
AddressInfo shenzhen()
{
    AddressInfo a;
    a.nAddressId = 5;
    a.strName = u"王五";
    a.strMobile = u"13700000007";
    a.strProvince = u"广东省";
    a.strCity = u"深圳市";
    a.strArea = u"南山区";
    a.strAddress = u"科技园8栋";
    a.nDefault = 1;
    return a;
}

TEST_F(AddressEditor, AnAddressOpensWithItsOwnDivisionsAndAProvinceChangeCascades)
{
    CAddAddrDlg dlg(shenzhen(), nullptr, provinceFile());
    dlg.show();
    EXPECT_EQ(dlg.provinceCombo()->currentText(), "广东省");
    EXPECT_EQ(dlg.cityCombo()->currentText(), "深圳市");
    EXPECT_EQ(dlg.areaCombo()->currentText(), "南山区");
    EXPECT_EQ(dlg.nameEdit()->text(), "王五");
    EXPECT_TRUE(dlg.defaultBox()->isChecked());
    // At least 31 entries shows the whole file was read, not only the address's own province.
    EXPECT_GE(dlg.provinceCombo()->count(), 31);
    saveScreenshot(dlg, "address_editor");

    dlg.provinceCombo()->setCurrentIndex(dlg.provinceCombo()->findText("浙江省"));
    EXPECT_EQ(dlg.cityCombo()->currentText(), "杭州市");
    EXPECT_EQ(dlg.areaCombo()->currentText(), "上城区");
    dlg.cityCombo()->setCurrentIndex(dlg.cityCombo()->findText("宁波市"));
    // Choosing a city resets the area to its first entry and lists every area of that city
    // unfiltered, matching masterList in size.
    EXPECT_EQ(dlg.areaCombo()->currentIndex(), 0);
    EXPECT_EQ(dlg.areaCombo()->count(), static_cast<int>(dlg.areaCombo()->masterList().size()));

    // Index 1 rather than 0 shows that save takes the current choice, not the default; the text is
    // read back because the test does not spell it.
    dlg.areaCombo()->setCurrentIndex(1);
    const QString area = dlg.areaCombo()->currentText();
    clickWidget(dlg.saveButton());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.record().strProvince, u"浙江省");
    EXPECT_EQ(dlg.record().strCity, u"宁波市");
    EXPECT_EQ(QString::fromStdU16String(dlg.record().strArea), area);
    EXPECT_EQ(dlg.record().nAddressId, 5);
}

TEST_F(AddressEditor, EmptyFieldsAreRefused)
{
    CAddAddrDlg dlg(AddressInfo{}, nullptr, provinceFile());
    dlg.show();
    EXPECT_EQ(dlg.provinceCombo()->currentIndex(), 0);  // a new address starts at the first province
    EXPECT_EQ(dlg.cityCombo()->currentIndex(), 0);
    typeText(dlg.nameEdit(), "赵六");
    typeText(dlg.mobileEdit(), "13600000006");
    QString shown;
    // answerMessageBox is armed before the click, so the refusal box is answered and its text
    // captured into shown.
    answerMessageBox(&shown);
    clickWidget(dlg.saveButton());
    EXPECT_EQ(shown, "信息不完整：请填写详细地址。") << "the message names the field";
    EXPECT_EQ(dlg.focusWidget(), dlg.streetEdit());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AddressEditor, WithoutTheProvinceFileTheListsStayEmpty)
{
    // A truncated JSON array, so the failure comes from parsing rather than from a missing file.
    TestHome::writeFile(home / "broken.json", "[{\"name\": ");
    for (const std::string& file : {(home / "missing.json").string(), (home / "broken.json").string()}) {
        CAddAddrDlg dlg(shenzhen(), nullptr, file);
        EXPECT_EQ(dlg.provinceCombo()->count(), 0);
        EXPECT_EQ(dlg.areaCombo()->count(), 0);
        QString shown;
        answerMessageBox(&shown);
        dlg.show();
        clickWidget(dlg.saveButton());
        EXPECT_EQ(shown, "信息不完整：请选择省份。");
    }
}

}  // namespace
