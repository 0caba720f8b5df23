// The library's own copy of unity logs through Qt's message handler, so the program that loads
// it keeps one log.
#include "QtLogSink.h"

namespace {

const bool kRouted = (routeUnityLogToQt(), true);

}  // namespace
