#include "TavrinApp.hpp"

#include "Support/GraphicsRenderer.hpp"
#include "Support/ProcessMemory.hpp"
#include "Support/StartTrace.hpp"

#include <unistd.h>

#include <string>

int main(int argc, char* argv[])
{
    tavrin::startTrace::mark("main");
    tavrin::ProcessMemory::keepFreedMemoryForReuse();
    // Before GTK opens its display and picks a renderer for the first window.
    tavrin::graphics::chooseRendererForThisMachine();
    std::string relaunch;
    int status = 0;
    {
        auto app = tavrin::TavrinApp::create();
        status = app->run(argc, argv);
        relaunch = app->relaunchBinary();
        // Another browser held the profile: a failure, for whoever started this one.
        if (app->foundProfileInUse()) {
            status = 1;
        }
    }
    // The application has shut down and released its bus name: the new version starts.
    if (!relaunch.empty()) {
        char* arguments[] = {relaunch.data(), nullptr};
        execv(relaunch.c_str(), arguments);
        return 1;
    }
    return status;
}
