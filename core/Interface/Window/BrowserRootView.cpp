#include "Interface/Window/BrowserRootView.hpp"

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Terminal/BrowserTerminalPanel.hpp"
#include "Interface/Terminal/TerminalKeyHold.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"
#include "Interface/Window/MainMenu.hpp"

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/KeyEventCaptureView.hpp"
#include "Interface/Palette/CommandPaletteView.hpp"
#include "Interface/Prompts/BrowserRootPrompts.hpp"
#include "Interface/WebViewContainer.hpp"
#include "Interface/Window/BrowserChromeModelCalls.hpp"
#include "Interface/Window/BrowserContentSlot.hpp"
#include "Interface/Window/BrowserNavBar.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Interface/Window/FindKeyHold.hpp"
#include "Interface/Window/WindowAccessor.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// While a page element is fullscreen: that tab's page alone, on black.
class ElementFullscreenBrowserContent final : public Gtk::Box {
public:
    explicit ElementFullscreenBrowserContent(const std::shared_ptr<BrowserViewModel>& model)
        : model_(model)
    {
        add_css_class("element-fullscreen-content");
        set_hexpand(true);
        set_vexpand(true);
        host_ = WebViewContainer{}.makeView();
        host_->widget().set_hexpand(true);
        host_->widget().set_vexpand(true);
        append(host_->widget());
    }

    ~ElementFullscreenBrowserContent() override = default;

    void update()
    {
        auto model = model_.lock();
        if (!model || updating_) {
            return;
        }
        updating_ = true;
        WebViewContainer container;
        if (auto tab = model->elementFullscreenTab()) {
            container.controller =
                std::dynamic_pointer_cast<WebKitTabController>(model->controller(*tab));
        }
        container.focusRequest = model->focusRestorationRequest();
        container.presentsElementFullscreen = true;
        wireWebViewFocus(container, model_);
        if (container.controller) {
            container.updateView(*host_);
        }
        updating_ = false;
    }

private:
    std::weak_ptr<BrowserViewModel> model_;
    std::unique_ptr<WebViewHostView> host_;
    bool updating_ = false;
};

