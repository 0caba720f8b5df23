#pragma once
// A small dark notice at the bottom right of the screen: one message, closed by a click on it
// or after the display time (none when the time is 0 or less).
#include <QDialog>

class QLabel;
class QTimer;

class CUpgradeSilenceDlg : public QDialog {
    Q_OBJECT
public:
    CUpgradeSilenceDlg(const QString& message, int displaySeconds, QWidget* parent = nullptr);

    // Where the notice goes on a screen of that size: 5 pixels from the right, 45 from the bottom.
    static QPoint placement(const QSize& screen, const QSize& notice);

    QString message() const;
    int elapsedSeconds() const { return m_elapsed; }

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void onTimer();

private:
    QLabel* m_text;
    QTimer* m_timer;
    int m_displaySeconds;
    int m_elapsed = 0;
};

// "upgrade" mode: the upgrade-finished notice for the configured version, 5 seconds, modal.
void runUpgradeNotice();
