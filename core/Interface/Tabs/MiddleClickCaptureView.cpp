#include "Interface/Tabs/MiddleClickCaptureView.hpp"

#include <gtkmm.h>

namespace tavrin {

void MiddleClickCaptureView::attach(Gtk::Widget& widget, std::function<void()> onMiddleClick)
{
    auto gesture = Gtk::GestureClick::create();
    gesture->set_button(GDK_BUTTON_MIDDLE);
    // Seen before the row's children, so a middle click on the close glyph closes too.
    gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    Gtk::GestureClick* watch = gesture.get();
    gesture->signal_pressed().connect(
        [watch, action = std::move(onMiddleClick)](int, double, double) {
            watch->set_state(Gtk::EventSequenceState::CLAIMED);
            if (action) {
                action();
            }
        });
    widget.add_controller(gesture);
}

} // namespace tavrin
