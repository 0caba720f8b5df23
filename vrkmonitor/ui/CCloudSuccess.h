#pragma once
// The notice after a mail-order print order was created: where to follow the order.
#include <QDialog>

class QLabel;

class CCloudSuccess : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kText = "云打印订单已生成，请前往移动端查看。";

    explicit CCloudSuccess(QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }

private:
    QLabel* m_message;
};
