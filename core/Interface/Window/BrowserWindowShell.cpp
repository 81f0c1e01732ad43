/*
 * Lays out a browser window by hand: it parents the sidebar, workspace, right panel, edge strips,
 * toggles and window buttons directly and gives each its place. Clicks go to the view model, whose
 * change signal runs update(); that restyles the widgets, sets the targets of the two opening
 * animations and queues an allocation. Allocation then combines the resolved layout, the widths of
 * a running drag and the animations' progress into positions. A drag stays in resize_ until it
 * ends, when its widths are written to the model. The model is held weakly, so later uses have to
 * lock it first.
 */
#include "Interface/ChildAllocation.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Tabs/TabStrip.hpp"
#include "Interface/Tabs/VerticalTabsPanel.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/BrowserNavBar.hpp"
#include "Interface/Window/BrowserPanelToggle.hpp"
#include "Interface/Window/PanelResizeHitArea.hpp"
#include "Interface/Window/StartNoticeBar.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

std::string iconName(std::string_view symbol)
{
    return std::string(freedesktopIconName(symbol).value_or(""));
}

// The layout code has its own copy of this test, which decides whether the right column gets a
// width. The two must agree, or a panel could get a column there while the rail and sidebar here
// treat it as lying elsewhere.
bool isPresentedInRightArea(BrowserPanel panel)
{
    return panel == BrowserPanel::terminal;
}

// No panel, the terminal and any panel outside these three give false, and the sidebar then falls
// back to the tab list or its empty page.
bool isSidebarPanel(const std::optional<BrowserPanel>& panel)
{
    return panel && !isPresentedInRightArea(*panel) &&
           (*panel == BrowserPanel::bookmarks || *panel == BrowserPanel::settings ||
            *panel == BrowserPanel::downloads);
}

void place(Gtk::Widget& child, double x, double y, double width, double height)
{
    allocateAtLeastMinimum(child, x, y, width, height);
}

int naturalSize(const Gtk::Widget& child, Gtk::Orientation orientation)
{
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    child.measure(orientation, -1, minimum, natural, ignored, ignored);
    return natural;
}

// Changing a child's visibility queues a new layout: only a real change may, or every
// allocation would start the next one.
void setChildVisible(Gtk::Widget& child, bool visible)
{
    if (child.get_child_visible() != visible) {
        child.set_child_visible(visible);
    }
}

// A cubic curve that starts fast and slows into the end: at half the time, 1 - 0.125 = 0.875 of
// the way is done. Times outside 0 to 1 are clamped.
double easeOut(double t)
{
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

// The drawn sidebar icon of the left toggle: a rounded frame with a divider.
class PanelToggleIcon final : public Gtk::DrawingArea {
public:
    PanelToggleIcon()
    {
        set_content_width(static_cast<int>(BrowserPanelToggle::iconSize));
        set_content_height(static_cast<int>(BrowserPanelToggle::iconSize));
        set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            const auto geometry = BrowserPanelToggle::iconGeometry(
                width, height, BrowserPanelToggleSide::left, isCollapsed_);
            const Gdk::RGBA color = get_style_context()->get_color();
            cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(),
                                color.get_alpha());
            cr->set_line_width(BrowserPanelToggle::lineWidth);
            cr->set_line_cap(Cairo::Context::LineCap::BUTT);
            cr->set_line_join(Cairo::Context::LineJoin::MITER);
            const double x = geometry.boxX;
            const double y = geometry.boxY;
            const double w = geometry.boxWidth;
            const double h = geometry.boxHeight;
            const double r = std::min(geometry.cornerRadius, std::min(w, h) / 2);
            // Begins a fresh subpath so that no line joins an earlier point to the first arc. The
            // four arcs run clockwise from the top right corner, and cairo draws the straight
            // sides between them.
            cr->begin_new_sub_path();
            cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
            cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
            cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
            cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
            cr->close_path();
            cr->move_to(geometry.dividerX, y);
            cr->line_to(geometry.dividerX, y + h);
            cr->stroke();
        });
    }

    void setCollapsed(bool collapsed)
    {
        if (collapsed != isCollapsed_) {
            isCollapsed_ = collapsed;
            queue_draw();
        }
    }

private:
    bool isCollapsed_ = false;
};

} // namespace

// Plain members are owned by this struct, not by their GTK parents, so the shell's direct children
// have to be unparented before the struct goes.
struct BrowserWindowShell::Parts {
    std::weak_ptr<BrowserViewModel> model;

