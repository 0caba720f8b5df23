#include "SettingDialog.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <QPointer>

#include "BackgroundCall.h"
#include "PostCall.h"
#include "CMainDialog.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "ImageButton.h"
#include "MessageBox.h"
#include "PlainText.h"
#include "core/WaitController.h"

namespace {

const QColor kVersionHover(23, 23, 150);
const QColor kVersionFrame(160, 160, 160);

void showBox(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon)
{
    execMessageBox(parent, caption.toStdString(), text.toStdString(), MsgButtons::Ok, icon);
}

// A refusal of OK reads as every other box of the program does.
const QString kRefusalCaption = QStringLiteral("提示");

QLabel* label(const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

QLineEdit* digitsEdit(const QRect& geometry, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QRect versionButtonRect()
{
    return kShellDlg8.rect(36, 204, 78, 30);
}

// Above the version button, as wide as the setting window allows: two lines.
QRect versionStatusRect()
{
    return kShellDlg8.rect(36, 183, 210, 19);
}

// At the foot, under the entries it confirms, level with the version button.
QRect okButtonRect()
{
    return kShellDlg8.rect(141, 212, 59, 15);
}

CUpgradeMgr::Deps upgradeDepsFromApp()
{
    CUpgradeMgr::Deps deps = CUpgradeMgr::Deps::fromApp();
    deps.openWait = [](const std::string& text) { WaitController::instance().open(text); };
    deps.closeWait = [] { WaitController::instance().close(); };
    return deps;
}

// The service did not confirm the pair: the message names both fields it checked.
QString confirmRefusal(const SettingController::Values& values)
{
    const auto& entries = SettingController::kEntries;
    const char* idName = values.entry >= 0 && values.entry < static_cast<int>(entries.size()) ? entries[values.entry].idName : "ID";
    return QStringLiteral("校验失败：%1与联系电话未通过校验，请检查后重试。").arg(QString::fromUtf8(idName));
}

}  // namespace

SettingDialog::Options SettingDialog::Options::fromApp(std::function<void()> quit,
                                                      std::function<bool()> endOtherInstance)
{
    // Without a quit of its own the page asks for the stop another process would: the
    // application's signal handling ends the program in order.
    if (!quit) quit = [] { ::kill(::getpid(), SIGTERM); };
    Options options;
    options.settings = SettingController::Deps::fromApp();
    options.quit = std::move(quit);
    options.endOtherInstance = std::move(endOtherInstance);
    options.upgradeDeps = upgradeDepsFromApp;
    return options;
}

SettingDialog::SettingDialog(bool restart, QWidget* parent, Options options)
    : QWidget(parent),
      m_restart(restart),
      m_options(std::move(options)),
      m_controller(std::make_shared<SettingController>(m_options.settings)),
      m_prompt(&showBox),
      m_frame(new QGroupBox(this)),
      m_runMode(new QComboBox(this)),
      m_idLabel(nullptr),
      m_id(nullptr),
      m_hint(nullptr),
      m_phoneLabel(nullptr),
      m_phone(nullptr),
      m_log(new QCheckBox(QStringLiteral("开启日志"), this)),
      m_produce(new QCheckBox(QStringLiteral("brevantoa"), this)),
      m_ok(new QPushButton(QStringLiteral("确定"), this)),
      m_version(new ImageButton(QStringLiteral("检测新版本"), this)),
      m_versionStatus(new QLabel(this))
{
    setVersionedTitle(*this, kAppCaption);
    setFont(cjkFont(QStringLiteral("MS Shell Dlg"), 11, QFont::Normal));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(kShellDlg8.size(kWidthUnits, kHeightUnits));
    buildControls();

    const SettingController::Values stored = m_controller->load();
    for (const auto& entry : SettingController::kEntries) m_runMode->addItem(QString::fromUtf8(entry.text));
    m_runMode->setCurrentIndex(stored.entry);
    m_id->setText(QString::fromStdString(stored.id));
    m_phone->setText(QString::fromStdString(stored.phone));
    m_log->setChecked(stored.logRemote);
    m_produce->setChecked(stored.producePrint);
    onRunModeChange();
    connect(m_runMode, qOverload<int>(&QComboBox::currentIndexChanged), this, &SettingDialog::onRunModeChange);
}

void SettingDialog::buildControls()
{
    const DialogUnits& du = kShellDlg8;
    m_frame->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid rgb(220, 220, 220); background: white; }"));
    m_frame->lower();
    label(QStringLiteral("运营模式："), du.rect(42, 33, 40, 9), this);
    m_runMode->setGeometry(du.rect(109, 31, 91, 14));
    m_idLabel = label(QStringLiteral("代理商ID："), du.rect(42, 65, 60, 9), this);
    m_id = digitsEdit(du.rect(109, 63, 91, 15), this);
    m_hint = label(QString(), du.rect(111, 80, 117, 18), this);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setGreyText(*m_hint);
    m_phoneLabel = label(QStringLiteral("联系电话："), du.rect(42, 104, 60, 9), this);
    m_phone = digitsEdit(du.rect(109, 101, 91, 15), this);
    m_log->setGeometry(du.rect(36, 138, 50, 11));
    m_produce->setGeometry(du.rect(36, 169, 60, 10));
    m_ok->setGeometry(okButtonRect());
    m_ok->setDefault(true);
    m_version->setGeometry(versionButtonRect());
    // Of a size with the page's other controls.
    m_version->setFont(cjkFont(QStringLiteral("宋体"), 14, QFont::Normal));
    m_version->setColor(ImageButton::BkIn, Qt::white);
    m_version->setColor(ImageButton::BkOut, Qt::white);
    m_version->setColor(ImageButton::FgIn, kVersionHover);
    m_version->setColor(ImageButton::FgOut, Qt::black);
    // White on white with black text reads as a caption: a frame and the hand show it is a button.
    m_version->setBorderColor(false, kVersionFrame);
    m_version->setBorderColor(true, kVersionHover);
    m_version->setCursor(Qt::PointingHandCursor);
    m_versionStatus->setGeometry(versionStatusRect());
    m_versionStatus->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_versionStatus->setWordWrap(true);
    m_versionStatus->setTextFormat(Qt::PlainText);
    setGreyText(*m_versionStatus);

    // Top to bottom, as the page reads (the creation order would put the switches before the ID).
    QWidget* order[] = {m_runMode, m_id, m_phone, m_log, m_produce, m_version, m_ok};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(m_ok, &QPushButton::clicked, this, &SettingDialog::onOk);
    connect(m_version, &QPushButton::clicked, this, &SettingDialog::onCheckVersion);
}

// Outside the job window (the setting window, or on its own) the frame is smaller than the page
// by 8 pixels across and 6 down, centred so that all four of its sides show at equal distance.
void SettingDialog::fitFrame()
{
    // Inside the job window the frame's left, top and right edges lie where the print panel draws
    // its own.
    const bool inJobWindow = qobject_cast<const CMainDialog*>(window()) != nullptr;
    const QRect frame = inJobWindow ? QRect(2, 5, width() - 18, height() - 10) : QRect(4, 3, width() - 8, height() - 6);
    m_frame->setGeometry(frame.x(), frame.y(), std::max(0, frame.width()), std::max(0, frame.height()));
    // A page area shorter than the page's own height keeps the buttons of the foot inside the frame.
    const QRect version = versionButtonRect();
    const int up = std::min(version.y(), std::max(0, version.bottom() - (m_frame->geometry().bottom() - 4)));
    m_version->move(version.topLeft() - QPoint(0, up));
    m_ok->move(okButtonRect().topLeft() - QPoint(0, up));
    m_versionStatus->move(versionStatusRect().topLeft() - QPoint(0, up));
}

void SettingDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFrame();
}

