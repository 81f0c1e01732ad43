/*
 * Wraps a button that shows one icon and whose symbol, tooltip, look and click action can each be
 * replaced later. The constructor wires up the widgets and then runs the same setters that callers
 * use. The look is expressed as style classes, leaving the drawing to the style sheet.
 */
#include "Interface/Style/ToolbarIconButton.hpp"

#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/WidgetRemoval.hpp"

#include <gtkmm.h>

namespace tavrin {

struct ToolbarIconButton::Implementation {
    Gtk::Button button;
    Gtk::Image image;
    ToolbarIconButtonStyle style;
    std::function<void()> action;
    sigc::connection clicked;

    // Runs before the members are destroyed: the click handler is cut off first, then the button
    // leaves its parent while it is still a whole widget.
    ~Implementation()
    {
        clicked.disconnect();
        removeFromParent(button);
    }
};

ToolbarIconButton::ToolbarIconButton(std::string_view symbol, std::string_view tooltip,
                                     ToolbarIconButtonStyle style)
    : implementation_(std::make_unique<Implementation>())
{
    Gtk::Button& button = implementation_->button;
    button.add_css_class("toolbar-icon-button");
    button.set_focus_on_click(false);
    button.set_size_request(static_cast<int>(ToolbarIconButtonStyle::size),
                            static_cast<int>(ToolbarIconButtonStyle::size));
    button.set_halign(Gtk::Align::CENTER);
    button.set_valign(Gtk::Align::CENTER);
    button.set_overflow(Gtk::Overflow::HIDDEN);
    implementation_->image.set_pixel_size(static_cast<int>(ToolbarIconButtonStyle::iconSize));
    button.set_child(implementation_->image);
    // The action is looked up at each click, so setAction needs no new connection, and a click
    // with no action set does nothing.
    implementation_->clicked = button.signal_clicked().connect([this] {
        if (implementation_->action) {
            implementation_->action();
        }
    });
    setSymbol(symbol);
    setTooltip(tooltip);
    setStyle(style);
}

ToolbarIconButton::~ToolbarIconButton() = default;

Gtk::Button& ToolbarIconButton::widget()
{
    return implementation_->button;
}

void ToolbarIconButton::setSymbol(std::string_view symbol)
{
    const auto name = freedesktopIconName(symbol);
    // A symbol missing from the table is tried as an icon name itself, so "go-next-symbolic" works
    // directly.
    implementation_->image.set_from_icon_name(std::string(name ? *name : symbol));
}

void ToolbarIconButton::setTooltip(std::string_view tooltip)
{
    const std::string text(tooltip);
    implementation_->button.set_tooltip_text(text);
    Glib::Value<Glib::ustring> label;
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set(text);
    // The button has no text, so the tooltip also serves as its label for assistive technology.
    implementation_->button.update_property(Gtk::Accessible::Property::LABEL, label);
}

void ToolbarIconButton::setStyle(const ToolbarIconButtonStyle& style)
{
    implementation_->style = style;
    Gtk::Button& button = implementation_->button;
    const auto setClass = [&button](const char* name, bool on) {
        on ? button.add_css_class(name) : button.remove_css_class(name);
    };
    // Each class is added or removed explicitly, so a new style leaves nothing of the previous one
    // behind.
    setClass("active", style.active);
    setClass("no-background", !style.drawsBackground);
    setClass("no-border", !style.drawsBorder);
}

const ToolbarIconButtonStyle& ToolbarIconButton::style() const
{
    return implementation_->style;
}

void ToolbarIconButton::setAction(std::function<void()> action)
{
    implementation_->action = std::move(action);
}

} // namespace tavrin
