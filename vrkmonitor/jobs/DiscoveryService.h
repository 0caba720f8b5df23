#pragma once
// Normal mode's print-box discovery: the periodic scan on its own thread, ended at shut-down.
#include <memory>

#include "core/AppService.h"

struct AppContext;

class DiscoveryService : public AppService {
public:
    // Starts the periodic scan (at once, then every 30 minutes); the hook for
    // ModeHooks::startDiscovery.
    static std::unique_ptr<AppService> start(AppContext& context);

    ~DiscoveryService() override;
    // Ends a scan in progress and joins the thread.
    void stop() override;
};
