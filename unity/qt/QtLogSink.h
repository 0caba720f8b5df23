#pragma once
// In the Qt programs unity's log lines go to Qt's message handler, which writes the program's
// own log, so each program has one writer.
void routeUnityLogToQt();
