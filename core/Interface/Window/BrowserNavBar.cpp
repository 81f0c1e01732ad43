/*
 * Builds the window's toolbar row, whose buttons act on the window model, and the address pill
 * that shows the focused tab's address and opens the command palette. The model's changed signal
 * drives the bar's update, which copies the model's state into the widgets and then calls the
 * pill's update, since the pill has no subscription of its own. Both hold the model weakly and
 * leave their widgets as they are once it is gone. The bar parents its children by hand, places
 * them in size_allocate_vfunc from a WindowChromeLayout, and has to unparent them before GTK
 * finalizes it.
 */
#include "Interface/Window/BrowserNavBar.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/ChildAllocation.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/BrowserChromeModelCalls.hpp"
#include "Interface/Window/DirectUpdateToolbarButton.hpp"
#include "Interface/Window/MainMenuButton.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// A symbol without a freedesktop counterpart gives an empty name instead of failing.
std::string iconName(std::string_view symbol)
{
    return std::string(freedesktopIconName(symbol).value_or(""));
}

// Both pointers refer to string literals, so a look can be copied and returned freely.
struct SecurityLook {
    const char* symbol;
    const char* styleClass;
};

// There is no default case: unknown, and a value outside the enumerators, both leave the switch
// and get the neutral look at the end.
SecurityLook securityLook(SecurityState state)
{
    switch (state) {
    case SecurityState::secure:
        return {"lock.fill", "security-secure"};
    case SecurityState::local:
        return {"desktopcomputer", "security-local"};
    case SecurityState::insecure:
        return {"exclamationmark.triangle.fill", "security-insecure"};
    case SecurityState::warning:
        return {"xmark.octagon.fill", "security-warning"};
    case SecurityState::unknown:
        break;
    }
    return {"info.circle", "security-unknown"};
}

// Skips a hidden child, so the layout code can pass a child without testing its visibility first.
void allocate(Gtk::Widget& child, double x, double y, double width, double height)
{
    if (child.get_visible()) {
        allocateAtLeastMinimum(child, x, y, width, height);
    }
}

// A hidden child counts as 0 wide and so takes no room in the layout.
int naturalWidth(const Gtk::Widget& child)
{
    if (!child.get_visible()) {
        return 0;
    }
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    // -1 asks for the width with no height given. Both baselines go into the same variable because
    // neither is used.
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    return natural;
}

// Measures the height for the given width, so callers settle the width first.
int naturalHeight(const Gtk::Widget& child, int width)
{
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    child.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
    return natural;
}

} // namespace

// ---------------------------------------------------------------------------------------
// AddressPill

struct AddressPill::Implementation {
    std::weak_ptr<BrowserViewModel> model;
    Gtk::Overlay overlay;
    Gtk::Box pill{Gtk::Orientation::HORIZONTAL};
    Gtk::Box content{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner;
    Gtk::Image security;
    Gtk::Image privateBadge;
    Gtk::Label text;
    Gtk::Box loadingBar;
    // The style class now on the security icon, empty when there is none. It lets update() take
    // off exactly the class it put on before.
    std::string securityClass;

    // A destructor's body runs before the members are destroyed, so the overlay leaves its parent
    // while it is still a whole widget.
    ~Implementation() { removeFromParent(overlay); }
};

// Assembles the pill inside an overlay, so the loading bar can lie over it without taking part in
// the row's layout, and ends with update() so the first state shows without waiting for a model
// change.
AddressPill::AddressPill(const std::shared_ptr<BrowserViewModel>& model)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.model = model;
    parts.pill.add_css_class("address-pill");
    chromeStyle::glassSurface(parts.pill, GlassSurfaceRole::control, 9, true, false);
    parts.pill.set_overflow(Gtk::Overflow::HIDDEN);
    parts.pill.set_valign(Gtk::Align::CENTER);