// Ends a page element's fullscreen for the window: the page is asked to leave (WebKit
// then gives the window back its size and the pane its view), and the window stops
// showing the element on the next turn, outside the model's own announcement.
void leaveElementFullscreen(const std::shared_ptr<BrowserViewModel>& model, const UUID& tabID)
{
    if (const std::shared_ptr<BrowserEngine> engine = model->engine(tabID)) {
        if (WebKitWebView* view = WebKitTabController::webViewOf(*engine)) {
            // In the page's own world: the fullscreen state an exit there ends is the
            // one the page entered.
            webkit_web_view_evaluate_javascript(
                view,
                "if (document.fullscreenElement) { document.exitFullscreen().catch(() => {}); }"
                " else if (document.webkitFullscreenElement) { document.webkitExitFullscreen(); }",
                -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    MainQueue::async([weak = std::weak_ptr<BrowserViewModel>(model), tabID] {
        if (auto window = weak.lock(); window && window->elementFullscreenTabID() == tabID) {
            window->tabControllerDidChangeElementFullscreen(tabID, false);
        }
    });
}

// What the window showed when a page element went fullscreen: a panel open then is out of
// sight while the element is, and back after; only what the person asks for later
// covers the element.
struct ElementFullscreenEntry {
    UUID tabID;
    std::optional<BrowserPanel> panel;
    bool findBarHadKeys = false;
};

bool findBarHasKeys(const BrowserViewModel& model, const UUID& tabID)
{
    return model.findState(tabID).isPresented &&
           model.activeFocusTarget() == BrowserFocusTarget::findBar();
}

// Whether the window covers or replaces the fullscreen element: another tab shown in its
// place, the palette, a panel opened or closed since the element went fullscreen, or the
// find bar asked for since. Then it leaves fullscreen first.
bool hidesElementFullscreen(const BrowserViewModel& model, const ElementFullscreenEntry& entry)
{
    const std::optional<Tab> focused = model.focusedTab();
    if (!focused || focused->id != entry.tabID || model.isCommandPalettePresented() ||
        model.activePanel() != entry.panel) {
        return true;
    }
    return !entry.findBarHadKeys && findBarHasKeys(model, entry.tabID);
}

// Whether the widget takes typed text: an entry's text, a text view, while editable. A web
// view or a terminal is neither; their own reports say when they take text.
bool isTextField(Gtk::Widget* widget)
{
    if (!widget) {
        return false;
    }
    GtkWidget* gtkWidget = widget->gobj();
    if (GTK_IS_EDITABLE(gtkWidget)) {
        return gtk_editable_get_editable(GTK_EDITABLE(gtkWidget));
    }
    return GTK_IS_TEXT_VIEW(gtkWidget) && gtk_text_view_get_editable(GTK_TEXT_VIEW(gtkWidget));
}

} // namespace

struct BrowserRootView::Parts {
    std::weak_ptr<BrowserViewModel> model;
    Gtk::Widget* content = nullptr; // managed, in the shell or the fullscreen view
    BrowserWindowShell* shell = nullptr;
    ElementFullscreenBrowserContent* fullscreen = nullptr;
    std::unique_ptr<WindowAccessor> accessor;
    std::unique_ptr<KeyEventCaptureView> keyCapture;
    // Holds the keys typed after a shortcut that opens a terminal until it can take them.
    std::unique_ptr<TerminalKeyHold> terminalKeyHold;
    // Holds the keys typed after the find shortcut until the find field can take them.
    std::unique_ptr<FindKeyHold> findKeyHold;
    // Shortcuts for a terminal whose command has not run yet: until it has, the terminal
    // shown (and focused) may be the one it replaces, not the one the held keys are for.
    std::shared_ptr<int> terminalCommandsPending = std::make_shared<int>(0);
    Gtk::Window* keyCaptureWindow = nullptr;
    sigc::connection subscription;
    bool showsFullscreen = false;
    // The fullscreen element the window has asked to leave, until the model lets it go.
    std::optional<UUID> leavingFullscreenTabID;
    // What the window showed when the element it shows fullscreen went fullscreen.
    std::optional<ElementFullscreenEntry> fullscreenEntry;
    bool hasTerminalPanel = false;
    // The panel the left sidebar shows and the theme it was drawn in.
    std::optional<std::pair<BrowserPanel, std::string>> leftPanel;
    std::function<void(const BrowserRootRect&)> pageAreaObserver;
    // The window's terminal panel, once made (a managed child of the shell).
    BrowserTerminalPanel* terminalPanel = nullptr;
    // Tells the model whether a text field of the chrome has the window's keyboard.
    struct FocusWatch {
        sigc::connection connection;
        ~FocusWatch() { connection.disconnect(); }
    } chromeFieldFocusWatch;
};

BrowserRootView::BrowserRootView(const std::shared_ptr<BrowserViewModel>& model)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    add_css_class("browser-root");
    set_hexpand(true);
    set_vexpand(true);

    // Each time the content is laid out (a sidebar or the tab strip moved it) the cards
    // about its page follow, without waiting for the root's own next layout.
    parts.content = makeBrowserContent(model, [this] { allocatePageLayers(); });
    parts.shell = Gtk::make_managed<BrowserWindowShell>(model, *parts.content);
    parts.shell->set_parent(*this);
    parts.fullscreen = Gtk::make_managed<ElementFullscreenBrowserContent>(model);
    parts.fullscreen->set_parent(*this);
    parts.fullscreen->set_child_visible(false);

    parts.accessor = std::make_unique<WindowAccessor>(
        *this, WindowAccessor::Callbacks{
                   .onWindow = [this](Gtk::Window& window) { onWindow(window); },
                   .onWindowFocused = [this] { onWindowFocused(); },
                   .onAttached = [this](Gtk::Window& window) { takeWindowKeys(window); },
               });
    BrowserAgentRegistry::shared().registerWindow(model);

    parts.subscription = model->changed.connect([this] { update(); });
    signal_destroy().connect([this] { unparentChildren(); });
    update();
    installBrowserRootPrompts(*this, model);
    installCommandPalette(*this, model);
}

BrowserRootView::~BrowserRootView()
{
    unparentChildren();
}

void BrowserRootView::unparentChildren()
{
    // Runs when the widget is destroyed, before GTK finalizes it, and again (doing nothing)
    // when the C++ object goes.
    if (!gobj()) {
        return;
    }
    parts_->subscription.disconnect();
    parts_->keyCapture.reset();
    parts_->terminalKeyHold.reset();
    parts_->findKeyHold.reset();
    parts_->keyCaptureWindow = nullptr;
    parts_->accessor.reset();
    layers_.fill(nullptr);
    parts_->shell = nullptr;
    parts_->fullscreen = nullptr;
    while (Gtk::Widget* child = get_first_child()) {
        child->unparent();
    }
}

void BrowserRootView::setLayer(BrowserRootLayer which, Gtk::Widget* view)
{
    const auto index = static_cast<std::size_t>(which);
    if (layers_[index] == view) {
        return;
    }
    if (layers_[index]) {
        layers_[index]->unparent();
    }
    layers_[index] = view;
    if (!view) {
        return;
    }
    // Drawn above every layer before it and below every one after it.
    Gtk::Widget* next = nullptr;
    for (std::size_t later = index + 1; later < layers_.size() && !next; ++later) {
        next = layers_[later];
    }
    gtk_widget_insert_before(view->gobj(), gobj(), next ? next->gobj() : nullptr);
    view->set_child_visible(!parts_->showsFullscreen);
    queue_allocate();
}

Gtk::Widget* BrowserRootView::layer(BrowserRootLayer which) const
{
    return layers_[static_cast<std::size_t>(which)];
}

BrowserWindowShell& BrowserRootView::shell()
{
    return *parts_->shell;
}

bool BrowserRootView::showsElementFullscreen() const
{
    return parts_->showsFullscreen;
}

std::optional<BrowserRootRect> BrowserRootView::commandPaletteToolbarAnchor()
{
    auto model = parts_->model.lock();
    if (!model || model->windowState().viewMode != ViewMode::standard) {
        return std::nullopt;
    }
    if (!parts_->shell) {
        return std::nullopt;
    }
    Gtk::Widget& pill = parts_->shell->navBar().addressPill().widget();
    graphene_rect_t bounds;
    if (pill.get_mapped() &&
        gtk_widget_compute_bounds(pill.gobj(), GTK_WIDGET(gobj()), &bounds)) {
        const BrowserRootRect frame{bounds.origin.x, bounds.origin.y, bounds.size.width,
                                    bounds.size.height};
        if (!frame.isEmpty()) {
            addressBarFrame_ = frame;
        }
    }
    return addressBarFrame_;
}

void BrowserRootView::update()
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model || !parts.shell) {
        return;
    }
    // The terminal panel is made the first time the window shows its right column: a
    // panel appearing asks for a terminal tab, which a window that never opened the
    // terminal should not get.
    if (!parts.hasTerminalPanel && model->visibleRightPanel() == BrowserPanel::terminal) {
        parts.hasTerminalPanel = true;
        auto* terminal = Gtk::make_managed<BrowserPanelView>(BrowserPanel::terminal, model, true,
                                                             false, TerminalPTYRegistry::shared());
        terminal->set_hexpand(true);
        terminal->set_vexpand(true);
        parts.shell->rightPanelSlot().append(*terminal);
        parts.terminalPanel = terminal->terminalPanel();
        if (BrowserTerminalPanel* panel = parts.terminalPanel) {
            panel->signalTerminalFocusChanged().connect([](bool hasFocus) {
                if (MainMenu* menu = MainMenu::installed()) {
                    menu->setTerminalHasFocus(hasFocus);
                }
            });
        }
    }
    updateLeftPanel(*model);
    // An id that names no tab of the window keeps the panes; a command that showed another
    // tab, the palette or a panel leaves fullscreen first.
    const std::optional<UUID> fullscreenTabID = model->elementFullscreenTabID();
    bool showsFullscreen = fullscreenTabID.has_value() && model->elementFullscreenTab().has_value();
    if (!fullscreenTabID) {
        parts.fullscreenEntry.reset();
    } else if (!parts.fullscreenEntry || parts.fullscreenEntry->tabID != *fullscreenTabID) {
        parts.fullscreenEntry = ElementFullscreenEntry{*fullscreenTabID, model->activePanel(),
                                                       findBarHasKeys(*model, *fullscreenTabID)};
    }
    if (showsFullscreen && hidesElementFullscreen(*model, *parts.fullscreenEntry)) {
        showsFullscreen = false;
        if (parts.leavingFullscreenTabID != fullscreenTabID) {
            parts.leavingFullscreenTabID = fullscreenTabID;
            leaveElementFullscreen(model, *fullscreenTabID);
        }
    }
    if (!fullscreenTabID) {
        parts.leavingFullscreenTabID.reset();
    }
    if (showsFullscreen != parts.showsFullscreen) {
        parts.showsFullscreen = showsFullscreen;
        parts.shell->set_child_visible(!showsFullscreen);
        parts.fullscreen->set_child_visible(showsFullscreen);
        for (Gtk::Widget* layer : layers_) {
            if (layer) {
                layer->set_child_visible(!showsFullscreen);
            }
        }
        queue_allocate();
        // WebKit made the window fullscreen for the element; when the element's tab
        // closed or another took its place, WebKit may never say it left, so the window
        // gives up fullscreen itself.
        if (!showsFullscreen) {
            if (auto* window = dynamic_cast<Gtk::Window*>(get_root());
                window && window->is_fullscreen()) {
                window->unfullscreen();
            }
        }
    }
    if (showsFullscreen) {
        parts.fullscreen->update();
    }
    model->activeTheme().isDark ? add_css_class("dark") : remove_css_class("dark");
    // The chrome follows the view mode and theme on every change.
    if (parts.accessor) {
        parts.accessor->update();
    }
}

