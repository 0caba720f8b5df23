#pragma once
// The start of qvrdriver_qt: the launch argument, one instance per user, the log and the window.
// Exit codes: -1 when another instance runs (the path went to it), 0 when nobody logged in,
// otherwise the event loop's.
int driverMain(int argc, char** argv);
