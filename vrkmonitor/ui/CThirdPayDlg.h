#pragma once
// The QR pay window: the pay code as a QR picture, a poll of the payment once a second (one at a
// time, off the GUI thread), "paid" and closed two seconds later. Closed by the user (or by the
// end of the program) before the payment was reported, it polls once more and waits for that
// poll's answer before it goes. Afterwards outcome() tells the caller: paid, unpaid in the
// service's words, or unknown when the last poll got no answer.
#include <QDialog>
#include <memory>

#include "cloud/PayPollController.h"
#include "cloud/ShareView.h"
#include "core/OpenPayments.h"

class QLabel;
class QTimer;
class PictureLabel;

class CThirdPayDlg : public QDialog, public OpenPayments::Matter {
    Q_OBJECT
public:
    CThirdPayDlg(const PayRequest& request, QWidget* parent = nullptr);
    ~CThirdPayDlg() override;

    bool paid() const { return m_controller->paid(); }
    PayEnd outcome() const { return m_controller->end(); }
    QString messageText() const;
    // The amount and the trade number this code pays, as shown under the instruction.
    QString detailsText() const;
    PictureLabel* qrPicture() const { return m_qr; }

    void done(int result) override;

    // OpenPayments::Matter: its last poll is waited for; the end closes it (its trade stays in
    // the journal until the service settled it).
    std::optional<OpenPayments::Clock::time_point> answerDue() const override;
    void programEnding() override;

private slots:
    void onTick();

private:
    void startPoll();
    void showState();
    void finish(int result);

    PayRequest m_request;
    std::shared_ptr<PayPollController> m_controller;
    OpenPayments::Clock::time_point m_pollDue;
    PictureLabel* m_qr;
    QLabel* m_message;
    QLabel* m_details;
    QTimer* m_timer;
    int m_result = 0;
    bool m_closing = false;
    bool m_finished = false;
};
