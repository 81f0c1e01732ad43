#include "Interface/Terminal/BrowserTerminalPanel.hpp"

#include "Interface/Terminal/TerminalLaunch.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

// ---------------------------------------------------------------------------
// BrowserTerminalTabButton
// ---------------------------------------------------------------------------

BrowserTerminalTabButton::BrowserTerminalTabButton(BrowserTerminalTab terminal, bool isActive,
                                                   const ThemeSchema& theme,
                                                   std::function<void()> onFocus,
                                                   std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6), terminal_(std::move(terminal)),
      isActive_(isActive), theme_(theme), onFocus_(std::move(onFocus)),
      onClose_(std::move(onClose))
{
    add_css_class("terminal-tab-button");
    if (isActive_) {
        add_css_class("active");
    }
    set_size_request(-1, 26);
    set_valign(Gtk::Align::CENTER);
    set_tooltip_text(terminal_.cwdURL.filePath().string());

    icon_.set_pixel_size(11);
    iconButton_.set_child(icon_);
    iconButton_.set_has_frame(false);
    iconButton_.set_size_request(14, 14);
    iconButton_.set_valign(Gtk::Align::CENTER);
    iconButton_.add_css_class("terminal-tab-icon");
    iconButton_.signal_clicked().connect([this] {
        // Copies: either action may drop this button.
        auto action = isHovering_ ? onClose_ : onFocus_;
        if (action) {
            action();
        }
    });

    title_.set_text(terminal_.title);
    title_.set_single_line_mode(true);
    // Many tabs share a narrow bar: a title gives way to "…" rather than being cut at the
    // bar's edge, down to a few letters.
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_width_chars(4);
    title_.set_max_width_chars(24);
    panelBlocks::setWidgetCSS(title_, "font-size: 11px; font-weight: 500; color: " +
                                          themeColor::textPrimary(theme_).cssText() + ";");
    titleButton_.set_child(title_);
    titleButton_.set_has_frame(false);
    titleButton_.add_css_class("terminal-tab-title");
    titleButton_.signal_clicked().connect([this] {
        auto action = onFocus_;
        if (action) {
            action();
        }
    });
    for (Gtk::Button* button : {&iconButton_, &titleButton_}) {
        panelBlocks::setWidgetCSS(*button, "padding: 0; min-width: 0; min-height: 0; "
                                           "background: none; box-shadow: none; border: none;");
    }
    append(iconButton_);
    append(titleButton_);

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) {
        auto action = onFocus_;
        if (action) {
            action();
        }
    });
    add_controller(click);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion);
    paint();
}

void BrowserTerminalTabButton::setHovering(bool hovering)
{
    if (hovering == isHovering_) {
        return;
    }
    isHovering_ = hovering;
    paint();
}

void BrowserTerminalTabButton::paint()
{
    panelBlocks::setSymbol(icon_, isHovering_ ? "xmark.circle.fill" : "terminal");
    const Color iconColor =
        isHovering_ ? themeColor::textSecondary(theme_) : themeColor::textMuted(theme_);
    panelBlocks::setWidgetCSS(icon_, "color: " + iconColor.cssText() + ";");
    const Color fill = isActive_     ? themeColor::accent(theme_).multiplyingOpacity(0.18)
                       : isHovering_ ? themeColor::textPrimary(theme_).multiplyingOpacity(0.08)
                                     : Color{0, 0, 0, 0};
    panelBlocks::setWidgetCSS(*this, "background-color: " + fill.cssText() +
                                         "; border-radius: 7px; padding: 0 10px 0 7px; "
                                         "transition: background-color 100ms ease-out;");
}

// ---------------------------------------------------------------------------
// BrowserTerminalPanel
// ---------------------------------------------------------------------------

