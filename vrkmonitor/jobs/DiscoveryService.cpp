/*
 * Runs the shared scanner's periodic scan for this service's lifetime: start launches it, and stop
 * or destruction ends and joins it.
 */
#include "DiscoveryService.h"

#include "CScanDevice.h"

std::unique_ptr<AppService> DiscoveryService::start(AppContext&)
{
    CScanDevice::getInstance()->startAutoScan();
    return std::make_unique<DiscoveryService>();
}

DiscoveryService::~DiscoveryService()
{
    stop();
}

void DiscoveryService::stop()
{
    CScanDevice::getInstance()->stopAutoScan();
}