void BrowserRootView::updateLeftPanel(BrowserViewModel& model)
{
    Parts& parts = *parts_;
    // Bookmarks and downloads show as themselves, every other left-area panel inside the
    // settings panel; a new panel (or theme) is a new view with empty texts.
    std::optional<std::pair<BrowserPanel, std::string>> wanted;
    if (const auto active = model.activePanel();
        active && (*active == BrowserPanel::bookmarks || *active == BrowserPanel::downloads ||
                   *active == BrowserPanel::settings)) {
        wanted.emplace(panelFrame::leftSidebarPanel(*active), model.activeTheme().id);
    }
    if (wanted == parts.leftPanel) {
        return;
    }
    // A theme change builds the same panel again: it keeps its picker's scroll, and the
    // scroll of the section's list when it shows the same section.
    double pickerOffset = 0;
    double sectionOffset = 0;
    Gtk::Box& slot = parts.shell->leftPanelSlot();
    if (auto* shown = dynamic_cast<BrowserPanelView*>(slot.get_first_child());
        shown && wanted && parts.leftPanel && parts.leftPanel->first == wanted->first) {
        pickerOffset = shown->settingsPickerOffset;
        if (shown->settingsScrolledSection == model.selectedSettingsSection()) {
            sectionOffset = shown->settingsSectionOffset;
        }
    }
    parts.leftPanel = wanted;
    while (Gtk::Widget* child = slot.get_first_child()) {
        slot.remove(*child);
    }
    if (wanted) {
        auto* view = Gtk::make_managed<BrowserPanelView>(wanted->first, model.shared_from_this(),
                                                         true);
        view->settingsPickerOffset = pickerOffset;
        view->settingsScrolledSection = model.selectedSettingsSection();
        view->settingsSectionOffset = sectionOffset;
        slot.append(*view);
    }
    parts.shell->update();
}