    parts.content.add_css_class("address-pill-content");
    parts.content.set_hexpand(true);
    parts.content.set_valign(Gtk::Align::CENTER);
    parts.spinner.set_size_request(12, 12);
    parts.content.append(parts.spinner);
    parts.security.set_pixel_size(12);
    parts.content.append(parts.security);
    parts.privateBadge.set_from_icon_name(iconName("eye.slash.fill"));
    parts.privateBadge.set_pixel_size(10);
    parts.privateBadge.add_css_class("private-badge");
    parts.privateBadge.set_tooltip_text("Private browsing");
    parts.content.append(parts.privateBadge);
    parts.text.add_css_class("address-pill-text");
    // A long address loses its middle and keeps its start and its end in view.
    parts.text.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    parts.text.set_single_line_mode(true);
    parts.text.set_xalign(0);
    parts.text.set_hexpand(true);
    parts.content.append(parts.text);
    parts.pill.append(parts.content);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // The click handler takes a weak pointer, so the pill does not keep the window's model alive.
    std::weak_ptr<BrowserViewModel> weak = model;
    click->signal_released().connect([weak](int, double, double) {
        if (auto window = weak.lock()) {
            chromeModelCalls::openCommandPalette(*window, CommandPaletteMode::search);
        }
    });
    parts.content.add_controller(click);

    parts.overlay.set_child(parts.pill);
    parts.loadingBar.add_css_class("address-loading-bar");
    parts.loadingBar.set_size_request(86, 2);
    parts.loadingBar.set_halign(Gtk::Align::START);
    parts.loadingBar.set_valign(Gtk::Align::END);
    parts.loadingBar.set_margin_start(9);
    parts.loadingBar.set_margin_bottom(2);
    // The loading bar lies on top of the pill; without this it would take the clicks meant for the
    // content below it.
    parts.loadingBar.set_can_target(false);
    parts.overlay.add_overlay(parts.loadingBar);
    parts.overlay.set_overflow(Gtk::Overflow::HIDDEN);
    parts.overlay.set_valign(Gtk::Align::CENTER);
    update();
}

// Defaulted here and not in the class, because the unique_ptr can delete Implementation only where
// that type is complete.
AddressPill::~AddressPill() = default;

Gtk::Widget& AddressPill::widget()
{
    return implementation_->overlay;
}

void AddressPill::update()
{
    Implementation& parts = *implementation_;
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    const auto tab = model->focusedTab();
    const bool isLoading = tab && tab->isLoading;
    parts.spinner.set_visible(isLoading);
    parts.spinner.set_spinning(isLoading);
    parts.loadingBar.set_visible(isLoading);

    // The security icon gives way to the spinner while a page loads, and a tab without a URL has
    // no security state to show.
    const bool showsSecurity = !isLoading && tab && tab->url;
    // The old class goes before the new one is added. Otherwise a move from a secure page to an
    // insecure one would leave both security-secure and security-insecure on the icon.
    if (!parts.securityClass.empty()) {
        parts.security.remove_css_class(parts.securityClass);
        parts.securityClass.clear();
    }
    if (showsSecurity) {
        const SecurityLook look = securityLook(tab->securityState);
        parts.security.set_from_icon_name(iconName(look.symbol));
        parts.securityClass = look.styleClass;
        parts.security.add_css_class(parts.securityClass);
    }
    parts.security.set_visible(showsSecurity);
    parts.privateBadge.set_visible(model->windowState().isPrivate);
    // The placeholder stands in both when no tab is focused and when the focused tab has no URL.
    parts.text.set_text(tab && tab->url ? tab->url->absoluteString() : placeholder);
}

// ---------------------------------------------------------------------------------------
// BrowserNavBar

