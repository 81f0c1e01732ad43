/*
 * Checks the main menu from its rows down to the window that carries a command out. A
 * ShortcutService built from the catalog feeds both the section layout and the accelerator table,
 * and the two meet in action names such as "shortcut-new-tab". Fixed tables are compared first;
 * then a live MainMenuAccelerators is watched through a callback that records the latest
 * accelerators of an action while bindings and lifts change. The last test leaves shortcuts aside
 * and sends commands through a coordinator with several windows.
 */
#include "Interface/Window/MainMenu.hpp"
#include "Interface/Window/MainMenuAccelerators.hpp"
#include "Interface/Window/MainMenuLayout.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using enum ShortcutModifier;

std::unique_ptr<ShortcutService> makeShortcuts()
{
    // Each call makes its own repository and service, so a binding changed in one test does not
    // carry over into another.
    return std::make_unique<ShortcutService>(std::make_unique<testing::MemoryShortcutRepository>(),
                                             ShortcutCatalog::allShortcuts());
}

// Keeps the order of the rows, so comparing the result with a list checks their order as well as
// their presence.
std::vector<std::string> ids(const MainMenuSection& section)
{
    std::vector<std::string> result;
    for (const MainMenuItem& item : section.items) {
        result.push_back(item.shortcutID);
    }
    return result;
}

TEST(MainMenuTests, SectionsFollowTheCatalogWithoutRowsOutsideTheMenu)
{
    const auto shortcuts = makeShortcuts();
    const auto sections = MainMenuLayout::sections(*shortcuts);
    // Has to stop the test on a mismatch, because the checks below index up to sections[8].
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_EQ(sections[0].title, "");
    EXPECT_EQ(ids(sections[0]), (std::vector<std::string>{"new-window", "new-private-window"}));
    EXPECT_EQ(sections[0].items[1].title, "New Private Window");
    const std::vector<std::string> titles{"Navigation", "Tabs",         "Split View", "Search",
                                          "Bookmarks",  "Browser View", "Terminal"};
    // The titles are shifted by one because the first section is checked on its own above:
    // "Navigation" (i = 0) belongs to sections[1] and "Terminal" (i = 6) to sections[7].
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(sections[i + 1].title, titles[i]);
    }
    EXPECT_EQ(ids(sections[1]), (std::vector<std::string>{"focus-address", "commands", "go-back",
                                                          "go-forward", "reload",
                                                          "force-reload"}));
    EXPECT_EQ(ids(sections[2]),
              (std::vector<std::string>{"new-tab", "duplicate-tab", "close-tab",
                                        "reopen-closed-tab", "detach-tab", "focus-group-1",
                                        "focus-group-2", "focus-group-3", "focus-group-4"}));
    EXPECT_EQ(sections[3].items.size(), 11u);
    EXPECT_EQ(sections[8].title, "");
    EXPECT_EQ(ids(sections[8]),
              (std::vector<std::string>{"open-downloads", "open-passwords", "open-adblock",
                                        "open-settings", "developer-tools", "print"}));

    // Listed once each, and never the four rows that stay out of the menu.
    std::map<std::string, int> counts;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            ++counts[item.shortcutID];
        }
    }
    EXPECT_EQ(counts["new-window"], 1);
    for (const char* hidden : {"next-tab", "previous-tab", "tab-switcher", "close-cancel"}) {
        // count() leaves the map as it is, whereas operator[] would insert a zero entry for the
        // missing row.
        EXPECT_EQ(counts.count(hidden), 0u) << hidden;
    }
}

