// The navigation half of the tab controller: what the tab lets load (and which of it the
// person asked for), how each loading step shows in the tab and in its diagnostics,
// failed loads and their error page, a crashed page process, the page's title and the
// icon of each finished page.

#include "Application/FaviconDiscovery.hpp"
#include "Application/NavigationPolicy.hpp"
#include "Application/SecurityEvaluator.hpp"
#include "Infrastructure/WebKitArtifactContent.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"
#include "Support/StartTrace.hpp"

#include <webkit/webkit.h>

#include <gio/gio.h>

#include <algorithm>

namespace tavrin {

using EngineState = ElementFullscreenTracker::EngineState;

namespace {

constexpr std::string_view blankPageURI = "about:blank";

} // namespace

struct WebKitTabControllerNavigationSignals {
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self)
    {
        auto* controller = static_cast<WebKitTabController*>(self);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return controller->decideNavigationAction(decision, false);
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            return controller->decideNavigationAction(decision, true);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            controller->decideNavigationResponse(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Once the error page has committed, a start at its address that nothing asked for is
    // the failed load's own start reported late, or the error page's again: no load runs,
    // and the tab goes on reading the failure (were it read as a load, the finish that
    // follows would read as a page that loaded, or the tab would wait for no finish).
    static bool isLateErrorPageStart(const WebKitTabController& controller, WebKitWebView* view)
    {
        const char* uri = webkit_web_view_get_uri(view);
        return controller.errorPageStands_ && controller.pendingErrorPageURI_ && uri &&
               *controller.pendingErrorPageURI_ == uri;
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
    {
        auto* controller = static_cast<WebKitTabController*>(self);
        if (startTrace::isOn()) {
            static constexpr const char* names[] = {"started", "redirected", "committed",
                                                    "finished"};
            const char* uri = webkit_web_view_get_uri(view);
            startTrace::mark(std::string("load ") + names[event] + " " + (uri ? uri : ""));
        }
        if (controller->passesOverSpareBlankPage(event)) {
            return;
        }
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (isLateErrorPageStart(*controller, view)) {
                break;
            }
            controller->currentLoadFailed_ = false;
            controller->isProvisionalLoad_ = true;
            controller->didStartProvisionalNavigation();
            break;
        case WEBKIT_LOAD_FINISHED:
            controller->isProvisionalLoad_ = false;
            // WebKit finishes a failed load too, right after reporting the failure.
            if (std::exchange(controller->currentLoadFailed_, false)) {
                break;
            }
            controller->didFinishNavigation();
            break;
        case WEBKIT_LOAD_COMMITTED:
            controller->isProvisionalLoad_ = false;
            // The provisional load is over: later redirects belong to the page's frames.
            controller->browserLoad_.reset();
            controller->didCommitNavigation();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        }
    }

    // Sees every event on its way to the page and takes none of them.
    static gboolean userInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer self)
    {
        switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_KEY_PRESS:
        case GDK_TOUCH_BEGIN:
            static_cast<WebKitTabController*>(self)->noteUserInput();
            break;
        default:
            break;
        }
        return FALSE;
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURI,
                               GError* error, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->didFailNavigation(
            event != WEBKIT_LOAD_COMMITTED, failingURI ? failingURI : "", error);
        return TRUE; // our own error page, never WebKit's
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self)
    {
        static_cast<WebKitTabController*>(self)->webProcessDidTerminate();
    }

    static void titleChanged(WebKitWebView*, GParamSpec*, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->didChangeTitle();
    }

    // The view's address, its loading state or its history changed: between loads, that is
    // a move inside the document.
    static void addressOrHistoryChanged(WebKitWebView*, GParamSpec*, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->scheduleSameDocumentCheck();
    }

    static gboolean enterFullscreen(WebKitWebView*, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->setWebKitFullscreenState(
            EngineState::inFullscreen);
        return FALSE;
    }

    static gboolean leaveFullscreen(WebKitWebView*, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->setWebKitFullscreenState(
            EngineState::notInFullscreen);
        return FALSE;
    }
};

void WebKitTabController::connectNavigationSignals()
{
    using Signals = WebKitTabControllerNavigationSignals;
    WebKitWebView* view = webView_.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated),
                     this);
    g_signal_connect(view, "notify::title", G_CALLBACK(Signals::titleChanged), this);
    g_signal_connect(view, "notify::uri", G_CALLBACK(Signals::addressOrHistoryChanged), this);
    g_signal_connect(view, "notify::is-loading", G_CALLBACK(Signals::addressOrHistoryChanged),
                     this);
    // A history move inside the document may leave the address as it was (two entries of
    // one address); the list says that its current entry moved. The list lives with the
    // view, which may outlive this controller: it holds the controller weakly.
    g_signal_connect_data(
        webkit_web_view_get_back_forward_list(view), "changed",
        G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                       gpointer data) {
            if (auto controller = static_cast<std::weak_ptr<WebKitTabController>*>(data)->lock()) {
                controller->scheduleSameDocumentCheck();
            }
        }),
        new std::weak_ptr<WebKitTabController>(weak_from_this()),
        +[](gpointer data, GClosure*) {
            delete static_cast<std::weak_ptr<WebKitTabController>*>(data);
        },
        GConnectFlags(0));
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(Signals::enterFullscreen), this);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(Signals::leaveFullscreen), this);

    // In the capture phase, so that the press is known before WebKit acts on it.
    userInputMonitor_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(userInputMonitor_, GTK_PHASE_CAPTURE);
    g_signal_connect(userInputMonitor_, "event", G_CALLBACK(Signals::userInput), this);
    gtk_widget_add_controller(GTK_WIDGET(view), userInputMonitor_);
}

// --- Who asked for a navigation

void WebKitTabController::noteUserInput()
{
    lastUserInputAt_ = g_get_monotonic_time();
    editableFocusFromAgent_ = false;
}

