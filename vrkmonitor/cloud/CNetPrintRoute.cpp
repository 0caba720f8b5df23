/*
 * Runs one CNetPrint attempt either on the background worker, with the outcome delivered on the
 * receiver's thread, or on the caller's own thread. Both paths copy the print's document id into
 * the job after the run and return NetPrintResult. start() stops any earlier attempt first, so one
 * route runs at most one attempt.
 */
#include "CNetPrintRoute.h"

CNetPrintRoute::CNetPrintRoute(CNetPrint::Options options) : m_options(std::move(options)) {}

CNetPrintRoute::~CNetPrintRoute()
{
    stop();
}

void CNetPrintRoute::stop()
{
    // Cancelling the print first lets the join below return once a request under way has ended,
    // instead of after the whole run.
    if (m_print) m_print->cancel();
    m_worker.cancel();
    m_worker.join();
}

void CNetPrintRoute::start(const UserInfo& user, const PrintJobPtr& job, Done done)
{
    stop();
    // Both worker lambdas hold this pointer, so the print outlives m_print being replaced by a
    // later start().
    auto print = std::make_shared<CNetPrint>(user, job, m_options);
    m_print = print;
    m_worker.run<int>(
        [print](const BackgroundWorker::CancelFlag&) {
            print->run();
            return print->NetPrintResult;
        },
        [print, job, done = std::move(done)](int result) {
            // Written here, on the window's thread, and only while the window still wants it.
            job->strDocumentId = print->documentId();
            done(result);
        });
}

int CNetPrintRoute::run(const UserInfo& user, const PrintJobPtr& job)
{
    CNetPrint print(user, job, m_options);
    print.run();
    job->strDocumentId = print.documentId();
    return print.NetPrintResult;
}

static_assert(NetPrintRoute::kDone == kNetDone && NetPrintRoute::kCancelled == kNetCancelled &&
                  NetPrintRoute::kNoPdf == kNetNoPdf,
              "the panel reads the outcomes of CNetPrint");