    // Left sidebar.
    Gtk::Box sidebar{Gtk::Orientation::HORIZONTAL};
    Gtk::Box sidebarColumn{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle titlebarHandle;
    Gtk::Box titlebar{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::MenuButton tabLayoutMenu;
    Gtk::Box titlebarLine;
    Gtk::Box body{Gtk::Orientation::HORIZONTAL};
    Gtk::Box rail{Gtk::Orientation::VERTICAL, 8};
    Gtk::Button railTabs;
    Gtk::Button railBookmarks;
    Gtk::Button railDownloads;
    Gtk::Box railSpacer;
    Gtk::Button railSettings;
    Gtk::Box railLine;
    Gtk::Stack sidebarContent;
    // What the sidebar shows under its rail while the tab list is in the top strip.
    Gtk::Box sidebarWithoutTabs;
    std::unique_ptr<VerticalTabsPanel> tabs;
    Gtk::Box leftPanelSlot{Gtk::Orientation::VERTICAL};
    Gtk::Box sidebarEdge;

    // Centre workspace.
    Gtk::Box workspace{Gtk::Orientation::VERTICAL};
    BrowserNavBar* navBar = nullptr; // managed, in the workspace
    Gtk::Box tabStripSlot{Gtk::Orientation::VERTICAL};
    // Made while the window places its tabs on top; its drag state goes with it.
    std::unique_ptr<TabStrip> tabStrip;
    // Between the bars and the page, while the window has a start notice to show.
    std::unique_ptr<StartNoticeBar> startNotice;
    Gtk::Widget* content = nullptr;

    // Right work panel.
    Gtk::Box rightPanel{Gtk::Orientation::HORIZONTAL};
    Gtk::Box rightEdge;
    Gtk::Box rightPanelSlot{Gtk::Orientation::VERTICAL};

    std::unique_ptr<PanelResizeHitArea> leftHitArea;
    std::unique_ptr<PanelResizeHitArea> rightHitArea;

    Gtk::Button leftToggle;
    PanelToggleIcon leftToggleIcon;
    Gtk::Button rightToggle;
    Gtk::Image rightToggleIcon;

    Gtk::WindowControls startControls{Gtk::PackType::START};
    Gtk::WindowControls endControls{Gtk::PackType::END};

    sigc::connection subscription;

    // The shell's direct children. Zen mode hides whatever is listed here except the workspace, so
    // a new direct child that is left out would stay visible there.
    std::vector<Gtk::Widget*> children()
    {
        return {&sidebar,         &workspace,    &rightPanel,    &leftHitArea->widget(),
                &rightHitArea->widget(), &leftToggle, &rightToggle, &startControls,
                &endControls};
    }
};

// Builds the widget tree once. The model must not be null, since its state is read here. The order
// of the set_parent calls is the stacking order, as GTK draws later siblings on top and offers
// them the pointer first: columns, then edge strips, then toggles and window buttons.
BrowserWindowShell::BrowserWindowShell(const std::shared_ptr<BrowserViewModel>& model,
                                       Gtk::Widget& content)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    std::weak_ptr<BrowserViewModel> weak = model;
    add_css_class("browser-window-shell");
    // Clips a column that is partly slid past the window's edge during an animation.
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);

    // --- Sidebar title bar: the tab-layout menu, with room for the window buttons.
    parts.titlebar.set_size_request(-1, static_cast<int>(WindowChromeLayout::height));
    parts.titlebar.set_margin_start(static_cast<int>(sidebarTitlebarLeadingPadding));
    parts.titlebar.set_margin_end(10);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    parts.titlebar.append(*spacer);
    parts.tabLayoutMenu.set_icon_name(iconName("rectangle.topthird.inset.filled"));
    parts.tabLayoutMenu.set_tooltip_text("Tab Layout");
    parts.tabLayoutMenu.set_has_frame(false);
    parts.tabLayoutMenu.add_css_class("tab-layout-menu");
    parts.tabLayoutMenu.set_valign(Gtk::Align::CENTER);
    auto menu = Gio::Menu::create();
    menu->append("Tabs in Sidebar", "shell.tabs-in-sidebar");
    menu->append("Tabs on Top", "shell.tabs-on-top");
    parts.tabLayoutMenu.set_menu_model(menu);
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("tabs-in-sidebar", [weak] {
        if (auto window = weak.lock()) {
            window->setTabPlacement(BrowserTabPlacement::vertical);
        }
    });
    actions->add_action("tabs-on-top", [weak] {
        if (auto window = weak.lock()) {
            window->setTabPlacement(BrowserTabPlacement::top);
        }
    });
    // The prefix here has to match the one in the menu's action names, or both entries would have
    // nothing to run.
    insert_action_group("shell", actions);
    parts.titlebar.append(parts.tabLayoutMenu);
    parts.titlebarHandle.set_child(parts.titlebar);
    parts.titlebarHandle.add_css_class("window-drag-surface");
    parts.sidebarColumn.append(parts.titlebarHandle);
    parts.titlebarLine.add_css_class("chrome-divider");
    parts.sidebarColumn.append(parts.titlebarLine);

