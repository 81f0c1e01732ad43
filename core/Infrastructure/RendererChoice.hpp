#pragma once

// Which GTK renderer the browser asks for when the person has not chosen one.
//
// Without a GPU, Mesa runs GTK's GL renderer on a software rasteriser (llvmpipe or
// softpipe): compiling the shaders for the chrome's first frame takes about a second
// there, and every frame after costs several times what the cairo renderer needs. So on
// such a machine the browser asks for cairo; a GSK_RENDERER the person set always wins.

#include <optional>
#include <string>

namespace tavrin {

struct RendererEnvironment {
    // GSK_RENDERER as the person set it (set, even empty, means chosen).
    std::optional<std::string> gskRenderer;
    // LIBGL_ALWAYS_SOFTWARE and GALLIUM_DRIVER, as Mesa reads them.
    std::optional<std::string> alwaysSoftware;
    std::optional<std::string> galliumDriver;
    // Whether the machine has a GPU render node (/dev/dri/renderD*).
    bool hasRenderNode = false;
};

// The renderer to ask for, or none to leave GTK's own choice.
std::optional<std::string> preferredRenderer(const RendererEnvironment& environment);

// Reads the environment and the render nodes, and sets GSK_RENDERER when the answer is a
// renderer. Call before GTK starts.
void applyPreferredRenderer();

} // namespace tavrin