WindowButtonsRoom::WindowButtonsRoom() : Glib::ObjectBase("TavrinWindowButtonsRoom")
{
    set_can_target(false);
    set_can_focus(false);
    // The desktop's button layout can change while the window is open.
    if (auto settings = Gtk::Settings::get_default()) {
        settings->property_gtk_decoration_layout().signal_changed().connect(
            sigc::mem_fun(*this, &WindowButtonsRoom::queue_resize));
    }
    signal_map().connect(sigc::mem_fun(*this, &WindowButtonsRoom::queue_resize));
}

double WindowButtonsRoom::trailingButtonsWidth() const
{
    for (const Gtk::Widget* ancestor = get_parent(); ancestor;
         ancestor = ancestor->get_parent()) {
        if (const auto* shell = dynamic_cast<const BrowserWindowShell*>(ancestor)) {
            return std::max(shell->nativeWindowControls().trailingWidth, 0.0);
        }
    }
    return 0;
}

void WindowButtonsRoom::measure_vfunc(Gtk::Orientation orientation, int /*forSize*/, int& minimum,
                                      int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const
{
    const int width = orientation == Gtk::Orientation::HORIZONTAL
                          ? static_cast<int>(std::ceil(trailingButtonsWidth()))
                          : 0;
    minimum = width;
    natural = width;
    minimumBaseline = -1;
    naturalBaseline = -1;
}

BrowserTerminalPanel::BrowserTerminalPanel(const std::shared_ptr<BrowserViewModel>& model,
                                           std::shared_ptr<TerminalPTYRegistry> registry)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model),
      registry_(registry ? std::move(registry) : TerminalPTYRegistry::shared()),
      theme_(model->activeTheme()), tabsRow_(Gtk::Orientation::HORIZONTAL, 4),
      plus_("plus", "New Terminal", {.active = false, .drawsBackground = true, .drawsBorder = true}),
      barLine_(Gtk::Orientation::HORIZONTAL), starting_("Starting terminal...", theme_)
{
    add_css_class("terminal-panel");
    set_hexpand(true);
    set_vexpand(true);
    const bool dark = theme_.isDark;
    panelBlocks::setWidgetCSS(*this, "background-color: " +
                                         Color::black(dark ? 0.46 : 0.58).cssText() + ";");

    // The bar: tabs and "+" over a window handle, so its empty parts move the window.
    bar_.set_orientation(Gtk::Orientation::HORIZONTAL);
    bar_.set_spacing(8);
    bar_.set_margin_start(10);
    // The room after "+" (WindowButtonsRoom) comes after one more spacing of the row.
    bar_.set_margin_end(static_cast<int>(trailingBarMargin) - bar_.get_spacing());
    bar_.set_valign(Gtk::Align::CENTER);
    // Chips shrink their titles first; more than the bar then holds scroll, with a scroll
    // bar, so that each one can be reached by pointer.
    tabsScroll_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    tabsScroll_.set_has_frame(false);
    tabsScroll_.set_hexpand(true);
    tabsScroll_.set_child(tabsRow_);
    {
        // The row scrolls only sideways: the ordinary (vertical) wheel moves it too, as
        // Shift+wheel or a sideways wheel does. Raw: the adjustment goes with the row.
        Gtk::Adjustment* adjustment = tabsScroll_.get_hadjustment().get();
        auto wheel = Gtk::EventControllerScroll::create();
        wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
        wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        Gtk::EventControllerScroll* controller = wheel.get();
        wheel->signal_scroll().connect(
            [adjustment, controller](double dx, double dy) {
                if (dy == 0 || dx != 0) {
                    return false;
                }
                const double last = adjustment->get_upper() - adjustment->get_page_size();
                if (last <= 0) {
                    return false;
                }
                // A wheel's notch moves about a chip; a touchpad gives its distance itself.
                constexpr double pointsPerNotch = 48;
                const bool notches = gtk_event_controller_scroll_get_unit(controller->gobj()) ==
                                     GDK_SCROLL_UNIT_WHEEL;
                adjustment->set_value(std::clamp(
                    adjustment->get_value() + dy * (notches ? pointsPerNotch : 1.0), 0.0, last));
                return true;
            },
            false);
        tabsScroll_.add_controller(wheel);
    }
    tabsRow_.set_halign(Gtk::Align::START);
    tabsRow_.set_valign(Gtk::Align::CENTER);
    plus_.widget().set_size_request(24, 24);
    plus_.widget().set_valign(Gtk::Align::CENTER);
    plus_.setAction([this] {
        if (auto model = model_.lock()) {
            model->createTerminalTab();
        }
    });
    bar_.append(tabsScroll_);
    bar_.append(plus_.widget());
    // The right-panel toggle and the window's own buttons float over the bar's trailing
    // end: the room kept for them grows by the buttons' measured width, as the navigation
    // bar's does, so "+" never lies under the maximize button.
    windowButtonsRoom_ = Gtk::make_managed<WindowButtonsRoom>();
    bar_.append(*windowButtonsRoom_);
    barHandle_.set_child(bar_);
    barHandle_.set_size_request(-1, 42);
    barHandle_.add_css_class("terminal-tab-bar");
    panelBlocks::setWidgetCSS(
        barHandle_, "background-color: " +
                        themeColor::backgroundSecondary(theme_)
                            .multiplyingOpacity(dark ? 0.34 : 0.46)
                            .cssText() +
                        "; color: " + themeColor::textSecondary(theme_).cssText() + ";");
    barLine_.set_size_request(-1, 1);
    panelBlocks::setWidgetCSS(barLine_, "min-height: 1px; background-color: " +
                                            (dark ? Color::white(0.13) : Color::black(0.1)).cssText() +
                                            ";");
    append(barHandle_);
    append(barLine_);

    // The terminals: one page per session, only the active one mapped.
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    stack_.set_margin(6);
    stack_.add(starting_, "starting");
    starting_.set_valign(Gtk::Align::START);
    append(stack_);

    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { setTerminalHasFocus(true); });
    focus->signal_leave().connect([this] { setTerminalHasFocus(false); });
    stack_.add_controller(focus);

    // Each showing asks for a tab once; the model makes one when the window has none.
    signal_map().connect([this] {
        auto model = model_.lock();
        if (model) {
            model->ensureTerminalTab();
        }
        refresh();
        if (model) {
            startShownSession(model);
        }
    });
    modelConnection_ = model->changed.connect([this] { refresh(); });
    refresh();
}

