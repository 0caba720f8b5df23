#pragma once
// Ending the program is leaving its windows: a signal, the settings OK of another instance or an
// upgrade first lets the money requests in flight get their answers (each up to its own time-out,
// the event loop running so the windows handle them), then logs and records whatever stays in
// doubt, and only then quits.
#include <QObject>
#include <QTimer>
#include <functional>

#include "core/OpenPayments.h"

class OrderlyEnd : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 50;

    OrderlyEnd(OpenPayments& payments, std::string recordPath, std::function<void()> quit, QObject* parent = nullptr);

    // GUI thread; later calls change nothing.
    void begin();
    bool begun() const { return m_begun; }

private:
    void check();

    OpenPayments& m_payments;
    std::string m_recordPath;
    std::function<void()> m_quit;
    QTimer m_timer;
    bool m_begun = false;
    bool m_done = false;
};