void BrowserRootView::onWindow(Gtk::Window& window)
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    configureTavrinWindow(window, model->windowState().viewMode, model->activeTheme());
    if (auto coordinator =
            std::dynamic_pointer_cast<BrowserAppCoordinator>(model->appCoordinator())) {
        if (auto native = model->nativeWindow()) {
            coordinator->registerNativeWindow(native, model->id());
        }
    }
    BrowserAgentRegistry::shared().registerWindow(model);
    takeWindowKeys(window);
}

void BrowserRootView::takeWindowKeys(Gtk::Window& window)
{
    Parts& parts = *parts_;
    if (parts.keyCaptureWindow == &window || !parts.shell) {
        return;
    }
    // Keys typed as soon as the window shows (a shortcut, the text after it) find these in
    // place. The capture is attached last, so it runs first: it begins the terminal's key
    // hold for a shortcut before the hold looks at the keys after it.
    parts.keyCapture.reset();
    parts.terminalKeyHold.reset();
    parts.findKeyHold.reset();
    parts.findKeyHold = std::make_unique<FindKeyHold>(window, parts.model);
    parts.terminalKeyHold = std::make_unique<TerminalKeyHold>(
        window, [parts = parts_.get()]() -> std::shared_ptr<TerminalPTYSession> {
            if (*parts->terminalCommandsPending > 0 || !parts->terminalPanel) {
                return nullptr;
            }
            return parts->terminalPanel->activeSession();
        });
    parts.keyCapture = std::make_unique<KeyEventCaptureView>(window, keyCaptureCallbacks());
    parts.keyCaptureWindow = &window;

    // An open panel or find bar holds the window's chords only while one of its text
    // fields has the keyboard; a click into the page or onto a button gives them back.
    parts.chromeFieldFocusWatch.connection.disconnect();
    const auto reportFocus = [parts = parts_.get(), &window] {
        if (auto model = parts->model.lock()) {
            model->setChromeFieldHasKeyboardFocus(isTextField(window.get_focus()));
        }
    };
    parts.chromeFieldFocusWatch.connection =
        window.property_focus_widget().signal_changed().connect(reportFocus);
    reportFocus();
}

