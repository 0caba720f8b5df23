#pragma once
// The windows of a mode the user started (the settings window, the mail-order window, their
// boxes) come up in front and take the keyboard, also over a job window of the running print
// monitor, which stays on top: each top-level window, when it first shows, gets the stay-on-top
// hint (a window manager keeps a window without it below every window with it), is raised and
// asks to be activated (on X11 Qt sends the window manager a _NET_ACTIVE_WINDOW request).
#include <QObject>

class QWidget;

class FrontWindows : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application from now on; owned by the application object.
    static void install(QObject& application);

    // What the watch does for one window shown for the first time; popups, tool tips and splash
    // pictures are left as they are, and a window shown without activating is not activated.
    static void bringToFront(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
