#pragma once

// Which renderer GTK draws the windows with. GTK's own choice is its GL renderer; on a
// machine without a GPU that runs on Mesa's software rasteriser (llvmpipe), where GTK's
// cairo renderer brings the first page to the screen several times sooner (and keeps up
// with the palette's openings). So where only a software rasteriser can draw, the browser
// asks GTK for cairo; where a GPU is present it leaves GTK's choice alone; and a renderer
// the person named in GSK_RENDERER always wins.
//
// The probe is cheap and makes no GL context (creating one on llvmpipe costs seconds):
// it looks for a GPU's device files and for Mesa's "software only" switches.

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

struct GraphicsEnvironment {
    // GSK_RENDERER as the person set it (unset: nullopt; set and empty counts as unset,
    // as GTK reads it).
    std::optional<std::string> personsRenderer;
    // Nothing but a software rasteriser can draw: no GPU device, or Mesa told to use
    // software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER=llvmpipe/softpipe).
    bool softwareRasterizerOnly = false;
};

namespace graphics {

// The renderer drawing is best left to on a machine with only a software rasteriser.
inline constexpr const char* softwareRenderer = "cairo";

// The value to put into GSK_RENDERER before GTK opens its display, or nullopt to leave
// the environment as it is (the person's choice, or GTK's own on a machine with a GPU).
std::optional<std::string> chosenRenderer(const GraphicsEnvironment& environment);

// Whether a GPU's device file is present under `devices` (normally /dev): a DRM render
// node (dri/renderD*) or an NVIDIA device of the proprietary driver (nvidia0...).
bool hasGPUDevice(const std::filesystem::path& devices);

// Whether Mesa was told to draw in software, from the values of LIBGL_ALWAYS_SOFTWARE
// and GALLIUM_DRIVER (nullptr when unset).
bool softwareRenderingRequested(const char* alwaysSoftware, const char* galliumDriver);

// This process's environment and /dev.
GraphicsEnvironment currentEnvironment();

// Sets GSK_RENDERER when chosenRenderer says so. Call before GTK initialises.
void chooseRendererForThisMachine();

} // namespace graphics
} // namespace tavrin
