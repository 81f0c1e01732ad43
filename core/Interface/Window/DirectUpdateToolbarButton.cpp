/*
 * Shows the update status posted on the bus as one frameless button whose stack holds a child for
 * each kind of label. The constructor builds the children, subscribes to the bus and then applies
 * the last status; later statuses go through the same show method, which derives an appearance and
 * applies it. A click goes the other way, to the bus as an install request.
 */
#include "Interface/Window/DirectUpdateToolbarButton.hpp"

#include "Interface/Style/SymbolIcons.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

namespace tavrin {

namespace {

Gtk::Image* symbolImage(const char* symbol, const char* styleClass)
{
    auto* image = Gtk::make_managed<Gtk::Image>();
    // A symbol without a mapped icon name still gets a visible placeholder.
    image->set_from_icon_name(std::string(freedesktopIconName(symbol).value_or("image-missing")));
    image->add_css_class(styleClass);
    return image;
}

} // namespace

DirectUpdateToolbarButton::DirectUpdateToolbarButton(DirectUpdateStatusBus& bus) : bus_(bus)
{
    set_name(widgetName);
    set_has_frame(false);
    add_css_class("update-button");
    set_valign(Gtk::Align::CENTER);

    stack_ = Gtk::make_managed<Gtk::Stack>();
    spinner_ = Gtk::make_managed<Gtk::Spinner>();
    percent_ = Gtk::make_managed<Gtk::Label>();
    percent_->add_css_class("update-button-percent");
    // Room for four characters, as in "100%", so the width holds while the digits grow.
    percent_->set_width_chars(4);
    failed_ = symbolImage(DirectUpdateButtonAppearance::failedSymbolName, "update-failed");
    available_ = symbolImage(DirectUpdateButtonAppearance::availableSymbolName, "update-available");
    stack_->add(*spinner_, "spinner");
    stack_->add(*percent_, "percent");
    stack_->add(*failed_, "failed");
    stack_->add(*available_, "available");
    set_child(*stack_);

    signal_clicked().connect([this] { bus_.requestInstall(); });
    // Subscribed only after the stack's children exist, because show uses them.
    observation_ = bus_.center().observe(directUpdateStatusDidChange,
                                         [this](const Notification& note) {
                                             show(DirectUpdateStatus::fromUserInfo(note.userInfo));
                                         });
    show(bus_.lastStatus());
}

void DirectUpdateToolbarButton::show(const DirectUpdateStatus& status)
{
    using Label = DirectUpdateButtonAppearance::Label;
    status_ = status;
    appearance_ = DirectUpdateButtonAppearance::forStatus(status);
    set_visible(appearance_.isVisible);
    set_sensitive(appearance_.isEnabled);
    set_tooltip_text(appearance_.helpText);
    // The label can be the spinner while the button is hidden, so visibility is tested too and
    // nothing spins unseen.
    const bool spinning = appearance_.isVisible && appearance_.label == Label::spinner;
    spinner_->set_spinning(spinning);
    switch (appearance_.label) {
    case Label::spinner: stack_->set_visible_child(*spinner_); break;
    case Label::percent:
        percent_->set_text(appearance_.percentText);
        stack_->set_visible_child(*percent_);
        break;
    case Label::failedSymbol: stack_->set_visible_child(*failed_); break;
    case Label::availableSymbol: stack_->set_visible_child(*available_); break;
    }
}

} // namespace tavrin