    // --- Rail.
    struct Rail {
        Gtk::Button* button;
        const char* symbol;
        const char* tooltip;
        std::optional<BrowserPanel> panel;
    };
    // An empty panel stands for the tab list, which is reached by closing whatever panel is open.
    const Rail railButtons[] = {
        {&parts.railTabs, "square.stack.3d.up", "Tabs", std::nullopt},
        {&parts.railBookmarks, "bookmark", "Bookmarks", BrowserPanel::bookmarks},
        {&parts.railDownloads, "arrow.down.circle", "Downloads", BrowserPanel::downloads},
        {&parts.railSettings, "gearshape", "Settings", BrowserPanel::settings},
    };
    for (const Rail& rail : railButtons) {
        rail.button->add_css_class("sidebar-rail-button");
        rail.button->set_icon_name(iconName(rail.symbol));
        rail.button->set_tooltip_text(rail.tooltip);
        rail.button->set_halign(Gtk::Align::CENTER);
        // A click leaves keyboard focus where it was, for example in the page.
        rail.button->set_focus_on_click(false);
        rail.button->signal_clicked().connect([weak, panel = rail.panel] {
            if (auto window = weak.lock()) {
                panel ? window->openPanel(*panel) : window->closePanel();
            }
        });
    }
    parts.rail.set_size_request(static_cast<int>(railWidth), -1);
    parts.rail.set_margin_top(10);
    parts.rail.append(parts.railTabs);
    parts.rail.append(parts.railBookmarks);
    parts.rail.append(parts.railDownloads);
    parts.railSpacer.set_vexpand(true);
    parts.rail.append(parts.railSpacer);
    parts.railSettings.set_margin_bottom(12);
    parts.rail.append(parts.railSettings);
    parts.body.append(parts.rail);
    parts.railLine.add_css_class("chrome-divider");
    parts.body.append(parts.railLine);

    parts.tabs = std::make_unique<VerticalTabsPanel>(model);
    // update() switches between the three pages by these names, so they must stay the same in both
    // places.
    parts.sidebarContent.add(parts.tabs->widget(), "tabs");
    parts.leftPanelSlot.add_css_class("left-panel-slot");
    parts.sidebarContent.add(parts.leftPanelSlot, "panel");
    parts.sidebarContent.add(parts.sidebarWithoutTabs, "empty");
    parts.sidebarContent.set_hexpand(true);
    parts.sidebarContent.set_vexpand(true);
    parts.body.append(parts.sidebarContent);
    parts.body.set_vexpand(true);
    parts.sidebarColumn.append(parts.body);
    parts.sidebarColumn.set_hexpand(true);
    parts.sidebar.append(parts.sidebarColumn);
    parts.sidebarEdge.add_css_class("chrome-divider");
    parts.sidebar.append(parts.sidebarEdge);
    parts.sidebar.add_css_class("browser-sidebar");
    parts.sidebar.set_overflow(Gtk::Overflow::HIDDEN);
    parts.sidebar.set_parent(*this);

    // --- Workspace.
    parts.workspace.add_css_class("browser-workspace");
    parts.navBar = Gtk::make_managed<BrowserNavBar>(model);
    parts.workspace.append(*parts.navBar);
    parts.tabStripSlot.add_css_class("tab-strip-slot");
    parts.workspace.append(parts.tabStripSlot);
    parts.startNotice = std::make_unique<StartNoticeBar>(model);
    parts.workspace.append(parts.startNotice->widget());
    parts.content = &content;
    content.set_hexpand(true);
    content.set_vexpand(true);
    parts.workspace.append(content);
    parts.workspace.set_overflow(Gtk::Overflow::HIDDEN);
    parts.workspace.set_parent(*this);