void BrowserRootView::onWindowFocused()
{
    auto model = parts_->model.lock();
    if (!model) {
        return;
    }
    if (auto coordinator = model->appCoordinator()) {
        coordinator->markFocused(model->id());
    }
    model->applyFocusTarget(model->focusTargetForCurrentSelection(true));
}

namespace {

// Whether the key runs the command that shows the find bar, its field taking the keyboard.
bool opensFindBar(const BrowserViewModel& model, const KeyEvent& event)
{
    const std::optional<ShortcutBinding> binding = event.shortcutBinding();
    if (!binding || !model.canExecuteShortcut(BrowserCommandID::openFindInPage)) {
        return false;
    }
    for (const EffectiveShortcut& shortcut :
         model.shortcutService().shortcuts(BrowserCommandID::openFindInPage)) {
        if (shortcut.binding == *binding) {
            return true;
        }
    }
    return false;
}

} // namespace

bool passesToFocusedTerminal(const KeyEvent& event)
{
    return event.control && !event.shift && !event.alt && !event.super;
}

KeyEventCapture::Callbacks BrowserRootView::keyCaptureCallbacks()
{
    std::weak_ptr<BrowserViewModel> weak = parts_->model;
    auto with = [weak](auto action, auto fallback) {
        return [weak, action, fallback](auto... arguments) {
            if (auto model = weak.lock()) {
                return action(*model, arguments...);
            }
            return fallback;
        };
    };
    return {
        .onDoubleShift = [weak] {
            if (auto model = weak.lock()) {
                chromeModelCalls::openCommandPalette(*model, CommandPaletteMode::tabSwitcher);
            }
        },
        .shouldHandleDoubleShift = with(
            [](BrowserViewModel& model) {
                return chromeModelCalls::shouldHandleGesture(model,
                                                             BrowserCommandID::openTabSwitcher);
            },
            false),
        .onControlTab = [weak](bool reverse) {
            if (auto model = weak.lock()) {
                model->handleControlTab(reverse);
            }
        },
        .shouldHandleControlTab = with(
            [](BrowserViewModel& model, bool reverse) {
                return chromeModelCalls::shouldHandleGesture(
                    model, reverse ? BrowserCommandID::previousTab : BrowserCommandID::nextTab);
            },
            false),
        .onControlReleased = [weak] {
            if (auto model = weak.lock()) {
                model->finishControlTabSwitching();
            }
        },
        .onEscape =
            [weak, parts = parts_.get()] {
                auto model = weak.lock();
                if (!model) {
                    return false;
                }
                // In element fullscreen Escape leaves it, whichever widget has the keys;
                // the key still goes on to the page's view, where WebKit leaves with it.
                if (const std::optional<UUID> fullscreen = model->elementFullscreenTabID()) {
                    leaveElementFullscreen(model, *fullscreen);
                    return false;
                }
                if (chromeModelCalls::handleEscapeForFocus(*model)) {
                    return true;
                }
                // A panel's field that stays open (Settings) lets the keyboard go, as the
                // bubble of a chord refused there tells the person to do.
                if (model->chromeFieldHasKeyboardFocus() && parts->keyCaptureWindow) {
                    gtk_window_set_focus(parts->keyCaptureWindow->gobj(), nullptr);
                    return true;
                }
                return false;
            },
        .onKeyDownShortcut =
            [weak, parts = parts_.get()](const KeyEvent& event) {
                // A plain Ctrl chord typed into a terminal is the shell's (Ctrl+L, Ctrl+R,
                // Ctrl+W): it is neither run nor refused here.
                if (parts->terminalPanel && parts->terminalPanel->terminalHasFocus() &&
                    passesToFocusedTerminal(event)) {
                    return false;
                }
                auto model = weak.lock();
                if (!model) {
                    return false;
                }
                const std::uint64_t terminalOpenings = model->terminalOpeningSerial();
                const bool findsInPage = opensFindBar(*model, event);
                const bool used = chromeModelCalls::handleKeyDownShortcut(*model, event);
                if (used && findsInPage && parts->findKeyHold) {
                    parts->findKeyHold->begin();
                }
                if (model->terminalOpeningSerial() != terminalOpenings && parts->terminalKeyHold) {
                    // Commands run in the order they were posted: this one marks the end
                    // of the shortcut's own.
                    ++*parts->terminalCommandsPending;
                    model->scheduler().post([pending = parts->terminalCommandsPending] {
                        --*pending;
                    });
                    parts->terminalKeyHold->begin();
                }
                return used;
            },
    };
}

