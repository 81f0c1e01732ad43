#include "Interface/Tabs/TabDragSourceView.hpp"

#include "Interface/TabDropSupport.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <memory>
#include <optional>

namespace tavrin {

namespace {

using Options = TabDragSourceOptions;

// The tab whose chip shows no tooltip: the one dragged last, from its drag's start until
// the pointer leaves its chip (the chip may be rebuilt meanwhile, where the drop put it).
// Its tooltip would otherwise come back as the drag ends under the resting pointer and
// stand over the chip's menu.
std::optional<UUID>& quietTooltipTab()
{
    static std::optional<UUID> tab;
    return tab;
}

// One drag under way. It owns itself from the drag's start to its end: the chip that
// started it may be rebuilt (the drop moved its tab) before the platform finishes.
class DragSession {
public:
    static void start(GdkDrag* drag, std::shared_ptr<Options> options)
    {
        auto* session = new DragSession(drag, std::move(options));
        session->finishedHandler_ =
            g_signal_connect(drag, "dnd-finished", G_CALLBACK(&DragSession::finished), session);
        session->cancelHandler_ =
            g_signal_connect(drag, "cancel", G_CALLBACK(&DragSession::cancelled), session);
    }

private:
    DragSession(GdkDrag* drag, std::shared_ptr<Options> options)
        : drag_(GObjectPtr<GdkDrag>::adopt(drag)), options_(std::move(options))
    {
        if (GdkDevice* device = gdk_drag_get_device(drag)) {
            device_ = GObjectPtr<GdkDevice>::retain(device);
        }
    }

    static void finished(GdkDrag*, gpointer data)
    {
        static_cast<DragSession*>(data)->end(TabDragEnd::accepted);
    }

    static void cancelled(GdkDrag*, GdkDragCancelReason reason, gpointer data)
    {
        TabDragEnd end = TabDragEnd::failed;
        if (reason == GDK_DRAG_CANCEL_NO_TARGET) {
            end = TabDragEnd::cancelledNoTarget;
        } else if (reason == GDK_DRAG_CANCEL_USER_CANCELLED) {
            end = TabDragEnd::cancelledByUser;
        }
        static_cast<DragSession*>(data)->end(end);
    }

    void end(TabDragEnd how)
    {
        std::unique_ptr<DragSession> self(this);
        g_signal_handler_disconnect(drag_.get(), finishedHandler_);
        g_signal_handler_disconnect(drag_.get(), cancelHandler_);
        gdk_drag_drop_done(drag_.get(), how == TabDragEnd::accepted);
        // The pointer's crossings while the drag held it say nothing of where it rests.
        quietTooltipTab() = options_->tabID;
        // The window system settles the release first; where the pointer is is asked
        // on the next turn.
        MainQueue::async([how, options = options_, device = device_] {
            const bool over =
                how == TabDragEnd::cancelledNoTarget &&
                TabDragSourceView::pointerIsOverOwnWindow(device.get());
            if (options->onDragEnded) {
                options->onDragEnded(TabDragDecision::shouldDetach(how, over));
            }
        });
    }

