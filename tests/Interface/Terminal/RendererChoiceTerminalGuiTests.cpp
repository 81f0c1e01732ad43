// The terminal window tests draw with the renderer the browser itself picks on this machine
// (its main makes the same choice before GTK starts): cairo where only a software rasteriser
// can draw, GTK's own choice where a GPU is present, GSK_RENDERER when it is set. A terminal
// reads its shell's output on idle turns; GL on a software rasteriser with every core busy
// leaves none between frames, which is not what a person of such a machine runs.

#include "Support/GraphicsRenderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Static initialisation runs before the test program's main, so before GTK starts.
const std::optional<std::string> rendererBeforeTheChoice = [] {
    const char* set = std::getenv("GSK_RENDERER");
    std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    tavrin::graphics::chooseRendererForThisMachine();
    return before;
}();

TEST(TerminalGuiRendererTests, TheWindowsDrawWithTheRendererTheBrowserPicksOnThisMachine)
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

} // namespace
