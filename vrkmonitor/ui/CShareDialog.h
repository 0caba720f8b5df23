#pragma once
// The self-service print panel: the page of the per-job window on which the user picks the pay
// account and the device, sees the price, chooses how to pay and prints. Its logic is
// ShareController; this widget shows it and passes the user's clicks on.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "cloud/ShareController.h"
#include "ui/MainDialogPages.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class CThirdPayDlg;
class ImageButton;
class QvrUIDeviceList;
class TitledToolTip;

class CShareDialog : public QWidget, public ShareView, public JobLeaveGuard, public OpenPayments::Matter {
    Q_OBJECT
public:
    // The application's configuration, settings, stores and scanner.
    CShareDialog(UserInfo user, PrintJobPtr job, QWidget* parent = nullptr);
    CShareDialog(ShareController::Deps deps, UserInfo user, PrintJobPtr job, QWidget* parent = nullptr);
    ~CShareDialog() override;

    // The page factory of the job window.
    static QWidget* create(const UserInfo& user, const PrintJobPtr& job, QWidget* parent);

    ShareController& controller() { return *m_controller; }
    QComboBox* accountCombo() const { return m_accounts; }
    QvrUIDeviceList* deviceList() const { return m_devices; }
    QLabel* priceLabel() const { return m_price; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* detailLabel() const { return m_detail; }
    TitledToolTip* detailTip() const { return m_detailTip; }
    ImageButton* balanceButton() const { return m_balancePay; }
    ImageButton* wechatButton() const { return m_wechatPay; }
    ImageButton* alipayButton() const { return m_aliPay; }
    ImageButton* printButton() const { return m_print; }
    // The matter's other way out ("稍后再查", "不再打印"); hidden while it offers none.
    QPushButton* sideButton() const { return m_side; }
    QPushButton* refreshButton() const { return m_refresh; }

    // JobLeaveGuard
    Leave leaveState() const override;
    void waitToLeave(std::function<void()> then) override;
    std::string leaveQuestion() const override;
    void leftUnsettled() override;

    // OpenPayments::Matter
    std::optional<OpenPayments::Clock::time_point> answerDue() const override;
    void programEnding() override;

signals:
    // The job's status is final for this window: the job window checks it and may end.
    void jobStatusChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void styleButtons();
    void productionLayout();
    void showDetail();
    void fillAccounts();
    void fillDevices();

    // ShareView
    void listsChanged() override;
    void stateChanged() override;
    void message(const std::string& caption, const std::string& text, MsgIcon icon) override;
    void ask(const std::string& caption, const std::string& text, std::function<void(bool yes)> answer) override;
    void tell(const std::string& text, std::function<void()> closed) override;
    void openPay(const PayRequest& request, std::function<void(PayEnd end)> done) override;
    void closePay() override;
    void closeWindow() override;
    void jobSettled() override;
    void leaveMayGoOn() override;

    QGroupBox* m_group;
    QLabel* m_greeting;
    QLabel* m_accountLabel;
    QComboBox* m_accounts;
    QLabel* m_priceLabel;
    QLabel* m_price;
    QLabel* m_unit;
    QLabel* m_detail;
    TitledToolTip* m_detailTip;
    QLabel* m_note;
    QLabel* m_payLabel;
    ImageButton* m_balancePay;
    ImageButton* m_wechatPay;
    ImageButton* m_aliPay;
    ImageButton* m_print;
    QPushButton* m_side;
    QTimer* m_clock;  // the money's minute: open trades are asked when due
    QPointer<CThirdPayDlg> m_pay;
    QLabel* m_deviceLabel;
    QPushButton* m_refresh;
    QvrUIDeviceList* m_devices;
    std::unique_ptr<ShareController> m_controller;
    std::function<void()> m_afterAnswer;  // the window's leave, waiting for a charge's answer
    bool m_destroying = false;
};
