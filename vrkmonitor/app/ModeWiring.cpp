#include "ModeWiring.h"

ModeHooks buildModeHooks()
{
    ModeHooks hooks;
    // Normal mode, in start order:
    //   hooks.startDiscovery   - the print-box discovery loop
    //   hooks.startPipeline    - JobCatch, JobRun, JobSend, JobClear, JobConvert (and HttpServer)
    //   hooks.startUpgradeLoop - CUpgradeMgr on its own thread
    // Other modes:
    //   hooks.runSetting, hooks.runUpgradeNotice, hooks.uninstallPrinters, hooks.runCloudPrint
    return hooks;
}
