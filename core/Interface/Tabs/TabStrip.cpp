/*
 * Lays out and keeps current the row of tab chips for each pane of a window, with dividers between
 * panes, the Split View and New Tab buttons at the trailing end and a drop target for a new
 * window. A change of the model schedules one update(), which copies the window's state, rebuilds
 * what no longer matches and queues an allocation. allocate() then places the children by hand
 * from TabStripLayout, and schedules another update when the new width calls for different chips
 * or buttons. Scrolling the active chip into view waits until after an allocation, as it needs
 * real widths.
 */
#include "Interface/Tabs/TabStrip.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/ChildAllocation.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Tabs/TabChip.hpp"
#include "Interface/Tabs/TabStripDropTargets.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/Tabs/TabStripState.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/BrowserChromeModelCalls.hpp"
#include "Interface/Window/SplitResizeHandle.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace tavrin {

namespace {

// The strip places its children itself; it is 32 points high and as wide as it is given.
class StripRow final : public Gtk::Widget {
public:
    StripRow() : Glib::ObjectBase("TavrinTabStrip") { set_overflow(Gtk::Overflow::HIDDEN); }

    std::function<void(int width, int height)> onAllocate;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override
    {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }

    // A minimum width of 0 lets the strip shrink below the length of its chips, so many tabs
    // cannot force the window wider; -1 means no baseline.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        const int height = static_cast<int>(TabStripLayout::height);
        minimum = natural = orientation == Gtk::Orientation::VERTICAL ? height : 0;
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int width, int height, int) override
    {
        if (onAllocate) {
            onAllocate(width, height);
        }
    }
};

void place(Gtk::Widget& child, int x, int y, int width, int height)
{
    allocateAtLeastMinimum(child, x, y, width, height);
}

int naturalWidth(Gtk::Widget& widget)
{
    int minimum = 0;
    int natural = 0;
    int minimumBaseline = 0;
    int naturalBaseline = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline,
                   naturalBaseline);
    return std::max(minimum, natural);
}

using ChipShape = std::vector<std::pair<UUID, bool>>; // tab id, pinned

// What update() compares to decide on rebuilding a row: ids, their order and the pinned flags. A
// title is left out, so a new title updates the chip in place, while swapping two tabs gives a
// different shape.
ChipShape shapeOf(const TabGroup& group)
{
    ChipShape shape;
    for (const Tab& tab : group.tabs) {
        shape.emplace_back(tab.id, tab.isPinned);
    }
    return shape;
}

} // namespace

// The child widgets are members here, not owned by the strip, so they are attached with set_parent
// or insert_before and have to be detached by hand before they are destroyed.
struct TabStrip::Implementation {
    // One pane's row of chips: a horizontally scrolling row (no scrollbar) over a window
    // handle, the focus bar on its leading edge and the insertion marker over it.
    struct GroupView {
        UUID groupID;
        // Position among the panes when the view was built. It stays right because any change in
        // the panes' ids or order rebuilds all the views, so callbacks may capture it.
        std::int64_t index = 0;
        // The form the present chips were built in; allocate() compares it with what the new width
        // asks for.
        bool compact = false;
        ChipShape shape;
        Gtk::Overlay overlay;
        Gtk::WindowHandle handle;
        Gtk::ScrolledWindow scroller;
        Gtk::Box row{Gtk::Orientation::HORIZONTAL};
        Gtk::Box focusBar;
        TabInsertionIndicator indicator;
        std::vector<std::unique_ptr<TabChip>> chips;
        // The active tab whose chip was last scrolled into view; a newly selected tab
        // scrolls its chip into view once the row is laid out.
        std::optional<UUID> revealedTabID;
        bool needsReveal = false;

        // Takes the widget tree apart from the inside out while all the members still exist;
        // members are destroyed in reverse order, which would otherwise end children before the
        // containers holding them.
        ~GroupView()
        {
            chips.clear();
            scroller.unset_child();
            handle.unset_child();
            overlay.unset_child();
            removeFromParent(focusBar);
            removeFromParent(overlay);
        }

        double scrollOffset() const { return scroller.get_hadjustment()->get_value(); }
    };

