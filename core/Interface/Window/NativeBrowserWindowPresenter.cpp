/*
 * Creates and runs the GTK toplevel behind each browser window model. presentWindow builds a
 * controller that sizes the window to the first monitor, fills it with the root view or a
 * placeholder, hands the model a native window and then shows it. Focus changes and close requests
 * go from GTK through the controller to the coordinator, whose answer may come during the request
 * or later. The controller holds the coordinator weakly and owns the toplevel, so dropping the
 * handle destroys the window.
 */
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Interface/Window/WindowCloseConfirmation.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace tavrin {

std::pair<int, int> NativeBrowserWindowPresenter::firstMonitorWorkArea()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return {0, 0};
    }
    GListModel* monitors = gdk_display_get_monitors(display);
    // Returns a new reference, or null when the list is empty; the unref below balances it.
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    if (!monitor) {
        return {0, 0};
    }
    GdkRectangle area{};
    // The full geometry is the fallback: it stays in force off X11, or when X11 reports an empty
    // work area.
    gdk_monitor_get_geometry(monitor, &area);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) {
        GdkRectangle work{};
        gdk_x11_monitor_get_workarea(monitor, &work);
        if (work.width > 0 && work.height > 0) {
            area = work;
        }
    }
#endif
    g_object_unref(monitor);
    return {area.width, area.height};
}

namespace {

// One presented window: it owns the toplevel and reports the toplevel's events to the
// coordinator, which keeps this handle until the window closes.
class NativeBrowserWindowController final
    : public BrowserWindowPresentationHandle,
      public std::enable_shared_from_this<NativeBrowserWindowController> {
public:
    // Connects signals with a raw this, which the destructor disconnects. No shared_ptr owns the
    // object yet, so weak_from_this() isn't usable until construction is over.
    NativeBrowserWindowController(std::shared_ptr<BrowserViewModel> model,
                                  std::weak_ptr<BrowserAppCoordinator> coordinator,
                                  GtkApplication* application,
                                  const NativeBrowserWindowPresenter::RootViewMaker& makeRootView)
        : model_(std::move(model)), coordinator_(std::move(coordinator)), windowID_(model_->id())
    {
        // gtkmm's wrapper types must be registered before the first widget is made.
        // Gtk::Application would do it, but the application arrives here as a plain C
        // GtkApplication, if at all.
        Gtk::init_gtkmm_internals();
        window_ = std::make_unique<Gtk::ApplicationWindow>();
        window_->set_name(NativeBrowserWindowPresenter::windowName);
        window_->set_title(
            NativeBrowserWindowPresenter::windowTitle(model_->windowState().isPrivate));
        const auto [areaWidth, areaHeight] = NativeBrowserWindowPresenter::firstMonitorWorkArea();
        const auto fit = NativeBrowserWindowPresenter::fit(areaWidth, areaHeight);
        window_->set_default_size(fit.width, fit.height);
        // Closing hides; the window itself goes with this handle, once the coordinator
        // lets go of it.
        window_->set_hide_on_close(true);
        if (application) {
            gtk_window_set_application(GTK_WINDOW(window_->gobj()), application);
        }

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        content->set_name(NativeBrowserWindowPresenter::contentName);
        content->set_size_request(fit.minimumContentWidth, fit.minimumContentHeight);
        // An empty maker and a maker that returns null both lead to the placeholder.
        Gtk::Widget* root = makeRootView ? makeRootView(model_) : nullptr;
        if (!root) {
            auto* placeholder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
            placeholder->set_name(NativeBrowserWindowPresenter::placeholderName);
            root = placeholder;
        }
        root->set_hexpand(true);
        root->set_vexpand(true);
        content->append(*root);
        window_->set_child(*content);
        // The chrome set-up before the window is realized: a title bar can only be
        // replaced until then. The root view repeats it on every change.
        if (root->get_name() != NativeBrowserWindowPresenter::placeholderName) {
            configureTavrinWindow(*window_, model_->windowState().viewMode,
                                  model_->activeTheme());
        }

        native_ = std::make_shared<GtkNativeWindow>(GTK_WINDOW(window_->gobj()));
        model_->setNativeWindow(native_);

        activeConnection_ = window_->property_is_active().signal_changed().connect(
            [this] { windowDidChangeActive(); });
        // The false connects this handler ahead of GTK's default one, which hides the window.
        // Returning true stops the emission before that happens.
        closeConnection_ = window_->signal_close_request().connect(
            [this] { return windowShouldStayOpen(); }, false);
    }

    ~NativeBrowserWindowController() override
    {
        // Handlers go first, so that tearing down the window can't call into a half-destroyed
        // controller. The model and callers of presentedWindow() may still share native_, so it is
        // invalidated while the toplevel exists.
        activeConnection_.disconnect();
        closeConnection_.disconnect();
        native_->invalidate();
        window_.reset();
    }

    void show() { window_->present(); }

    std::shared_ptr<NativeWindow> presentedWindow() const override { return native_; }

    // Goes through the same close request as the window's own close button, so
    // windowShouldStayOpen runs for it as well.
    void closePresentedWindow() override { window_->close(); }

private:
    void windowDidChangeActive()
    {
        // The property signals both gaining and losing focus; only the gain is reported.
        if (!window_->is_active()) {
            return;
        }
        if (auto coordinator = coordinator_.lock()) {
            coordinator->markFocused(windowID_);
        }
    }

    // The close-request answer: true keeps the window open. The coordinator may answer
    // at once (the last window, or one it is closing itself) or only once the person has
    // answered its question; then the window stays open until the coordinator closes it.
    bool windowShouldStayOpen()
    {
        auto coordinator = coordinator_.lock();
        if (!coordinator) {
            // With no coordinator left to ask, GTK may go on and hide the window.
            return false;
        }
        // A question is already pending: a second request keeps the window open without asking
        // again.
        if (isAskingToClose_) {
            return true;
        }
        isAskingToClose_ = true;
        // Shared between this call and the callback, because the callback may run after this
        // function has returned. isInsideRequest tells the two cases apart.
        struct Answer {
            bool isInsideRequest = true;
            std::optional<bool> immediate;
        };
        auto answer = std::make_shared<Answer>();
        // Weak references, so that a question left unanswered keeps neither the window nor the
        // coordinator alive.
        std::weak_ptr<NativeBrowserWindowController> weakSelf = weak_from_this();
        std::weak_ptr<BrowserAppCoordinator> weakCoordinator = coordinator_;
        const UUID windowID = windowID_;
        coordinator->shouldCloseWindow(
            windowID, native_, [answer, weakSelf, weakCoordinator, windowID](bool mayClose) {
                // An answer given during the request is only stored; the code after
                // shouldCloseWindow acts on it and returns it to GTK.
                if (answer->isInsideRequest) {
                    answer->immediate = mayClose;
                    return;
                }
                if (auto self = weakSelf.lock()) {
                    // Cleared before closeWindow, which may lead to a new close request that the
                    // pending check would otherwise refuse.
                    self->isAskingToClose_ = false;
                }
                auto coordinator = weakCoordinator.lock();
                if (coordinator && mayClose) {
                    coordinator->closeWindow(windowID);
                }
            });
        // From here on an answer counts as late, and the callback closes the window itself.
        answer->isInsideRequest = false;
        if (!answer->immediate) {
            return true;
        }
        isAskingToClose_ = false;
        if (!*answer->immediate) {
            return true;
        }
        // The coordinator may let go of this handle while GTK is still inside the
        // window's close request: it lives until the next turn at least.
        MainQueue::async([self = shared_from_this()] {});
        // Tells the coordinator about a close that GTK completes once false is returned. The
        // deferred path calls closeWindow instead, as its request was already refused.
        coordinator->noteWindowClosedFromSystem(windowID);
        return false;
    }

    std::shared_ptr<BrowserViewModel> model_;
    // Weak because the coordinator holds this handle; a strong pointer back would keep both alive.
    std::weak_ptr<BrowserAppCoordinator> coordinator_;
    UUID windowID_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    std::shared_ptr<GtkNativeWindow> native_;
    sigc::connection activeConnection_;
    sigc::connection closeConnection_;
    // True from the moment the coordinator is asked until its answer arrives.
    bool isAskingToClose_ = false;
};

} // namespace

