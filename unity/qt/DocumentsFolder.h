#pragma once
#include <QString>

// Where the file dialogs open: the documents folder as the desktop names it (a Chinese desktop
// calls it "文档"), or the home folder when that folder is not there.
QString documentsFolder();
