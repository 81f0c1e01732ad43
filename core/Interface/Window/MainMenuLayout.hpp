#pragma once

// What the main menu lists, read from the shortcuts in force: the pair of new-window items,
// one submenu per shortcut category and the system items. Each item runs its shortcut's
// command; the accelerators it shows belong to MainMenuAccelerators.

#include "Application/ShortcutService.hpp"
#include "Domain/Command.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

struct MainMenuItem {
    std::string shortcutID;
    std::string title;
    BrowserCommandID commandID = BrowserCommandID::newWindow;

    friend bool operator==(const MainMenuItem&, const MainMenuItem&) = default;
};

struct MainMenuSection {
    // A submenu's title; empty for a section of the menu's own level.
    std::string title;
    std::vector<MainMenuItem> items;

    friend bool operator==(const MainMenuSection&, const MainMenuSection&) = default;
};

struct MainMenuLayout {
    MainMenuLayout() = delete;

    static constexpr std::array<std::pair<std::string_view, ShortcutCategory>, 7> submenus{{
        {"Navigation", ShortcutCategory::navigation},
        {"Tabs", ShortcutCategory::tabs},
        {"Split View", ShortcutCategory::splitView},
        {"Search", ShortcutCategory::search},
        {"Bookmarks", ShortcutCategory::bookmarks},
        {"Browser View", ShortcutCategory::view},
        {"Terminal", ShortcutCategory::terminal},
    }};
    static constexpr std::array<std::string_view, 2> newItemShortcutIDs{"new-window",
                                                                        "new-private-window"};
    static constexpr std::string_view quitTitle = "Quit";
    static constexpr std::string_view quitActionName = "quit";
    static constexpr std::string_view quitAccelerator = "<Control>q";

    // In order: the new-item section (each of its two shortcuts when the service knows
    // it), the seven submenus, then the system items without the two new-item shortcuts.
    // Shortcuts that do not register in the menu are left out everywhere else.
    static std::vector<MainMenuSection> sections(const ShortcutService& shortcuts);

    // The application action of a shortcut's item: "shortcut-<id>" (without "app.").
    static std::string actionName(std::string_view shortcutID);
};

} // namespace tavrin
