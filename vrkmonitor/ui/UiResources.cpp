/*
 * Keeps one resource root behind a mutex, so it can be set and read from any thread, and loads
 * pictures from its ui_res/images folder, logging failures.
 */
#include "UiResources.h"

#include <mutex>

#include "log.h"
#include "platform/Folders.h"

namespace {

std::mutex g_mutex;
std::string g_root;

}  // namespace

void setUiResourceRoot(const std::string& folder)
{
    std::lock_guard lock(g_mutex);
    g_root = folder;
}

std::string uiResourceRoot()
{
    std::lock_guard lock(g_mutex);
    // A root never set, or set to "", falls back to the program's folder.
    return g_root.empty() ? platform::programDir() : g_root;
}

QImage loadUiImage(const std::string& relative)
{
    const std::string path = uiResourceRoot() + "/ui_res/images/" + relative;
    QImage image;
    if (!image.load(QString::fromStdString(path))) LOG_WARNING("cannot load picture %s", path.c_str());
    return image;
}
