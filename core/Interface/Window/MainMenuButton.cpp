#include "Interface/Window/MainMenuButton.hpp"

#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/MainMenu.hpp"

#include <gtkmm.h>

namespace tavrin {

struct MainMenuButton::Implementation {
    Gtk::MenuButton button;

    ~Implementation() { removeFromParent(button); }
};

MainMenuButton::MainMenuButton(Glib::RefPtr<Gio::MenuModel> model)
    : implementation_(std::make_unique<Implementation>())
{
    Gtk::MenuButton& button = implementation_->button;
    button.set_icon_name("open-menu-symbolic");
    button.set_tooltip_text(tooltip);
    button.add_css_class("toolbar-icon-button");
    button.add_css_class("main-menu-button");
    button.set_has_frame(false);
    button.set_valign(Gtk::Align::CENTER);
    button.set_menu_model(model ? model : MainMenu::installedModel());

    // F10 anywhere in the window, as desktop applications open their menu.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string(accelerator),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            popup();
            return true;
        })));
    button.add_controller(shortcuts);
}

MainMenuButton::~MainMenuButton() = default;

Gtk::MenuButton& MainMenuButton::widget()
{
    return implementation_->button;
}

void MainMenuButton::popup()
{
    if (implementation_->button.get_menu_model()) {
        implementation_->button.popup();
    }
}

} // namespace tavrin
