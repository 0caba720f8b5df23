#pragma once
// Ends the normal-mode instance of VrkMonitor after the settings changed: SIGTERM to the
// process named in its instance lock, only when it is this user's and runs this program, so
// it stops in order. Never by process name.
bool endNormalInstance();
