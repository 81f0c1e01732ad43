#include "Interface/Window/ResizeDragGestures.hpp"

#include "Interface/Window/ResizeDragTracker.hpp"

#include <gtkmm.h>

#include <memory>

namespace tavrin {

namespace {

// A point of the widget, in the coordinates of its window. The widget moves while its
// owner resizes the columns or panes beside it, so only these stay put under the pointer.
double windowX(Gtk::Widget& widget, double x, double y)
{
    Gtk::Root* root = widget.get_root();
    if (!root) {
        return x;
    }
    graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inWindow;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(root->gobj()), &point, &inWindow)) {
        return x;
    }
    return inWindow.x;
}

} // namespace

struct ResizeDragGestures::Implementation {
    Gtk::Widget& widget;
    Glib::RefPtr<Gtk::GestureDrag> drag;
    Glib::RefPtr<Gtk::EventControllerMotion> motion;
};

ResizeDragGestures::~ResizeDragGestures()
{
    implementation_->widget.remove_controller(implementation_->drag);
    implementation_->widget.remove_controller(implementation_->motion);
}

ResizeDragGestures::ResizeDragGestures(Gtk::Widget& widget, ResizeDragTracker& tracker)
{
    widget.set_cursor("col-resize");

    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    Gtk::GestureDrag* gesture = drag.get();
    // The press point in the widget as it lay then; the gesture's offsets are measured from
    // it, so start plus offset is the pointer in the widget's coordinates now.
    auto start = std::make_shared<graphene_point_t>();
    drag->signal_drag_begin().connect([&widget, &tracker, gesture, start](double x, double y) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        *start = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        tracker.press(windowX(widget, x, y));
    });
    drag->signal_drag_update().connect([&widget, &tracker, start](double dx, double dy) {
        tracker.drag(windowX(widget, start->x + dx, start->y + dy));
    });
    drag->signal_drag_end().connect([&widget, &tracker, start](double dx, double dy) {
        const double x = start->x + dx;
        const double y = start->y + dy;
        tracker.release(x >= 0 && y >= 0 && x < widget.get_width() && y < widget.get_height());
    });
    widget.add_controller(drag);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&tracker](double, double) { tracker.pointerEntered(); });
    motion->signal_leave().connect([&tracker] { tracker.pointerLeft(); });
    widget.add_controller(motion);
    implementation_.reset(new Implementation{widget, drag, motion});
}

} // namespace tavrin
