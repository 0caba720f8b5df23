#pragma once
// The self-service panel's cross-network route: one CNetPrint attempt per run.
#include "CNetPrint.h"
#include "NetPrintRoute.h"

class CNetPrintRoute : public NetPrintRoute {
public:
    explicit CNetPrintRoute(CNetPrint::Options options = CNetPrint::Options::fromConfig());
    int run(const UserInfo& user, const PrintJobPtr& job) override;

private:
    CNetPrint::Options m_options;
};
