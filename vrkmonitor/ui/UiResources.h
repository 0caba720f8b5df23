#pragma once
// Pictures of the dialogs: the ui_res folder beside the program.
#include <QImage>
#include <string>

// The folder that holds ui_res; the program's folder unless set (test programs live elsewhere).
void setUiResourceRoot(const std::string& folder);
std::string uiResourceRoot();

// ui_res/images/<relative>, e.g. "login/flush.png"; an empty image when it cannot be loaded.
QImage loadUiImage(const std::string& relative);