bool WebKitTabController::isAgentScriptAtWork() const
{
    if (agentScriptsRunning_ > 0) {
        return true;
    }
    // The page's report of a focus change may reach us just after the script's answer.
    constexpr std::int64_t settling = G_USEC_PER_SEC / 2;
    return lastAgentScriptFinishedAt_ &&
           g_get_monotonic_time() - *lastAgentScriptFinishedAt_ < settling &&
           (!lastUserInputAt_ || *lastUserInputAt_ < *lastAgentScriptFinishedAt_);
}

void WebKitTabController::noteAgentScriptFinished()
{
    agentScriptsRunning_ = std::max(0, agentScriptsRunning_ - 1);
    lastAgentScriptFinishedAt_ = g_get_monotonic_time();
}

void WebKitTabController::evaluateBrowserAct(const std::string& script, const char* world,
                                            std::function<void(JSCValue*, const GError*)> answer)
{
    ++browserActsRunning_;
    evaluateScript(webView_.get(), script, world,
                   [answer = std::move(answer), controller = weak_from_this()](
                       JSCValue* value, const GError* error) {
                       if (const auto self = controller.lock()) {
                           self->noteBrowserActFinished();
                       }
                       if (answer) {
                           answer(value, error);
                       }
                   });
}

void WebKitTabController::noteBrowserActFinished()
{
    browserActsRunning_ = std::max(0, browserActsRunning_ - 1);
    lastBrowserActFinishedAt_ = g_get_monotonic_time();
}

NavigationPolicy::Activation WebKitTabController::activationOf(WebKitNavigationAction* action)
{
    // WebKit names a link's or a form's navigation by what was activated, and gives the
    // button only of a real, trusted press: a script's click on a link or its submit of a
    // form reads as a click or a submit too, with no button. What has no button (that, and
    // a link or form activated by a key) is the page's script's move.
    if (webkit_navigation_action_get_mouse_button(action) == 0) {
        return NavigationPolicy::Activation::none;
    }
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationPolicy::Activation::linkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationPolicy::Activation::formSubmitted;
    default:
        return NavigationPolicy::Activation::none;
    }
}

bool WebKitTabController::isUserInitiated(WebKitNavigationAction* action) const
{
    const bool engineFlagsGesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    // While an agent's acting script runs, and after it until the person presses again,
    // the gesture WebKit reports may be the agent's (its click, or what the page's
    // listeners do with it) and not the press that came before. Scripts that only read
    // are not counted here at all. The browser's own acts on the page (a fill, a focus
    // put back) are held the same way: the page's listeners run inside them.
    if (agentScriptsRunning_ > 0 || browserActsRunning_ > 0) {
        return false;
    }
    const auto pressedSince = [this](const std::optional<std::int64_t>& moment) {
        return !moment || *lastUserInputAt_ > *moment;
    };
    std::optional<double> secondsSinceUserInput;
    if (lastUserInputAt_ && pressedSince(lastAgentScriptFinishedAt_) &&
        pressedSince(lastBrowserActFinishedAt_)) {
        secondsSinceUserInput = static_cast<double>(g_get_monotonic_time() - *lastUserInputAt_) /
                                G_USEC_PER_SEC;
    }
    return NavigationPolicy::isUserInitiated(engineFlagsGesture, activationOf(action),
                                             secondsSinceUserInput);
}

bool WebKitTabController::hasRecentUserInput() const
{
    // The password script reports a sign-in up to about five seconds after the press,
    // and a form taken away about a second after that; the rest is room for a busy
    // page.
    constexpr double signInReportSeconds = 10.0;
    if (agentScriptsRunning_ > 0 || !lastUserInputAt_ ||
        (lastAgentScriptFinishedAt_ && *lastUserInputAt_ <= *lastAgentScriptFinishedAt_)) {
        return false;
    }
    const double seconds =
        static_cast<double>(g_get_monotonic_time() - *lastUserInputAt_) / G_USEC_PER_SEC;
    return seconds >= 0 && seconds <= signInReportSeconds;
}

void WebKitTabController::expectBrowserLoad()
{
    // Right after the request WebKit reports the address it will load, in the form its
    // navigation will carry.
    const char* uri = webkit_web_view_get_uri(webView_.get());
    expectedBrowserLoadURI_ = uri ? std::optional<std::string>(uri) : std::nullopt;
    browserLoad_.reset();
    noteRequestedLoad();
}

void WebKitTabController::noteRequestedLoad()
{
    isAwaitingRequestedLoad_ = true;
    requestedLoadURI_ = expectedBrowserLoadURI_;
    // Whatever starts next is that load, not an error page still to come.
    endErrorPageTurn();
    // The navigation asked for has begun: what the tab read of the one before (its
    // failure, its finish) no longer describes it, unless the load becomes a download.
    if (diagnostics_.phase() != NavigationPhase::loading) {
        phaseBeforeLoad_ = diagnostics_.phase();
    }
    diagnostics_.setPhase(NavigationPhase::loading);
}

bool WebKitTabController::isBrowserLoad(std::string_view requested, bool isRedirect)
{
    if (!isRedirect) {
        if (expectedBrowserLoadURI_ && requested == *expectedBrowserLoadURI_) {
            expectedBrowserLoadURI_.reset();
            browserLoad_ = BrowserLoad{std::string(requested), std::string(requested)};
            return true;
        }
        return false;
    }
    // A redirect continues the browser's load only when it is the main frame's: WebKit
    // moves the view's address to the new one before it asks, which it never does for
    // the redirects of other frames' loads (those are the page's).
    const char* current = webkit_web_view_get_uri(webView_.get());
    if (!browserLoad_ || !current || requested != current) {
        return false;
    }
    browserLoad_->current = std::string(requested);
    return true;
}

