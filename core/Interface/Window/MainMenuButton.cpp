#include "Interface/Window/MainMenuButton.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/MainMenu.hpp"

#include <gtkmm.h>

namespace tavrin {

struct MainMenuButton::Implementation {
    Gtk::MenuButton button;
    // Three bars drawn as boxes in the text colour: the desktop's menu icon came out as a
    // grey blur on the light bar, well under a readable contrast.
    Gtk::Box glyph{Gtk::Orientation::VERTICAL, 3};
    Gtk::Box bars[3];

    ~Implementation() { removeFromParent(button); }
};

MainMenuButton::MainMenuButton(Glib::RefPtr<Gio::MenuModel> model)
    : implementation_(std::make_unique<Implementation>())
{
    Gtk::MenuButton& button = implementation_->button;
    Gtk::Box& glyph = implementation_->glyph;
    glyph.add_css_class("main-menu-glyph");
    glyph.set_halign(Gtk::Align::CENTER);
    glyph.set_valign(Gtk::Align::CENTER);
    glyph.set_can_target(false);
    for (Gtk::Box& bar : implementation_->bars) {
        bar.add_css_class("main-menu-glyph-bar");
        bar.set_size_request(14, 2);
        glyph.append(bar);
    }
    button.set_child(glyph);
    button.set_tooltip_text(tooltip);
    button.add_css_class("toolbar-icon-button");
    button.add_css_class("main-menu-button");
    button.set_has_frame(false);
    button.set_valign(Gtk::Align::CENTER);
    button.set_menu_model(model ? model : MainMenu::installedModel());
    if (Gtk::Popover* popover = button.get_popover()) {
        chromeStyle::keepPopoverSolidWithoutCompositor(*popover);
    }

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