    // Weak, so that neither the strip nor its callbacks keep a closed window's model alive; each
    // use locks it and does nothing if it is gone.
    std::weak_ptr<BrowserViewModel> model;
    TabStripState state;
    StripRow strip;
    Gtk::WindowHandle background;
    Gtk::Box line;
    Gtk::Box accessory{Gtk::Orientation::HORIZONTAL, 2};
    std::unique_ptr<ToolbarIconButton> splitView;
    std::unique_ptr<ToolbarIconButton> newTab;
    std::unique_ptr<NewWindowDropTarget> newWindow;
    std::vector<std::unique_ptr<GroupView>> groups;
    std::vector<std::unique_ptr<SplitResizeHandle>> dividers;
    // The copy taken by the last update(). Allocation, drops and scrolling read this copy rather
    // than the model, so they work with the state the present views were built from.
    BrowserWindowState windowState;
    ThemeSchema theme;
    // Width of the latest allocation, 0 before the first; update() lays out for this width.
    int stripWidth = 0;
    // Accessory width the rows' end margins were last set for. A difference tells allocate() to
    // schedule an update, and update() to reveal the active chips again.
    double builtAccessoryWidth = 0;
    bool isUpdateScheduled = false;
    // Lets delayed work find out whether the strip still exists: callbacks hold it weakly, and the
    // destructor clears the pointer inside before anything else is taken down.
    std::shared_ptr<Implementation*> alive = std::make_shared<Implementation*>(this);
    sigc::connection subscription;

    explicit Implementation(const std::shared_ptr<BrowserViewModel>& window)
        : model(window), state(window)
    {
    }

    // Cuts the ways back in first (delayed work, model changes, drag state, allocation), then
    // removes the children, and the strip itself last, so that nothing calls into a half-destroyed
    // object.
    ~Implementation()
    {
        *alive = nullptr;
        subscription.disconnect();
        state.onChange = nullptr;
        strip.onAllocate = nullptr;
        groups.clear();
        dividers.clear();
        newWindow.reset();
        for (Gtk::Widget* child : {static_cast<Gtk::Widget*>(&background),
                                   static_cast<Gtk::Widget*>(&line),
                                   static_cast<Gtk::Widget*>(&accessory)}) {
            removeFromParent(*child);
        }
        removeFromParent(strip);
    }

    // Runs `work` on a later turn while the strip still exists; at the default priority,
    // so that a frame clock that never goes idle (slow drawing) cannot hold it back.
    // Glib::signal_idle() would leave it at the idle priority whatever it is asked for.
    void later(std::function<void(Implementation&)> work)
    {
        MainQueue::async([weak = std::weak_ptr<Implementation*>(alive), work = std::move(work)] {
            if (auto self = weak.lock(); self && *self) {
                work(**self);
            }
        });
    }

    // Joins a burst of changes into one update: five model changes in a turn queue one piece of
    // work. update() clears the flag itself, so a direct call in the meantime makes the queued one
    // do nothing.
    void scheduleUpdate()
    {
        if (isUpdateScheduled) {
            return;
        }
        isUpdateScheduled = true;
        later([](Implementation& parts) {
            if (parts.isUpdateScheduled) {
                parts.update();
            }
        });
    }

    std::vector<TabStripLayout::Group> layouts() const
    {
        return TabStripLayout::groups(stripWidth, windowState);
    }

    void update();
    void revealActiveChips();
    void rebuildGroups();
    void rebuildChips(GroupView& view, const TabGroup& group);
    TabChipActions chipActions(const Tab& tab, std::int64_t groupIndex);
    void updateDividers();
    void refreshDragViews();
    void allocate(int width, int height);
};

