#include "Domain/ShortcutCatalog.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace {

using M = ShortcutModifier;

std::vector<std::string> ids(const std::vector<ShortcutDefinition>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

TEST(ShortcutCatalogTests, CatalogKeepsItsInvariants)
{
    const auto& rows = ShortcutCatalog::allShortcuts();
    ASSERT_EQ(rows.size(), 56u);
    EXPECT_EQ(rows.front().id, "new-window");
    EXPECT_EQ(rows.back().id, "print");

    std::set<std::string> seenIDs;
    std::vector<ShortcutBinding> seenBindings;
    std::set<BrowserCommandID> seenCommands;
    for (const auto& row : rows) {
        EXPECT_TRUE(seenIDs.insert(row.id).second) << "id " << row.id;
        EXPECT_TRUE(seenCommands.insert(row.commandID).second) << "command of " << row.id;
        const ShortcutBinding binding = row.defaultBinding();
        EXPECT_EQ(std::count(seenBindings.begin(), seenBindings.end(), binding), 0) << row.id;
        seenBindings.push_back(binding);
        // The catalog is written in normalized form.
        EXPECT_EQ(binding.key, row.key) << row.id;
        EXPECT_EQ(binding.modifiers, row.modifiers) << row.id;
        EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().at(row.id), binding);
    }
    EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().size(), 56u);

    // Every command has a row or is one of the six reached only through the palette.
    std::set<BrowserCommandID> withoutRow;
    for (BrowserCommandID id : allBrowserCommandIDs()) {
        if (!seenCommands.contains(id)) {
            withoutRow.insert(id);
        }
    }
    EXPECT_EQ(withoutRow, ShortcutCatalog::commandIDsAllowedWithoutShortcuts());
    std::vector<BrowserCommandID> listed;
    for (const Command& command : ShortcutCatalog::commandsWithoutShortcuts()) {
        listed.push_back(command.id);
    }
    EXPECT_EQ(listed, (std::vector<BrowserCommandID>{
                          BrowserCommandID::navigate, BrowserCommandID::closeOtherTabsInGroup,
                          BrowserCommandID::closeTabsToRight, BrowserCommandID::togglePinTab,
                          BrowserCommandID::changeTheme, BrowserCommandID::openPermissions}));
}

TEST(ShortcutCatalogTests, DerivedSetsFollowTheRows)
{
    const auto& menu = ShortcutCatalog::menuShortcuts();
    EXPECT_EQ(menu.size(), 52u);
    std::set<std::string> notInMenu;
    std::set<std::string> fixed;
    std::set<BrowserCommandID> arrowCommands;
    for (const auto& row : ShortcutCatalog::allShortcuts()) {
        if (!row.registersInMenu) {
            notInMenu.insert(row.id);
        }
        if (!row.configurable) {
            fixed.insert(row.id);
        }
        if (row.key == "left" || row.key == "right") {
            arrowCommands.insert(row.commandID);
        }
    }
    EXPECT_EQ(notInMenu,
              (std::set<std::string>{"next-tab", "previous-tab", "tab-switcher", "close-cancel"}));
    EXPECT_EQ(fixed, (std::set<std::string>{"tab-switcher", "close-cancel"}));
    EXPECT_EQ(arrowCommands, ShortcutCatalog::textInputPassthroughCommandIDs());
    EXPECT_EQ(arrowCommands.size(), 8u);

    EXPECT_EQ(ids(ShortcutCatalog::shortcuts(ShortcutCategory::bookmarks)),
              (std::vector<std::string>{"add-bookmark", "open-bookmarks"}));
    EXPECT_EQ(ids(ShortcutCatalog::shortcuts(ShortcutCategory::search)),
              (std::vector<std::string>{"find", "find-next", "find-previous"}));
    EXPECT_EQ(ShortcutCatalog::defaultBindingsByID().at("toggle-view"),
              ShortcutBinding("s", {M::command, M::shift}));
}

TEST(ShortcutCatalogTests, CommandLookupsAnswerForCommandsWithAndWithoutRows)
{
    EXPECT_FALSE(ShortcutCatalog::shortcut(BrowserCommandID::navigate));
    EXPECT_FALSE(ShortcutCatalog::displayText(BrowserCommandID::navigate));
    EXPECT_TRUE(ShortcutCatalog::shortcuts(BrowserCommandID::navigate).empty());
    EXPECT_TRUE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::navigate));
    EXPECT_FALSE(ShortcutCatalog::passesThroughTextInput(BrowserCommandID::navigate));

    EXPECT_FALSE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(ShortcutCatalog::passesThroughTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(ShortcutCatalog::allowsInTextInput(BrowserCommandID::reload));
    EXPECT_EQ(ShortcutCatalog::shortcut(BrowserCommandID::openSettings)->id, "open-settings");
    EXPECT_EQ(ShortcutCatalog::displayText(BrowserCommandID::openTerminal), "Ctrl+Alt+`");
}

