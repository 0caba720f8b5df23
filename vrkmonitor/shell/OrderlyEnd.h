#pragma once
// Ending the program is leaving its windows: a signal, the settings OK of another instance or an
// upgrade first lets the money requests in flight get their answers (each up to its own time-out,
// the event loop running so the windows handle them), saying meanwhile that the program waits,
// and only then quits. It writes nothing: money in doubt is in the journal since before it moved.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "core/OpenPayments.h"


class OrderlyEnd : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 50;
    static constexpr const char* kWaiting = "程序正在等待支付结果，稍后自动退出";

    OrderlyEnd(OpenPayments& payments, std::function<void()> quit, QObject* parent = nullptr);
    ~OrderlyEnd() override;

    // GUI thread; later calls change nothing.
    void begin();
    bool begun() const { return m_begun; }
    // The notice shown while the end waits (it has no button: the end closes it); null when it
    // does not wait.
    QDialog* waitingNotice() const { return m_notice; }

private:
    void check();

    OpenPayments& m_payments;
    std::function<void()> m_quit;
    QTimer m_timer;
    QPointer<QDialog> m_notice;
    bool m_begun = false;
    bool m_done = false;
};
