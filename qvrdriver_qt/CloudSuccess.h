#pragma once
// The confirmation shown once the server created the order: follow it on a phone (the app and
// the mini program to download). Its close button and confirm button end it alike; the order
// step closes the main window after it.
#include <QDialog>

class Config;
class QPushButton;

class CloudSuccess : public QDialog {
    Q_OBJECT
public:
    explicit CloudSuccess(QWidget* parent = nullptr);
    // With that configuration (title), for tests.
    CloudSuccess(const Config& config, QWidget* parent);

    QPushButton* confirm_button() const { return m_confirm; }

private slots:
    void on_pushButton_clicked();

private:
    QPushButton* m_confirm;
};
