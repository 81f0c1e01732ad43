#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitScriptDialogs.hpp"

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabDownloads.hpp"
#include "Support/MainQueue.hpp"
#include "Support/StartTrace.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <utility>
#include <vector>

namespace tavrin {

namespace {

// The tabs made during start-up whose first load has not started: only start-up asks for
// them early, so the list closes once it has.
struct PendingInitialLoads {
    bool isCollecting = true;
    std::vector<std::pair<std::weak_ptr<WebKitTabController>, URL>> loads;
};

PendingInitialLoads& pendingInitialLoads()
{
    static PendingInitialLoads pending;
    return pending;
}

void followNavigationGesturesOntoTheScreen(WebKitWebView* view)
{
    // With the swipe gestures on, WebKit pictures the page on every history move, and it
    // can only picture a view on screen: going back in a tab that no pane shows (an
    // agent's tab.back) crashed the browser inside WebKit a moment later. Off screen a
    // history move loads the way a reload does, with no picture taken.
    struct Gestures {
        static void set(GtkWidget* widget, gboolean enabled)
        {
            webkit_settings_set_enable_back_forward_navigation_gestures(
                webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget)), enabled);
        }
        static void shown(GtkWidget* widget, gpointer) { set(widget, TRUE); }
        static void hidden(GtkWidget* widget, gpointer) { set(widget, FALSE); }
    };
    GtkWidget* widget = GTK_WIDGET(view);
    Gestures::set(widget, gtk_widget_get_mapped(widget));
    g_signal_connect(widget, "map", G_CALLBACK(Gestures::shown), nullptr);
    g_signal_connect(widget, "unmap", G_CALLBACK(Gestures::hidden), nullptr);
}

} // namespace

WebKitPopupConfiguration::WebKitPopupConfiguration(WebKitWebView* opener)
    : opener_(GObjectPtr<WebKitWebView>::retain(opener))
{
}

std::shared_ptr<WebKitTabController>
WebKitTabController::create(Tab tab, std::shared_ptr<WebKitEnvironment> environment)
{
    const std::optional<URL> initialURL = tab.url;
    // A tab that loads at once takes the spare view, whose process is already running; a
    // form's answer shows a notice first, and a tab without an address may never load.
    GObjectPtr<WebKitWebView> webView;
    if (initialURL && !tab.isFormResponse) {
        webView = environment->takeSpareWebView();
    }
    if (!webView) {
        webView = environment->createWebView();
    }
    const bool spareBlankPageUnderway = WebKitEnvironment::isSpareBlankPageUnderway(webView.get());
    auto controller = std::make_shared<WebKitTabController>(
        Private{}, std::move(tab), std::move(environment), std::move(webView));
    controller->spareBlankPageUnderway_ = spareBlankPageUnderway;
    controller->configureWebView(std::nullopt);
    if (initialURL) {
        // Whoever made the engine binds its callbacks right after this returns: the first
        // load starts on the next turn of the main loop, so that its reports reach them.
        // Until then the tab already reads as loading the address it was made for.
        controller->tab_.isLoading = true;
        controller->diagnostics_.setPhase(NavigationPhase::loading);
        controller->initialLoadPending_ = true;
        if (pendingInitialLoads().isCollecting) {
            pendingInitialLoads().loads.emplace_back(controller, *initialURL);
        }
        controller->later(
            [url = *initialURL](WebKitTabController& self) { self.startInitialLoad(url); });
    }
    return controller;
}

void WebKitTabController::startInitialLoad(const URL& url)
{
    if (std::exchange(initialLoadPending_, false)) {
        // navigate reports the load itself, or hands the address elsewhere and leaves the
        // tab as it was made.
        tab_.isLoading = false;
        // A form's answer cannot be had again by loading its address: that would be a
        // request the page never made (a GET where a POST was sent).
        if (tab_.isFormResponse) {
            showFormAnswerNotice(url);
            return;
        }
        navigate(url);
        if (!tab_.isLoading) {
            // The address went to the window or to another application: nothing loads.
            diagnostics_.setPhase(NavigationPhase::idle);
            update([](Tab& tab) { tab.isLoading = false; });
        }
    }
}

