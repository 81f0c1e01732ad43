/*
 * Decides whether to name a renderer in the process's environment. The probes fill one struct, the
 * decision depends on that struct alone, and only the last step writes to the environment, so the
 * choice can be tried with made-up inputs.
 */
#include "Support/GraphicsRenderer.hpp"

#include <cstdlib>
#include <string_view>

namespace tavrin::graphics {

std::optional<std::string> chosenRenderer(const GraphicsEnvironment& environment)
{
    if (environment.personsRenderer && !environment.personsRenderer->empty()) {
        return std::nullopt;
    }
    if (environment.softwareRasterizerOnly) {
        return std::string(softwareRenderer);
    }
    return std::nullopt;
}

bool hasGPUDevice(const std::filesystem::path& devices)
{
    // With an error code, opening a missing "dri" directory gives an empty range instead of
    // throwing, and the check below still runs.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devices / "dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    // The proprietary NVIDIA driver without its DRM module makes no render node.
    return std::filesystem::exists(devices / "nvidia0", error);
}

bool softwareRenderingRequested(const char* alwaysSoftware, const char* galliumDriver)
{
    // Mesa reads LIBGL_ALWAYS_SOFTWARE as a boolean: "1", "true", "yes" and so on.
    if (alwaysSoftware && *alwaysSoftware) {
        // The comparison is case-sensitive, and other non-empty text counts as yes. A "no" here
        // does not settle the answer: the driver's name is still looked at.
        const std::string_view value(alwaysSoftware);
        if (value != "0" && value != "false" && value != "no" && value != "n" && value != "f") {
            return true;
        }
    }
    if (galliumDriver) {
        const std::string_view driver(galliumDriver);
        return driver == "llvmpipe" || driver == "softpipe";
    }
    return false;
}

GraphicsEnvironment currentEnvironment()
{
    GraphicsEnvironment environment;
    if (const char* renderer = std::getenv("GSK_RENDERER")) {
        environment.personsRenderer = renderer;
    }
    // The device files are probed only when neither variable asks for software.
    environment.softwareRasterizerOnly =
        softwareRenderingRequested(std::getenv("LIBGL_ALWAYS_SOFTWARE"),
                                   std::getenv("GALLIUM_DRIVER")) ||
        !hasGPUDevice("/dev");
    return environment;
}

void chooseRendererForThisMachine()
{
    if (const auto renderer = chosenRenderer(currentEnvironment())) {
        ::setenv("GSK_RENDERER", renderer->c_str(), 1);
    }
}

} // namespace tavrin::graphics