// The callbacks capture ids and weak references, not the Tab, whose storage is replaced with each
// new copy of the window's state. The captured pinned flag stays true as long as the chip does,
// because a change of it alters the shape and rebuilds the row.
TabChipActions TabStrip::Implementation::chipActions(const Tab& tab, std::int64_t groupIndex)
{
    const UUID tabID = tab.id;
    const bool isPinned = tab.isPinned;
    auto weakModel = model;
    auto weakSelf = std::weak_ptr<Implementation*>(alive);
    auto coordinator = [weakModel]() -> std::shared_ptr<WindowCoordinating> {
        auto window = weakModel.lock();
        return window ? window->appCoordinator() : nullptr;
    };
    TabChipActions actions;
    actions.onSelect = [weakModel, coordinator, tabID] {
        // The coordinator is asked when this window's own selectLocal returns false; with the
        // window gone, neither is called.
        if (auto window = weakModel.lock(); window && !window->selectLocal(tabID, true)) {
            if (auto app = coordinator()) {
                app->selectTab(tabID);
            }
        }
    };
    actions.onClose = [weakModel, tabID] {
        if (auto window = weakModel.lock()) {
            window->requestClose(tabID);
        }
    };
    actions.onDetach = [coordinator, tabID] {
        if (auto app = coordinator()) {
            app->detachTabToNewWindow(tabID);
        }
    };
    actions.onTogglePinned = [weakModel, tabID, isPinned] {
        if (auto window = weakModel.lock()) {
            window->setTabPinned(tabID, !isPinned);
        }
    };
    actions.onMove = [weakModel, tabID, groupIndex](std::int64_t direction) {
        if (auto window = weakModel.lock()) {
            window->moveTab(tabID, direction, groupIndex);
        }
    };
    // The drag callbacks go through the weak self because the drag state belongs to the strip, and
    // a drag can finish after the chip, or the whole strip, has gone.
    actions.onDragStarted = [weakSelf, tabID] {
        if (auto self = weakSelf.lock(); self && *self) {
            (*self)->state.dragStarted(tabID);
        }
    };
    actions.onDragEnded = [weakSelf, tabID](bool shouldDetach) {
        if (auto self = weakSelf.lock(); self && *self) {
            (*self)->state.finishTabDrag(tabID, shouldDetach);
        }
    };
    return actions;
}

// Builds one chip per tab in the tabs' order. update() and revealActiveChips() rely on chip number
// n standing for tab number n.
void TabStrip::Implementation::rebuildChips(GroupView& view, const TabGroup& group)
{
    view.chips.clear();
    for (const Tab& tab : group.tabs) {
        auto chip = std::make_unique<TabChip>(tab, view.compact, chipActions(tab, view.index));
        view.row.append(chip->widget());
        view.chips.push_back(std::move(chip));
    }
    view.shape = shapeOf(group);
}

// Replaces every pane's view with an empty one; update() adds the chips afterwards, since a new
// view's shape is empty. Scroll positions are lost, but so is the record of the revealed tab, so a
// pane with an active tab scrolls to it again.
void TabStrip::Implementation::rebuildGroups()
{
    groups.clear();
    for (std::size_t i = 0; i < windowState.groups.size(); ++i) {
        auto view = std::make_unique<GroupView>();
        GroupView& group = *view;
        group.groupID = windowState.groups[i].id;
        group.index = static_cast<std::int64_t>(i);
        group.overlay.add_css_class("tab-strip-group");
        group.overlay.set_overflow(Gtk::Overflow::HIDDEN);
        group.row.add_css_class("tab-strip-row");
        group.row.set_valign(Gtk::Align::CENTER);
        group.row.set_halign(Gtk::Align::START);
        // EXTERNAL hides the scrollbar yet still allows scrolling by code; NEVER across would make
        // the scroller demand the full length of its chips.
        group.scroller.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
        group.scroller.set_has_frame(false);
        group.scroller.set_child(group.row);
        group.handle.add_css_class("window-drag-surface");
        group.handle.set_child(group.scroller);
        group.overlay.set_child(group.handle);
        group.focusBar.add_css_class("tab-group-focus-bar");
        group.focusBar.set_size_request(static_cast<int>(TabStripLayout::focusBarWidth), -1);
        group.focusBar.set_halign(Gtk::Align::START);
        group.focusBar.set_valign(Gtk::Align::FILL);
        // The bar lies over the row, so it must let the pointer through to whatever is beneath it.
        group.focusBar.set_can_target(false);
        group.overlay.add_overlay(group.focusBar);
        group.overlay.add_overlay(group.indicator.widget());

        const std::int64_t index = group.index;
        auto tap = Gtk::GestureClick::create();
        tap->set_button(GDK_BUTTON_PRIMARY);
        tap->signal_released().connect([this, index](int, double, double) {
            // The focus changes on a later turn, after the release has been dealt with, so the
            // model is looked up then rather than now. A press claimed by a chip's drag gesture
            // does not end up here.
            later([index](Implementation& parts) {
                if (auto window = parts.model.lock()) {
                    window->focusGroup(index);
                }
            });
        });
        group.overlay.add_controller(tap);

        GroupView* raw = &group;
        TabGroupDropDelegate::attach(
            group.overlay,
            {.destinationAt =
                 [this, raw](double x) {
                     // The tabs are looked up at each pointer position because they can change
                     // while this view stays. An index out of range is treated as an empty group.
                     const auto& all = windowState.groups;
                     const auto at = static_cast<std::size_t>(raw->index);
                     const TabGroup empty;
                     const TabGroup& model = at < all.size() ? all[at] : empty;
                     return TabStripLayout::dropDestination(
                         x, raw->scrollOffset(), model, raw->index,
                         raw->index == windowState.clampedFocusedGroupIndex(), raw->compact,
                         state.draggedTabIsPinned());
                 },
             .onUpdate = [this](const TabDropDestination& destination) {
                 state.dropUpdated(destination);
             },
             .onExit = [this, index] { state.dropExited(index); },
             .onDrop = [this](const TabDropProviders& providers,
                              const TabDropDestination& destination, TabDropFinished finished) {
                 return state.handleTabDrop(providers, destination, std::move(finished));
             }});

        // Drawn behind the dividers, the accessory and the "New Window" target.
        Gtk::Widget& next = dividers.empty() ? static_cast<Gtk::Widget&>(accessory)
                                             : dividers.front()->widget();
        gtk_widget_insert_before(GTK_WIDGET(group.overlay.gobj()), GTK_WIDGET(strip.gobj()),
                                 next.gobj());
        groups.push_back(std::move(view));
    }
}

