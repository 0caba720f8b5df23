#pragma once
// The mail-order window: delivery address (with the address book), a merchant that delivers
// there, a file and its print options, a pay account and a pay method, with the price updated
// as the user chooses. The logic is MailOrderController's; server lists load off the GUI thread.
// Submitting belongs to a handler set from outside; without one the button stays disabled.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/MailOrderController.h"
#include "cloud/MailOrderJournal.h"
#include "ProvinceTree.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class CComboxAutoMatch;
class ImageButton;

class CCloudModeDlg_LargeFile : public QDialog {
    Q_OBJECT
public:
    // What the submit button runs: upload, payment and order, reading the controller.
    using SubmitHandler = std::function<void(CCloudModeDlg_LargeFile&)>;
    // Asked before the window closes (close box, "取消"); false keeps it open.
    using CloseGuard = std::function<bool()>;

    CCloudModeDlg_LargeFile(MailOrderController::Deps deps, _tagPrintJobInfo& job, QWidget* parent = nullptr,
                            std::string provinceFile = ProvinceTree::defaultPath());

    void setSubmitHandler(SubmitHandler handler);
    void setCloseGuard(CloseGuard guard);
    // From now on nothing the order is made of can be changed; "提交" and "取消" stay.
    void lockChoices();
    bool choicesLocked() const { return m_choicesLocked; }
    // An order kept from a former run: its choices shown as they were sent and locked; the lists
    // that arrive later change nothing, and "提交" works on the kept order.
    void showKept(const MailOrderKeptView& view, int64_t amountFen, int payType);
    bool showsKept() const { return m_kept.has_value(); }
    MailOrderController& controller() { return *m_controller; }

    // True once the first address, merchant and account lists have come back.
    bool listsLoaded() const { return m_accountsLoaded; }
    // No list request in flight.
    bool idle() const { return m_inFlight == 0; }

    CComboxAutoMatch* addressCombo() const { return m_addressCombo; }
    CComboxAutoMatch* servicerCombo() const { return m_servicerCombo; }
    CComboxAutoMatch* bindingCombo() const { return m_bindingCombo; }
    CComboxAutoMatch* accountCombo() const { return m_accountCombo; }
    QPushButton* addressButton() const { return m_addressButton; }
    QLineEdit* fileEdit() const { return m_fileEdit; }
    QLineEdit* fromEdit() const { return m_fromEdit; }
    QLineEdit* toEdit() const { return m_toEdit; }
    QLineEdit* copiesEdit() const { return m_copiesEdit; }
    QRadioButton* radio(int id) const;  // by the option ids below
    QLabel* feeLabel() const { return m_fee; }
    QLabel* detailLabel(int column) const { return m_detail[column]; }
    ImageButton* payButton(int payType) const { return m_payButtons[payType - 1]; }
    ImageButton* submitButton() const { return m_submit; }
    // Why there is no price or "提交" is grey, beside the button.
    QLabel* reasonLabel() const { return m_reason; }
    // What the window waits for while it is greyed (empty: nothing); readable while greyed.
    void showWaiting(const QString& words);
    QLabel* waitingLabel() const { return m_waiting; }

    enum RadioId { Mono, Colour, Simplex, Duplex, LongEdge, ShortEdge, A4, A3, K8, K16, Paper70, Paper60, NoBinding, Binding, RadioCount };

public slots:
    void reject() override;
    // The file the user picked in the open-file dialog.
    void chooseFile(const QString& path);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onOpenFile();
    void onAddressBook();

private:
    void buildControls();
    QWidget* buildOptionRows();
    QWidget* buildPayRows();
    void connectOptions();
    void loadAddressList(std::function<void()> then);
    void loadServicers(std::function<void()> then = {});
    void loadCompanyList();
    void fillAddressCombo();
    void fillServicerCombo();
    void fillBindingCombo();
    void syncView();
    // Wider when a list brought longer texts.
    void growToFit();
    void syncPayButtons();
    void onRadio(int id);
    void showColourRefusal(const std::string& text);
    void syncKept();
    // The chosen file's path as plain text: its bidi controls cannot reorder its name.
    void showFile(const QString& path);
    void checkRadios(const MailOrderOptions& options);
    bool submittable() const;

    std::shared_ptr<MailOrderController> m_controller;
    std::string m_provinceFile;
    SubmitHandler m_submitHandler;
    CloseGuard m_closeGuard;
    bool m_choicesLocked = false;
    std::optional<MailOrderKeptView> m_kept;
    int64_t m_keptAmount = 0;
    int m_keptPayType = 1;
    int m_inFlight = 0;
    bool m_accountsLoaded = false;

    QLabel* m_welcome;
    CComboxAutoMatch* m_addressCombo;
    QPushButton* m_addressButton;
    CComboxAutoMatch* m_servicerCombo;
    QLineEdit* m_fileEdit;
    QPushButton* m_fileButton;
    QLineEdit* m_fromEdit;
    QLineEdit* m_toEdit;
    QLineEdit* m_copiesEdit;
    QRadioButton* m_radios[RadioCount];
    QLabel* m_flipLabel;
    CComboxAutoMatch* m_bindingCombo;
    QPlainTextEdit* m_remark;
    CComboxAutoMatch* m_accountCombo;
    QLabel* m_fee;
    QLabel* m_feeUnit;
    QLabel* m_detail[3];
    ImageButton* m_payButtons[3];
    ImageButton* m_submit;
    QPushButton* m_cancel;
    QLabel* m_reason;
    QLabel* m_waiting;
};
