#pragma once
// Where the programs' windows stand and which frame buttons they offer, so a window opens whole
// on the screen and a small dialog never offers to fill it.
class QWidget;

namespace windowplace {

// A frame title bar the window manager may add above a window's inside, before it is known.
constexpr int kTitleBarGuess = 40;

// The window offers title, menu, minimise (when it had it) and close, never maximise.
void withoutMaximise(QWidget& window);
// Before it shows: the window, its title bar counted, centred on the screen's free area and kept
// whole inside it (a window larger than the area starts at its top left).
void placeWhole(QWidget& window);
// Before it shows: centred on its parent window's frame, kept whole on the screen.
void centreOnParent(QWidget& window);

// The window a notice concerns when its caller names none: the modal window the user must
// answer, else the active one, else the last visible window that stays on top (the job window);
// null when none shows. `except` (the notice itself) is never the answer.
QWidget* concernedWindow(const QWidget* except = nullptr);
// Before it shows: the notice stands above the window every time (the window manager's
// transient of it, on top when the window is, raised once shown) and centred on it, also when
// it takes its size only as it shows; kept whole on the screen. Without a window it is
// centred on the screen.
void above(QWidget& notice, QWidget* window);

}  // namespace windowplace