TEST(MainMenuTests, AcceleratorsOfTheDefaultMenu)
{
    const auto shortcuts = makeShortcuts();
    const auto table = MainMenuAccelerators::table(*shortcuts);
    // Only rows that act in text input and hold Ctrl, Alt or Super have one.
    const std::map<std::string, std::string> expected{
        {"new-window", "<Control>n"},
        {"new-private-window", "<Shift><Control>n"},
        {"focus-address", "<Control>l"},
        {"commands", "<Control>k"},
        {"go-back", ""},
        {"go-forward", ""},
        {"reload", "<Control>r"},
        {"force-reload", "<Shift><Control>r"},
        {"new-tab", "<Control>t"},
        {"duplicate-tab", ""},
        {"close-tab", ""},
        {"reopen-closed-tab", ""},
        {"detach-tab", ""},
        {"focus-group-1", "<Control>1"},
        {"focus-group-4", "<Control>4"},
        {"split-view", ""},
        {"split-tab-right", ""},
        {"find", "<Control>f"},
        {"find-next", "<Control>g"},
        {"find-previous", "<Shift><Control>g"},
        {"add-bookmark", ""},
        {"open-bookmarks", "<Shift><Control>o"},
        {"toggle-view", "<Shift><Control>s"},
        {"toggle-left-sidebar", "<Control><Alt>1"},
        {"toggle-right-panel", "<Control><Alt>2"},
        {"toggle-tab-placement", "<Control><Alt>3"},
        {"zoom-in", "<Control>equal"},
        {"zoom-out", "<Control>minus"},
        {"reset-zoom", "<Control>0"},
        {"toggle-adblock", "<Shift><Control>b"},
        {"open-terminal", "<Control><Alt>grave"},
        {"new-terminal", "<Shift><Control><Alt>grave"},
        {"close-active-terminal", ""},
        {"next-terminal", ""},
        {"open-downloads", "<Shift><Control>j"},
        {"open-passwords", "<Control><Alt>p"},
        {"open-adblock", "<Control><Alt>b"},
        {"open-settings", "<Control>comma"},
        {"developer-tools", "<Shift><Control>i"},
        {"print", "<Control>p"},
    };
    for (const auto& [id, accelerator] : expected) {
        // The table is keyed by action name, not by shortcut ID. A row without an accelerator must
        // still have its entry here, holding an empty list.
        const auto found = table.find(MainMenuLayout::actionName(id));
        ASSERT_NE(found, table.end()) << id;
        // An empty expected text stands for an empty list, not for a list that holds one empty
        // string.
        EXPECT_EQ(found->second, accelerator.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{accelerator})
            << id;
    }
    EXPECT_EQ(table.count("shortcut-next-tab"), 0u);
    // The map above spells out 40 rows; the total also catches an entry added or dropped among the
    // other 12.
    EXPECT_EQ(table.size(), 52u);
}