// Keeps one divider fewer than there are panes: three panes need two. Existing dividers stay,
// since their callbacks capture just the index, so one being dragged survives an update that
// leaves the number of panes alone.
void TabStrip::Implementation::updateDividers()
{
    // The sizes are unsigned: without the test for empty, 0 - 1 would wrap to a huge count and the
    // loop below would keep adding dividers.
    const std::size_t wanted = groups.empty() ? 0 : groups.size() - 1;
    while (dividers.size() > wanted) {
        dividers.pop_back();
    }
    while (dividers.size() < wanted) {
        const auto index = static_cast<std::int64_t>(dividers.size());
        auto handle = std::make_unique<SplitResizeHandle>(
            theme, true,
            SplitResizeHandle::Callbacks{
                .onBegin = [this, index] { state.resizeBegan(index); },
                .onChange =
                    [this, index](double translation) {
                        // The strip's width is read at each move, so a resize of the window after
                        // the divider was made is taken into account.
                        state.resizeChanged(index, translation, stripWidth);
                    },
                .onEnd = [this, index] { state.resizeEnded(index); },
            });
        handle->widget().add_css_class("tab-strip-divider");
        // Placed just before the accessory among the siblings, which draws the divider above the
        // panes and below the accessory.
        gtk_widget_insert_before(handle->widget().gobj(), GTK_WIDGET(strip.gobj()),
                                 GTK_WIDGET(accessory.gobj()));
        dividers.push_back(std::move(handle));
    }
    for (const auto& divider : dividers) {
        divider->setTheme(theme);
    }
}

