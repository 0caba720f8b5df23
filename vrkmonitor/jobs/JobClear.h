#pragma once
// The last step: once a job's conversion has finished, deletes its files and lets the record go.
#include "MThreadQueue.h"
#include "core/PrintJobInfo.h"
#include "toolkit.h"

class JobClear : public MThreadQueue<PrintJobPtr> {
public:
    static constexpr std::chrono::seconds kProduceGrace{3};    // a production request reads the final status
    static constexpr std::chrono::seconds kConvertPoll{10};

    explicit JobClear(WaitClock clock = WaitClock::system());
    ~JobClear() override { stopAndWait(); }

protected:
    int process(PrintJobPtr& job) override;

private:
    bool running() const { return state() == kRunning; }
    WaitClock m_clock;
};
