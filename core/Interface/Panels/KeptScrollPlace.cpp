#include "Interface/Panels/KeptScrollPlace.hpp"

#include <gtkmm/eventcontrollerlegacy.h>

#include <algorithm>

namespace tavrin {

KeptScrollPlace::KeptScrollPlace(Gtk::ScrolledWindow& scroll, Gtk::Orientation orientation,
                                 double& place)
    : scroll_(scroll),
      adjustment_(orientation == Gtk::Orientation::HORIZONTAL ? scroll.get_hadjustment()
                                                              : scroll.get_vadjustment()),
      place_(place)
{
    connections_.push_back(adjustment_->signal_value_changed().connect([this] {
        if (!restores_) {
            place_ = adjustment_->get_value();
        }
    }));
    // The list grows to its length over several layouts; the place is applied at each until
    // the list is long enough to hold it, so a short first layout never clamps it away.
    connections_.push_back(adjustment_->signal_changed().connect(
        sigc::mem_fun(*this, &KeptScrollPlace::scheduleRestore)));

    // Watching only: every event still reaches the list and its rows.
    auto watch = Gtk::EventControllerLegacy::create();
    watch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    watch->signal_event().connect(
        [this](const Glib::RefPtr<const Gdk::Event>& event) {
            switch (event->get_event_type()) {
            case Gdk::Event::Type::SCROLL:
            case Gdk::Event::Type::BUTTON_PRESS:
            case Gdk::Event::Type::TOUCH_BEGIN:
            case Gdk::Event::Type::KEY_PRESS:
                release();
                break;
            default:
                break;
            }
            return false;
        },
        false);
    scroll_.add_controller(watch);
    watch_ = watch;
}

KeptScrollPlace::~KeptScrollPlace()
{
    // The adjustment and the list outlive this object by a moment while they go; they must
    // not write a torn-down list's place over the one kept.
    for (auto& connection : connections_) {
        connection.disconnect();
    }
    if (tick_ != 0) {
        scroll_.remove_tick_callback(tick_);
    }
    scroll_.remove_controller(watch_);
}

void KeptScrollPlace::scheduleRestore()
{
    if (!restores_ || adjustment_->get_page_size() <= 0 || tick_ != 0) {
        return;
    }
    // A first list has no place to go back to: it follows the person from its first layout.
    if (place_ <= 0) {
        restores_ = false;
        return;
    }
    // Not now: the list announces its length while the viewport is being laid out, and a
    // value set then is kept by the adjustment but not shown by the viewport, which goes on
    // drawing the list from its start. At the start of the next frame, before its layout (an
    // idle callback may wait long behind a busy frame clock).
    tick_ = scroll_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        tick_ = 0;
        restore();
        return false;
    });
}

void KeptScrollPlace::restore()
{
    if (!restores_ || adjustment_->get_page_size() <= 0) {
        return;
    }
    const double last = adjustment_->get_upper() - adjustment_->get_page_size();
    const double wanted = place_;
    adjustment_->set_value(std::clamp(wanted, 0.0, std::max(last, 0.0)));
    if (last + 0.5 >= wanted) {
        restores_ = false;
    }
}

} // namespace tavrin