void WebKitTabController::startPendingInitialLoads()
{
    pendingInitialLoads().isCollecting = false;
    auto pending = std::exchange(pendingInitialLoads().loads, {});
    std::shared_ptr<WebKitTabController> first;
    for (auto& [weak, url] : pending) {
        if (auto controller = weak.lock()) {
            controller->startInitialLoad(url);
            if (!first || (!first->environment_->isPersistent() &&
                           controller->environment_->isPersistent())) {
                first = controller;
            }
        }
    }
    // The next tab's process starts once the first page has loaded: started beside the
    // first pages', it held their first paint back.
    if (first) {
        // The page of the tab made over it (an agent's new tab right after the start)
        // loads first in their shared process, not after the starting page's.
        first->environment_->shareStartingWebProcess(
            first->webView(), [weak = std::weak_ptr(first)](WebKitWebView* taker) {
                if (const auto starting = weak.lock()) {
                    starting->yieldFirstLoadTo(taker);
                }
            });
        first->environment_->prepareSpareWebViewOnceLoaded(first->webView());
    }
}

void WebKitTabController::yieldFirstLoadTo(WebKitWebView* taker)
{
    if (yieldsFirstLoad_ || committedURL_ || !tab_.isLoading) {
        return;
    }
    yieldsFirstLoad_ = true;
    // Over when the other page has loaded (its finish follows a failure too), once its own
    // tab has heard of that, or when its view went: the handler's data goes with the view.
    struct Yield {
        static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
        {
            if (event == WEBKIT_LOAD_FINISHED) {
                g_signal_handlers_disconnect_by_data(view, data);
            }
        }
        static void over(gpointer data, GClosure*)
        {
            auto* yielding = static_cast<std::weak_ptr<WebKitTabController>*>(data);
            if (const auto controller = yielding->lock()) {
                controller->endFirstLoadHold(true);
            }
            delete yielding;
        }
    };
    g_signal_connect_data(taker, "load-changed", G_CALLBACK(Yield::loadChanged),
                          new std::weak_ptr<WebKitTabController>(weak_from_this()), Yield::over,
                          G_CONNECT_AFTER);
    firstLoadShownHandler_ = g_signal_connect(
        webView_.get(), "map",
        G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<WebKitTabController*>(self)->endFirstLoadHold(true);
        }),
        this);
    firstLoadYieldEnd_ = MainQueue::after(firstLoadYieldSeconds, [weak = weak_from_this()] {
        if (const auto controller = weak.lock()) {
            controller->endFirstLoadHold(true);
        }
    });
}

bool WebKitTabController::holdsFirstLoad(WebKitPolicyDecision* decision)
{
    if (!yieldsFirstLoad_ || heldFirstLoad_ || committedURL_) {
        return false;
    }
    // A page the person sees loads at once.
    if (gtk_widget_get_mapped(GTK_WIDGET(webView_.get()))) {
        endFirstLoadHold(true);
        return false;
    }
    startTrace::mark("the starting page waits for the tab sharing its process");
    heldFirstLoad_ = GObjectPtr<WebKitPolicyDecision>::retain(decision);
    return true;
}

void WebKitTabController::endFirstLoadHold(bool load)
{
    if (!std::exchange(yieldsFirstLoad_, false)) {
        return;
    }
    firstLoadYieldEnd_.cancel();
    if (const gulong handler = std::exchange(firstLoadShownHandler_, 0)) {
        g_signal_handler_disconnect(webView_.get(), handler);
    }
    if (const auto decision = std::move(heldFirstLoad_)) {
        startTrace::mark("the starting page's load goes on");
        if (load) {
            webkit_policy_decision_use(decision.get());
        } else {
            webkit_policy_decision_ignore(decision.get());
        }
    }
}

