#pragma once
// The self-service panel's cross-network route: one CNetPrint attempt at a time, on a thread of
// its own (an attempt can take a quarter of an hour), owned by the panel: the route's end
// cancels the attempt and waits for it, so nothing of it outlives the window.
#include <QObject>
#include <memory>

#include "BackgroundWorker.h"
#include "CNetPrint.h"
#include "NetPrintRoute.h"

class CNetPrintRoute : public NetPrintRoute {
public:
    explicit CNetPrintRoute(CNetPrint::Options options = CNetPrint::Options::fromConfig());
    ~CNetPrintRoute() override;
    CNetPrintRoute(const CNetPrintRoute&) = delete;
    CNetPrintRoute& operator=(const CNetPrintRoute&) = delete;

    // Call on a thread with an event loop (the window's); done comes back there, after the job
    // has been given the run's document id.
    void start(const UserInfo& user, const PrintJobPtr& job, Done done) override;
    // The whole attempt on the calling thread, for a caller without an event loop.
    int run(const UserInfo& user, const PrintJobPtr& job) override;

private:
    // Cancels a running attempt and waits for its thread (a request under way ends first).
    void stop();

    CNetPrint::Options m_options;
    QObject m_receiver;  // lives on the starting thread: the outcome is delivered there
    std::shared_ptr<CNetPrint> m_print;
    BackgroundWorker m_worker{&m_receiver};
};
