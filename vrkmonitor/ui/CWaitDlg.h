#pragma once
// The small "please wait" window: a centred message followed by moving dots. It asks its
// controller once a second for the text, and more often whether to close. It comes up only
// when the wait lasts: a wait over within kShowAfterMs (a caught job) shows no window at all.
#include <QDialog>
#include <cstdint>

class QLabel;
class QTimer;
class WaitController;

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    CWaitDlg(WaitController& controller, std::uint64_t session, QWidget* parent = nullptr);
    ~CWaitDlg() override;

    // Shows a window for the session on the GUI thread (from any thread); it deletes itself on close.
    static void showFor(WaitController& controller, std::uint64_t session);

    QString messageText() const;
    static constexpr int kShowAfterMs = 300;
    static constexpr int kCloseCheckMs = 100;
    // Ends the session at once, so a window opened right after gets shown.
    void done(int result) override;

private slots:
    void onTick();
    void onCloseCheck();
    void showNow();

private:
    WaitController& m_controller;
    std::uint64_t m_session;
    QLabel* m_message;
    QTimer* m_timer;
    QTimer* m_closeCheck;
};