// --- Policy

bool WebKitTabController::decideNavigationAction(WebKitPolicyDecision* decision,
                                                 bool opensNewWindow)
{
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string_view requested = uri ? uri : "";
    const bool isRedirect = webkit_navigation_action_is_redirect(action) != FALSE;
    // The page that asks: an artifact's page leaves for the web only on a gesture.
    const char* currentPage = webkit_web_view_get_uri(webView_.get());
    // Only the loads the controller started are the browser's (a typed or bookmarked
    // address, a history move, a reload) with the redirects of them; everything else is
    // page content, and leaves the page only when the person's own press started it.
    // What the policy judges reads strictly: an address it cannot read goes nowhere it
    // must be judged (the policy sees its text alone).
    const NavigationPolicy::NavigationAction facts{
        .url = URL::parse(requested),
        .address = std::string(requested),
        .activation = activationOf(action),
        .isUserGesture = isUserInitiated(action),
        .isBrowserInitiated = !opensNewWindow && isBrowserLoad(requested, isRedirect),
        .isRedirect = isRedirect,
        // WebKitGTK does not tell a link's download attribute apart here; such downloads
        // arrive as responses the view cannot show, or through WebKit itself.
        .isDownloadRequested = false,
        .pageURL = URL::parseLoadable(currentPage ? currentPage : ""),
        .isArtifactContent = webKitArtifactContent::isShown(webView_.get()),
    };
    if (opensNewWindow && facts.isArtifactContent) {
        // The artifact's sandbox would keep a window it opens in its hold: on the
        // person's click the address opens in a tab of the browser's own instead.
        webkit_policy_decision_ignore(decision);
        if (NavigationPolicy::opensNewTabFromArtifact(facts) && callbacks.onOpenNewTab) {
            callbacks.onOpenNewTab(*facts.url);
        }
        return true;
    }
    switch (NavigationPolicy::decide(facts)) {
    case NavigationPolicy::ActionDecision::routeToOwner:
        webkit_policy_decision_ignore(decision);
        handleTavrinNavigation(*facts.url);
        return true;
    case NavigationPolicy::ActionDecision::openExternally:
        webkit_policy_decision_ignore(decision);
        openExternalURL(*facts.url);
        return true;
    case NavigationPolicy::ActionDecision::refuse:
        // WebKit reports the load failed once it is cancelled; that report shows it.
        refusedRedirect_ = RefusedRedirect{*facts.url, browserLoad_ ? browserLoad_->requested
                                                                    : std::string(requested)};
        browserLoad_.reset();
        webkit_policy_decision_ignore(decision);
        return true;
    case NavigationPolicy::ActionDecision::ignore:
        webkit_policy_decision_ignore(decision);
        return true;
    case NavigationPolicy::ActionDecision::download:
        if (!opensNewWindow) {
            webkit_policy_decision_download(decision);
            return true;
        }
        break;
    case NavigationPolicy::ActionDecision::allow:
        if (!opensNewWindow) {
            endErrorPageTurn(); // a navigation the page started (its Retry link) loads
            noteFormPost(requested, isRedirect, webkit_uri_request_get_http_method(request));
            // Before the artifact's page is asked for, so that no hint of its head reaches
            // the network while the view hears of its commit.
            if (facts.url && NavigationPolicy::isArtifactPageURL(*facts.url)) {
                webKitArtifactContent::allowConnectionHints(webView_.get(), false);
            }
        }
        // A reload or a history move that is not served from the page cache would send
        // the form the page answered again: an order, a payment, a post made twice.
        if (!opensNewWindow && webkit_navigation_action_get_navigation_type(action) ==
                                   WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
            askToResendForm(decision);
            return true;
        }
        break;
    }
    if (!opensNewWindow && facts.isBrowserInitiated && holdsFirstLoad(decision)) {
        return true;
    }
    // A new window goes on to WebKit's "create" request.
    webkit_policy_decision_use(decision);
    return true;
}

void WebKitTabController::noteFormPost(std::string_view requested, bool isRedirect,
                                       const char* method)
{
    if (method && g_ascii_strcasecmp(method, "POST") == 0) {
        formPostURI_ = std::string(requested);
        return;
    }
    if (!formPostURI_) {
        return;
    }
    // The form's answer sent the page on (a 303 to a page of its own, even at the same
    // address), or another load of that address began: what commits there is no answer.
    const char* current = webkit_web_view_get_uri(webView_.get());
    if (requested == *formPostURI_ || (isRedirect && current && requested == current)) {
        formPostURI_.reset();
    }
}

