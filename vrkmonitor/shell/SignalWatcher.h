#pragma once
#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns signals such as SIGTERM into a Qt signal on the GUI thread: the handler only writes the
// signal number into a pipe that the event loop watches.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    std::vector<int> m_signals;
};
