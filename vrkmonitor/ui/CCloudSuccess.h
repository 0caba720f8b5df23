#pragma once
// The notice after a mail-order print order was created: where to follow the order.
#include <QDialog>

class QLabel;

class CCloudSuccess : public QDialog {
    Q_OBJECT
public:
    explicit CCloudSuccess(QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }

private:
    QLabel* m_message;
};