BrowserTerminalPanel::~BrowserTerminalPanel()
{
    modelConnection_.disconnect();
    // The terminals belong to their sessions: hand them back before the stack goes.
    std::vector<Gtk::Widget*> pages;
    for (auto* child = stack_.get_first_child(); child; child = child->get_next_sibling()) {
        if (child != &starting_) {
            pages.push_back(child);
        }
    }
    for (auto* page : pages) {
        stack_.remove(*page);
    }
    setTerminalHasFocus(false);
}

void BrowserTerminalPanel::setTerminalHasFocus(bool hasFocus)
{
    if (hasFocus == terminalHasFocus_) {
        return;
    }
    terminalHasFocus_ = hasFocus;
    // The window's shortcut guard counts a focused terminal as text input.
    if (auto model = model_.lock()) {
        model->setTerminalHasKeyboardFocus(hasFocus);
    }
    terminalFocusChanged_.emit(hasFocus);
}

std::vector<BrowserTerminalTabButton*> BrowserTerminalPanel::tabButtons() const
{
    std::vector<BrowserTerminalTabButton*> buttons;
    for (const auto& button : buttons_) {
        buttons.push_back(button.get());
    }
    return buttons;
}

std::shared_ptr<TerminalPTYSession> BrowserTerminalPanel::activeSession() const
{
    return shownSession_.lock();
}

void BrowserTerminalPanel::refresh()
{
    auto model = model_.lock();
    if (!model) {
        return;
    }
    rebuildTabBar(model);
    showActiveTerminal(model);
}

