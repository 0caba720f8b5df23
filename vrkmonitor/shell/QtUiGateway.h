#pragma once
#include <QObject>
#include <condition_variable>
#include <mutex>

#include "core/UiGateway.h"

// The gateway of the Qt application. Create it on the GUI thread; tasks reach that thread
// as queued calls (never a blocking queued connection).
class QtUiGateway : public QObject, public UiGateway {
    Q_OBJECT
public:
    explicit QtUiGateway(QObject* parent = nullptr);
    ~QtUiGateway() override;

    bool invoke(std::function<void()> task) override;
    void close() override;
    bool isClosed() const override;
    MsgResult showMessage(const std::string& title, const std::string& text, MsgButtons buttons,
                          MsgIcon icon = MsgIcon::None) override;
    void postMessage(const std::string& title, const std::string& text, MsgIcon icon) override;

private:
    struct Call;
    void runCall(const std::shared_ptr<Call>& call);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
};