std::shared_ptr<WebKitTabController>
WebKitTabController::createPopup(Tab tab, std::shared_ptr<WebKitEnvironment> environment,
                                 const WebKitPopupConfiguration& configuration)
{
    GObjectPtr<WebKitWebView> webView = environment->createRelatedWebView(configuration.opener());
    auto controller = std::make_shared<WebKitTabController>(
        Private{}, std::move(tab), std::move(environment), std::move(webView));
    controller->isOpenedByPage_ = true;
    controller->configureWebView(std::nullopt);
    return controller;
}

WebKitWebView* WebKitTabController::webViewOf(const BrowserEngine& engine)
{
    const auto* controller = dynamic_cast<const WebKitTabController*>(&engine);
    return controller ? controller->webView() : nullptr;
}

WebKitTabController::WebKitTabController(Private, Tab tab,
                                         std::shared_ptr<WebKitEnvironment> environment,
                                         GObjectPtr<WebKitWebView> webView)
    : tab_(std::move(tab)), environment_(std::move(environment)), webView_(std::move(webView)),
      fullscreen_([this] { return webKitFullscreenState_; },
                  ElementFullscreenTracker::mainQueueScheduler(),
                  [this](bool isActive) {
                      if (callbacks.onElementFullscreenChanged) {
                          callbacks.onElementFullscreenChanged(tab_.id, isActive);
                      }
                  })
{
}

WebKitTabController::~WebKitTabController()
{
    endFirstLoadHold(false);
    // The page's message routes stay until the registry releases them: a newer controller
    // of the same tab may own them by now. What is left only holds this one weakly.
    g_signal_handlers_disconnect_by_data(webView_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(webView_.get()), this);
    // The view may outlive this controller (WebKit or a popup keeps a reference).
    if (userInputMonitor_) {
        gtk_widget_remove_controller(GTK_WIDGET(webView_.get()), userInputMonitor_);
    }
    pendingTitleChangeReport_.cancel();
    closeFallback_.cancel();
    // A page whose script waits on a dialog runs on the moment the dialog ends, its view
    // gone or not: a loop of alerts and requests would go on requesting. Its process
    // stops first, unless the process holds other pages as well.
    if (WebKitScriptDialogs::isPageHeldInDialogs(webView_.get()) &&
        !WebKitEnvironment::sharesWebProcess(webView_.get())) {
        webkit_web_view_terminate_web_process(webView_.get());
    }
    // The page goes with its tab: its open dialogs end, and whoever waits on its consent
    // to close has it.
    WebKitScriptDialogs::endDialogsOf(webView_.get());
    for (auto& answer : std::exchange(closeQuestions_, {})) {
        MainQueue::async([answer = std::move(answer)] { answer(true); });
    }
    // A pane keeps the views of its tabs that are not shown, out of sight, in its box
    // (WebViewHostView): the view leaves it with its tab, or the box would keep the page,
    // its process's share of it and its last frame for as long as the pane stands.
    GtkWidget* view = GTK_WIDGET(webView_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(view); parent && GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), view);
    }
}

void WebKitTabController::configureWebView(const std::optional<URL>& initialURL)
{
    registerPageMessages();
    connectNavigationSignals();
    connectFindSignals();

    WebKitSettings* settings = webkit_web_view_get_settings(webView_.get());
    const std::string userAgent(configuredUserAgent);
    webkit_settings_set_user_agent(settings, userAgent.c_str());
    // The inspector can attach to every page; the page menu offers no item for it.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    followNavigationGesturesOntoTheScreen(webView_.get());

    connectInterfaceSignals();
    connectDownloads();

    if (initialURL) {
        navigate(*initialURL);
    }
}

