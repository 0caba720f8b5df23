#include "CNetPrintRoute.h"

CNetPrintRoute::CNetPrintRoute(CNetPrint::Options options) : m_options(std::move(options)) {}

int CNetPrintRoute::run(const UserInfo& user, const PrintJobPtr& job)
{
    CNetPrint print(user, job, m_options);
    print.run();
    return print.NetPrintResult;
}

static_assert(NetPrintRoute::kDone == kNetDone && NetPrintRoute::kCancelled == kNetCancelled,
              "the panel reads the outcomes of CNetPrint");
