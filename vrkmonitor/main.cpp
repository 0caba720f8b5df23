/*
 * Hands this build's mode hooks to the application and returns run's exit code.
 */
#include "app/CVrkMonitorApp.h"
#include "app/ModeWiring.h"

int main(int argc, char** argv)
{
    CVrkMonitorApp app(buildModeHooks());
    return app.run(argc, argv);
}
