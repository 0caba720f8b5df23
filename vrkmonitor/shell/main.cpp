#include "shell/CVrkMonitorApp.h"
#include "shell/ModeWiring.h"

int main(int argc, char** argv)
{
    CVrkMonitorApp app(buildModeHooks());
    return app.run(argc, argv);
}
