#pragma once
// Runs the real qvrdriver_qt offscreen from a program folder of its own (so it reads a test's
// config.json), and asks it, as a later start does, which account it has open.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"

class DriverRun {
public:
    // Copies qvrdriver_qt and libqvrui_qt.so from $VRK_BIN_DIR into home/prog, whose config names
    // serverUrl. home must be the test's TestHome (the program's data and runtime folders).
    DriverRun(const std::filesystem::path& home, const std::string& serverUrl);
    // Kills every instance of this folder's program that is still running.
    ~DriverRun();
    DriverRun(const DriverRun&) = delete;
    DriverRun& operator=(const DriverRun&) = delete;

    std::string program() const { return (m_prog / "qvrdriver_qt").string(); }
    // Replaces the program's config.json (before a start).
    void setConfig(const std::string& json) const;
    // The environment a start needs here (offscreen, no leak report for Qt's offscreen screen).
    static void prepareEnvironment();

    // A first start that keeps running; extraEnv goes into its environment only. Returns once it
    // listens for later starts. Its stderr goes to errorsTo when one is named.
    pid_t startFirst(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                     const std::filesystem::path& errorsTo = {});
    // Waits until a first start (however it was made) listens for later starts.
    bool waitListening(int seconds = 120) const;
    platform::ProcessResult laterStart(const std::vector<std::string>& args) const;
    // Asks the running program until it has this account open.
    bool waitForAccount(const std::string& name, int seconds = 120) const;
    void kill(pid_t pid) const;
    // Running processes of this folder's program.
    std::vector<pid_t> running() const;

    std::filesystem::path socketPath() const { return m_home / "runtime/qvrdriver_qt.sock"; }
    bool listening() const;
    std::string log() const;

private:
    std::filesystem::path m_home;
    std::filesystem::path m_prog;
};
