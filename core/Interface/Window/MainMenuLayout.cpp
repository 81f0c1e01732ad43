/*
 * Builds the main menu's sections from the shortcut service, turning each shortcut it keeps into
 * an item with that shortcut's ID, title and command. Nothing is cached, so a later change of
 * shortcuts shows only after sections() is called again.
 */
#include "Interface/Window/MainMenuLayout.hpp"

#include <algorithm>

namespace tavrin {

namespace {

MainMenuItem itemFor(const EffectiveShortcut& shortcut)
{
    return {shortcut.id(), shortcut.title(), shortcut.commandID()};
}

bool isNewItem(std::string_view id)
{
    return std::find(MainMenuLayout::newItemShortcutIDs.begin(),
                     MainMenuLayout::newItemShortcutIDs.end(),
                     id) != MainMenuLayout::newItemShortcutIDs.end();
}

std::vector<MainMenuItem> itemsIn(const ShortcutService& shortcuts, ShortcutCategory category,
                                  bool excludingNewItems)
{
    std::vector<MainMenuItem> items;
    for (const EffectiveShortcut& shortcut : shortcuts.shortcuts(category)) {
        if (!shortcut.registersInMenu() || (excludingNewItems && isNewItem(shortcut.id()))) {
            continue;
        }
        items.push_back(itemFor(shortcut));
    }
    return items;
}

} // namespace

std::vector<MainMenuSection> MainMenuLayout::sections(const ShortcutService& shortcuts)
{
    std::vector<MainMenuSection> result;
    MainMenuSection newItems;
    for (const std::string_view id : newItemShortcutIDs) {
        // An ID the service doesn't know is skipped. Unlike itemsIn, this path doesn't ask
        // registersInMenu().
        if (const auto shortcut = shortcuts.shortcut(id)) {
            newItems.items.push_back(itemFor(*shortcut));
        }
    }
    result.push_back(std::move(newItems));
    for (const auto& [title, category] : submenus) {
        // A category without items still yields its titled section, so positions are fixed: 0 new
        // items, 1 to 7 submenus, 8 system.
        result.push_back({std::string(title), itemsIn(shortcuts, category, false)});
    }
    // Excluding the new items keeps them from being listed twice, here and in section 0.
    result.push_back({"", itemsIn(shortcuts, ShortcutCategory::system, true)});
    return result;
}

std::string MainMenuLayout::actionName(std::string_view shortcutID)
{
    return "shortcut-" + std::string(shortcutID);
}

} // namespace tavrin
