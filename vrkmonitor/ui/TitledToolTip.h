#pragma once
#include <QLabel>
#include <QTimer>

// A tooltip of its own for one control: black on white with a bold title line, at most 600
// pixels wide, up 50 ms after the pointer comes and gone when it leaves or after 33.92 s. Qt's
// own tooltip has no title, keeps its colours app-wide and waits 700 ms.
class TitledToolTip : public QLabel {
    Q_OBJECT
public:
    TitledToolTip(QWidget* anchor, QString title);

    // An empty text: the control has no tip.
    void setTipText(const QString& text);
    QString tipText() const { return m_text; }

    static constexpr int kMaxWidth = 600;
    static constexpr int kWakeMs = 50;
    static constexpr int kShownMs = 33920;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void popUp();
    void fitWidth();

    QWidget* m_anchor;
    QString m_title;
    QString m_text;
    QTimer m_wake;
    QTimer m_sleep;
};
