#pragma once
// The settings page: run mode with the merchant or enterprise ID and a contact phone that the
// service confirms, the log upload and production switches, OK, and the version check. A child
// page of the "setting" mode's window (restart set: OK also ends the normal instance) and of
// the per-job window (restart clear). OK saves and then ends the program in order.
#include <QWidget>
#include <functional>
#include <memory>

#include "SettingController.h"
#include "core/CUpgradeMgr.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ImageButton;

class SettingDialog : public QWidget {
    Q_OBJECT
public:
    // Shows a message (text, caption, icon) over the page; a modal box unless replaced.
    // The page's refusals are captioned "提示", as every other box of the program.
    using Prompt = std::function<void(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon)>;

    struct Options {
        SettingController::Deps settings;
        std::function<void()> quit;              // ends this program in order
        std::function<bool()> endOtherInstance;  // used with the restart flag
        // The upgrade manager's collaborators for one click on "检测新版本" (the page adds its
        // step reports); empty: the button does nothing.
        std::function<CUpgradeMgr::Deps()> upgradeDeps;
        // Asked before OK saves and ends the program; calls end() when the user agrees.
        // Empty: OK goes on at once.
        std::function<void(QWidget* page, std::function<void()> end)> beforeEnd;
        // Configuration and the real upgrade check with the wait window. An empty quit sends this
        // process SIGTERM, which the application turns into its stop.
        static Options fromApp(std::function<void()> quit = {}, std::function<bool()> endOtherInstance = {});
    };

    static constexpr int kWidthUnits = 614;
    static constexpr int kHeightUnits = 248;
    // The lowest edge of the page's controls, in dialog units. Every control keeps its place
    // whatever the run mode, so the window keeps its size and OK never moves under the mouse.
    static constexpr int kContentBottomUnits = 234;

    SettingDialog(bool restart, QWidget* parent, Options options);

    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }

    QComboBox* runModeBox() const { return m_runMode; }
    QLabel* idLabel() const { return m_idLabel; }
    QLineEdit* idEdit() const { return m_id; }
    QLabel* hintLabel() const { return m_hint; }
    QLineEdit* phoneEdit() const { return m_phone; }
    QCheckBox* logBox() const { return m_log; }
    QCheckBox* produceBox() const { return m_produce; }
    QPushButton* okButton() const { return m_ok; }
    ImageButton* versionButton() const { return m_version; }
    // What the version check found and did, from "checking" to its outcome.
    QLabel* versionStatus() const { return m_versionStatus; }
    QGroupBox* frame() const { return m_frame; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onRunModeChange();
    void onOk();
    void onCheckVersion();

private:
    using ManualResult = CUpgradeMgr::ManualResult;
    void buildControls();
    void fitFrame();
    SettingController::Values values() const;
    void askThenSave(const SettingController::Values& values);
    void saveAndEnd(const SettingController::Values& values);
    void onVersionFound(ManualResult result);
    void installVersion();
    void showManualStep(CUpgradeMgr::ManualStep step);
    void endVersionCheck(ManualResult result);
    QString foundVersion() const;

    bool m_restart;
    Options m_options;
    std::shared_ptr<SettingController> m_controller;
    Prompt m_prompt;
    QGroupBox* m_frame;
    QComboBox* m_runMode;
    QLabel* m_idLabel;
    QLineEdit* m_id;
    QLabel* m_hint;
    QLabel* m_phoneLabel;
    QLineEdit* m_phone;
    QCheckBox* m_log;
    QCheckBox* m_produce;
    QPushButton* m_ok;
    ImageButton* m_version;
    QLabel* m_versionStatus;
    std::shared_ptr<CUpgradeMgr> m_upgrade;  // while a check runs
};

// The per-job window's settings page (restart flag clear); quit ends this program in order
// (empty: as Options::fromApp).
std::function<QWidget*(QWidget* parent)> settingsPageFactory(std::function<void()> quit = {});
// The same with these options; the window's questions before the program ends are added.
std::function<QWidget*(QWidget* parent)> settingsPageFactory(SettingDialog::Options options);
