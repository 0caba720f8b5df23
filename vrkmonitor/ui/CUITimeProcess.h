#pragma once
// The small "正在上传" window: a progress bar and "请稍等，上传N%" while a file uploads. Hidden
// until the first progress report; setDone shows 100 % for half a second, then hides it.
#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;

class CUITimeProcess : public QDialog {
    Q_OBJECT
public:
    explicit CUITimeProcess(QWidget* parent = nullptr);

    // Bar at the percentage, its text, window shown.
    void setProgress(int percent);
    // Before an upload: bar at 0, "请稍等", window hidden.
    void reset();
    // The upload is over: 100 % shown for half a second, then hidden. Never blocks.
    void setDone();

    // A progress report callable from the uploading thread; it reaches this window on the GUI
    // thread and is dropped once the window is gone.
    std::function<void(int)> reporter();

    int position() const;
    QString text() const;

    static constexpr int kDoneShowMs = 500;

private:
    QProgressBar* m_bar;
    QLabel* m_text;
};