TEST(MainMenuTests, AcceleratorNamesOfKeyTexts)
{
    struct Case {
        ShortcutBinding binding;
        std::optional<std::string> expected;
    };
    // The modifiers are renamed for GTK: command becomes Control, option becomes Alt and control
    // becomes Super. Their order in the binding does not matter, as {option, shift} still gives
    // "<Shift><Alt>". Characters such as the backslash go by their GDK key names, and a key text
    // without such a name gives nullopt instead of a partial accelerator.
    const std::vector<Case> cases{
        {{"left", {command}}, "<Control>Left"},
        {{"return", {option}}, "<Alt>Return"},
        {{"escape", {control}}, "<Super>Escape"},
        {{"tab", {option, shift}}, "<Shift><Alt>Tab"},
        {{"space", {command}}, "<Control>space"},
        {{"f5", {command}}, "<Control>F5"},
        {{"\\", {command}}, "<Control>backslash"},
        {{"é", {command}}, "<Control>eacute"},
        {{"nosuchkey", {command}}, std::nullopt},
        {{"", {command}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acceleratorName(c.binding), c.expected) << c.binding.key;
    }
}

TEST(MainMenuTests, AnOverrideIsInForceAtOnceAndLiftedAcceleratorsStayAway)
{
    const auto shortcuts = makeShortcuts();
    std::map<std::string, std::vector<std::string>> set;
    int applications = 0;
    // The object works on the service and calls back into the locals above, so they are declared
    // first and outlive it. Construction already applies the whole table: the check that follows
    // reads a default with no other call in between.
    MainMenuAccelerators accelerators(
        *shortcuts, [&](const std::string& action, const std::vector<std::string>& accels) {
            set[action] = accels;
            ++applications;
        });
    EXPECT_EQ(set["shortcut-new-tab"], (std::vector<std::string>{"<Control>t"}));

    shortcuts->setBinding(ShortcutBinding("t", {command, option}), "new-tab");
    EXPECT_EQ(set["shortcut-new-tab"], (std::vector<std::string>{"<Control><Alt>t"}));
    // A row that may not act in text input gets none, whatever its binding.
    shortcuts->setBinding(ShortcutBinding("y", {command}), "close-tab");
    EXPECT_TRUE(set["shortcut-close-tab"].empty());

    // Takes the accelerator away without touching the binding, which is why an empty set is enough
    // to bring "<Control><Alt>grave" back further down.
    accelerators.setLifted({"shortcut-open-terminal"});
    EXPECT_TRUE(set["shortcut-open-terminal"].empty());
    // Resetting one row must not give the lifted row its accelerator back, so both are checked
    // after it.
    shortcuts->reset("new-tab");
    EXPECT_EQ(set["shortcut-new-tab"], (std::vector<std::string>{"<Control>t"}));
    EXPECT_TRUE(set["shortcut-open-terminal"].empty());
    accelerators.setLifted({});
    EXPECT_EQ(set["shortcut-open-terminal"], (std::vector<std::string>{"<Control><Alt>grave"}));
    EXPECT_GT(applications, 0);
}

TEST(MainMenuTests, AFocusedTerminalTakesThePlainControlChordsOnly)
{
    const auto shortcuts = makeShortcuts();
    std::map<std::string, std::vector<std::string>> set;
    MainMenuAccelerators accelerators(
        *shortcuts, [&](const std::string& action, const std::vector<std::string>& accels) {
            set[action] = accels;
        });
    // Shows that the row has a chord to begin with, so that its empty list later can only come
    // from the lift.
    ASSERT_EQ(set["shortcut-focus-address"], (std::vector<std::string>{"<Control>l"}));
    const auto zen = set["shortcut-toggle-view"];
    const auto terminal = set["shortcut-open-terminal"];
    ASSERT_FALSE(zen.empty());

    // Withholds the chords whose only modifier is Control: "<Control>l" and "<Control>t" go, while
    // "<Shift><Control>s" and "<Control><Alt>grave" stay.
    accelerators.setLiftsPlainControl(true);
    EXPECT_TRUE(set["shortcut-focus-address"].empty());
    EXPECT_TRUE(set["shortcut-new-tab"].empty());
    EXPECT_EQ(set["shortcut-toggle-view"], zen);
    EXPECT_EQ(set["shortcut-open-terminal"], terminal);
    // Bindings changed while the terminal has the keys follow the same rule.
    shortcuts->setBinding(ShortcutBinding("t", {command, option}), "new-tab");
    // The rule looks at the new binding, not at the row: Ctrl+Alt+T is no plain Control chord, so
    // the row gets an accelerator again, and Ctrl+J just below takes it away once more.
    EXPECT_EQ(set["shortcut-new-tab"], (std::vector<std::string>{"<Control><Alt>t"}));
    shortcuts->setBinding(ShortcutBinding("j", {command}), "new-tab");
    EXPECT_TRUE(set["shortcut-new-tab"].empty());

    // What comes back is the binding in force now, "<Control>j" set during the lift, and not the
    // "<Control>t" that was taken away.
    accelerators.setLiftsPlainControl(false);
    EXPECT_EQ(set["shortcut-new-tab"], (std::vector<std::string>{"<Control>j"}));
    EXPECT_EQ(set["shortcut-focus-address"], (std::vector<std::string>{"<Control>l"}));

    // Plain means Control and no other modifier, in whatever order they are written; "<Primary>"
    // counts as Control, and a key without modifiers does not qualify.
    const struct {
        const char* accelerator;
        bool plain;
    } cases[] = {{"<Control>l", true},         {"<Control><Shift>s", false},
                 {"<Control><Alt>grave", false}, {"<Super>l", false},
                 {"F5", false},                 {"<Primary>w", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(MainMenuAccelerators::isPlainControl(c.accelerator), c.plain) << c.accelerator;
    }
}

TEST(MainMenuTests, MenuCommandsRunOnTheFocusedWindow)
{
    testing::CoordinatorHarness app;
    auto first = app.window(0);
    ASSERT_TRUE(first);
    auto second = app->openWindow(std::nullopt, false);
    ASSERT_TRUE(second);
    app->markFocused(second->id());
    // The two handlers add different amounts, so the sum tells who ran: 1 is the focused window
    // alone, 100 the other one, 101 both.
    int ran = 0;
    second->commandBus().registerCommand(BrowserCommandID::toggleZenMode,
                                         [&](const CommandPayload&) { ++ran; });
    first->commandBus().registerCommand(BrowserCommandID::toggleZenMode,
                                        [&](const CommandPayload&) { ran += 100; });
    executeMenuCommand(*app, BrowserCommandID::toggleZenMode);
    EXPECT_EQ(ran, 1);

    // A command without a handler yet, or a disabled one, is dropped quietly.
    second->commandBus().registerCommand(
        BrowserCommandID::printPage, [] { return false; }, [&](const CommandPayload&) { ++ran; });
    EXPECT_NO_THROW(executeMenuCommand(*app, BrowserCommandID::printPage));
    EXPECT_NO_THROW(executeMenuCommand(*app, BrowserCommandID::addBookmark));
    // Had the disabled handler run, this would be 2.
    EXPECT_EQ(ran, 1);

    // New windows are appended, so the old count is the index of the first one opened below and
    // the count plus one that of the private window.
    const auto windows = app->windows().size();
    executeMenuCommand(*app, BrowserCommandID::newWindow);
    executeMenuCommand(*app, BrowserCommandID::newPrivateWindow);
    ASSERT_EQ(app->windows().size(), windows + 2);
    EXPECT_FALSE(app->windows()[windows]->windowState().isPrivate);
    EXPECT_TRUE(app->windows()[windows + 1]->windowState().isPrivate);
}

} // namespace
} // namespace tavrin