struct BrowserNavBar::Parts {
    // The bar's children and its model subscription. The symbols and tooltips given to the reload,
    // bookmark and ad block buttons are starting values that update() replaces.
    std::weak_ptr<BrowserViewModel> model;
    Gtk::WindowHandle handle;
    Gtk::Box navigation{Gtk::Orientation::HORIZONTAL, 3};
    ToolbarIconButton back{"chevron.left", "Back"};
    ToolbarIconButton forward{"chevron.right", "Forward"};
    ToolbarIconButton reload{"arrow.clockwise", "Reload"};
    ToolbarIconButton bookmark{"bookmark", "Add Bookmark"};
    std::unique_ptr<AddressPill> pill;
    Gtk::Box actions{Gtk::Orientation::HORIZONTAL, 3};
    Gtk::Box updateSlot{Gtk::Orientation::HORIZONTAL};
    Gtk::Image privateBadge;
    ToolbarIconButton adBlock{"shield.fill", "AdBlock enabled"};
    Gtk::Box mainMenuSlot{Gtk::Orientation::HORIZONTAL};
    MainMenuButton mainMenu;
    Gtk::Box divider;
    sigc::connection subscription;
};

BrowserNavBar::BrowserNavBar(const std::shared_ptr<BrowserViewModel>& model)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    add_css_class("browser-nav-bar");
    chromeStyle::glassSurface(*this, GlassSurfaceRole::chrome, 0, false, false);
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);

    parts.handle.add_css_class("window-drag-surface");
    // Parented first so that it lies beneath the controls: GTK draws later children on top and
    // offers them the pointer first. Buttons therefore get their clicks, and the bare parts of the
    // bar fall through to the drag handle.
    parts.handle.set_parent(*this);

    parts.navigation.add_css_class("navigation-controls");
    for (ToolbarIconButton* button : {&parts.back, &parts.forward, &parts.reload}) {
        parts.navigation.append(button->widget());
    }
    parts.navigation.set_parent(*this);

    std::weak_ptr<BrowserViewModel> weak = model;
    // Wraps an action on the model in a callback without arguments that locks the weak pointer at
    // the time of the click and does nothing if the window's model is gone.
    auto withModel = [weak](auto action) {
        return [weak, action] {
            if (auto window = weak.lock()) {
                action(*window);
            }
        };
    };
    parts.back.setAction(withModel([](BrowserViewModel& window) { window.goBack(); }));
    parts.forward.setAction(withModel([](BrowserViewModel& window) { window.goForward(); }));
    // One button does two jobs, matching the icon update() gives it: it stops a loading tab and
    // reloads an idle one.
    parts.reload.setAction(withModel([](BrowserViewModel& window) {
        const auto tab = window.focusedTab();
        if (!tab) {
            return;
        }
        if (tab->isLoading) {
            // The tab may have no engine. The return below lies outside this test, so a loading
            // tab is not reloaded even then.
            if (auto engine = window.engine(tab->id)) {
                engine->stop();
            }
            return;
        }
        window.reload(false);
    }));
    parts.bookmark.setAction(withModel(
        [](BrowserViewModel& window) { chromeModelCalls::toggleBookmarkForFocusedTab(window); }));
    parts.adBlock.setAction(withModel([](BrowserViewModel& window) {
        chromeModelCalls::execute(window, BrowserCommandID::toggleAdBlock);
    }));

    // The bookmark button is a child of the bar and not of the navigation box, because its place
    // is worked out from the pill's position.
    parts.bookmark.widget().set_parent(*this);
    parts.pill = std::make_unique<AddressPill>(model);
    parts.pill->widget().set_parent(*this);

    parts.updateSlot.add_css_class("update-button-slot");
    parts.updateSlot.set_valign(Gtk::Align::CENTER);
    // The update button, first among the trailing actions; hidden until an update exists.
    parts.updateSlot.append(*Gtk::make_managed<DirectUpdateToolbarButton>());
    parts.actions.append(parts.updateSlot);
    parts.privateBadge.set_from_icon_name(iconName("eye.slash.fill"));
    parts.privateBadge.set_pixel_size(12);
    parts.privateBadge.set_size_request(26, 26);
    parts.privateBadge.add_css_class("private-badge");
    parts.privateBadge.set_tooltip_text("Private Window");
    parts.actions.append(parts.privateBadge);
    parts.actions.append(parts.adBlock.widget());
    parts.mainMenuSlot.add_css_class("main-menu-slot");
    parts.mainMenuSlot.set_valign(Gtk::Align::CENTER);
    parts.mainMenuSlot.append(parts.mainMenu.widget());
    parts.actions.append(parts.mainMenuSlot);
    parts.actions.add_css_class("toolbar-actions");
    parts.actions.set_parent(*this);

    parts.divider.add_css_class("nav-bar-divider");
    // The divider spans the bar's bottom row; not being a target, it lets the pointer reach what
    // lies beneath.
    parts.divider.set_can_target(false);
    parts.divider.set_parent(*this);

    // The handler captures a bare this, so the connection must be cut before the bar goes;
    // unparentChildren and the destructor both do that.
    parts.subscription = model->changed.connect([this] { update(); });
    signal_destroy().connect([this] { unparentChildren(); });
    update();
}