void SettingDialog::onRunModeChange()
{
    const int index = m_runMode->currentIndex();
    const bool withId = index == 1 || index == 2;
    QWidget* rows[] = {m_idLabel, m_id, m_hint, m_phoneLabel, m_phone};
    for (QWidget* row : rows) row->setVisible(withId);
    if (!withId) {
        m_idLabel->setText(QStringLiteral("企业ID："));
        return;
    }
    m_idLabel->setText(QString::fromUtf8(SettingController::kEntries[index].idName) + QStringLiteral("："));
    plaintext::setText(m_hint, QString::fromStdString(m_controller->hintFor(index)));
}

SettingController::Values SettingDialog::values() const
{
    SettingController::Values v;
    v.entry = std::max(0, m_runMode->currentIndex());
    v.id = m_id->text().toStdString();
    v.phone = m_phone->text().toStdString();
    v.logRemote = m_log->isChecked();
    v.producePrint = m_produce->isChecked();
    return v;
}

void SettingDialog::onOk()
{
    const SettingController::Values chosen = values();
    const SettingController::Check check = m_controller->check(chosen);
    if (!check.error.empty()) {
        m_prompt(this, QString::fromStdString(check.error), kRefusalCaption, MsgIcon::None);
        return;
    }
    if (!check.confirm) {
        askThenSave(chosen);
        return;
    }
    m_ok->setEnabled(false);
    const auto controller = m_controller;
    runInBackground<bool>(
        this, [controller, chosen] { return controller->confirm(chosen); },
        [this, chosen](bool confirmed) {
            m_ok->setEnabled(true);
            if (!confirmed) {
                m_prompt(this, confirmRefusal(chosen), kRefusalCaption, MsgIcon::None);
                return;
            }
            askThenSave(chosen);
        });
}

void SettingDialog::askThenSave(const SettingController::Values& values)
{
    if (!m_options.beforeEnd) return saveAndEnd(values);
    QPointer<SettingDialog> self(this);
    m_options.beforeEnd(this, [self, values] {
        if (self) self->saveAndEnd(values);
    });
}