    // --- Right work panel.
    parts.rightPanel.add_css_class("browser-right-panel");
    parts.rightEdge.add_css_class("chrome-divider");
    parts.rightPanel.append(parts.rightEdge);
    parts.rightPanelSlot.add_css_class("right-panel-slot");
    parts.rightPanelSlot.set_hexpand(true);
    parts.rightPanel.append(parts.rightPanelSlot);
    parts.rightPanel.set_overflow(Gtk::Overflow::HIDDEN);
    parts.rightPanel.set_parent(*this);

    // --- Edge strips.
    parts.leftHitArea = std::make_unique<PanelResizeHitArea>(
        PanelResizeSide::left,
        [this](double delta) { sideDragChanged(PanelResizeSide::left, delta); },
        [this] { sideDragEnded(); });
    parts.rightHitArea = std::make_unique<PanelResizeHitArea>(
        PanelResizeSide::right,
        [this](double delta) { sideDragChanged(PanelResizeSide::right, delta); },
        [this] { sideDragEnded(); });
    // Parented after the columns, so the strips lie above them and get the pointer along the
    // edges.
    parts.leftHitArea->widget().set_parent(*this);
    parts.rightHitArea->widget().set_parent(*this);

    // --- Toggles.
    parts.leftToggle.add_css_class("panel-toggle-button");
    parts.leftToggle.add_css_class("left-panel-toggle");
    parts.leftToggle.set_child(parts.leftToggleIcon);
    parts.leftToggle.set_focus_on_click(false);
    parts.leftToggle.signal_clicked().connect([weak] {
        if (auto window = weak.lock()) {
            window->toggleLeftSidebar();
        }
    });
    parts.leftToggle.set_parent(*this);
    parts.rightToggle.add_css_class("panel-toggle-button");
    parts.rightToggle.add_css_class("right-panel-toggle");
    parts.rightToggleIcon.set_from_icon_name(iconName("terminal"));
    parts.rightToggle.set_child(parts.rightToggleIcon);
    parts.rightToggle.set_focus_on_click(false);
    parts.rightToggle.signal_clicked().connect([weak] {
        auto window = weak.lock();
        if (!window) {
            return;
        }
        if (window->visibleRightPanel() != BrowserPanel::terminal) {
            window->openPanel(BrowserPanel::terminal);
        } else {
            window->closeTerminalPanel();
        }
    });
    parts.rightToggle.set_parent(*this);

    // --- The desktop's window buttons, in its own order and layout.
    parts.startControls.add_css_class("window-controls-start");
    parts.endControls.add_css_class("window-controls-end");
    parts.startControls.set_parent(*this);
    parts.endControls.set_parent(*this);
    // The buttons' places and the room the nav bar reserves depend on their widths, so a change in
    // which buttons exist, or on which side, has to queue an allocation.
    for (Gtk::WindowControls* controls : {&parts.startControls, &parts.endControls}) {
        controls->property_empty().signal_changed().connect([this] { queue_allocate(); });
        controls->property_decoration_layout().signal_changed().connect(
            [this] { queue_allocate(); });
    }

    const BrowserWindowState& state = model->windowState();
    // Both animations begin at rest on their final value, 1 for open and 0 for closed, so a new
    // window shows its columns without sliding them in.
    left_ = {.value = state.isLeftSidebarCollapsed ? 0.0 : 1.0};
    left_.from = left_.target = left_.value;
    const bool showsRight = model->visibleRightPanel().has_value();
    right_ = {.value = showsRight ? 1.0 : 0.0};
    right_.from = right_.target = right_.value;

    // Connected once the tree is complete, because update() touches the nav bar, the stack and the
    // toggles.
    parts.subscription = model->changed.connect([this] { update(); });
    signal_destroy().connect([this] { unparentChildren(); });
    update();
}

BrowserWindowShell::~BrowserWindowShell()
{
    unparentChildren();
}

// GTK expects a widget that parents children itself to release them before it is finalized. Both
// the destroy signal and the destructor lead here, so each step has to bear being repeated.
void BrowserWindowShell::unparentChildren()
{
    // Runs when the widget is destroyed, before GTK finalizes it, and again (doing nothing)
    // when the C++ object goes.
    if (!gobj()) {
        return;
    }
    // Comes first so that a model change cannot reach a half-dismantled shell.
    parts_->subscription.disconnect();
    if (tickID_) {
        remove_tick_callback(tickID_);
        tickID_ = 0;
    }
    while (Gtk::Widget* child = get_first_child()) {
        child->unparent();
    }
}

