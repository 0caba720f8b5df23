/*
 * Installs a Qt message handler that drops every message below fatal; a fatal one is printed to
 * stderr and then aborts the process.
 */
#include "QuietQt.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

void quietQt()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtFatalMsg) return;
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        std::abort();
    });
}

}  // namespace fuzzsupport
