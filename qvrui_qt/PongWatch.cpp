/*
 * Hooks a callback onto the pingReceived signal of the socket's frame reader, which is found among
 * the socket's children by class name; each attach drops the previous connection first, so calls
 * never double.
 */
#include "PongWatch.h"

#include <QWebSocket>

PongWatch::PongWatch(QWebSocket* socket, std::function<void()> answered)
    : QObject(socket), m_socket(socket), m_answered(std::move(answered))
{
}

bool PongWatch::attach()
{
    disconnect(m_connection);
    for (QObject* child : m_socket->children()) {
        if (qstrcmp(child->metaObject()->className(), "QWebSocketDataProcessor") != 0) continue;
        m_connection = connect(child, SIGNAL(pingReceived(QByteArray)), this, SLOT(on_ping()));
        if (m_connection) return true;
    }
    return false;
}

void PongWatch::on_ping()
{
    m_answered();
}
