#include "TavrinApp.hpp"

#include "Support/GraphicsRenderer.hpp"
#include "Support/ProcessMemory.hpp"
#include "Support/StartTrace.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <string>

namespace {

// Whether the person asked for the help: the words GLib's own option parser takes for it,
// before a "--" that ends the options.
bool asksForHelp(int argc, char* argv[])
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view word = argv[index];
        if (word == "--") {
            return false;
        }
        if (word == "-h" || word == "-?" || word == "--help" || word == "--help-all" ||
            word == "--help-gapplication") {
            return true;
        }
    }
    return false;
}

// Printed before GTK opens a display or anything of the profile is made, so that the help
// reads the same on a console, over ssh and in a script.
void printHelp(const char* program)
{
    std::string_view name = program && *program ? program : "tavrin";
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos && slash + 1 < name.size()) {
        name.remove_prefix(slash + 1);
    }
    std::printf("Usage:\n"
                "  %.*s [OPTION...] [URL...]\n"
                "\n"
                "Tavrin, a web browser for pages side by side and command-line agents.\n"
                "Opens each URL in a new tab; when Tavrin is already running in this\n"
                "session, the URLs go to it and this command exits.\n"
                "\n"
                "Options:\n"
                "  -h, --help    Show this help and exit\n",
                static_cast<int>(name.size()), name.data());
}

} // namespace

int main(int argc, char* argv[])
{
    if (asksForHelp(argc, argv)) {
        printHelp(argc > 0 ? argv[0] : nullptr);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    tavrin::startTrace::mark("main");
    tavrin::ProcessMemory::keepFreedMemoryForReuse();
    tavrin::ProcessMemory::backHeapWithHugePages();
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
