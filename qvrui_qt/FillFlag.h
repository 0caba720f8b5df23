#pragma once
// Set while a window refills its own combo boxes, so the change signals that the refill raises
// are not taken for the user's choices.
#include <QMutex>
#include <QMutexLocker>

class FillFlag {
public:
    void begin()
    {
        QMutexLocker lock(&m_mutex);
        m_filling = true;
    }
    void end()
    {
        QMutexLocker lock(&m_mutex);
        m_filling = false;
    }
    bool active()
    {
        QMutexLocker lock(&m_mutex);
        return m_filling;
    }

private:
    bool m_filling = false;
    QMutex m_mutex;
};