void WebKitTabController::registerPageMessages()
{
    std::weak_ptr<WebKitTabController> weak = weak_from_this();
    // Each message is handled on a later main-loop turn, never inside WebKit's delivery,
    // and reaches nobody once the controller is gone.
    auto deliver = [weak](std::function<void(WebKitTabController&)> work) {
        MainQueue::async([weak, work = std::move(work)] {
            if (auto controller = weak.lock()) {
                work(*controller);
            }
        });
    };
    WebKitEnvironment::TabMessageReceiver receiver;
    receiver.focus = [deliver](bool hasFocus,
                               std::optional<WebEditableFocusDescriptor> descriptor) {
        deliver([hasFocus, descriptor = std::move(descriptor)](WebKitTabController& controller) {
            controller.setEditableFocus(hasFocus, descriptor);
        });
    };
    receiver.passwordForm = [deliver, weak](const PasswordFormMessage& message) {
        // A submission is offered for saving only when the person pressed a key or a
        // button in this tab just before: a page can submit its form by script, with
        // credentials it chose, and WebKit calls that submit trusted. So is the person's
        // typing into a login form (a submission without a password): it counts only
        // after their keys in this tab. Judged as the message arrives, before the
        // hand-off to a later turn.
        if (message.submissionValue()) {
            const auto controller = weak.lock();
            if (!controller || !controller->hasRecentUserInput()) {
                return;
            }
        }
        deliver([message](WebKitTabController& controller) {
            if (controller.callbacks.onPasswordFormMessage) {
                controller.callbacks.onPasswordFormMessage(message);
            }
        });
    };
    receiver.contextMenu = [deliver](std::optional<URL> link) {
        deliver([link = std::move(link)](WebKitTabController& controller) {
            controller.contextMenuLinkURL_ = link;
        });
    };
    receiver.fullscreen = [deliver](const FullscreenMessage& message) {
        deliver([message](WebKitTabController& controller) {
            controller.handleFullscreenMessage(message);
        });
    };
    receiver.diagnostic = [deliver](const BrowserAgentDiagnosticEvent& event) {
        deliver(
            [event](WebKitTabController& controller) { controller.diagnostics_.append(event); });
    };
    environment_->registerTab(tab_.id, webView_.get(), std::move(receiver));
}

void WebKitTabController::releaseFocusTracking()
{
    if (environment_) {
        environment_->unregisterTab(tab_.id);
    }
}

void WebKitTabController::setEditableFocus(
    bool hasFocus, const std::optional<WebEditableFocusDescriptor>& descriptor)
{
    if (hasFocus == hasEditableFocus_ && !descriptor) {
        return;
    }
    if (hasFocus != hasEditableFocus_ || descriptor) {
        editableFocusFromAgent_ = hasFocus && isAgentScriptAtWork();
    }
    hasEditableFocus_ = hasFocus;
    if (callbacks.onEditableFocusChanged) {
        callbacks.onEditableFocusChanged(tab_.id, hasFocus, hasFocus ? descriptor : std::nullopt);
    }
}

void WebKitTabController::handleFullscreenMessage(const FullscreenMessage& message)
{
    switch (message.phase) {
    case FullscreenMessagePhase::willEnter:
        fullscreen_.pageWillEnter();
        break;
    case FullscreenMessagePhase::didEnter:
        fullscreen_.pageDidEnter();
        break;
    case FullscreenMessagePhase::willExit:
        fullscreen_.pageWillExit();
        break;
    case FullscreenMessagePhase::didExit:
        fullscreen_.pageDidExit();
        break;
    }
}

void WebKitTabController::setWebKitFullscreenState(ElementFullscreenTracker::EngineState state)
{
    webKitFullscreenState_ = state;
    // Judged on a later turn from the state then current, as every observation is.
    later([](WebKitTabController& controller) { controller.fullscreen_.engineStateChanged(); });
}

std::optional<URL> WebKitTabController::webViewURL() const
{
    const char* uri = webkit_web_view_get_uri(webView_.get());
    // WebKit loads an address with a stray '%' as it stands: the tab names it so, never
    // the page before it.
    return uri && *uri ? URL::parseLoadable(uri) : std::nullopt;
}

void WebKitTabController::later(std::function<void(WebKitTabController&)> work)
{
    MainQueue::async([weak = weak_from_this(), work = std::move(work)] {
        if (auto controller = weak.lock()) {
            work(*controller);
        }
    });
}

} // namespace tavrin
