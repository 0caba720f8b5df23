#include "CSettingPopDialog.h"

#include "DialogStyle.h"
#include "DialogUnits.h"

CSettingPopDialog::CSettingPopDialog(SettingDialog::Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_page(nullptr)
{
    setVersionedTitle(*this, kAppCaption);
    m_page = new SettingDialog(true, this, std::move(options));
    fitPage();
    m_page->show();
}

// A fixed height of 194 units would cut off the buttons at the page's foot: the window is as tall
// as the page's controls, in every run mode.
void CSettingPopDialog::fitPage()
{
    setFixedSize(kShellDlg8.size(255, SettingDialog::kContentBottomUnits + 10));
    m_page->setGeometry(rect());
}

void runSettingWindow(std::function<void()> quit, std::function<bool()> endOtherInstance)
{
    CSettingPopDialog dialog(SettingDialog::Options::fromApp(std::move(quit), std::move(endOtherInstance)));
    dialog.exec();
}
