#pragma once
// The program's picture, shown at once while a mode's first window gets ready: loading the CJK
// fonts and the first window's controls takes a second or more on a slow machine, with nothing on
// screen. It draws no text, so it needs no font, and it goes once another window has painted.
#include <QSplashScreen>

class StartPicture : public QSplashScreen {
public:
    StartPicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