void BrowserRootView::measure_vfunc(Gtk::Orientation /*orientation*/, int /*forSize*/,
                                    int& minimum, int& natural, int& minimumBaseline,
                                    int& naturalBaseline) const
{
    minimum = 0;
    natural = 0;
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void BrowserRootView::size_allocate_vfunc(int width, int height, int /*baseline*/)
{
    if (!parts_->shell) {
        return;
    }
    const Gtk::Allocation whole(0, 0, width, height);
    // The shell places the web content; the cards about a page follow it from there
    // (allocatePageLayers runs as the content is laid out).
    parts_->shell->size_allocate(whole, -1);
    parts_->fullscreen->size_allocate(whole, -1);
    // The other layers keep their own alignment and margins within the whole view.
    for (std::size_t index = 0; index < layers_.size(); ++index) {
        Gtk::Widget* layer = layers_[index];
        if (layer && layer->get_visible() && !isAboutThePage(static_cast<BrowserRootLayer>(index))) {
            layer->size_allocate(whole, -1);
        }
    }
    allocatePageLayers();
}

bool BrowserRootView::isAboutThePage(BrowserRootLayer which)
{
    return which == BrowserRootLayer::permissionPrompt ||
           which == BrowserRootLayer::captchaInterventionPrompt ||
           which == BrowserRootLayer::agentActivity;
}

std::optional<BrowserRootRect> BrowserRootView::pageArea() const
{
    Gtk::Widget* content = parts_->content;
    graphene_rect_t frame;
    if (!content || !content->get_parent() || !content->get_child_visible() ||
        !gtk_widget_compute_bounds(content->gobj(), GTK_WIDGET(gobj()), &frame)) {
        return std::nullopt;
    }
    const BrowserRootRect area{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
    if (area.isEmpty()) {
        return std::nullopt;
    }
    return area;
}

void BrowserRootView::allocatePageLayers()
{
    const int width = get_width();
    const int height = get_height();
    if (!parts_->shell || width <= 0 || height <= 0) {
        return;
    }
    // The verification, permission and activity cards stand over the web content, so the
    // sidebar, the navigation bar and the tab strip stay in reach whatever the layout;
    // before the content has a place they take the whole view.
    Gtk::Allocation area(0, 0, width, height);
    if (const auto page = pageArea()) {
        const int left = static_cast<int>(std::round(page->x));
        const int top = static_cast<int>(std::round(page->y));
        const int right = static_cast<int>(std::round(page->x + page->width));
        const int bottom = static_cast<int>(std::round(page->y + page->height));
        area = Gtk::Allocation(left, top, std::max(right - left, 1), std::max(bottom - top, 1));
    }
    if (parts_->pageAreaObserver) {
        parts_->pageAreaObserver(BrowserRootRect{double(area.get_x()), double(area.get_y()),
                                                 double(area.get_width()),
                                                 double(area.get_height())});
    }
    for (std::size_t index = 0; index < layers_.size(); ++index) {
        Gtk::Widget* layer = layers_[index];
        if (layer && layer->get_visible() && isAboutThePage(static_cast<BrowserRootLayer>(index))) {
            layer->size_allocate(area, -1);
        }
    }
}

void BrowserRootView::setPageAreaObserver(std::function<void(const BrowserRootRect&)> observer)
{
    parts_->pageAreaObserver = std::move(observer);
    queue_allocate();
}

} // namespace tavrin