void WebKitTabController::decideNavigationResponse(WebKitPolicyDecision* decision)
{
    const bool canShow = webkit_response_policy_decision_is_mime_type_supported(
                             WEBKIT_RESPONSE_POLICY_DECISION(decision)) != FALSE;
    switch (NavigationPolicy::decideResponse(canShow, isAttachmentResponse(decision))) {
    case NavigationPolicy::ResponseDecision::allow:
        webkit_policy_decision_use(decision);
        break;
    case NavigationPolicy::ResponseDecision::download:
        // The download itself is followed from the network session's "download-started".
        // WebKit then ends the page's load as interrupted: that is no failure.
        if (webkit_response_policy_decision_is_main_frame_main_resource(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            loadBecameDownload_ = true;
        }
        webkit_policy_decision_download(decision);
        break;
    }
}

void WebKitTabController::askToResendForm(WebKitPolicyDecision* decision)
{
    // WebKit holds the navigation until it hears the decision, however late.
    auto pending = GObjectPtr<WebKitPolicyDecision>::retain(decision);
    showPageShownWhileAsked();
    isResendQuestionStanding_ = true;
    WebKitScriptDialogs::askToResendForm(
        webView_.get(), [weak = weak_from_this(), pending = std::move(pending)](bool send) {
            if (auto controller = weak.lock()) {
                controller->isResendQuestionStanding_ = false;
                controller->later(
                    [](WebKitTabController& self) { self.runLoadsAskedWhilePageAsked(); });
            }
            if (send) {
                if (auto controller = weak.lock()) {
                    controller->showAskedLoadGoingOn();
                }
                webkit_policy_decision_use(pending.get());
                return;
            }
            webkit_policy_decision_ignore(pending.get());
            if (auto controller = weak.lock()) {
                controller->expectedBrowserLoadURI_.reset();
                controller->browserLoad_.reset();
                controller->keepPageAsItStood();
            }
        });
}

void WebKitTabController::showPageShownWhileAsked()
{
    // Only a load the browser asked for reads as going on before WebKit starts it; the
    // page stays on screen until the person lets it go, and a crash meanwhile must bring
    // back the page, not an address never reached.
    isPersonAskedAboutLoad_ = true;
    if (!isAwaitingRequestedLoad_ || !tabBeforeRequestedLoad_ || tabOfAskedLoad_) {
        return;
    }
    const Tab shown = *tabBeforeRequestedLoad_;
    tabOfAskedLoad_ = tab_;
    update([&](Tab& tab) {
        tab.url = shown.url;
        tab.title = shown.title;
        tab.faviconURL = shown.faviconURL;
        tab.isLoading = false;
        tab.canGoBack = shown.canGoBack;
        tab.canGoForward = shown.canGoForward;
        tab.securityState = shown.securityState;
        tab.lastVisited = shown.lastVisited;
    });
}

void WebKitTabController::showAskedLoadGoingOn()
{
    isPersonAskedAboutLoad_ = false;
    const std::optional<Tab> asked = std::exchange(tabOfAskedLoad_, std::nullopt);
    if (!asked || !isAwaitingRequestedLoad_) {
        return;
    }
    update([&](Tab& tab) {
        tab.url = asked->url;
        tab.title = asked->title;
        tab.faviconURL = asked->faviconURL;
        tab.isLoading = asked->isLoading;
        tab.canGoBack = asked->canGoBack;
        tab.canGoForward = asked->canGoForward;
        tab.securityState = asked->securityState;
        tab.lastVisited = asked->lastVisited;
    });
}

bool WebKitTabController::handleTavrinNavigation(const URL& url)
{
    if (!NavigationPolicy::isRoutedBrowserSchemeURL(url)) {
        return false;
    }
    if (callbacks.onHandleTavrinURL) {
        callbacks.onHandleTavrinURL(url);
    }
    return true;
}

void WebKitTabController::openExternalURL(const URL& url)
{
    recordNavigationEvent("info", "openExternalURL", url);
    GError* error = nullptr;
    const bool opened =
        g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &error) != FALSE;
    if (error) {
        g_error_free(error);
    }
    if (callbacks.onExternalURLOpened) {
        callbacks.onExternalURLOpened(url, opened);
    }
}

// --- Loading events

void WebKitTabController::recordNavigationEvent(std::string_view level, std::string_view message,
                                                const std::optional<URL>& url)
{
    diagnostics_.recordNavigationEvent(level, message, url);
}

void WebKitTabController::endErrorPageTurn()
{
    pendingErrorPageURI_.reset();
    errorPageStands_ = false;
}

void WebKitTabController::didStartProvisionalNavigation()
{
    // A finish still waiting for its title belongs to the page this load replaces.
    settlePendingFinish();
    tabBeforeRequestedLoad_.reset();
    // Whatever was asked has been answered: WebKit loads.
    tabOfAskedLoad_.reset();
    isPersonAskedAboutLoad_ = false;
    pendingTitleChangeReport_.cancel();
    runningRequestedLoadURI_ =
        std::exchange(isAwaitingRequestedLoad_, false) ? requestedLoadURI_ : std::nullopt;
    requestedLoadURI_.reset();
    std::optional<URL> current = webViewURL();
    // The view a tab took from the spare may name the spare's blank page for the tab's own
    // first start, when the blank page's commit and finish reached the browser only after
    // the tab asked for its page: before any page of its own has committed, the tab reads
    // the address it asked for, never the blank page.
    if (!committedURL_ && runningRequestedLoadURI_ && *runningRequestedLoadURI_ != blankPageURI &&
        current && current->absoluteString() == blankPageURI) {
        current = URL::parse(*runningRequestedLoadURI_);
    }
    const char* uri = webkit_web_view_get_uri(webView_.get());
    // From the failure on, every start at the failed address is the error page's, or the
    // failed load's own start reported late (the view that took a spare, a cut load):
    // neither is a page that loads. Only a start elsewhere, a load asked for since, or a
    // navigation the page started ends the error page's turn.
    isShowingErrorPage_ = pendingErrorPageURI_ && uri && *pendingErrorPageURI_ == uri;
    if (!isShowingErrorPage_) {
        endErrorPageTurn();
    }
    isShowingFormAnswerNotice_ =
        pendingFormAnswerNoticeURI_ && uri && *pendingFormAnswerNoticeURI_ == uri;
    pendingFormAnswerNoticeURI_.reset();
    loadBecameDownload_ = false;
    // The error page only shows the failure: the navigation stays failed, with its error
    // as the last event, until the next real load starts.
    isCurrentLoadCommitted_ = false;
    if (!isShowingErrorPage_) {
        if (diagnostics_.phase() != NavigationPhase::loading) {
            phaseBeforeLoad_ = diagnostics_.phase();
        }
        diagnostics_.setPhase(NavigationPhase::loading);
        diagnostics_.setCrashed(false);
        recordNavigationEvent("info", "didStartProvisionalNavigation", current);
    }

    WebKitWebView* view = webView_.get();
    update([&](Tab& tab) {
        tab.isLoading = true;
        if (current) {
            tab.url = current;
        }
        tab.faviconURL.reset();
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
        // The error page shows the failed address; it must not read as that site.
        tab.securityState = isShowingBrowserPage() ? SecurityState::warning
                                                   : SecurityEvaluator::securityState(current);
    });
}

