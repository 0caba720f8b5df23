#pragma once
// Starts the mail-order program for the logged-in user. The login travels in the child's
// environment only, so the token never shows in the process list, and the program keeps running
// after this process stops waiting for it.
#include <string>

#include "UserInfo.h"

class MailOrderLauncher {
public:
    enum class Result {
        Started,      // running (or handed over to a running instance and ended well)
        Missing,      // no program at the path
        StartFailed,  // could not be run, or ended with an error at once
        BadLogin,     // the login cannot be handed over (too long, or characters it cannot carry)
    };

    // How long a start is watched for an early failure.
    static constexpr int kWatchMs = 1000;

    // The program qvrdriver_qt beside this program.
    MailOrderLauncher();
    explicit MailOrderLauncher(std::string program);

    // Blocks up to kWatchMs; call it off the GUI thread.
    Result launch(const UserInfo& user) const;
    const std::string& program() const { return m_program; }

    // The text a user sees when the start did not work.
    std::string failureText(Result result) const;

private:
    std::string m_program;
};
