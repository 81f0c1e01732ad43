#pragma once

// One shortcut of the shortcut editor: its icon, title, "CUSTOM" badge, subtitle and key
// caps, and for a configurable shortcut a field to type a new binding ("Ctrl+Shift+L"),
// a checkmark that commits it and a reset button. The field follows the binding in
// force only while it has no focus, so a change made elsewhere never overwrites what a
// person is typing; after a reset it shows the default binding that is in force again.

#include "Domain/ShortcutCatalog.hpp"
#include "Domain/ThemeSchema.hpp"

#include <gtkmm/box.h>

#include <memory>
#include <string>

namespace Gtk {
class Button;
class Entry;
class Image;
class Label;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;
class PanelButtonRow;

class ShortcutSettingsRow : public Gtk::Box {
public:
    ShortcutSettingsRow(const EffectiveShortcut& shortcut, const ThemeSchema& theme,
                        const std::shared_ptr<BrowserViewModel>& model);

    // The shortcut as it is in force now.
    void update(const EffectiveShortcut& shortcut);

    const EffectiveShortcut& shortcut() const { return shortcut_; }
    bool isEditing() const { return isEditing_; }
    // Null for a shortcut that cannot be changed.
    Gtk::Entry* field() { return field_; }
    Gtk::Button* commitButton() { return commit_; }
    Gtk::Button* resetButton() { return reset_; }
    // The caps' texts, left to right.
    std::vector<std::string> capTexts() const;

    void commit();
    void resetToDefault();

private:
    void paint();

    EffectiveShortcut shortcut_;
    ThemeSchema theme_;
    std::weak_ptr<BrowserViewModel> model_;
    bool isEditing_ = false;
    Gtk::Image* icon_ = nullptr;
    Gtk::Label* badge_ = nullptr;
    Gtk::Label* subtitle_ = nullptr;
    PanelButtonRow* caps_ = nullptr;
    Gtk::Entry* field_ = nullptr;
    Gtk::Button* commit_ = nullptr;
    Gtk::Button* reset_ = nullptr;
};

} // namespace tavrin
