/*
 * Checks three decisions about drawing: which renderer name to impose on GTK, whether a device
 * folder holds a GPU, and whether Mesa's settings ask for software drawing. The inputs are passed
 * in as plain values or as a temporary folder, so the answers do not depend on the machine running
 * the tests.
 */
#include "Support/GraphicsRenderer.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

using testing::TemporaryDirectory;

TEST(GraphicsRendererTests, ThePersonsRendererWinsAndSoftwareGetsCairoAndAGPUKeepsGTKsChoice)
{
    struct Case {
        std::optional<std::string> personsRenderer;
        bool softwareOnly;
        std::optional<std::string> expected;
    };
    // An empty string counts as unset: with software drawing it gives cairo, just as nullopt does.
    // An expected nullopt means nothing is imposed, either because the person already chose or
    // because a GPU leaves the choice to GTK.
    const Case cases[] = {
        {"gl", true, std::nullopt},          {"vulkan", true, std::nullopt},
        {"cairo", false, std::nullopt},      {"ngl", false, std::nullopt},
        {std::nullopt, true, "cairo"},       {std::string(), true, "cairo"},
        {std::nullopt, false, std::nullopt}, {std::string(), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.personsRenderer.value_or("(unset)") +
                     (c.softwareOnly ? " software" : " GPU"));
        EXPECT_EQ(graphics::chosenRenderer({c.personsRenderer, c.softwareOnly}), c.expected);
    }
}

TEST(GraphicsRendererTests, AGPUIsARenderNodeOrAnNVIDIADevice)
{
    TemporaryDirectory devices;
    EXPECT_FALSE(graphics::hasGPUDevice(devices.path()));
    // A folder that does not exist is an answer of false, not an error.
    EXPECT_FALSE(graphics::hasGPUDevice(devices / "missing"));

    // A display controller alone (a virtual machine's framebuffer) is no GPU.
    std::filesystem::create_directories(devices / "dri");
    std::ofstream(devices / "dri" / "card0").put('\n');
    EXPECT_FALSE(graphics::hasGPUDevice(devices.path()));

    // card0 is still there, so the render node alone turns the answer to true.
    std::ofstream(devices / "dri" / "renderD128").put('\n');
    EXPECT_TRUE(graphics::hasGPUDevice(devices.path()));

    // A fresh folder without dri: the NVIDIA device must be enough by itself.
    TemporaryDirectory nvidia;
    std::ofstream(nvidia / "nvidia0").put('\n');
    EXPECT_TRUE(graphics::hasGPUDevice(nvidia.path()));
}

TEST(GraphicsRendererTests, MesaToldToDrawInSoftware)
{
    EXPECT_FALSE(graphics::softwareRenderingRequested(nullptr, nullptr));
    EXPECT_TRUE(graphics::softwareRenderingRequested("1", nullptr));
    EXPECT_TRUE(graphics::softwareRenderingRequested("true", nullptr));
    // Being set is not enough: "0" and the empty string both leave the switch off.
    EXPECT_FALSE(graphics::softwareRenderingRequested("0", nullptr));
    EXPECT_FALSE(graphics::softwareRenderingRequested("", nullptr));
    EXPECT_TRUE(graphics::softwareRenderingRequested(nullptr, "llvmpipe"));
    EXPECT_TRUE(graphics::softwareRenderingRequested(nullptr, "softpipe"));
    EXPECT_FALSE(graphics::softwareRenderingRequested(nullptr, "radeonsi"));
}

} // namespace
} // namespace tavrin
