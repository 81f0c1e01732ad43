/*
 * Builds a row of icon, wrapping text and close button, and keeps it in step with the model's
 * start notice. The close button and Escape do not hide the row themselves: both ask the model to
 * dismiss the notice, and the row follows when the model's change signal leads back to show().
 */
#include "Interface/Window/StartNoticeBar.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/WidgetRemoval.hpp"

#include <gtkmm.h>

namespace tavrin {

struct StartNoticeBar::Parts {
    std::weak_ptr<BrowserViewModel> model;
    Gtk::Box bar{Gtk::Orientation::HORIZONTAL};
    Gtk::Image icon;
    Gtk::Label label;
    ToolbarIconButton close{"xmark", "Dismiss"};
    sigc::connection subscription;

    // The subscription's lambda refers to this object and the model may live longer, so it is cut
    // before the members go.
    ~Parts()
    {
        subscription.disconnect();
        removeFromParent(bar);
    }

    // Visibility follows whether a notice is present, not its text: an empty string that is
    // present still shows the bar, while no value clears the label and hides it.
    void show(const std::optional<std::string>& notice)
    {
        label.set_text(notice.value_or(""));
        bar.set_visible(notice.has_value());
    }

    void dismiss()
    {
        // With the model gone there is nothing to dismiss, and the bar stays as it is.
        if (auto owner = model.lock()) {
            owner->dismissStartNotice();
        }
    }
};

StartNoticeBar::StartNoticeBar(const std::shared_ptr<BrowserViewModel>& model)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    parts.bar.add_css_class("start-notice");
    parts.bar.set_spacing(8);
    parts.bar.set_hexpand(true);
    parts.bar.update_property(Gtk::Accessible::Property::LABEL, [] {
        Glib::Value<Glib::ustring> value;
        value.init(Glib::Value<Glib::ustring>::value_type());
        value.set("Start notice");
        return value;
    }());

    // Falls back to the stock warning icon when the symbol has no mapped name.
    parts.icon.set_from_icon_name(std::string(
        freedesktopIconName("exclamationmark.triangle.fill").value_or("dialog-warning")));
    parts.icon.add_css_class("start-notice-icon");
    parts.icon.set_valign(Gtk::Align::CENTER);
    parts.bar.append(parts.icon);

    parts.label.add_css_class("start-notice-text");
    parts.label.set_hexpand(true);
    parts.label.set_xalign(0);
    parts.label.set_valign(Gtk::Align::CENTER);
    parts.label.set_wrap(true);
    parts.label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    parts.bar.append(parts.label);

    parts.close.widget().add_css_class("start-notice-close");
    parts.close.widget().set_valign(Gtk::Align::CENTER);
    parts.close.setAction([&parts] { parts.dismiss(); });
    parts.bar.append(parts.close.widget());

    // Escape while the bar has the keyboard (the person tabbed to its ×) closes it.
    auto keys = Gtk::EventControllerKey::create();
    // Capture lets the bar see the key before the focused button inside it does.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [&parts](guint keyval, guint, Gdk::ModifierType) {
            // Returning false lets other keys travel on to the focused widget.
            if (keyval != GDK_KEY_Escape || !parts.bar.get_visible()) {
                return false;
            }
            parts.dismiss();
            return true;
        },
        false);
    parts.bar.add_controller(keys);

    // Hidden until a notice arrives; without a model it stays so.
    parts.bar.set_visible(false);
    if (model) {
        parts.subscription = model->startNotice.changed.connect([&parts] {
            if (auto owner = parts.model.lock()) {
                parts.show(owner->startNotice());
            }
        });
        // What the window said before it had a view is shown once the bar is there.
        parts.show(model->startNotice());
    }
}

StartNoticeBar::~StartNoticeBar() = default;

Gtk::Widget& StartNoticeBar::widget()
{
    return parts_->bar;
}

std::string StartNoticeBar::shownText() const
{
    return parts_->bar.get_visible() ? parts_->label.get_text().raw() : std::string();
}

} // namespace tavrin
