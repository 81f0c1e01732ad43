/*
 * Builds the strip that the pointer drags to resize a side column. Pointer events pass from the
 * gestures to the tracker, whose callbacks switch the strip's CSS classes and forward the
 * translation and the end to the owner. The side affects only the tooltip and the indicator's
 * edge: translations are passed on unchanged, so a positive value means rightward for both
 * columns.
 */
#include "Interface/Window/PanelResizeHitArea.hpp"

#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/ResizeDragGestures.hpp"
#include "Interface/Window/ResizeDragTracker.hpp"

#include <gtkmm.h>

namespace tavrin {

// Lives on the heap at a fixed address, which the tracker's callbacks rely on when they capture a
// reference to it.
struct PanelResizeHitArea::Implementation {
    Gtk::Box strip;
    Gtk::Box indicator;
    std::function<void(double)> onChanged;
    std::function<void()> onEnded;
    ResizeDragTracker tracker;
    std::unique_ptr<ResizeDragGestures> gestures; // after the widget: goes first

    // Runs before any member is destroyed, so the strip leaves its parent while still whole. The
    // gestures then take their controllers off a strip that still exists.
    ~Implementation() { removeFromParent(strip); }

    void setState(const char* name, bool on)
    {
        on ? strip.add_css_class(name) : strip.remove_css_class(name);
    }
};

PanelResizeHitArea::PanelResizeHitArea(PanelResizeSide side, std::function<void(double)> onChanged,
                                       std::function<void()> onEnded)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.onChanged = std::move(onChanged);
    parts.onEnded = std::move(onEnded);
    parts.strip.add_css_class("panel-resize-hit-area");
    // A height of -1 sets no minimum; the vertical expansion below fills the column.
    parts.strip.set_size_request(width, -1);
    parts.strip.set_vexpand(true);
    // The indicator expands within the strip; the strip itself keeps its width.
    parts.strip.set_hexpand(false);
    parts.strip.set_tooltip_text(side == PanelResizeSide::left ? "Resize Sidebar"
                                                               : "Resize Right Panel");
    // The line marks the column border: the sidebar's trailing edge, the panel's leading one.
    parts.indicator.add_css_class("panel-resize-indicator");
    parts.indicator.set_hexpand(true);
    parts.indicator.set_halign(side == PanelResizeSide::left ? Gtk::Align::END : Gtk::Align::START);
    parts.strip.append(parts.indicator);

    // Set before the gestures exist, so no pointer event can reach a tracker without callbacks.
    // The empty onBegin is simply skipped by the tracker.
    parts.tracker.setCallbacks({
        .onHoverChanged = [&parts](bool hovering) { parts.setState("hovering", hovering); },
        .onDraggingChanged = [&parts](bool dragging) { parts.setState("dragging", dragging); },
        .onBegin = {},
        .onChange =
            [&parts](double translation) {
                if (parts.onChanged) {
                    parts.onChanged(translation);
                }
            },
        .onEnd =
            [&parts] {
                if (parts.onEnded) {
                    parts.onEnded();
                }
            },
    });
    parts.gestures = std::make_unique<ResizeDragGestures>(parts.strip, parts.tracker);
}

PanelResizeHitArea::~PanelResizeHitArea() = default;

Gtk::Widget& PanelResizeHitArea::widget()
{
    return implementation_->strip;
}

bool PanelResizeHitArea::isHovering() const
{
    return implementation_->tracker.isHovering();
}

bool PanelResizeHitArea::isDragging() const
{
    return implementation_->tracker.isDragging();
}

} // namespace tavrin