BrowserNavBar& BrowserWindowShell::navBar()
{
    return *parts_->navBar;
}

Gtk::Box& BrowserWindowShell::leftPanelSlot()
{
    return parts_->leftPanelSlot;
}

Gtk::Box& BrowserWindowShell::rightPanelSlot()
{
    return parts_->rightPanelSlot;
}

Gtk::Box& BrowserWindowShell::tabStripSlot()
{
    return parts_->tabStripSlot;
}

// The widths are the buttons' natural ones, measured rather than read from an allocation, since
// placing the buttons itself depends on them. A side without buttons keeps the struct's default.
NativeWindowControls BrowserWindowShell::nativeWindowControls() const
{
    NativeWindowControls controls;
    if (!parts_->startControls.get_empty()) {
        controls.leadingWidth = naturalSize(parts_->startControls, Gtk::Orientation::HORIZONTAL);
    }
    if (!parts_->endControls.get_empty()) {
        controls.trailingWidth = naturalSize(parts_->endControls, Gtk::Orientation::HORIZONTAL);
    }
    return controls;
}

// Sends both columns to their targets at once. The tick callback is removed too, and its ID
// cleared so that the next easeTo() can add a new one.
void BrowserWindowShell::finishAnimations()
{
    for (Easing* easing : {&left_, &right_}) {
        easing->value = easing->from = easing->target;
    }
    if (tickID_) {
        remove_tick_callback(tickID_);
        tickID_ = 0;
    }
    queue_allocate();
}

// Runs on each model change and once from the constructor, and can be repeated freely: widgets are
// set to the state, and an animation whose target is unchanged goes on. New column widths need
// only the queued allocation, which reads them from the model.
void BrowserWindowShell::update()
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    const BrowserWindowState& state = model->windowState();
    const bool isZen = state.viewMode == ViewMode::zen;
    isZen ? add_css_class("zen") : remove_css_class("zen");
    parts.navBar->set_visible(!isZen);
    const bool tabsOnTop = state.tabPlacement == BrowserTabPlacement::top;
    // Moving the tabs off the top destroys the strip, and moving them back builds a new one. Zen
    // mode only hides the slot and keeps the strip.
    if (tabsOnTop && !parts.tabStrip) {
        parts.tabStrip = std::make_unique<TabStrip>(model);
        parts.tabStripSlot.append(parts.tabStrip->widget());
    } else if (!tabsOnTop && parts.tabStrip) {
        parts.tabStrip.reset();
    }
    parts.tabStripSlot.set_visible(!isZen && tabsOnTop);

    const auto activePanel = model->activePanel();
    // An active panel counts only once its view is in the slot; until then the sidebar shows what
    // it would show without a panel.
    const bool showsPanel = isSidebarPanel(activePanel) && parts.leftPanelSlot.get_first_child();
    // The tab list lives in one place: the strip on top, or else the sidebar.
    parts.sidebarContent.set_visible_child(showsPanel ? "panel" : tabsOnTop ? "empty" : "tabs");
    auto select = [](Gtk::Button& button, bool selected) {
        selected ? button.add_css_class("selected") : button.remove_css_class("selected");
    };
    // The terminal stands in the right column and leaves the tab list in the sidebar, so Tabs
    // stays selected for it as it does for no panel.
    select(parts.railTabs, !activePanel || isPresentedInRightArea(*activePanel));
    select(parts.railBookmarks, activePanel == BrowserPanel::bookmarks);
    select(parts.railDownloads, activePanel == BrowserPanel::downloads);
    select(parts.railSettings, activePanel == BrowserPanel::settings);

    const bool leftCollapsed = state.isLeftSidebarCollapsed;
    parts.leftToggle.set_tooltip_text(
        std::string(BrowserPanelToggle::text(BrowserPanelToggleSide::left, leftCollapsed)));
    leftCollapsed ? parts.leftToggle.add_css_class("collapsed")
                  : parts.leftToggle.remove_css_class("collapsed");
    parts.leftToggleIcon.setCollapsed(leftCollapsed);
    const bool rightHidden = !model->visibleRightPanel();
    parts.rightToggle.set_tooltip_text(
        std::string(BrowserPanelToggle::text(BrowserPanelToggleSide::right, rightHidden)));
    rightHidden ? parts.rightToggle.add_css_class("collapsed")
                : parts.rightToggle.remove_css_class("collapsed");

    easeTo(left_, leftCollapsed ? 0 : 1);
    easeTo(right_, rightHidden ? 0 : 1);
    queue_allocate();
}

