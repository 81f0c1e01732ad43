#pragma once

// The application accelerators of the main menu's items. An application accelerator is
// taken before every focused entry, page and terminal, so only a shortcut that acts in
// text input and holds Ctrl, Alt or Super gets one; a bare or Shift-only key stays with the
// window's key capture. One owner sets every item's accelerators again whenever the
// shortcuts change, so an edited, reset or imported binding is in force at once.

#include "Application/ShortcutService.hpp"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

// The accelerator text (gtk_accelerator_name) of a binding: "command" is Ctrl, "option"
// Alt, "control" Super. Nothing for an empty key or one no key value names.
std::optional<std::string> acceleratorName(const ShortcutBinding& binding);

class MainMenuAccelerators {
public:
    // Sets the accelerators of one action ("shortcut-<id>", without "app."); an empty
    // list takes them away.
    using Setter =
        std::function<void(const std::string& actionName, const std::vector<std::string>&)>;

    // The accelerator of a shortcut's menu item, or nothing (see above).
    static std::optional<std::string> accelerator(const EffectiveShortcut& shortcut);
    // Every menu item's action with its accelerators (empty: none), in menu order.
    static std::map<std::string, std::vector<std::string>> table(const ShortcutService& shortcuts);

    // Applies the table now and on every change of the shortcuts, which outlive it.
    MainMenuAccelerators(ShortcutService& shortcuts, Setter setter);
    ~MainMenuAccelerators();
    MainMenuAccelerators(const MainMenuAccelerators&) = delete;
    MainMenuAccelerators& operator=(const MainMenuAccelerators&) = delete;

    // The actions whose accelerators are taken away while something else (a focused
    // terminal) needs their keys; they stay away through later changes until lifted no
    // more, and come back with the bindings then in force.
    void setLifted(std::set<std::string> actionNames);
    const std::set<std::string>& lifted() const { return lifted_; }
    // While on, every accelerator of Ctrl alone with a key is withheld: a focused
    // terminal's shell owns those chords. Ctrl+Shift, Ctrl+Alt and Super chords stay. The
    // rule holds for bindings changed meanwhile, too.
    void setLiftsPlainControl(bool lifts);
    // Whether an accelerator text holds Ctrl and no other modifier.
    static bool isPlainControl(const std::string& accelerator);

    void apply();

private:
    ShortcutService& shortcuts_;
    Setter setter_;
    std::set<std::string> lifted_;
    bool liftsPlainControl_ = false;
    sigc::connection subscription_;
};

} // namespace tavrin
