#pragma once
// Calls back after each ping that Qt's websocket answers on its own, once the pong is queued.
// Qt tells of those pings only through the signal of its frame reader, a child of the socket
// that is no public API: it is found by its class name. The socket drops every connection to
// that signal when it opens anew and makes its own again (the one that writes the pong), so
// attach() is called after each open, to come after it.
#include <QMetaObject>
#include <QObject>
#include <functional>

class QWebSocket;

class PongWatch : public QObject {
    Q_OBJECT
public:
    PongWatch(QWebSocket* socket, std::function<void()> answered);

    // False where this Qt has no such reader.
    bool attach();

private slots:
    void on_ping();

private:
    QWebSocket* m_socket;
    std::function<void()> m_answered;
    QMetaObject::Connection m_connection;
};
