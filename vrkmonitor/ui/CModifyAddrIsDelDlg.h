#pragma once
// Asks before an address is deleted: accepted means "是(Y)".
#include <QDialog>

class QLabel;

class CModifyAddrIsDelDlg : public QDialog {
    Q_OBJECT
public:
    explicit CModifyAddrIsDelDlg(const QString& message, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }

private:
    QLabel* m_message;
};