// Brings the views in line with the model. Panes come before dividers, whose number follows from
// them, and both come before the chips; the drag views come last so that freshly built panes get
// their marker too.
void TabStrip::Implementation::update()
{
    // Cleared first, so a change that arrives while this runs can schedule another update.
    isUpdateScheduled = false;
    auto window = model.lock();
    if (!window) {
        return;
    }
    windowState = window->windowState();
    theme = window->activeTheme();

    // Ids are compared in order, so two swapped panes count as different; their captured indexes
    // would otherwise point at each other's tabs.
    const bool sameGroups =
        groups.size() == windowState.groups.size() &&
        std::equal(groups.begin(), groups.end(), windowState.groups.begin(),
                   [](const auto& view, const TabGroup& group) { return view->groupID == group.id; });
    if (!sameGroups) {
        rebuildGroups();
    }
    updateDividers();

    const auto placed = layouts();
    const std::int64_t focused = windowState.clampedFocusedGroupIndex();
    const double accessoryWidth = TabStripLayout::accessoryWidth(stripWidth);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        GroupView& view = *groups[i];
        const TabGroup& group = windowState.groups[i];
        // A pane the layout leaves out keeps its present form, which avoids a needless rebuild.
        const bool compact = i < placed.size() ? placed[i].compact : view.compact;
        // After this test there is a chip for each tab, which the indexing in the loop below
        // depends on.
        if (compact != view.compact || view.shape != shapeOf(group) ||
            view.chips.size() != group.tabs.size()) {
            view.compact = compact;
            rebuildChips(view, group);
        }
        for (std::size_t t = 0; t < group.tabs.size(); ++t) {
            const Tab& tab = group.tabs[t];
            view.chips[t]->update(*window, tab, group.activeTabID == tab.id);
        }
        const bool isFocused = view.index == focused;
        isFocused ? view.overlay.add_css_class("focused")
                  : view.overlay.remove_css_class("focused");
        view.focusBar.set_visible(isFocused);
        // Moves the focused pane's first chip clear of the focus bar.
        view.row.set_margin_start(
            isFocused ? static_cast<int>(TabStripLayout::focusedGroupLeadingPadding) : 0);
        const bool isLast = i + 1 == groups.size();
        // The accessory covers the end of the last row; a margin of its width lets the last chip
        // be scrolled out from under it.
        view.row.set_margin_end(isLast ? static_cast<int>(accessoryWidth) : 0);
        // A new active tab, or a new accessory over the row's end (the strip's first
        // widths right after it appears): the active chip is brought out again.
        if (group.activeTabID != view.revealedTabID || accessoryWidth != builtAccessoryWidth) {
            view.revealedTabID = group.activeTabID;
            view.needsReveal = true;
        }
    }
    // Stored after the loop, because every pane has to be compared with the old width.
    builtAccessoryWidth = accessoryWidth;

    splitView->widget().set_visible(TabStripLayout::showsSplitViewButton(stripWidth));
    ToolbarIconButtonStyle splitStyle;
    splitStyle.active = windowState.groups.size() > 1;
    splitView->setStyle(splitStyle);
    refreshDragViews();
    // Needed even if no size changed: a requested reveal is started from allocate().
    strip.queue_allocate();
}

// Shows the new-window target while a tab is being dragged, and the insertion marker in the one
// pane the drop would go to. It builds nothing, so the drag state can call it at each move.
void TabStrip::Implementation::refreshDragViews()
{
    newWindow->widget().set_visible(state.draggedTabID().has_value());
    const auto& destination = state.activeDropDestination();
    for (const auto& view : groups) {
        if (destination && destination->indicator.groupIndex == view->index) {
            view->indicator.show(destination->indicator.placement, destination->indicator.x);
        } else {
            view->indicator.hide();
        }
    }
}

