#include "CDeviceKeepAlive.h"

#include "PrintBoxApi.h"

CDeviceKeepAlive::CDeviceKeepAlive(const std::string& boxIp, const std::string& token) : m_boxIp(boxIp), m_token(token)
{
    m_mode = kPeriodicMode;
    m_interval = 20000;
    // The first request goes out as soon as the keep-alive starts, the next ones an interval apart.
    setTimeSource([this] { return processUptimeMs() + m_interval; }, {});
}

CDeviceKeepAlive::~CDeviceKeepAlive()
{
    Stop();
}

void CDeviceKeepAlive::Process(int&)
{
    if (m_boxIp.empty() || m_token.empty()) return;
    printbox::keepAlive(m_boxIp, m_token);
}