void WebKitTabController::didCommitNavigation()
{
    const char* uri = webkit_web_view_get_uri(webView_.get());
    webKitArtifactContent::setShown(
        webView_.get(), NavigationPolicy::isArtifactContent(
                            uri ? uri : "", webKitArtifactContent::isShown(webView_.get())));
    committedURL_ = webViewURL();
    isCurrentLoadCommitted_ = true;
    if (isShowingErrorPage_) {
        // The error page stands; a start at its address from here on is no load.
        errorPageStands_ = true;
    }
    // The page now shown answers a form when it stands where the form was sent; the
    // stand-in for such an answer keeps the mark, so that a later start shows it again.
    const std::optional<std::string> posted = std::exchange(formPostURI_, std::nullopt);
    const bool answersForm = isShowingFormAnswerNotice_ ||
                             (!isShowingErrorPage_ && posted && uri && *posted == uri);
    if (tab_.isFormResponse != answersForm) {
        update([&](Tab& tab) { tab.isFormResponse = answersForm; });
    }
}

bool WebKitTabController::showsPageTitle() const
{
    // An error page keeps its navigation failed, and still shows its own title; a page
    // whose load goes on (an image that never arrives) shows its title all the same.
    switch (diagnostics_.phase()) {
    case NavigationPhase::finished:
        return true;
    case NavigationPhase::loading:
        return isShowingErrorPage_ || (isCurrentLoadCommitted_ && !isAwaitingRequestedLoad_);
    default:
        return isShowingErrorPage_;
    }
}

void WebKitTabController::didFinishNavigation()
{
    // When the controller has asked for another load since, the view already names that
    // load's address: the finish is the committed page's.
    const bool isSuperseded = isAwaitingRequestedLoad_;
    const std::optional<URL> current = isSuperseded ? committedURL_ : webViewURL();
    const std::optional<std::string> requested = std::exchange(runningRequestedLoadURI_, std::nullopt);
    // WebKit gives up some addresses it was asked for (a port reserved for other
    // services) without a failure: the load just ends on a blank page. The person asked
    // for that address and learns that it did not open.
    if (!isSuperseded && !isShowingErrorPage_ && requested && *requested != blankPageURI &&
        current && current->absoluteString() == blankPageURI) {
        if (const auto failed = URL::parseLoadable(*requested)) {
            const NavigationError error = NavigationError::refusedByEngine();
            diagnostics_.setPhase(NavigationPhase::failed);
            diagnostics_.recordNavigationEvent(
                "error", "didFailProvisionalNavigation: " + error.localizedDescription, failed,
                error.domain, error.code);
            failLoad(error, failed);
            return;
        }
    }
    if (isSuperseded) {
        recordNavigationEvent("info", "didFinish", current);
        if (!current) {
            return; // nothing was shown before the load asked for
        }
    } else if (!isShowingErrorPage_) {
        diagnostics_.setPhase(NavigationPhase::finished);
        recordNavigationEvent("info", "didFinish", current);
    }

    WebKitEnvironment::installTabIdentity(webView_.get(), tab_.id);
    finishingPageURL_ = current;
    if (!isSuperseded && !isShowingErrorPage_) {
        // Heard inside WebKit's own report: a listener may send the page work (a script
        // to run), never change the tab.
        pageLoadFinished.emit();
    }

    // WebKitGTK can report the finished load before it has passed on the page's title:
    // the finish is reported with the page's own title, so that the tab (and its history
    // visit, and an agent asking now) never reads the host for a page that has a title.
    // The title comes with WebKit's notice of it, which follows the finish by a moment
    // (didChangeTitle), or with the answer of the document asked in the browser's script
    // world, whichever comes first: the answer waits for whatever the page runs after its
    // load, the notice does not. A page that gives neither soon is reported without it.
    const char* known = webkit_web_view_get_title(webView_.get());
    startTrace::mark(known && *known ? "load finished with its title" : "load finished, asking for its title");
    // The error page is read by its title too: its finish waits for it like any page's,
    // so that the tab (and an agent's wait) never reads the stand-in set at the failure.
    if ((known && *known) || isSuperseded) {
        reportFinishedNavigation(known ? known : "");
        return;
    }
    const std::uint64_t query = ++finishTitleQuery_;
    isFinishPending_ = true;
    const auto finish = [weak = weak_from_this(), query](std::string title) {
        const auto self = weak.lock();
        if (!self || self->finishTitleQuery_ != query) {
            return;
        }
        ++self->finishTitleQuery_;
        self->finishTitleDeadline_.cancel();
        self->reportFinishedNavigation(std::move(title));
    };
    finishTitleDeadline_ = MainQueue::after(finishTitleWaitSeconds, [finish] { finish({}); });
    evaluateScript(webView_.get(), "document.title", WebKitEnvironment::browserScriptWorld.data(),
                   [finish](JSCValue* value, const GError*) {
                       std::string title;
                       if (value && jsc_value_is_string(value)) {
                           char* text = jsc_value_to_string(value);
                           title = text ? text : "";
                           g_free(text);
                       }
                       finish(std::move(title));
                   });
}

void WebKitTabController::settlePendingFinish()
{
    if (!isFinishPending_) {
        return;
    }
    ++finishTitleQuery_;
    finishTitleDeadline_.cancel();
    const char* title = webkit_web_view_get_title(webView_.get());
    reportFinishedNavigation(title ? title : "");
}

