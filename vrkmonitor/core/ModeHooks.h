#pragma once
#include <functional>
#include <memory>
#include <string>

#include "AppService.h"
#include "UiGateway.h"

// What a mode or a start-up step gets from the application.
struct AppContext {
    UiGateway& ui;
    std::string params;                 // the parameter text of the command line
    std::string programPath;            // the running executable
    std::string configDir;              // the data folder's config folder (stores)
    std::string portFilePath;           // where the virtual printer's port writes each job (normal mode)
    std::string jobDir;                 // private, emptied at start (normal mode)
    std::function<void()> requestQuit;  // ends the event loop; any thread
};

// The parts of start-up that other areas provide. An empty hook is logged as missing
// from this build and skipped.
struct ModeHooks {
    // Started in this order in normal mode, stopped in the reverse order at shut-down.
    using ServiceStarter = std::function<std::unique_ptr<AppService>(AppContext&)>;
    // Runs a whole mode on the main thread (modal dialogs), then the program ends.
    using ModeRunner = std::function<void(AppContext&)>;

    ServiceStarter startDiscovery;    // print-box discovery loop
    ServiceStarter startPipeline;     // job threads, linked and started, and the production server
                                      // when the setting produce_print is non-zero
    ServiceStarter startUpgradeLoop;  // empties the package folder, runs the upgrade loop on its own
                                      // thread; calls requestQuit once it launched an installer
    ModeRunner runSetting;            // "setting": the settings pop-up (setting store read-write)
    ModeRunner runUpgradeNotice;      // "upgrade": the upgrade-finished notice
    ModeRunner uninstallPrinters;     // "uninstall": remove the listed printers, reset the spool
    ModeRunner runCloudPrint;         // "cloudprint": QR login, then the mail-order dialog
};