    GObjectPtr<GdkDrag> drag_;
    GObjectPtr<GdkDevice> device_;
    std::shared_ptr<Options> options_;
    gulong finishedHandler_ = 0;
    gulong cancelHandler_ = 0;
};

// The press and drag of one chip.
struct SourceState {
    std::shared_ptr<Options> options;
    bool pressed = false;
    bool didStartDrag = false;
    bool cancelled = false;
    double startX = 0;
    double startY = 0;
};

Glib::RefPtr<Gdk::Texture> clearPixel()
{
    static const Glib::RefPtr<Gdk::Texture> texture = [] {
        const guint8 pixel[4] = {0, 0, 0, 0};
        auto bytes = Glib::Bytes::create(pixel, sizeof pixel);
        return Glib::RefPtr<Gdk::Texture>(
            Gdk::MemoryTexture::create(1, 1, Gdk::MemoryTexture::Format::R8G8B8A8, bytes, 4));
    }();
    return texture;
}

void resetControllers(GtkWidget* widget)
{
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    const guint count = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < count; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        gtk_event_controller_reset(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

void beginDrag(Gtk::Widget& widget, GtkGesture* gesture, SourceState& state)
{
    GtkWidget* view = widget.gobj();
    GtkNative* native = gtk_widget_get_native(view);
    GdkDevice* device = gtk_gesture_get_device(gesture);
    if (!native || !device) {
        return;
    }
    GdkSurface* surface = gtk_native_get_surface(native);
    double x = 0;
    double y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(native), state.startX, state.startY, &x, &y);
    double offsetX = 0;
    double offsetY = 0;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    double pointerX = 0;
    double pointerY = 0;
    gdk_surface_get_device_position(surface, device, &pointerX, &pointerY, nullptr);
    const auto content = TabDragPayload::contentProvider(state.options->tabID);
    GdkDrag* drag = gdk_drag_begin(surface, device, content.get(), GDK_ACTION_MOVE,
                                   pointerX - (x + offsetX), pointerY - (y + offsetY));
    if (!drag) {
        return;
    }
    state.didStartDrag = true;
    quietTooltipTab() = state.options->tabID;
    gtk_widget_trigger_tooltip_query(view);
    // The drag has the pointer now: the chip's other gestures (and this one) stand down,
    // so the release selects nothing.
    resetControllers(view);
    gtk_drag_icon_set_from_paintable(drag, GDK_PAINTABLE(clearPixel()->gobj()), 0, 0);
    DragSession::start(drag, state.options);
    if (state.options->onDragStarted) {
        state.options->onDragStarted();
    }
}

} // namespace

void TabDragSourceView::attach(Gtk::Widget& widget, TabDragSourceOptions options)
{
    auto state = std::make_shared<SourceState>();
    state->options = std::make_shared<Options>(std::move(options));
    auto gesture = Gtk::GestureDrag::create();
    gesture->set_button(GDK_BUTTON_PRIMARY);
    Gtk::GestureDrag* raw = gesture.get();
    gesture->signal_drag_begin().connect([state, raw, &widget](double x, double y) {
        state->pressed = false;
        state->didStartDrag = false;
        state->cancelled = false;
        if (!TabDragDecision::takesPress(x, widget.get_width(),
                                         state->options->excludedTrailingWidth)) {
            raw->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        // The press is the chip's: the group's tap and the window handle behind the chips
        // leave it alone, so a drag never moves the window.
        raw->set_state(Gtk::EventSequenceState::CLAIMED);
        state->pressed = true;
        state->startX = x;
        state->startY = y;
    });
    gesture->signal_drag_update().connect([state, raw, &widget](double dx, double dy) {
        if (!state->pressed || state->didStartDrag || !TabDragDecision::startsDrag(dx, dy)) {
            return;
        }
        beginDrag(widget, GTK_GESTURE(raw->gobj()), *state);
    });
    gesture->signal_cancel().connect(
        [state](Gdk::EventSequence*) { state->cancelled = true; });
    gesture->signal_drag_end().connect([state](double, double) {
        const bool selects = state->pressed && !state->didStartDrag && !state->cancelled;
        state->pressed = false;
        if (selects && state->options->onSelect) {
            state->options->onSelect();
        }
    });
    widget.add_controller(gesture);

    // While its tab is the quiet one the chip's tooltip is not asked for: the handler
    // stops the query before the widget's own tooltip answers it.
    widget.set_has_tooltip(true);
    g_signal_connect_data(
        widget.gobj(), "query-tooltip",
        G_CALLBACK(
            +[](GtkWidget* view, int, int, gboolean, GtkTooltip*, gpointer data) -> gboolean {
                if (quietTooltipTab() == *static_cast<UUID*>(data)) {
                    g_signal_stop_emission_by_name(view, "query-tooltip");
                }
                return FALSE;
            }),
        new UUID(state->options->tabID),
        +[](gpointer data, GClosure*) { delete static_cast<UUID*>(data); }, GConnectFlags(0));
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_leave().connect([state] {
        if (quietTooltipTab() == state->options->tabID) {
            quietTooltipTab().reset();
        }
    });
    widget.add_controller(motion);
}

bool TabDragSourceView::pointerIsOverOwnWindow(GdkDevice* pointer)
{
    if (!pointer) {
        return false;
    }
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        GdkSurface* surface = gtk_widget_get_mapped(window)
                                  ? gtk_native_get_surface(GTK_NATIVE(window))
                                  : nullptr;
        g_object_unref(window);
        if (!surface) {
            continue;
        }
        double x = -1;
        double y = -1;
        // X11 answers where the pointer is relative to the surface; the bounds decide.
        gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
        if (x >= 0 && y >= 0 && x < gdk_surface_get_width(surface) &&
            y < gdk_surface_get_height(surface)) {
            return true;
        }
    }
    return false;
}

} // namespace tavrin
