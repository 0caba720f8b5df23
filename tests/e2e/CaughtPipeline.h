#pragma once
// The road of a caught job as normal start-up links it (catch, charge, send, clear, and the
// conversion beside them) over a real spool folder, with sends that never sleep. The members are
// destroyed in reverse order, so the catcher stops first and the clean-up step last.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "jobs/JobCatch.h"
#include "jobs/JobClear.h"
#include "jobs/JobConvert.h"
#include "jobs/JobRun.h"
#include "jobs/JobSend.h"
#include "platform/Folders.h"

// The folder of the programs under test (qvr-print, qvr-pcl2pdf).
inline std::string e2eBinDir()
{
    const char* dir = std::getenv("VRK_BIN_DIR");
    return dir ? dir : "";
}

class CaughtPipeline {
public:
    CaughtPipeline(std::shared_ptr<platform::spool::PrintQueue> queue, UiGateway& gateway, ChargeWindows windows,
                   const std::string& jobDir)
        : manager(e2eBinDir() + "/qvr-pcl2pdf"),
          clear(fast.clock()),
          send(quickSend()),
          run(gateway, std::move(windows)),
          convert(manager),
          catcher(std::move(queue), gateway, catchConfig(jobDir))
    {
        catcher.addNext(&run);
        catcher.addNext(&convert);
        run.m_next = &send;
        send.m_next = &clear;
    }

    bool start() { return clear.start() && send.start() && run.start() && convert.start() && catcher.start(); }

    FakeTime fast;
    JobManager manager;
    JobClear clear;
    JobSend send;
    JobRun run;
    JobConvert convert;
    JobCatch catcher;

private:
    static JobSend::Env quickSend()
    {
        JobSend::Env env;
        env.sleep = [](std::chrono::milliseconds) {};
        env.runMode = [] { return 2u; };
        return env;
    }

    static JobCatchConfig catchConfig(const std::string& jobDir)
    {
        JobCatchConfig config;
        config.portFilePath = platform::portFilePath();
        config.jobDir = jobDir;
        config.producePrint = [] { return false; };
        return config;
    }
};
