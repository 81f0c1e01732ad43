/*
 * Connects GTK's asynchronous drop signals to C++ callbacks for the tab groups and the new-window
 * box, and draws the insertion marker. Both targets fill a DropHandlers and pass it to install,
 * which ties its lifetime to the widget's drop controller. A drop then travels through
 * DropHandlers::drop to the supplied callback, along with a finish function that may be called
 * after the signal has returned. The marker has no link to those signals here, so whoever handles
 * the updates has to show and hide it.
 */
#include "Interface/Tabs/TabStripDropTargets.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/WidgetRemoval.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// The signals of one GtkDropTargetAsync, forwarded to C++ callbacks.
struct DropHandlers {
    // An empty callback is allowed: motion and leave skip it, and drop treats it as a refusal.
    std::function<void(double x)> onMotion;
    std::function<void()> onLeave;
    std::function<bool(const TabDropProviders&, double x, TabDropFinished)> onDrop;

    // Serves both drag-enter and drag-motion, which share this signature, so the first position on
    // entry is reported like any later one.
    static GdkDragAction motion(GtkDropTargetAsync*, GdkDrop*, double x, double, gpointer data)
    {
        auto* handlers = static_cast<DropHandlers*>(data);
        if (handlers->onMotion) {
            handlers->onMotion(x);
        }
        // The move is offered at every position, whatever onMotion did; a refusal only comes at
        // the drop itself.
        return GDK_ACTION_MOVE;
    }

    static void leave(GtkDropTargetAsync*, GdkDrop*, gpointer data)
    {
        auto* handlers = static_cast<DropHandlers*>(data);
        if (handlers->onLeave) {
            handlers->onLeave();
        }
    }

    static gboolean drop(GtkDropTargetAsync*, GdkDrop* drop, double x, double, gpointer data)
    {
        auto* handlers = static_cast<DropHandlers*>(data);
        // The extra reference keeps the GdkDrop alive for as long as a copy of `finished` exists,
        // since the tab id may be read after this handler returns.
        auto held = GObjectPtr<GdkDrop>::retain(drop);
        // Copies of `finished` share this flag through the pointer, so the first call decides the
        // result and later ones do nothing. A callback that calls finished(true) and then returns
        // false still ends as a move.
        auto done = std::make_shared<bool>(false);
        TabDropFinished finished = [held, done](bool moved) {
            if (!std::exchange(*done, true)) {
                gdk_drop_finish(held.get(), moved ? GDK_ACTION_MOVE : GdkDragAction(0));
            }
        };
        const bool taken =
            handlers->onDrop && handlers->onDrop({TabDragPayload::itemProvider(drop)}, x, finished);
        // A refused drop is finished here too, so the dragging side learns at once.
        if (!taken) {
            finished(false);
        }
        // A refusal also returns TRUE, because the drop has already been finished above.
        return TRUE;
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<DropHandlers*>(data); }

    static void install(GtkWidget* widget, DropHandlers* handlers)
    {
        // The new target takes over the formats, hence release().
        GtkDropTargetAsync* target =
            gtk_drop_target_async_new(TabDragPayload::acceptedContentFormats().release(),
                                      GDK_ACTION_MOVE);
        g_signal_connect(target, "drag-enter", G_CALLBACK(&DropHandlers::motion), handlers);
        g_signal_connect(target, "drag-motion", G_CALLBACK(&DropHandlers::motion), handlers);
        g_signal_connect(target, "drag-leave", G_CALLBACK(&DropHandlers::leave), handlers);
        // Only this connection carries the destroy notifier. All four share one `handlers`, so a
        // second notifier would delete it twice, and none would leak it.
        g_signal_connect_data(target, "drop", G_CALLBACK(&DropHandlers::drop), handlers,
                              &DropHandlers::destroy, GConnectFlags(0));
        // The widget takes ownership of the controller, so the target and its handlers need no
        // cleanup by the caller.
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));
    }
};

} // namespace

void TabGroupDropDelegate::attach(Gtk::Widget& group, Callbacks callbacks)
{
    // The three lambdas outlive this call and share one copy of the callbacks.
    auto shared = std::make_shared<Callbacks>(std::move(callbacks));
    auto* handlers = new DropHandlers;
    handlers->onMotion = [shared](double x) {
        if (shared->destinationAt && shared->onUpdate) {
            shared->onUpdate(shared->destinationAt(x));
        }
    };
    handlers->onLeave = [shared] {
        if (shared->onExit) {
            shared->onExit();
        }
    };
    handlers->onDrop = [shared](const TabDropProviders& providers, double x,
                                TabDropFinished finished) {
        if (!shared->destinationAt || !shared->onDrop) {
            return false;
        }
        // The destination is worked out afresh from the drop's own x, not taken from the last
        // motion update.
        return shared->onDrop(providers, shared->destinationAt(x), std::move(finished));
    };
    DropHandlers::install(GTK_WIDGET(group.gobj()), handlers);
}

