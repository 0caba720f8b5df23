#pragma once
// The seam through which the self-service panel prints across networks: the job's document is
// uploaded, paginated by the service and its id left in the job's strDocumentId.
#include <memory>

#include "app/PrintJobInfo.h"
#include "app/UserInfo.h"

class NetPrintRoute {
public:
    static constexpr int kDone = 3;  // the document is on the service and may be confirmed

    virtual ~NetPrintRoute() = default;
    // Blocking, on a worker thread: kDone, or 1 and 2 for a time-out, anything else for a failure
    // of the service.
    virtual int run(const UserInfo& user, const PrintJobPtr& job) = 0;
};
