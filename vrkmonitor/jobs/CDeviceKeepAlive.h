#pragma once
// Tells a print box, about every 20 s while a job's data flows, that the job still runs.
#include <string>

#include "CWorkThread.h"

class CDeviceKeepAlive : public CWorkThread<int> {
public:
    CDeviceKeepAlive(const std::string& boxIp, const std::string& token);
    ~CDeviceKeepAlive() override;

protected:
    // One keep-alive request; a failure is only logged, it never stops the job.
    void Process(int& item) override;

private:
    const std::string m_boxIp;
    const std::string m_token;
};
