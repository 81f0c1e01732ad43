/*
 * Decides from three environment variables and the contents of /dev/dri whether GTK should be
 * asked for cairo. applyPreferredRenderer gathers these facts, preferredRenderer judges them
 * without touching the system, and an answer goes back into the process environment.
 */
#include "Infrastructure/RendererChoice.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin {

namespace {

std::optional<std::string> variable(const char* name)
{
    // An unset variable gives nullopt and an empty one an empty string; preferredRenderer tells
    // the two apart.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool hasRenderNode()
{
    std::error_code error;
    // With the error code, a missing or unreadable /dev/dri ends the loop without throwing and
    // counts as no render node.
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

bool isSoftwareDriver(const std::optional<std::string>& driver)
{
    return driver && (*driver == "llvmpipe" || *driver == "softpipe" || *driver == "swrast");
}

} // namespace

std::optional<std::string> preferredRenderer(const RendererEnvironment& environment)
{
    if (environment.gskRenderer) {
        return std::nullopt;
    }
    // Unset, empty, "0" and exactly "false" mean off; anything else, "1" or even "FALSE", forces
    // software.
    const bool forcedSoftware = environment.alwaysSoftware && !environment.alwaysSoftware->empty() &&
                                *environment.alwaysSoftware != "0" &&
                                *environment.alwaysSoftware != "false";
    if (forcedSoftware || isSoftwareDriver(environment.galliumDriver) ||
        !environment.hasRenderNode) {
        return "cairo";
    }
    return std::nullopt;
}

void applyPreferredRenderer()
{
    const RendererEnvironment environment{
        .gskRenderer = variable("GSK_RENDERER"),
        .alwaysSoftware = variable("LIBGL_ALWAYS_SOFTWARE"),
        .galliumDriver = variable("GALLIUM_DRIVER"),
        .hasRenderNode = hasRenderNode(),
    };
    // The last argument, 0, keeps setenv from replacing an existing value.
    if (const auto renderer = preferredRenderer(environment)) {
        ::setenv("GSK_RENDERER", renderer->c_str(), 0);
    }
}

} // namespace tavrin