void WebKitTabController::reportFinishedNavigation(std::string pageTitle)
{
    startTrace::mark("the tab reports its load finished");
    isFinishPending_ = false;
    const std::optional<URL> current = std::exchange(finishingPageURL_, std::nullopt);
    const bool isSuperseded = isAwaitingRequestedLoad_;
    // The load asked for since goes on: once the finished page is reported, the tab reads
    // as that load again.
    const Tab loadingNext = tab_;
    WebKitWebView* view = webView_.get();
    update([&](Tab& tab) {
        tab.isLoading = false;
        if (current) {
            tab.url = current;
        }
        const char* title = webkit_web_view_get_title(view);
        if (title && *title) {
            pageTitle = title;
        }
        const auto host = tab.url ? tab.url->host() : std::nullopt;
        if (!pageTitle.empty()) {
            tab.title = pageTitle;
        } else if (isShowingErrorPage_) {
            // The failure already named the tab; its error page keeps that name.
        } else if (host && !host->empty()) {
            tab.title = *host;
        } else {
            tab.title = "New Tab";
        }
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
        tab.securityState = isShowingBrowserPage() ? SecurityState::warning
                                                   : SecurityEvaluator::securityState(current);
        tab.lastVisited = Date::now();
    });
    if (isSuperseded) {
        update([&](Tab& tab) { tab = loadingNext; });
        return;
    }
    // The stand-in for a form's answer is the browser's page: the site's icon is not its.
    if (!isShowingFormAnswerNotice_) {
        refreshFavicon();
    }
}

void WebKitTabController::didChangeTitle()
{
    // WebKitGTK may learn a page's title only after it reported the load finished; a
    // finished page then takes its real title in place of the stand-in. A page that keeps
    // changing it is followed at most once a second, with its title as it then stands.
    const char* title = webkit_web_view_get_title(webView_.get());
    // The title a finished load waits for: the finish is reported with it now.
    if (isFinishPending_ && title && *title) {
        startTrace::mark("the page's title passed on");
        settlePendingFinish();
        return;
    }
    const bool shown = showsPageTitle();
    if (!shown || !title || !*title ||
        tab_.title == title || pendingTitleChangeReport_.isPending()) {
        return;
    }
    constexpr std::int64_t interval = G_USEC_PER_SEC;
    const std::int64_t now = g_get_monotonic_time();
    if (lastTitleChangeReportAt_ && now - *lastTitleChangeReportAt_ < interval) {
        const double wait =
            static_cast<double>(*lastTitleChangeReportAt_ + interval - now) / G_USEC_PER_SEC;
        pendingTitleChangeReport_ = MainQueue::after(wait, [weak = weak_from_this()] {
            if (auto controller = weak.lock()) {
                controller->reportTitleChange();
            }
        });
        return;
    }
    reportTitleChange();
}

void WebKitTabController::reportTitleChange()
{
    const char* title = webkit_web_view_get_title(webView_.get());
    const bool shown = showsPageTitle();
    if (!shown || !title || !*title ||
        tab_.title == title) {
        return;
    }
    lastTitleChangeReportAt_ = g_get_monotonic_time();
    update([&](Tab& tab) { tab.title = title; });
}

bool WebKitTabController::asksForBlankPage() const
{
    const auto isBlank = [](const std::optional<std::string>& uri) {
        return uri && *uri == blankPageURI;
    };
    return isBlank(requestedLoadURI_) || isBlank(runningRequestedLoadURI_) ||
           isBlank(expectedBrowserLoadURI_);
}

bool WebKitTabController::passesOverSpareBlankPage(int event)
{
    if (!spareBlankPageUnderway_) {
        return false;
    }
    const char* uri = webkit_web_view_get_uri(webView_.get());
    const bool atBlank = uri && std::string_view(uri) == blankPageURI && !asksForBlankPage();
    switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
        // Before the tab asked for anything every load is the blank page's. Once it has,
        // WebKit may name the tab's address for the blank page's start: the start is read
        // as the tab's own, and the blank page's commit below puts its request back.
        return initialLoadPending_ || atBlank;
    case WEBKIT_LOAD_COMMITTED:
        if (!initialLoadPending_ && !atBlank) {
            // The tab's own page: nothing of the blank page comes after it.
            spareBlankPageUnderway_ = false;
            return false;
        }
        awaitRequestedLoadAgain();
        return true;
    case WEBKIT_LOAD_FINISHED:
        // The tab's own load finishes only after its commit, or after its failure, both of
        // which end the blank page's turn: this finish is the blank page's.
        spareBlankPageUnderway_ = false;
        awaitRequestedLoadAgain();
        return true;
    }
    return false;
}

void WebKitTabController::awaitRequestedLoadAgain()
{
    isProvisionalLoad_ = false;
    if (!isAwaitingRequestedLoad_ && runningRequestedLoadURI_) {
        isAwaitingRequestedLoad_ = true;
        requestedLoadURI_ = std::exchange(runningRequestedLoadURI_, std::nullopt);
    }
}