// Places all children for the given size and notes what the new width makes out of date. It
// changes no chips itself; updates and scrolling are put off to later turns.
void TabStrip::Implementation::allocate(int width, int height)
{
    const bool widthChanged = width != stripWidth;
    // Must be set before layouts(), which reads it.
    stripWidth = width;
    // What the active chip was scrolled clear of depends on the width: a strip that
    // appears grows through several widths, and a resized one moves its chips.
    if (widthChanged) {
        for (const auto& view : groups) {
            view->needsReveal = true;
        }
    }
    const auto placed = layouts();
    std::vector<std::tuple<Gtk::Widget*, int, int>> row;
    int x = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const EditorGroupLayout& layout = placed[i].layout;
        // Matched by id, and a layout without a view is passed over without using up any room.
        auto view = std::find_if(groups.begin(), groups.end(),
                                 [&](const auto& g) { return g->groupID == layout.groupID; });
        if (view == groups.end()) {
            continue;
        }
        const bool isLast = i + 1 == placed.size();
        // Rounds the pane's end rather than its width, so fractions do not add up: with x at 334
        // and an end at 667.8, the edge is 668 and the pane gets 334. The last pane takes all that
        // is left, leaving no gap at the trailing side.
        const int groupWidth =
            isLast ? std::max(width - x, 0)
                   : std::max(static_cast<int>(std::lround(layout.x + layout.width)) - x, 0);
        row.emplace_back(&(*view)->overlay, x, groupWidth);
        x += groupWidth;
        // Divider i belongs after pane i; starting the next pane at the end of its rounded width
        // keeps the two from overlapping.
        if (layout.separatorWidthAfter > 0 && i < dividers.size()) {
            const int separator = static_cast<int>(std::lround(layout.separatorWidthAfter));
            row.emplace_back(&dividers[i]->widget(), x, separator);
            x += separator;
        }
    }
    const auto isPlaced = [&](Gtk::Widget* widget) {
        return std::any_of(row.begin(), row.end(),
                           [&](const auto& entry) { return std::get<0>(entry) == widget; });
    };
    // Views without a place are unmapped through child visibility, which, unlike set_visible,
    // queues no resize and so can be changed during an allocation.
    for (const auto& view : groups) {
        if (view->overlay.get_child_visible() != isPlaced(&view->overlay)) {
            view->overlay.set_child_visible(isPlaced(&view->overlay));
        }
    }
    for (const auto& divider : dividers) {
        if (divider->widget().get_child_visible() != isPlaced(&divider->widget())) {
            divider->widget().set_child_visible(isPlaced(&divider->widget()));
        }
    }
    place(background, 0, 0, width, height);
    for (const auto& [widget, childX, childWidth] : row) {
        place(*widget, childX, 0, childWidth, height);
    }
    const int accessoryWidth = static_cast<int>(TabStripLayout::accessoryWidth(width));
    // In a strip narrower than the accessory, it starts at 0 and is offered the whole width
    // instead of a negative position.
    place(accessory, std::max(width - accessoryWidth, 0), 0, std::min(accessoryWidth, width),
          height);
    place(line, 0, std::max(height - 1, 0), width, 1);
    if (newWindow->widget().get_visible()) {
        // Centred, and limited to the strip: a target 160 wide in a strip of 800 starts at 320.
        const int targetWidth = std::min(naturalWidth(newWindow->widget()), width);
        place(newWindow->widget(), (width - targetWidth) / 2, 2, targetWidth,
              static_cast<int>(NewWindowDropTarget::height));
    }

    // Compactness and the accessory follow the allocated widths; the chips are rebuilt on
    // a later turn, never inside an allocation.
    bool stale = widthChanged && builtAccessoryWidth != TabStripLayout::accessoryWidth(width);
    for (std::size_t i = 0; i < placed.size() && i < groups.size(); ++i) {
        stale = stale || placed[i].compact != groups[i]->compact;
    }
    stale = stale || splitView->widget().get_visible() !=
                         TabStripLayout::showsSplitViewButton(width);
    // This settles after one round: the update builds for the width just stored, so the allocation
    // it queues at that same width finds nothing out of date.
    if (stale) {
        scheduleUpdate();
    }
    // Scrolling changes the rows' allocation: never inside this one.
    if (std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g->needsReveal; })) {
        later([](Implementation& parts) { parts.revealActiveChips(); });
    }
}

// Scrolls each flagged pane just as far as its active chip needs. The flag stays set while the
// widgets have no usable size, and is cleared once the chip is in view or there is no chip to
// show.
void TabStrip::Implementation::revealActiveChips()
{
    for (std::size_t i = 0; i < groups.size() && i < windowState.groups.size(); ++i) {
        GroupView& view = *groups[i];
        if (!view.needsReveal) {
            continue;
        }
        const TabGroup& group = windowState.groups[i];
        const auto active = std::find_if(group.tabs.begin(), group.tabs.end(),
                                         [&](const Tab& tab) { return tab.id == group.activeTabID; });
        const auto at = static_cast<std::size_t>(active - group.tabs.begin());
        // With no active tab, or no chip for it, the request is dropped; otherwise each allocation
        // would queue this work again. The index computed above equals the number of tabs when
        // nothing was found, and is not used then.
        if (active == group.tabs.end() || at >= view.chips.size()) {
            view.needsReveal = false;
            continue;
        }
        Gtk::Widget& chip = view.chips[at]->widget();
        graphene_rect_t bounds;
        if (!view.overlay.get_child_visible() || view.scroller.get_width() <= 0 ||
            chip.get_width() <= 0 ||
            !gtk_widget_compute_bounds(chip.gobj(), GTK_WIDGET(view.scroller.gobj()), &bounds)) {
            continue; // not laid out yet: the next allocation tries again
        }
        view.needsReveal = false;
        auto adjustment = view.scroller.get_hadjustment();
        const double offset = adjustment->get_value();
        // The last group's trailing end lies under the Split/+ accessory.
        const bool isLast = i + 1 == groups.size();
        // The covered part is taken off the visible width: a scroller 600 wide under an accessory
        // of 80 has 520 in which to show the chip.
        const double hidden = isLast ? TabStripLayout::accessoryWidth(stripWidth) : 0;
        // The bounds are relative to the scroller's visible area, so the offset is added to get
        // the place within the row: a chip seen at 250 with an offset of 100 lies at 350.
        const double wanted = TabStripLayout::offsetRevealingChip(
            offset, view.scroller.get_width() - hidden, bounds.origin.x + offset,
            bounds.size.width);
        if (wanted != offset) {
            adjustment->set_value(wanted);
            // A row whose new length the scroller has not taken yet clamps the offset:
            // the next allocation tries again.
            view.needsReveal = std::abs(adjustment->get_value() - wanted) > 0.5;
        }
    }
}