// A target that is already set leaves the running animation alone. A reversal starts from the
// present value: a column collapsed as far as 0.4 reopens from 0.4 to 1, over the full duration.
void BrowserWindowShell::easeTo(Easing& easing, double target)
{
    if (easing.target == target) {
        return;
    }
    easing.from = easing.value;
    easing.target = target;
    // 0 marks a start time not yet known; tick() fills it in with its first frame.
    easing.start = 0;
    // An unmapped shell has no frames to animate in, so the value jumps to the target. The caller
    // queues the allocation.
    if (!get_mapped()) {
        easing.value = easing.from = target;
        return;
    }
    if (!tickID_) {
        tickID_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            return tick(clock->get_frame_time());
        });
    }
}

// Advances both animations to the frame's time and returns whether to keep the callback; false
// makes GTK remove it. A closing column halfway through its time is at 1 + (0 - 1) * 0.875 =
// 0.125. Once the duration is over the exact target is assigned, which the equality tests rely on
// to end.
bool BrowserWindowShell::tick(gint64 frameTime)
{
    bool running = false;
    for (Easing* easing : {&left_, &right_}) {
        if (easing->value == easing->target) {
            continue;
        }
        if (easing->start == 0) {
            easing->start = frameTime;
        }
        // The frame clock counts microseconds, so the duration in seconds is converted before
        // dividing.
        const double t = (frameTime - easing->start) / (collapseDuration * G_USEC_PER_SEC);
        easing->value = t >= 1 ? easing->target
                               : easing->from + (easing->target - easing->from) * easeOut(t);
        running = running || easing->value != easing->target;
    }
    queue_allocate();
    if (!running) {
        tickID_ = 0;
    }
    return running;
}

// Hands over the last allocation's layout without drag widths, which resize_ keeps as the start at
// the first change and ignores after that. The model is not touched until the drag ends.
void BrowserWindowShell::sideDragChanged(PanelResizeSide side, double delta)
{
    resize_.change(side, totalWidth_, resolvedLayout_, delta, get_scale_factor());
    queue_allocate();
}

void BrowserWindowShell::sideDragEnded()
{
    // finish() runs even when the model is gone, so the drag state is cleared either way. It also
    // comes before the setters, so an allocation they cause no longer uses live widths.
    const BrowserShellResize::StoredWidths stored = resize_.finish();
    if (auto model = parts_->model.lock()) {
        if (stored.leftSidebarWidth) {
            model->setLeftSidebarWidth(*stored.leftSidebarWidth);
        }
        if (stored.rightPanelWidth) {
            model->setRightPanelWidth(*stored.rightPanelWidth);
        }
    }
    queue_allocate();
}