void WebKitTabController::didFailNavigation(bool provisional, std::string_view failingURI,
                                            const GError* error)
{
    // The blank page of the spare view the tab took, cut short by the tab's own load.
    if (spareBlankPageUnderway_) {
        if ((failingURI == blankPageURI && !asksForBlankPage()) || initialLoadPending_) {
            awaitRequestedLoadAgain();
            return;
        }
        spareBlankPageUnderway_ = false;
    }
    // A page brought back from WebKit's page cache while its own loads (icons, images)
    // were still running when it was left reports them cut short as a cancelled load
    // after commit, then finishes. The page stands as shown: the finish that follows
    // counts, not the cancel. A load cancelled for another one is not this case: the
    // view's address is then already the new one's.
    const char* shownURI = webkit_web_view_get_uri(webView_.get());
    if (!provisional && error &&
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) && shownURI &&
        failingURI == shownURI) {
        return;
    }
    // The late failure of a load that a load the controller asked for has replaced: WebKit
    // can report a failed address lookup of the earlier load after the later one started.
    // It is kept among the diagnostics; the running load goes on, and no error page of the
    // earlier address takes its place. A redirect the running load was refused, or a
    // policy that stopped it, fails at another address too, and is that load's own.
    if (provisional && runningRequestedLoadURI_ && failingURI != *runningRequestedLoadURI_ &&
        (!shownURI || failingURI != shownURI) && !refusedRedirect_ &&
        !(error && error->domain == WEBKIT_POLICY_ERROR)) {
        diagnostics_.recordNavigationEvent(
            "error",
            "didFailProvisionalNavigation: " +
                std::string(error && error->message ? error->message : ""),
            URL::parseLoadable(failingURI), error ? g_quark_to_string(error->domain) : "",
            error ? error->code : 0);
        if (browserLoad_ && browserLoad_->current == failingURI) {
            browserLoad_.reset();
        }
        return;
    }
    currentLoadFailed_ = true;
    isProvisionalLoad_ = false;
    const NavigationError navigationError{
        .domain = error ? g_quark_to_string(error->domain) : "",
        .code = error ? error->code : 0,
        .localizedDescription = error && error->message ? error->message : "",
    };
    const std::string message =
        std::string(provisional ? "didFailProvisionalNavigation" : "didFail") + ": " +
        navigationError.localizedDescription;
    if (isAwaitingRequestedLoad_) {
        // The failure of the load that the one asked for replaced (cancelled for it, or
        // failing just before): kept among the diagnostics, while the tab goes on loading.
        if (!requestedLoadURI_ || failingURI != *requestedLoadURI_) {
            diagnostics_.recordNavigationEvent("error", message, URL::parseLoadable(failingURI),
                                               navigationError.domain, navigationError.code);
            if (browserLoad_ && browserLoad_->current == failingURI) {
                browserLoad_.reset();
            }
            return;
        }
        // The load asked for failed before WebKit started it.
        isAwaitingRequestedLoad_ = false;
        requestedLoadURI_.reset();
    }
    runningRequestedLoadURI_.reset();
    if (std::exchange(loadBecameDownload_, false) &&
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        if (browserLoad_ && browserLoad_->current == failingURI) {
            browserLoad_.reset();
        }
        didBecomeDownload(failingURI);
        return;
    }
    diagnostics_.setPhase(NavigationPhase::failed);
    diagnostics_.recordNavigationEvent("error", message, webViewURL(), navigationError.domain,
                                       navigationError.code);
    if (browserLoad_ && browserLoad_->current == failingURI) {
        browserLoad_.reset();
    }
    // The cancelled load of a refused redirect fails as a policy change, which passes
    // silently; the person asked for that address and learns why it did not open.
    if (const auto refused = std::exchange(refusedRedirect_, std::nullopt)) {
        failLoad(NavigationError::redirectedToBrowserAddress(refused->target),
                 URL::parseLoadable(refused->requested));
        return;
    }
    failLoad(navigationError, URL::parseLoadable(failingURI));
}

void WebKitTabController::didBecomeDownload(std::string_view downloadURI)
{
    // The page shown before the load stays, as it stood: the navigation is where it was
    // before, and nothing failed.
    diagnostics_.setPhase(phaseBeforeLoad_);
    recordNavigationEvent("info", "didBecomeDownload", URL::parseLoadable(downloadURI));
    if (!committedURL_) {
        becameDownloadBeforeAnyPage();
        return;
    }
    showPageAsItStands();
    showStandingPageTitle();
}

void WebKitTabController::showPageAsItStands()
{
    WebKitWebView* view = webView_.get();
    const std::optional<URL> current = webViewURL();
    update([&](Tab& tab) {
        tab.isLoading = false;
        if (current) {
            tab.url = current;
        }
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
        tab.securityState = SecurityEvaluator::securityState(current ? current : tab.url);
    });
}

void WebKitTabController::failLoad(const NavigationError& error,
                                   const std::optional<URL>& failingURL)
{
    const NavigationFailurePresentation presentation =
        NavigationFailurePresentation::forError(error);
    if (presentation.shouldSuppress) {
        // A load the user or the policy replaced: the tab stays as the page now stands,
        // under that page's title, not the stand-in of the load that never came.
        showPageAsItStands();
        showStandingPageTitle();
        return;
    }
    WebKitWebView* view = webView_.get();
    const std::optional<URL> current = webViewURL();
    // The tab keeps the address that failed, so that reload and the address field
    // retry it, not the page shown before.
    const std::optional<URL> failed = failingURL ? failingURL : current ? current : tab_.url;
    update([&](Tab& tab) {
        // The error page loads next: the tab reads loading until it shows, once, rather
        // than done, loading again and done within a moment.
        tab.isLoading = failed.has_value();
        if (failed) {
            tab.url = failed;
        }
        tab.title = presentation.title;
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
        tab.securityState = presentation.securityState;
    });
    if (!failed) {
        return;
    }
    const std::string html = navigationErrorHTML(*failed, error);
    pendingErrorPageURI_ = failed->absoluteString();
    errorPageStands_ = false;
    // The error page's document stands at the failed address too, so that the page (and
    // an agent reading its location) names what failed; Reload loads that address again.
    webkit_web_view_load_alternate_html(view, html.c_str(), failed->absoluteString().c_str(),
                                        failed->absoluteString().c_str());
}

void WebKitTabController::showFormAnswerNotice(const URL& url)
{
    recordNavigationEvent("info", "showFormAnswerNotice", url);
    update([&](Tab& tab) {
        tab.url = url;
        tab.isLoading = true;
        tab.securityState = SecurityState::warning;
    });
    const std::string address = url.absoluteString();
    const std::string html = formAnswerNoticeHTML(url, tab_.title);
    pendingFormAnswerNoticeURI_ = address;
    // The stand-in stands at the answer's address, so that the address field, the
    // session and Reload name it; nothing is asked of the site until the person does.
    webkit_web_view_load_alternate_html(webView_.get(), html.c_str(), address.c_str(),
                                        address.c_str());
}