// --- Insertion marker.

struct TabInsertionIndicator::Implementation {
    Gtk::Box indicator{Gtk::Orientation::VERTICAL};
    Gtk::Box dot;
    Gtk::Box bar;

    // Runs before the boxes are destroyed, so the indicator leaves its parent while it is still a
    // whole widget.
    ~Implementation() { removeFromParent(indicator); }
};

TabInsertionIndicator::TabInsertionIndicator() : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.indicator.add_css_class("tab-insertion-indicator");
    parts.indicator.set_can_target(false);
    // With start alignment the start margin alone sets the horizontal position, which show()
    // relies on.
    parts.indicator.set_halign(Gtk::Align::START);
    parts.indicator.set_valign(Gtk::Align::CENTER);
    parts.indicator.set_size_request(static_cast<int>(width), -1);
    parts.dot.add_css_class("tab-insertion-dot");
    parts.dot.set_size_request(6, 6);
    parts.dot.set_halign(Gtk::Align::CENTER);
    parts.bar.add_css_class("tab-insertion-bar");
    parts.bar.set_size_request(2, 24);
    parts.bar.set_halign(Gtk::Align::CENTER);
    parts.indicator.append(parts.dot);
    parts.indicator.append(parts.bar);
    parts.indicator.set_visible(false);
}

TabInsertionIndicator::~TabInsertionIndicator() = default;

Gtk::Widget& TabInsertionIndicator::widget()
{
    return implementation_->indicator;
}

void TabInsertionIndicator::show(const TabDropIndicatorPlacement& placement, double x)
{
    Gtk::Box& indicator = implementation_->indicator;
    indicator.set_tooltip_text(std::string(TabStripLayout::indicatorHelp(placement)));
    // Turns the centre into a left edge, clamped so the marker never starts before the group. With
    // width 6, x = 100 gives 97, and x = 2 gives -1, which becomes 0.
    const int start = std::max(0, static_cast<int>(std::lround(x - width / 2)));
    if (indicator.get_margin_start() != start) {
        indicator.set_margin_start(start);
    }
    indicator.set_visible(true);
}

void TabInsertionIndicator::hide()
{
    implementation_->indicator.set_visible(false);
}

// --- "New Window".

struct NewWindowDropTarget::Implementation {
    Gtk::Box target{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image icon;
    Gtk::Label label{"New Window"};
    // Mirrors the "targeted" style class; change both through setTargeted so they stay in step.
    bool isTargeted = false;

    ~Implementation() { removeFromParent(target); }

    void setTargeted(bool targeted)
    {
        isTargeted = targeted;
        targeted ? target.add_css_class("targeted") : target.remove_css_class("targeted");
    }
};

NewWindowDropTarget::NewWindowDropTarget(
    std::function<bool(const TabDropProviders&, TabDropFinished)> onDrop)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.target.add_css_class("new-window-drop-target");
    chromeStyle::glassSurface(parts.target, GlassSurfaceRole::overlay, 7, true, true);
    parts.target.set_tooltip_text("Move tab to new window");
    parts.target.set_size_request(-1, static_cast<int>(height));
    parts.icon.set_from_icon_name(std::string(freedesktopIconName("macwindow.badge.plus").value_or("")));
    parts.target.append(parts.icon);
    parts.target.append(parts.label);

    auto* handlers = new DropHandlers;
    // The lambdas refer to the heap-held Implementation, so they must not run once it has been
    // destroyed.
    handlers->onMotion = [&parts](double) { parts.setTargeted(true); };
    handlers->onLeave = [&parts] { parts.setTargeted(false); };
    handlers->onDrop = [&parts, onDrop = std::move(onDrop)](const TabDropProviders& providers,
                                                            double, TabDropFinished finished) {
        // The highlight is cleared before the callback runs, so it goes away whether the drop is
        // taken or refused.
        parts.setTargeted(false);
        // Without a callback this yields false, and DropHandlers::drop then finishes the drop with
        // no action.
        return onDrop && onDrop(providers, std::move(finished));
    };
    DropHandlers::install(GTK_WIDGET(parts.target.gobj()), handlers);
}

NewWindowDropTarget::~NewWindowDropTarget() = default;

Gtk::Widget& NewWindowDropTarget::widget()
{
    return implementation_->target;
}

bool NewWindowDropTarget::isTargeted() const
{
    return implementation_->isTargeted;
}

} // namespace tavrin
