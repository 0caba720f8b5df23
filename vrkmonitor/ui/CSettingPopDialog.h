#pragma once
// The window of the "setting" start mode: the settings page (restart flag set) filling it.
#include <QDialog>

#include "SettingDialog.h"

class CSettingPopDialog : public QDialog {
    Q_OBJECT
public:
    CSettingPopDialog(SettingDialog::Options options, QWidget* parent = nullptr);

    SettingDialog* page() const { return m_page; }

private:
    void fitPage();

    SettingDialog* m_page;
};

// "setting" mode: shows the window modally until it is closed or OK ends the program, after
// endOtherInstance has asked the running instance to stop.
void runSettingWindow(std::function<void()> quit, std::function<bool()> endOtherInstance);
