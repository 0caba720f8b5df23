#pragma once

// Something normal mode starts and must end before the program does: a thread or a set of
// threads (discovery, the job pipeline, the upgrade loop).
class AppService {
public:
    virtual ~AppService() = default;
    // Asks every thread of the service to end and joins it. Called once, on the main
    // thread, after the UI gateway was closed.
    virtual void stop() = 0;
};
