#pragma once
// The QR pay window: the pay code as a QR picture, a poll of the payment once a second (one at a
// time, off the GUI thread), "paid" and closed two seconds later. Closed by the user before the
// payment was reported, it polls once more before it goes. Afterwards paid() tells the caller.
#include <QDialog>
#include <memory>

#include "cloud/PayPollController.h"
#include "cloud/ShareView.h"

class QLabel;
class QTimer;
class PictureLabel;

class CThirdPayDlg : public QDialog {
    Q_OBJECT
public:
    CThirdPayDlg(const PayRequest& request, QWidget* parent = nullptr);

    bool paid() const { return m_controller->paid(); }
    QString messageText() const;
    PictureLabel* qrPicture() const { return m_qr; }

    void done(int result) override;

private slots:
    void onTick();

private:
    void startPoll();
    void showState();
    void finish(int result);

    std::shared_ptr<PayPollController> m_controller;
    PictureLabel* m_qr;
    QLabel* m_message;
    QTimer* m_timer;
    int m_result = 0;
    bool m_closing = false;
    bool m_finished = false;
};