Gtk::SizeRequestMode BrowserWindowShell::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void BrowserWindowShell::measure_vfunc(Gtk::Orientation /*orientation*/, int /*forSize*/,
                                       int& minimum, int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const
{
    // The window's content minimum holds the shell's size; the columns adapt to any.
    minimum = 0;
    natural = 0;
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void BrowserWindowShell::size_allocate_vfunc(int width, int height, int /*baseline*/)
{
    totalWidth_ = width;
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    const bool isZen = model && model->windowState().viewMode == ViewMode::zen;
    if (isZen) {
        for (Gtk::Widget* child : parts.children()) {
            // Hides through child visibility, which leaves each widget's own visible flag as it
            // was.
            setChildVisible(*child, child == &parts.workspace);
        }
        place(parts.workspace, zenInset, zenInset, std::max(width - 2 * zenInset, 0.0),
              std::max(height - 2 * zenInset, 0.0));
        return;
    }
    allocateStandard(width, height);
}

void BrowserWindowShell::allocateStandard(int width, int height)
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    const BrowserWindowState& state = model->windowState();
    // The resolved layout ignores any drag and serves as the start of the next one; the live one
    // is what gets placed.
    resolvedLayout_ = BrowserShellLayout::resolve(width, state, model->visibleRightPanel());
    const BrowserShellLayout live = resize_.liveLayout(resolvedLayout_);
    currentLayout_ = live;

    // Remembers the last open width, because the layout reports 0 as soon as a column is collapsed
    // while the column still has to slide out at full width.
    if (live.showsLeftSidebar && live.leftWidth > 0) {
        lastLeftWidth_ = live.leftWidth;
    }
    if (live.showsRightPanel && live.rightWidth > 0) {
        lastRightWidth_ = live.rightWidth;
    }
    const double leftFull = live.showsLeftSidebar ? live.leftWidth : lastLeftWidth_;
    const double rightFull = live.showsRightPanel ? live.rightWidth : lastRightWidth_;
    // With a sidebar of 300 and progress 0.4, 120 points show and the sidebar is placed at x =
    // -180: it slides at its full width instead of being squeezed, so its content does not reflow
    // in each frame.
    const double leftShown = std::round(leftFull * left_.value);
    const double rightShown = std::round(rightFull * right_.value);
    // Based on the animated widths, not the layout's own centre, so the workspace grows as a
    // column slides away.
    const double centerWidth =
        std::max(width - leftShown - rightShown, BrowserShellLayout::minimumCenterWidth);

    // Already true at the start of an opening, when no points show yet, so the sidebar is laid out
    // just off the edge.
    const bool sidebarVisible = leftShown > 0 || live.showsLeftSidebar;
    setChildVisible(parts.sidebar, sidebarVisible);
    setChildVisible(parts.leftHitArea->widget(), live.showsLeftSidebar && leftShown > 0);
    for (Gtk::Widget* always : {static_cast<Gtk::Widget*>(&parts.workspace),
                                static_cast<Gtk::Widget*>(&parts.leftToggle),
                                static_cast<Gtk::Widget*>(&parts.rightToggle),
                                static_cast<Gtk::Widget*>(&parts.startControls),
                                static_cast<Gtk::Widget*>(&parts.endControls)}) {
        setChildVisible(*always, true);
    }
    if (sidebarVisible) {
        place(parts.sidebar, leftShown - leftFull, 0, leftFull, height);
        place(parts.leftHitArea->widget(), leftShown - PanelResizeHitArea::width, 0,
              PanelResizeHitArea::width, height);
    }

    const bool rightVisible = rightShown > 0;
    setChildVisible(parts.rightPanel, rightVisible);
    setChildVisible(parts.rightHitArea->widget(), rightVisible && live.showsRightPanel);
    if (rightVisible) {
        // The panel keeps its full width and runs past the window while moving: at a width of
        // 1200, with 100 of 400 points showing, it starts at 1100 and ends at 1500.
        place(parts.rightPanel, width - rightShown, 0, rightFull, height);
        place(parts.rightHitArea->widget(), width - rightShown, 0, PanelResizeHitArea::width,
              height);
    }

    const NativeWindowControls controls = nativeWindowControls();
    const bool showsIntegratedRightPanel = live.showsRightPanel;
    // Set before the workspace is placed, since that lays out the bar. Both flags follow the
    // state, not the animation, so they switch as soon as a column is toggled.
    parts.navBar->setReservations(state.isLeftSidebarCollapsed, !showsIntegratedRightPanel,
                                  controls);
    place(parts.workspace, leftShown, 0, centerWidth, height);

    const double toggleSize = PanelTogglePlacement::size;
    // The toggles are placed from the window's edges, not the columns', so they stay under the
    // pointer while a column moves.
    place(parts.leftToggle, PanelTogglePlacement::leadingPadding(controls),
          PanelTogglePlacement::topPadding, toggleSize, toggleSize);
    place(parts.rightToggle, width - PanelTogglePlacement::trailingPadding(controls) - toggleSize,
          PanelTogglePlacement::topPadding, toggleSize, toggleSize);

    // The window buttons centred on the line 21 points below the top.
    const double titleLine = WindowChromeLayout::height / 2;
    const int startHeight = naturalSize(parts.startControls, Gtk::Orientation::VERTICAL);
    const int endHeight = naturalSize(parts.endControls, Gtk::Orientation::VERTICAL);
    // The natural height is centred on that line: 25 points give 21 - 12.5 = 8.5, rounded to 9.
    place(parts.startControls, 0, std::round(titleLine - startHeight / 2.0),
          controls.leadingWidth, startHeight);
    place(parts.endControls, width - controls.trailingWidth,
          std::round(titleLine - endHeight / 2.0), controls.trailingWidth, endHeight);
}

} // namespace tavrin
