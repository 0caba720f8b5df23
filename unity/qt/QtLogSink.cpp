/*
 * Passes each unity log line to Qt, choosing qCritical, qWarning, qDebug or qInfo by its level
 * tag; a null or unknown tag is logged as info.
 */
#include "QtLogSink.h"

#include <QtGlobal>
#include <string_view>

#include "log.h"

namespace {

void toQt(const char* level, const std::string& message)
{
    const std::string_view tag(level ? level : "");
    const char* text = message.c_str();
    if (tag == "[ERROR]")
        qCritical("%s", text);
    else if (tag == "[WARNING]")
        qWarning("%s", text);
    else if (tag == "[DEBUG]")
        qDebug("%s", text);
    else
        qInfo("%s", text);
}

}  // namespace

void routeUnityLogToQt()
{
    setLogSink(&toQt);
}
