#include "QtTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

#include "log.h"

namespace {
// Our programs are Chinese whatever the system's locale says, so the catalogue is named, not looked up.
constexpr char kCatalogue[] = "qtbase_zh_CN";
}  // namespace

bool installQtTranslations(QCoreApplication& app, const QString& folder)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLatin1String(kCatalogue), folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        LOG_WARNING("Qt's translations %s.qm are not in %s; Qt's own dialogs stay in English", kCatalogue,
                    folder.toUtf8().constData());
        return false;
    }
    return true;
}
