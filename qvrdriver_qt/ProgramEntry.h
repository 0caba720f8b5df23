#pragma once
// The start of qvrdriver_qt: the launch argument, one instance per user, the log and the window.
// Exit codes: 0 when another instance runs and took the path (or raised its window), 1 when it
// refused the path (a missing file, a type it does not print; the reason goes to stderr), -1 when
// it did not answer, 0 when nobody logged in, 0 for --help (the usage on stdout), 2 for any other
// "--" option (the usage on stderr), otherwise the event loop's.
constexpr int kRefusedExit = 1;
int driverMain(int argc, char** argv);
