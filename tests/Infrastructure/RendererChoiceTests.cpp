/*
 * Checks the choice of GTK renderer from a description of the environment passed in as plain
 * values, so no variables or devices of the machine matter. A result of "cairo" means that
 * rendering would otherwise run on a software rasteriser; nullopt means that GTK is left to decide
 * for itself.
 */
#include "Infrastructure/RendererChoice.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(RendererChoiceTests, SoftwareRasterisersGetCairoUnlessThePersonChose)
{
    struct Case {
        const char* name;
        RendererEnvironment environment;
        std::optional<std::string> renderer;
    };
    const Case cases[] = {
        {"a GPU", {.hasRenderNode = true}, std::nullopt},
        {"no GPU render node", {.hasRenderNode = false}, "cairo"},
        {"Mesa told to rasterise in software",
         {.alwaysSoftware = "1", .hasRenderNode = true},
         "cairo"},
        {"software rasteriser off", {.alwaysSoftware = "0", .hasRenderNode = true}, std::nullopt},
        {"llvmpipe chosen", {.galliumDriver = "llvmpipe", .hasRenderNode = true}, "cairo"},
        {"softpipe chosen", {.galliumDriver = "softpipe", .hasRenderNode = true}, "cairo"},
        {"a hardware driver chosen", {.galliumDriver = "iris", .hasRenderNode = true}, std::nullopt},
        // What the person set wins, whatever the machine.
        {"person chose gl", {.gskRenderer = "gl", .hasRenderNode = false}, std::nullopt},
        {"person chose ngl", {.gskRenderer = "ngl", .alwaysSoftware = "1"}, std::nullopt},
        {"person set it empty", {.gskRenderer = "", .hasRenderNode = false}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, since the compared values alone would not tell which
        // row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preferredRenderer(c.environment), c.renderer);
    }
}

} // namespace
} // namespace tavrin
