#pragma once
// The seam through which the self-service panel prints across networks: the job's document is
// uploaded, paginated by the service and its id left in the job's strDocumentId.
#include <functional>
#include <memory>

#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class NetPrintRoute {
public:
    static constexpr int kDone = 3;       // the document is on the service and may be confirmed
    static constexpr int kCancelled = 4;  // the user closed the wait window: nothing to confirm
    static constexpr int kNoPdf = 5;      // the job has no PDF: a printer on the LAN only
    static constexpr const char* kLanOnly = "此文件只能在局域网内的打印机上打印，未扣费。请选择局域网内的打印机";

    using Done = std::function<void(int result)>;

    // A route that goes cancels the attempt it runs and waits for it: no outcome comes after.
    virtual ~NetPrintRoute() = default;
    // Starts one attempt; done gets the outcome later on the calling thread. The default runs the
    // attempt at once, for routes that do not block.
    virtual void start(const UserInfo& user, const PrintJobPtr& job, Done done) { done(run(user, job)); }
    // Blocking: kDone, kCancelled, kNoPdf, or 1 and 2 for a time-out, anything else for a failure
    // of the service. A cancelled run keeps the job's document id for the next attempt.
    virtual int run(const UserInfo& user, const PrintJobPtr& job) = 0;
};