// The order of set_parent calls is the drawing order: background, accessory, line, then the
// new-window target on top, with panes and dividers later inserted before the accessory. The first
// update() comes last because it uses the buttons and the target.
TabStrip::TabStrip(const std::shared_ptr<BrowserViewModel>& model)
    : implementation_(std::make_unique<Implementation>(model))
{
    Implementation& parts = *implementation_;
    parts.strip.add_css_class("tab-strip");
    parts.strip.set_hexpand(true);
    parts.strip.set_size_request(-1, static_cast<int>(TabStripLayout::height));
    parts.strip.onAllocate = [&parts](int width, int height) { parts.allocate(width, height); };

    parts.background.add_css_class("window-drag-surface");
    parts.background.set_parent(parts.strip);

    std::weak_ptr<BrowserViewModel> weak = model;
    parts.splitView = std::make_unique<ToolbarIconButton>("rectangle.split.2x1", "Split View");
    parts.splitView->setAction([weak] {
        if (auto window = weak.lock()) {
            chromeModelCalls::execute(*window, BrowserCommandID::splitView);
        }
    });
    parts.newTab = std::make_unique<ToolbarIconButton>("plus", "New Tab");
    parts.newTab->setAction([weak] {
        if (auto window = weak.lock()) {
            chromeModelCalls::openCommandPalette(*window, CommandPaletteMode::newTab);
        }
    });
    parts.accessory.add_css_class("tab-strip-accessory");
    chromeStyle::glassSurface(parts.accessory, GlassSurfaceRole::tabBar, 0, false, false);
    parts.accessory.set_halign(Gtk::Align::FILL);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
    buttons->set_halign(Gtk::Align::CENTER);
    buttons->set_valign(Gtk::Align::CENTER);
    buttons->set_hexpand(true);
    buttons->set_margin_start(4);
    buttons->set_margin_end(4);
    buttons->append(parts.splitView->widget());
    buttons->append(parts.newTab->widget());
    parts.accessory.append(*buttons);
    parts.accessory.set_parent(parts.strip);

    parts.line.add_css_class("tab-strip-line");
    // The hairline runs over the bottom pixel of the chips and must not take their clicks.
    parts.line.set_can_target(false);
    parts.line.set_parent(parts.strip);

    parts.newWindow = std::make_unique<NewWindowDropTarget>(
        [&parts](const TabDropProviders& providers, TabDropFinished finished) {
            return parts.state.handleNewWindowDrop(providers, std::move(finished));
        });
    parts.newWindow->widget().set_visible(false);
    parts.newWindow->widget().set_parent(parts.strip);

    // A move of the drag refreshes the markers and the placing, without the full update that could
    // rebuild chips.
    parts.state.onChange = [&parts] {
        parts.refreshDragViews();
        parts.strip.queue_allocate();
    };
    // The change is applied on a later turn, not inside the model's signal; the destructor
    // disconnects it, as the callback holds a plain reference.
    parts.subscription = model->changed.connect([&parts] { parts.scheduleUpdate(); });
    // Runs at width 0, before any allocation; the first real width then schedules another update
    // if the chips or buttons should differ.
    parts.update();
}

TabStrip::~TabStrip() = default;

Gtk::Widget& TabStrip::widget()
{
    return implementation_->strip;
}

const TabStripState& TabStrip::state() const
{
    return implementation_->state;
}

// Applies the model's state at once instead of waiting for the scheduled turn.
void TabStrip::update()
{
    implementation_->update();
}

} // namespace tavrin
