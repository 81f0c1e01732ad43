/*
 * Turns shortcut bindings into GTK accelerator texts and hands each menu action's list to a
 * setter. The table is computed afresh from the shortcut service on every apply, then thinned by
 * two filters: actions lifted by name, and chords of Ctrl alone. Construction, a change of the
 * shortcuts and a change of either filter all lead to apply, so no earlier result has to be kept
 * or restored.
 */
#include "Interface/Window/MainMenuAccelerators.hpp"

#include "Interface/Window/MainMenuLayout.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

constexpr std::array<std::pair<std::string_view, guint>, 7> namedKeys{{
    {"left", GDK_KEY_Left},
    {"right", GDK_KEY_Right},
    {"up", GDK_KEY_Up},
    {"down", GDK_KEY_Down},
    {"tab", GDK_KEY_Tab},
    {"escape", GDK_KEY_Escape},
    {"return", GDK_KEY_Return},
}};

// The key value of a stored key text, or 0.
guint keyValue(const std::string& key)
{
    for (const auto& [name, value] : namedKeys) {
        if (key == name) {
            return value;
        }
    }
    // The UTF-8 calls below need valid text, and capitalized[0] needs at least one byte.
    if (key.empty() || !g_utf8_validate(key.c_str(), static_cast<gssize>(key.size()), nullptr)) {
        return 0;
    }
    // Counts characters, not bytes: "é" takes two bytes in UTF-8 and still is one key.
    if (g_utf8_strlen(key.c_str(), -1) == 1) {
        return gdk_unicode_to_keyval(g_utf8_get_char(key.c_str()));
    }
    guint value = gdk_keyval_from_name(key.c_str());
    if (value == GDK_KEY_VoidSymbol || value == 0) {
        // Key texts are stored lower-case; GDK spells function keys "F5".
        std::string capitalized = key;
        capitalized[0] = static_cast<char>(g_ascii_toupper(capitalized[0]));
        value = gdk_keyval_from_name(capitalized.c_str());
    }
    return value == GDK_KEY_VoidSymbol ? 0 : value;
}

} // namespace

std::optional<std::string> acceleratorName(const ShortcutBinding& binding)
{
    const guint value = keyValue(binding.key);
    if (value == 0) {
        return std::nullopt;
    }
    // The modifiers are or-ed together, so their order and repeats do not matter. The key "t" with
    // command gives GDK_CONTROL_MASK and the text "<Control>t".
    unsigned mask = 0;
    for (const ShortcutModifier modifier : binding.modifiers) {
        switch (modifier) {
        case ShortcutModifier::command: mask |= GDK_CONTROL_MASK; break;
        case ShortcutModifier::control: mask |= GDK_SUPER_MASK; break;
        case ShortcutModifier::option: mask |= GDK_ALT_MASK; break;
        case ShortcutModifier::shift: mask |= GDK_SHIFT_MASK; break;
        }
    }
    gchar* name = gtk_accelerator_name(value, static_cast<GdkModifierType>(mask));
    std::string text = name ? name : "";
    // GTK hands the string over to the caller, so it is freed once copied; g_free accepts null.
    g_free(name);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> MainMenuAccelerators::accelerator(const EffectiveShortcut& shortcut)
{
    if (!shortcut.allowInTextInput()) {
        return std::nullopt;
    }
    const auto& modifiers = shortcut.binding.modifiers;
    // Shift does not count, and an empty list gives false: Shift+Tab gets no accelerator, while
    // Ctrl+Shift+Tab can have one.
    const bool holdsCtrlAltOrSuper =
        std::any_of(modifiers.begin(), modifiers.end(),
                    [](ShortcutModifier m) { return m != ShortcutModifier::shift; });
    if (!holdsCtrlAltOrSuper) {
        return std::nullopt;
    }
    return acceleratorName(shortcut.binding);
}

std::map<std::string, std::vector<std::string>>
MainMenuAccelerators::table(const ShortcutService& shortcuts)
{
    std::map<std::string, std::vector<std::string>> result;
    for (const MainMenuSection& section : MainMenuLayout::sections(shortcuts)) {
        for (const MainMenuItem& item : section.items) {
            std::vector<std::string> accelerators;
            if (const auto shortcut = shortcuts.shortcut(item.shortcutID)) {
                if (auto name = accelerator(*shortcut)) {
                    accelerators.push_back(std::move(*name));
                }
            }
            // Stored even when empty: apply passes the empty list on, which clears an accelerator
            // the action had before.
            result[MainMenuLayout::actionName(item.shortcutID)] = std::move(accelerators);
        }
    }
    return result;
}

MainMenuAccelerators::MainMenuAccelerators(ShortcutService& shortcuts, Setter setter)
    : shortcuts_(shortcuts), setter_(std::move(setter))
{
    // The handler holds a bare this, so the destructor has to disconnect it.
    subscription_ = shortcuts_.changed.connect([this] { apply(); });
    apply();
}

MainMenuAccelerators::~MainMenuAccelerators()
{
    subscription_.disconnect();
}

void MainMenuAccelerators::setLifted(std::set<std::string> actionNames)
{
    // Replaces the whole set rather than adding to it; an empty set lifts nothing.
    lifted_ = std::move(actionNames);
    apply();
}

void MainMenuAccelerators::setLiftsPlainControl(bool lifts)
{
    // Repeated reports of the same state do not set every accelerator anew.
    if (lifts == liftsPlainControl_) {
        return;
    }
    liftsPlainControl_ = lifts;
    apply();
}

bool MainMenuAccelerators::isPlainControl(const std::string& accelerator)
{
    guint key = 0;
    GdkModifierType modifiers{};
    // Text that does not parse counts as not plain, so apply leaves it in place.
    if (!gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers)) {
        return false;
    }
    const unsigned others = GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK |
                            GDK_HYPER_MASK;
    // "<Control>t" gives true; "<Control><Shift>t" also sets the Shift bit and gives false.
    return (modifiers & GDK_CONTROL_MASK) && !(modifiers & others);
}

void MainMenuAccelerators::apply()
{
    for (auto& [action, accelerators] : table(shortcuts_)) {
        if (lifted_.contains(action)) {
            accelerators.clear();
        } else if (liftsPlainControl_) {
            std::erase_if(accelerators, isPlainControl);
        }
        setter_(action, accelerators);
    }
}

} // namespace tavrin
