/*
 * Draws the divider with Cairo and turns pointer state into redraws and owner calls. The gestures
 * are built over the area and the tracker; the tracker's hover and drag callbacks set two flags
 * and queue a redraw, and the next draw resolves line width and colours from those flags and the
 * theme. Begin, change and end pass on to the owner's callbacks. The lambdas refer to the one
 * heap-allocated Implementation, which stays at the same address for the handle's life.
 */
#include "Interface/Window/SplitResizeHandle.hpp"

#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/ResizeDragGestures.hpp"
#include "Interface/Window/ResizeDragTracker.hpp"
#include "Interface/Window/SplitAppearance.hpp"

#include <gtkmm.h>

#include <algorithm>

namespace tavrin {

namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cairo, const Color& color)
{
    cairo->set_source_rgba(color.red, color.green, color.blue, color.opacity);
}

} // namespace

struct SplitResizeHandle::Implementation {
    Gtk::DrawingArea area;
    ThemeSchema theme;
    bool compact = false;
    bool isHovering = false;
    bool isDragging = false;
    Callbacks callbacks;
    ResizeDragTracker tracker;
    std::unique_ptr<ResizeDragGestures> gestures; // after the widget: goes first

    // The draw function refers to this object, so it is cleared while every member is still whole,
    // before the area leaves its parent.
    ~Implementation()
    {
        gtk_drawing_area_set_draw_func(area.gobj(), nullptr, nullptr, nullptr);
        removeFromParent(area);
    }

    void draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) const
    {
        const SplitResizeHandleAppearance appearance =
            SplitResizeHandleAppearance::resolve(theme, compact, isHovering, isDragging);
        setSource(cairo, appearance.track);
        cairo->rectangle(0, 0, width, height);
        cairo->fill();

        // The line is never wider than the area, so x below cannot turn negative.
        const double lineWidth = std::min<double>(appearance.lineWidth, width);
        const double top = appearance.verticalPadding;
        // Held at zero for an area shorter than its padding: a height of 6 with a padding of 4
        // would give -2.
        const double lineHeight = std::max(height - 2 * appearance.verticalPadding, 0.0);
        const double x = (width - lineWidth) / 2;
        const double radius = lineWidth / 2;
        // A capsule: the line with fully rounded ends.
        cairo->begin_new_sub_path();
        // Angles grow clockwise because y points down, so this is the top left quarter; cairo
        // joins each arc to the next with a straight edge. In an area 6 wide, a line of 2 has x =
        // 2 and radius 1, so both top arcs centre on 3 and form a half circle.
        cairo->arc(x + radius, top + radius, radius, M_PI, 1.5 * M_PI);
        cairo->arc(x + lineWidth - radius, top + radius, radius, 1.5 * M_PI, 2 * M_PI);
        cairo->arc(x + lineWidth - radius, top + lineHeight - radius, radius, 0, 0.5 * M_PI);
        cairo->arc(x + radius, top + lineHeight - radius, radius, 0.5 * M_PI, M_PI);
        cairo->close_path();
        setSource(cairo, appearance.line);
        cairo->fill();
    }
};

SplitResizeHandle::SplitResizeHandle(const ThemeSchema& theme, bool compact, Callbacks callbacks)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.theme = theme;
    parts.compact = compact;
    parts.callbacks = std::move(callbacks);
    parts.area.add_css_class("split-resize-handle");
    parts.area.set_tooltip_text("Resize Split");
    parts.area.set_vexpand(true);
    parts.area.set_draw_func([&parts](const Cairo::RefPtr<Cairo::Context>& cairo, int width,
                                      int height) { parts.draw(cairo, width, height); });
    parts.tracker.setCallbacks({
        .onHoverChanged =
            [&parts](bool hovering) {
                parts.isHovering = hovering;
                parts.area.queue_draw();
            },
        .onDraggingChanged =
            [&parts](bool dragging) {
                parts.isDragging = dragging;
                parts.area.queue_draw();
            },
        .onBegin =
            [&parts] {
                // Looked up at each call, so callbacks replaced during a drag take over at once;
                // calling an empty std::function would throw.
                if (parts.callbacks.onBegin) {
                    parts.callbacks.onBegin();
                }
            },
        .onChange =
            [&parts](double translation) {
                if (parts.callbacks.onChange) {
                    parts.callbacks.onChange(translation);
                }
            },
        .onEnd =
            [&parts] {
                if (parts.callbacks.onEnd) {
                    parts.callbacks.onEnd();
                }
            },
    });
    // Made last, when the tracker already has its callbacks.
    parts.gestures = std::make_unique<ResizeDragGestures>(parts.area, parts.tracker);
}

SplitResizeHandle::~SplitResizeHandle() = default;

Gtk::Widget& SplitResizeHandle::widget()
{
    return implementation_->area;
}

void SplitResizeHandle::setTheme(const ThemeSchema& theme)
{
    // An equal theme costs no redraw.
    if (implementation_->theme != theme) {
        implementation_->theme = theme;
        implementation_->area.queue_draw();
    }
}

void SplitResizeHandle::setCallbacks(Callbacks callbacks)
{
    implementation_->callbacks = std::move(callbacks);
}

bool SplitResizeHandle::isHovering() const
{
    return implementation_->isHovering;
}

bool SplitResizeHandle::isDragging() const
{
    return implementation_->isDragging;
}

} // namespace tavrin
