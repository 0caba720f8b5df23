#pragma once
// The pages the per-job window embeds, built by their owners. Each factory is called at most
// once per window, with the window as parent (the window places the page in its page area); an
// empty factory (or a null page) leaves the page area empty.
#include <functional>

class QWidget;

struct MainDialogPages {
    // The self-service print panel. When it declares the signal jobStatusChanged(), the window
    // listens to it: a job that is paid (status 11) or to be sent quietly ends the window.
    std::function<QWidget*(QWidget* parent)> makeSharePanel;
    // The settings page.
    std::function<QWidget*(QWidget* parent)> makeSettingsPage;
};
