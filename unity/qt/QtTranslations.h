#pragma once
#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

// Qt's own dialogs (the file dialog, the standard buttons of message boxes) speak Chinese only
// with Qt's catalogue installed. A folder without it is logged and the program goes on in English.
// Returns whether the catalogue was installed.
bool installQtTranslations(QCoreApplication& app,
                           const QString& folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath));