void SettingDialog::saveAndEnd(const SettingController::Values& values)
{
    if (!m_controller->save(values)) {
        m_prompt(this, QStringLiteral("设置保存失败，请重试。"), kRefusalCaption, MsgIcon::Warning);
        return;
    }
    // The new settings are read at the next start.
    if (m_restart && m_options.endOtherInstance) m_options.endOtherInstance();
    if (m_options.quit) m_options.quit();
}

// The check says each step on the page: asking, found, downloading, starting, and how it ended.
void SettingDialog::onCheckVersion()
{
    if (!m_options.upgradeDeps || m_upgrade) return;
    CUpgradeMgr::Deps deps = m_options.upgradeDeps();
    QPointer<SettingDialog> self(this);
    deps.onManualStep = [self](CUpgradeMgr::ManualStep step) {
        if (QCoreApplication* app = QCoreApplication::instance())
            postCall(app, [self, step] {
                if (self) self->showManualStep(step);
            });
    };
    const auto manager = std::make_shared<CUpgradeMgr>(std::move(deps));
    m_upgrade = manager;
    m_version->setEnabled(false);
    m_versionStatus->setText(QStringLiteral("正在检测新版本…"));
    runInBackground<ManualResult>(
        this, [manager] { return manager->findManually(); }, [this](ManualResult result) { onVersionFound(result); });
}

QString SettingDialog::foundVersion() const
{
    // The service's words: one line, bounded.
    const QString version = m_upgrade ? QString::fromStdString(m_upgrade->packageVersion()) : QString();
    return plaintext::isolated(plaintext::bounded(plaintext::oneLine(version), 40));
}

void SettingDialog::onVersionFound(ManualResult result)
{
    if (result != ManualResult::NewVersion) return endVersionCheck(result);
    m_versionStatus->setText(QStringLiteral("发现新版本 %1。").arg(foundVersion()));
    installVersion();
}

void SettingDialog::installVersion()
{
    const auto manager = m_upgrade;
    runInBackground<ManualResult>(
        this, [manager] { return manager->installManually(); }, [this](ManualResult result) { endVersionCheck(result); });
}

void SettingDialog::showManualStep(CUpgradeMgr::ManualStep step)
{
    if (!m_upgrade) return;
    m_versionStatus->setText(step == CUpgradeMgr::ManualStep::Downloading
                                 ? QStringLiteral("发现新版本 %1，正在下载安装包…").arg(foundVersion())
                                 : QStringLiteral("正在启动新版本 %1 的安装程序…").arg(foundVersion()));
}

void SettingDialog::endVersionCheck(ManualResult result)
{
    const QString version = foundVersion();
    m_upgrade.reset();
    m_version->setEnabled(true);
    QString box;
    MsgIcon icon = MsgIcon::Warning;
    switch (result) {
        case ManualResult::CheckFailed:
            box = QStringLiteral("获取最新版本失败，请检查网络是否正常。");
            break;
        case ManualResult::UpToDate:
            box = QStringLiteral("当前已是最新版本。");
            icon = MsgIcon::Information;
            break;
        case ManualResult::NewVersion:  // not an end: a found version goes on to its install
            return;
        case ManualResult::DownloadFailed:
            box = QStringLiteral("新版本 %1 的安装包下载失败，请稍后重试。").arg(version);
            break;
        case ManualResult::LaunchFailed:
            box = QStringLiteral("新版本 %1 的安装程序无法启动，请稍后重试。").arg(version);
            break;
        case ManualResult::Launched:
            // The program goes on running beside the installer; the new version runs from the
            // next start.
            box = QStringLiteral("新版本 %1 的安装程序已启动，安装完成后重新启动本程序即可使用新版本。").arg(version);
            icon = MsgIcon::Information;
            break;
    }
    m_versionStatus->setText(box);
    m_prompt(this, box, QStringLiteral("信息"), icon);
}

std::function<QWidget*(QWidget* parent)> settingsPageFactory(std::function<void()> quit)
{
    return [quit = std::move(quit)](QWidget* parent) {
        return settingsPageFactory(SettingDialog::Options::fromApp(quit))(parent);
    };
}

std::function<QWidget*(QWidget* parent)> settingsPageFactory(SettingDialog::Options options)
{
    // Ending the program ends the job of this window too: the window asks first.
    options.beforeEnd = [](QWidget* page, std::function<void()> end) {
        if (auto* jobWindow = qobject_cast<CMainDialog*>(page->window()))
            jobWindow->confirmProgramEnd(std::move(end));
        else
            end();
    };
    return [options = std::move(options)](QWidget* parent) -> QWidget* {
        auto* page = new SettingDialog(false, parent, options);
        // As large as the print panel, whose size the window cannot shrink: the page fills the
        // same panel, so switching pages leaves the frame where it was.
        page->setMinimumSize(kShellDlg8.size(SettingDialog::kWidthUnits, SettingDialog::kHeightUnits));
        return page;
    };
}