void WebKitTabController::webProcessDidTerminate()
{
    endFirstLoadHold(false);
    diagnostics_.setCrashed(true);
    if (isEndingPage_ || WebKitEnvironment::wasWebProcessEnded(webView_.get())) {
        // The browser ended it as its tab closes, or as the browser quits (its own page or
        // the one it shares the process with): the tab keeps its name for the list of
        // closed tabs and for the workspace saved at quit.
        isEndingPage_ = true;
        return;
    }
    diagnostics_.setPhase(NavigationPhase::crashed);
    recordNavigationEvent("error", "webContentProcessDidTerminate", webViewURL());
    update([](Tab& tab) {
        tab.isLoading = false;
        tab.title = "Page crashed";
        tab.securityState = SecurityState::warning;
    });
}

// --- Moves inside the document

void WebKitTabController::scheduleSameDocumentCheck()
{
    // WebKit changes the address and the loading state within one step of its own, and
    // reports the load events of that step after them: the move is read once it is over.
    if (std::exchange(isSameDocumentCheckPending_, true)) {
        return;
    }
    later([](WebKitTabController& controller) {
        controller.isSameDocumentCheckPending_ = false;
        controller.followSameDocumentMove();
    });
}

namespace {

std::optional<std::string> currentHistoryEntryURIOf(WebKitWebView* view)
{
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

} // namespace

void WebKitTabController::followSameDocumentMove()
{
    // A fragment link, pushState or replaceState, a history move between entries of one
    // document, a navigation asked for to a fragment of the page shown: WebKit moves the
    // view's address and history without any load event. Only a page that has committed
    // can move inside itself, and never while a load of another document is provisional.
    WebKitWebView* view = webView_.get();
    const std::optional<URL> current = webViewURL();
    if (!current || !committedURL_ || isProvisionalLoad_ || initialLoadPending_ ||
        isShowingBrowserPage()) {
        return;
    }
    const bool isLoading = webkit_web_view_is_loading(view) != FALSE;
    const bool canGoBack = webkit_web_view_can_go_back(view) != FALSE;
    const bool canGoForward = webkit_web_view_can_go_forward(view) != FALSE;
    bool endsRequestedLoad = false;
    if (isAwaitingRequestedLoad_) {
        // The load asked for ends here only when it was a move inside the document: the
        // view stands at its address and loads nothing. Until WebKit takes up a load of
        // another document, the view names that address and reads loading.
        if (!mayRequestedLoadStayInDocument_ || isLoading || !requestedLoadURI_ ||
            current->absoluteString() != *requestedLoadURI_) {
            return;
        }
        endsRequestedLoad = true;
    } else if (const std::optional<std::string> entry = currentHistoryEntryURIOf(view);
               !entry || *entry != current->absoluteString()) {
        // The view may go on naming the address of a move the page refused (the person
        // stayed on it): a move inside the document stands in the page's history too.
        return;
    } else if (current == committedURL_) {
        // The document stands where it committed (after its redirects): only its history
        // may have moved, once its load is over.
        if (!isLoading && (canGoBack != tab_.canGoBack || canGoForward != tab_.canGoForward)) {
            update([&](Tab& tab) {
                tab.canGoBack = canGoBack;
                tab.canGoForward = canGoForward;
            });
        }
        return;
    }
    const std::optional<Tab> before = std::exchange(tabBeforeRequestedLoad_, std::nullopt);
    if (endsRequestedLoad) {
        isAwaitingRequestedLoad_ = false;
        requestedLoadURI_.reset();
        expectedBrowserLoadURI_.reset();
        browserLoad_.reset();
    }
    if (!isLoading) {
        diagnostics_.setPhase(NavigationPhase::finished);
    }
    committedURL_ = current;
    recordNavigationEvent("info", "didSameDocumentNavigation", current);
    const char* pageTitle = webkit_web_view_get_title(view);
    update([&](Tab& tab) {
        tab.url = current;
        // The document stays: its title and icon with it, not the stand-ins of a load.
        if (pageTitle && *pageTitle) {
            tab.title = pageTitle;
        } else if (before) {
            tab.title = before->title;
        }
        if (before) {
            tab.faviconURL = before->faviconURL;
        }
        // A document still loading its own parts goes on loading; no move of it does.
        tab.isLoading = isLoading && !endsRequestedLoad && tab.isLoading;
        tab.canGoBack = canGoBack;
        tab.canGoForward = canGoForward;
        tab.securityState = SecurityEvaluator::securityState(current);
        tab.lastVisited = Date::now();
    });
}

// --- Favicon

void WebKitTabController::refreshFavicon()
{
    const std::optional<URL> page = webViewURL();
    if (!page) {
        return;
    }
    evaluateScript(webView_.get(), WebKitTabPageScripts::faviconDiscoveryScript(),
                   WebKitEnvironment::browserScriptWorld.data(),
                   [weak = weak_from_this(), page = *page](JSCValue* value, const GError*) {
                       auto controller = weak.lock();
                       // A page that changed meanwhile has icons of its own.
                       if (!controller || controller->webViewURL() != page) {
                           return;
                       }
                       std::optional<std::string> answer;
                       if (value && jsc_value_is_string(value)) {
                           char* text = jsc_value_to_string(value);
                           answer = text;
                           g_free(text);
                       }
                       const auto icon = FaviconDiscovery::faviconURL(
                           answer ? std::optional<std::string_view>(*answer) : std::nullopt, page);
                       controller->update([&](Tab& tab) { tab.faviconURL = icon; });
                   });
}

} // namespace tavrin