void BrowserTerminalPanel::rebuildTabBar(const std::shared_ptr<BrowserViewModel>& model)
{
    const auto activeID = model->activeTerminalTabID();
    const auto ordered = terminalLaunch::orderedTerminalTabs(model->terminalTabs(), activeID);
    std::vector<std::tuple<std::string, std::string, std::string, bool>> shown;
    for (const auto& tab : ordered) {
        shown.emplace_back(tab.id, tab.title, tab.cwdURL.absoluteString(),
                           activeID && *activeID == tab.id);
    }
    if (shown == shownTabs_) {
        return;
    }
    shownTabs_ = shown;
    for (auto& button : buttons_) {
        tabsRow_.remove(*button);
    }
    // Dropped after this turn: the click that got here may still be running in one.
    Glib::signal_idle().connect_once(
        [old = std::make_shared<decltype(buttons_)>(std::move(buttons_))] {});
    buttons_.clear();
    for (const auto& tab : ordered) {
        const std::string id = tab.id;
        auto button = std::make_unique<BrowserTerminalTabButton>(
            tab, activeID && *activeID == id, theme_,
            [this, id] {
                if (auto model = model_.lock()) {
                    model->focusTerminalTab(id);
                }
            },
            [this, id] {
                if (auto model = model_.lock()) {
                    model->closeTerminalTab(id);
                }
            });
        tabsRow_.append(*button);
        buttons_.push_back(std::move(button));
    }
}

void BrowserTerminalPanel::showActiveTerminal(const std::shared_ptr<BrowserViewModel>& model)
{
    const auto active = model->activeTerminalTab();
    if (!active) {
        shownSession_.reset();
        stack_.set_visible_child(starting_);
        return;
    }
    auto handle = registry_->session(active->id, active->title, active->cwdURL,
                                     model->terminalEnvironment(*active));
    auto session = std::dynamic_pointer_cast<TerminalPTYSession>(handle);
    Gtk::Widget* terminal = session ? session->terminalWidget() : nullptr;
    if (!terminal) {
        shownSession_.reset();
        stack_.set_visible_child(starting_);
        return;
    }
    if (terminal->get_parent() != &stack_) {
        // A terminal another panel showed (this window's panel rebuilt) moves here.
        if (auto* other = dynamic_cast<Gtk::Stack*>(terminal->get_parent())) {
            other->remove(*terminal);
        } else if (terminal->get_parent()) {
            terminal->unparent();
        }
        stack_.add(*terminal, active->id);
    }
    if (!watchedSessions_.contains(active->id)) {
        watchedSessions_.insert(active->id);
        session->startFailed.connect(sigc::track_obj(
            [this](const std::string& message) {
                if (auto model = model_.lock()) {
                    model->reportTerminalStartFailure(message);
                }
            },
            *this));
    }
    const bool changed = shownSession_.lock() != session;
    shownSession_ = session;
    stack_.set_visible_child(*terminal);
    // Started (or focused) when the shown session changes or the panel appears, not on
    // every change of the window, which would pull focus from wherever the person is; or
    // when the folder it waited for is prepared.
    if ((changed || startWaitsForFolder_) && get_mapped()) {
        startShownSession(model);
    }
}

void BrowserTerminalPanel::startShownSession(const std::shared_ptr<BrowserViewModel>& model)
{
    const auto session = shownSession_.lock();
    if (!session) {
        return;
    }
    if (!session->isStarted()) {
        // The shell waits for its folder's files (the wrapper and "agent.env" its agents
        // run), and for the notice of a failure, while the terminal already shows.
        const auto active = model->activeTerminalTab();
        if (active && active->id == session->id() && model->isPreparingTerminalFolder(*active)) {
            startWaitsForFolder_ = true;
            return;
        }
        if (active && active->id == session->id()) {
            session->startNotice = model->terminalStartNotice(*active);
        }
    }
    startWaitsForFolder_ = false;
    session->startIfNeeded();
}

} // namespace tavrin
