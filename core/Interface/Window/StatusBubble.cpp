#include "Interface/Window/StatusBubble.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/StatusBubbleRules.hpp"

#include <gtkmm.h>

#include <cmath>

namespace tavrin {

struct StatusBubble::Parts {
    std::weak_ptr<BrowserViewModel> model;
    Gtk::Label label;
    Gtk::Overlay* pane = nullptr;
    sigc::connection subscription;
    sigc::connection timer;

    void show(const std::string& message)
    {
        timer.disconnect();
        if (!statusBubble::shows(message)) {
            hide();
            return;
        }
        label.set_text(message);
        label.set_visible(true);
        const auto milliseconds =
            static_cast<unsigned>(std::lround(statusBubble::visibleSeconds(message) * 1000));
        // The time to read it runs from when it is on screen: a window's first frame can
        // take seconds on a busy machine.
        const auto startTimer = [this, milliseconds] {
            timer = Glib::signal_timeout().connect(
                [this] {
                    hide();
                    return false;
                },
                milliseconds);
        };
        if (label.get_mapped()) {
            startTimer();
        } else {
            timer = label.signal_map().connect([this, startTimer] {
                timer.disconnect();
                startTimer();
            });
        }
    }

    void hide()
    {
        label.set_visible(false);
        label.set_text("");
    }
};

StatusBubble::StatusBubble(const std::shared_ptr<BrowserViewModel>& model)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    Gtk::Label& label = parts.label;
    label.add_css_class("status-bubble");
    label.set_halign(Gtk::Align::START);
    label.set_valign(Gtk::Align::END);
    label.set_margin_start(statusBubble::paneInset);
    label.set_margin_end(statusBubble::paneInset);
    label.set_margin_bottom(statusBubble::paneInset);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_max_width_chars(statusBubble::maximumWidthChars);
    label.set_xalign(0);
    // Seen, never in the way: clicks go to the page beneath, focus stays where it is.
    label.set_can_target(false);
    label.set_can_focus(false);
    label.set_focusable(false);
    label.set_visible(false);
    if (model) {
        // Every write, even one inside a larger operation: a message replaced within the
        // same operation was never on screen, the last one is.
        parts.subscription = model->statusMessage.changed.connect([&parts] {
            if (auto owner = parts.model.lock()) {
                parts.show(owner->statusMessage());
            }
        });
        // What the window said before it had a view (what of the saved session could not
        // be read, a refused search engine) is shown once the bubble is there.
        parts.show(model->statusMessage());
    }
}

StatusBubble::~StatusBubble()
{
    parts_->subscription.disconnect();
    parts_->timer.disconnect();
    placeIn(nullptr);
}

void StatusBubble::placeIn(Gtk::Overlay* pane)
{
    Parts& parts = *parts_;
    if (parts.pane == pane) {
        return;
    }
    if (parts.pane) {
        parts.pane->remove_overlay(parts.label);
    }
    parts.pane = pane;
    if (pane) {
        pane->add_overlay(parts.label);
        pane->set_measure_overlay(parts.label, false);
    }
}

Gtk::Overlay* StatusBubble::pane() const
{
    return parts_->pane;
}

Gtk::Widget& StatusBubble::widget()
{
    return parts_->label;
}

std::string StatusBubble::shownText() const
{
    return parts_->label.get_visible() ? parts_->label.get_text().raw() : std::string();
}

} // namespace tavrin