BrowserNavBar::~BrowserNavBar()
{
    // Disconnected here as well, because unparentChildren returns early when the GTK object is
    // already gone and would then leave the subscription in place.
    parts_->subscription.disconnect();
    unparentChildren();
}

void BrowserNavBar::unparentChildren()
{
    // Runs when the widget is destroyed, before GTK finalizes it, and again (doing nothing)
    // when the C++ object goes.
    if (!gobj()) {
        return;
    }
    parts_->subscription.disconnect();
    // Unparenting takes the child out of the list, so the first child is asked for anew on each
    // turn until none is left. The C++ objects in Parts outlive this loop.
    while (Gtk::Widget* child = get_first_child()) {
        child->unparent();
    }
}

// Unchanged values return early, so repeated calls cost no layout pass. A new allocation is enough
// for changed ones, since the measured size of the bar does not depend on them.
void BrowserNavBar::setReservations(bool reservesNativeWindowControls,
                                    bool reservesRightPanelToggle,
                                    const NativeWindowControls& controls)
{
    if (reservesNativeWindowControls == reservesNativeWindowControls_ &&
        reservesRightPanelToggle == reservesRightPanelToggle_ && controls == controls_) {
        return;
    }
    reservesNativeWindowControls_ = reservesNativeWindowControls;
    reservesRightPanelToggle_ = reservesRightPanelToggle;
    controls_ = controls;
    queue_allocate();
}

Gtk::Box& BrowserNavBar::updateButtonSlot()
{
    return parts_->updateSlot;
}

Gtk::Box& BrowserNavBar::mainMenuSlot()
{
    return parts_->mainMenuSlot;
}

AddressPill& BrowserNavBar::addressPill()
{
    return *parts_->pill;
}

// Copies the focused tab's and the window's state into the buttons and ends with the pill. Safe to
// repeat, since it sets whole states and does not toggle anything.
void BrowserNavBar::update()
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    const auto tab = model->focusedTab();
    // Back and Forward are dimmed here but not made insensitive, unlike reload and bookmark below,
    // so a click on a dimmed button still reaches the model.
    parts.back.widget().set_opacity(model->focusedTabCanGoBack() ? 1.0 : 0.42);
    parts.forward.widget().set_opacity(model->focusedTabCanGoForward() ? 1.0 : 0.42);
    const bool isLoading = tab && tab->isLoading;
    parts.reload.setSymbol(isLoading ? "xmark" : "arrow.clockwise");
    parts.reload.setTooltip(isLoading ? "Stop loading" : "Reload");
    parts.reload.widget().set_sensitive(tab.has_value());

    const bool isBookmarked = chromeModelCalls::isFocusedTabBookmarked(*model);
    parts.bookmark.setSymbol(isBookmarked ? "bookmark.fill" : "bookmark");
    parts.bookmark.setTooltip(isBookmarked ? "Remove Bookmark" : "Add Bookmark");
    parts.bookmark.setStyle({.active = isBookmarked});
    // A bookmark needs an address, so a tab without a URL is not enough, whereas reload asks just
    // for a tab.
    parts.bookmark.widget().set_sensitive(tab && tab->url);

    parts.privateBadge.set_visible(model->windowState().isPrivate);
    const bool adBlock = model->isAdBlockEnabled();
    parts.adBlock.setSymbol(adBlock ? "shield.fill" : "shield.slash");
    parts.adBlock.setTooltip(adBlock ? "AdBlock enabled" : "AdBlock disabled");
    parts.adBlock.setStyle({.active = adBlock});
    parts.pill->update();
}

