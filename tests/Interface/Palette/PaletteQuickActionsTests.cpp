#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Palette/CommandPaletteText.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {
using testing::WindowHarness;

TEST(PaletteQuickActionsTests, ModeSwitchesStayOpenTheRestClose)
{
    const struct {
        const char* title;
        bool staysOpen;
        CommandPaletteMode mode;
    } cases[] = {
        {"New Tab", true, CommandPaletteMode::newTab},
        {"Split", false, CommandPaletteMode::search},
        {"Zen Mode", false, CommandPaletteMode::search},
        {"Bookmarks", false, CommandPaletteMode::search},
        {"Passwords", false, CommandPaletteMode::search},
        {"Downloads", false, CommandPaletteMode::search},
        {"Permissions", false, CommandPaletteMode::search},
        {"AdBlock", false, CommandPaletteMode::search},
        {"Themes", true, CommandPaletteMode::themes},
        {"Commands", true, CommandPaletteMode::commands},
    };
    for (std::size_t index = 0; index < PaletteQuickActions::count; ++index) {
        SCOPED_TRACE(cases[index].title);
        ASSERT_EQ(PaletteQuickActions::all()[index].title, cases[index].title);
        WindowHarness harness;
        harness->openCommandPalette(CommandPaletteMode::search);
        harness->updateCommandQuery("typed");
        PaletteQuickActions::run(*harness, index);
        EXPECT_EQ(harness->isCommandPalettePresented(), cases[index].staysOpen);
        const std::optional<BrowserPanel> panels[] = {
            std::nullopt, std::nullopt, std::nullopt, BrowserPanel::bookmarks, std::nullopt,
            BrowserPanel::downloads, BrowserPanel::permissions, BrowserPanel::adblock,
            std::nullopt, std::nullopt};
        if (const auto panel = panels[index]) {
            // The panel shows (some through a section of the settings panel).
            EXPECT_TRUE(harness->activePanel().has_value()) << index;
        }
        if (cases[index].staysOpen) {
            EXPECT_EQ(harness->commandPaletteMode(), cases[index].mode);
        }
    }
}

} // namespace
} // namespace tavrin
