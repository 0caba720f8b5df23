#pragma once
// The application of the window targets: offscreen, with HOME and the XDG folders in the run's
// own folder, so the rows and files the windows keep never touch the user's, and Qt kept quiet
// (quietQt).
#include <functional>
#include <string>

namespace fuzzsupport {

// Makes the application on the first call; returns the run folder (see runFolder).
const std::string& offscreenApp(const char* name);

// Runs the event loop until done() or limitMs have passed.
void spinUntil(const std::function<bool()>& done, int limitMs);

}  // namespace fuzzsupport
