#include "CSettingPopDialog.h"

#include <algorithm>

#include "DialogStyle.h"
#include "DialogUnits.h"

CSettingPopDialog::CSettingPopDialog(SettingDialog::Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_page(nullptr)
{
    // 255 x 194 units would cut off the version button at the page's foot: the window grows to hold it.
    const int heightUnits = std::max(194, SettingDialog::kContentBottomUnits + 10);
    setFixedSize(kShellDlg8.size(255, heightUnits));
    setVersionedTitle(*this, kAppCaption);
    m_page = new SettingDialog(true, this, std::move(options));
    m_page->setGeometry(rect());
    m_page->show();
}

void runSettingWindow(std::function<void()> quit, std::function<bool()> endOtherInstance)
{
    CSettingPopDialog dialog(SettingDialog::Options::fromApp(std::move(quit), std::move(endOtherInstance)));
    dialog.exec();
}