TEST(ShortcutCatalogTests, BindingsMadeInCodeAreNormalized)
{
    const ShortcutBinding binding(" K \n", {M::shift, M::command, M::shift});
    EXPECT_EQ(binding.key, "k");
    EXPECT_EQ(binding.modifiers, (std::vector<M>{M::command, M::shift}));
    EXPECT_EQ(binding.displayText(), "Ctrl+Shift+K");
    EXPECT_EQ(binding, ShortcutBinding("k", {M::command, M::shift}));
    EXPECT_EQ(ShortcutBinding("", {M::command}).isEmpty(), true);
    EXPECT_EQ(ShortcutBinding("  ", {}).isEmpty(), true);
}

TEST(ShortcutCatalogTests, DisplayTextUsesTheKeysAPersonPresses)
{
    struct Case {
        ShortcutBinding binding;
        std::string shown;
    };
    const std::vector<Case> cases{
        {ShortcutBinding("", {M::command, M::shift}), "Unassigned"},
        {ShortcutBinding("n", {M::command}), "Ctrl+N"},
        {ShortcutBinding("n", {M::command, M::option}), "Ctrl+Alt+N"},
        {ShortcutBinding(",", {M::command, M::control}), "Ctrl+Super+,"},
        {ShortcutBinding("left", {M::control, M::shift}), "Super+Shift+Left"},
        // Tab cycling is held on the physical Ctrl key.
        {ShortcutBinding("tab", {M::control}), "Ctrl+Tab"},
        {ShortcutBinding("tab", {M::control, M::shift}), "Ctrl+Shift+Tab"},
        {ShortcutBinding("shift shift", {}), "Shift Shift"},
        {ShortcutBinding("escape", {}), "Esc"},
        {ShortcutBinding("esc", {}), "Esc"},
        {ShortcutBinding("enter", {}), "Return"},
        {ShortcutBinding("up", {M::option}), "Alt+Up"},
        {ShortcutBinding("f5", {M::command}), "Ctrl+F5"},
        {ShortcutBinding("\\", {M::command, M::shift}), "Ctrl+Shift+\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binding.displayText(), c.shown) << c.binding.key;
    }
}

TEST(ShortcutCatalogTests, BindingsReadFromJSONKeepWhatWasWritten)
{
    const Json stored = Json::parse(R"({"key": "K", "modifiers": ["shift", "command"]})");
    const ShortcutBinding binding = ShortcutBinding::fromJSON(stored);
    EXPECT_EQ(binding.key, "K");
    EXPECT_EQ(binding.modifiers, (std::vector<M>{M::shift, M::command}));
    EXPECT_EQ(binding.displayText(), "Shift+Ctrl+K");
    EXPECT_NE(binding, ShortcutBinding("K", {M::shift, M::command}));
    EXPECT_EQ(binding.toJSON(), stored);

    for (const char* text : {R"({"key": "k", "modifiers": ["hyper"]})", R"({"key": "k"})",
                             R"({"modifiers": []})", R"({"key": 3, "modifiers": []})"}) {
        EXPECT_THROW(ShortcutBinding::fromJSON(Json::parse(text)), JSONDecodingError) << text;
    }
}

TEST(ShortcutCatalogTests, SearchTextsJoinTheRowsWords)
{
    const ShortcutDefinition& newWindow = ShortcutCatalog::allShortcuts().front();
    EXPECT_EQ(newWindow.searchText(), "new window newwindow system ctrl+n");
    EXPECT_EQ(ShortcutDefinition::fromJSON(newWindow.toJSON()), newWindow);

    EffectiveShortcut effective{newWindow, ShortcutBinding("m", {M::command}), true};
    EXPECT_EQ(effective.searchText(), "new window newwindow system ctrl+m custom customized");
    effective = EffectiveShortcut{newWindow, newWindow.defaultBinding(), false};
    EXPECT_EQ(effective.searchText(), "new window newwindow system ctrl+n default");
    EXPECT_EQ(effective.id(), "new-window");
    EXPECT_EQ(effective.commandID(), BrowserCommandID::newWindow);
}

TEST(ShortcutCatalogTests, CategoriesAndModifiersHaveTheirNames)
{
    EXPECT_EQ(allShortcutCategories().size(), 8u);
    EXPECT_EQ(displayTitle(ShortcutCategory::splitView), "Split View");
    EXPECT_EQ(rawValue(ShortcutCategory::splitView), "splitView");
    EXPECT_EQ(rawValue(M::option), "option");
    EXPECT_EQ(displayText(M::option), "Alt");
    EXPECT_EQ(displayText(M::control), "Super");
    EXPECT_LT(sortOrder(M::control), sortOrder(M::option));
}

} // namespace
} // namespace tavrin