NativeBrowserWindowPresenter::Fit NativeBrowserWindowPresenter::fit(int areaWidth, int areaHeight)
{
    // Each length is limited on its own. An area of 1280 × 720 leaves 1248 × 688, giving a 1180 ×
    // 688 window with the minimum content still 960 × 640. At 800 × 600 both sizes become 768 ×
    // 568, and an unknown area (0) changes nothing.
    return {fittingContent(defaultWidth, areaWidth), fittingContent(defaultHeight, areaHeight),
            fittingContent(minimumContentWidth, areaWidth),
            fittingContent(minimumContentHeight, areaHeight)};
}

NativeBrowserWindowPresenter::NativeBrowserWindowPresenter(GtkApplication* application,
                                                           RootViewMaker makeRootView)
    : application_(GObjectPtr<GtkApplication>::retain(application)),
      makeRootView_(std::move(makeRootView))
{
}

std::shared_ptr<BrowserWindowPresentationHandle> NativeBrowserWindowPresenter::presentWindow(
    const std::shared_ptr<BrowserViewModel>& model,
    const std::shared_ptr<BrowserAppCoordinator>& coordinator)
{
    // Must be owned by a shared_ptr before the window is shown, since the close path relies on
    // weak_from_this() and shared_from_this().
    auto controller = std::make_shared<NativeBrowserWindowController>(
        model, coordinator, application_.get(), makeRootView_);
    controller->show();
    return controller;
}

// Values the caller has already set are kept. The presenter made here has no root view maker, so
// its windows show the placeholder.
void applyNativeWindowDefaults(BrowserAppCoordinator::Parameters& parameters,
                               GtkApplication* application)
{
    if (!parameters.windowPresenter) {
        parameters.windowPresenter = std::make_shared<NativeBrowserWindowPresenter>(application);
    }
    if (!parameters.windowCloseConfirmation) {
        parameters.windowCloseConfirmation = askToCloseWindow;
    }
}

} // namespace tavrin
