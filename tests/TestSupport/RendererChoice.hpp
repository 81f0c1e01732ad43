#pragma once

// Gui test programs draw with the renderer the browser itself picks on this machine (its
// main makes the same choice before GTK starts): cairo where only a software rasteriser
// can draw, GTK's own choice where a GPU is present, GSK_RENDERER when it is set. GL on a
// software rasteriser compiles its shaders on the main thread: with every core busy a
// freshly opened panel held its frames, and every idle turn of the window (a terminal's
// output, a page's answer), for seconds to half a minute. No person of such a machine
// runs that. Include this from exactly one source of each gui test program.

#include "Support/GraphicsRenderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrin::testing {

// Static initialisation runs before the test program's main, so before GTK starts.
inline const std::optional<std::string> rendererBeforeTheChoice = [] {
    const char* set = std::getenv("GSK_RENDERER");
    std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    tavrin::graphics::chooseRendererForThisMachine();
    return before;
}();

// The program's windows draw with the renderer the browser picks here.
inline void expectTheRendererTheBrowserPicks()
{
    tavrin::GraphicsEnvironment environment = tavrin::graphics::currentEnvironment();
    environment.personsRenderer = rendererBeforeTheChoice;
    if (rendererBeforeTheChoice && !rendererBeforeTheChoice->empty()) {
        EXPECT_EQ(std::getenv("GSK_RENDERER"), *rendererBeforeTheChoice);
        return;
    }
    const auto chosen = tavrin::graphics::chosenRenderer(environment);
    const char* now = std::getenv("GSK_RENDERER");
    if (chosen) {
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(std::string(now), *chosen);
    } else {
        EXPECT_EQ(now, nullptr);
    }
}

} // namespace tavrin::testing