// The height is the same at any width, which is why measure_vfunc can ignore the size it is given.
Gtk::SizeRequestMode BrowserNavBar::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void BrowserNavBar::measure_vfunc(Gtk::Orientation orientation, int /*forSize*/, int& minimum,
                                  int& natural, int& minimumBaseline, int& naturalBaseline) const
{
    // -1 tells GTK that the bar has no baseline to align to.
    minimumBaseline = -1;
    naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = static_cast<int>(WindowChromeLayout::height);
        return;
    }
    // The bar takes the width its column gives it; its content adapts.
    minimum = 0;
    natural = 0;
}

// Places the children from the outside in: navigation at the leading edge, actions at the trailing
// edge, then the pill from the width the actions need, and the bookmark from the pill. Each
// visibility is set before the size that depends on it is used.
void BrowserNavBar::size_allocate_vfunc(int width, int height, int /*baseline*/)
{
    Parts& parts = *parts_;
    const WindowChromeLayout layout = WindowChromeLayout::resolve(
        width, reservesNativeWindowControls_, reservesRightPanelToggle_, controls_);
    layout_ = layout;

    allocate(parts.handle, 0, 0, width, height);

    // Must come before the navigation box is measured: in a narrow layout the hidden reload button
    // drops out of the box's natural width.
    parts.reload.widget().set_visible(!layout.isNarrow);
    const int navigationWidth = naturalWidth(parts.navigation);
    allocate(parts.navigation, layout.leadingInset,
             (height - naturalHeight(parts.navigation, navigationWidth)) / 2.0, navigationWidth,
             naturalHeight(parts.navigation, navigationWidth));

    const int actionsWidth = naturalWidth(parts.actions);
    const int actionsHeight = naturalHeight(parts.actions, actionsWidth);
    // Counted back from the right edge: with a width of 1000, a trailing inset of 12 and actions
    // 150 wide, the box starts at 838.
    allocate(parts.actions, width - layout.trailingInset - actionsWidth,
             (height - actionsHeight) / 2.0, actionsWidth, actionsHeight);

    const AddressPillPlacement placement = layout.addressPillPlacement(width, actionsWidth);
    const bool includesBookmark = !layout.isNarrow;
    parts.bookmark.widget().set_visible(includesBookmark);
    const double bookmarkSize = WindowChromeLayout::iconButtonSize;
    // The button sits to the left of the pill, one cluster spacing away. In a narrow layout it is
    // hidden, and allocate skips it.
    allocate(parts.bookmark.widget(),
             placement.x - WindowChromeLayout::addressClusterSpacing - bookmarkSize,
             (height - bookmarkSize) / 2.0, bookmarkSize, bookmarkSize);

    Gtk::Widget& pill = parts.pill->widget();
    // The pill is at least 28 high: a natural height of 24 gives 28, one of 34 stays 34. In a bar
    // 40 high, a pill of 28 starts at 6.
    const int pillHeight = std::max(28, naturalHeight(pill, static_cast<int>(placement.width)));
    allocate(pill, placement.x, (height - pillHeight) / 2.0, placement.width, pillHeight);

    // The last pixel row of the bar; at a height of 40 the divider lies at 39.
    allocate(parts.divider, 0, height - 1, width, 1);
}

} // namespace tavrin
