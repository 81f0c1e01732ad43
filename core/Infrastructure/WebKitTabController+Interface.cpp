// The interface half of the tab controller: windows a page opens, its alerts and
// prompts, its file-open requests, its camera and microphone requests, and the page menu.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitArtifactContent.hpp"

#include "Application/MediaCapturePermissions.hpp"
#include "Application/NavigationPolicy.hpp"
#include "Application/PageContextMenu.hpp"
#include "Application/PopupRules.hpp"
#include "Application/SecurityEvaluator.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"
#include "Support/MainQueue.hpp"

#include <webkit/webkit.h>

namespace tavrin {

struct WebKitTabControllerInterfaceSignals {
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer controller)
    {
        WebKitWebView* popup = static_cast<WebKitTabController*>(controller)->createPopup(action);
        return popup ? GTK_WIDGET(popup) : nullptr;
    }
    static gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                 gpointer controller)
    {
        auto* self = static_cast<WebKitTabController*>(controller);
        if (webkit_script_dialog_get_dialog_type(dialog) !=
            WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            // A dialog of a tab behind another never brings its tab forward: it waits,
            // its page held, until the person shows the tab. Once it stands on screen
            // (over its shown tab) the window hears that the page asks.
            return WebKitScriptDialogs::present(
                view, dialog, {},
                [weak = self->weak_from_this()] {
                    auto controller = weak.lock();
                    if (controller && controller->callbacks.onAsksPerson) {
                        controller->callbacks.onAsksPerson(controller->tab_.id);
                    }
                },
                [weak = self->weak_from_this()] {
                    if (auto controller = weak.lock()) {
                        controller->runLoadsAskedWhilePageAsked();
                    }
                });
        }
        // The person answers now, however long that takes; the page answers after all.
        self->closeFallback_.cancel();
        self->isLeaveQuestionStanding_ = true;
        WebKitScriptDialogs::withdrawUnansweringPageQuestion(view);
        self->showPageShownWhileAsked();
        if (self->callbacks.onAsksPerson) {
            self->callbacks.onAsksPerson(self->tab_.id);
        }
        return WebKitScriptDialogs::present(
            view, dialog, [weak = self->weak_from_this()](bool leave) {
                if (auto controller = weak.lock()) {
                    controller->pageLeaveAnswered(leave);
                }
            });
    }
    static void close(WebKitWebView*, gpointer controller)
    {
        static_cast<WebKitTabController*>(controller)->confirmPageMayClose();
    }
    static gboolean runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer)
    {
        WebKitScriptDialogs::presentOpenPanel(view, request);
        return TRUE;
    }
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer controller)
    {
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            return FALSE; // WebKit's own answer to other requests: deny
        }
        static_cast<WebKitTabController*>(controller)
            ->requestMediaCapturePermission(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
        return TRUE;
    }
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                gpointer controller)
    {
        static_cast<WebKitTabController*>(controller)->buildPageContextMenu(menu, hit);
        return FALSE; // WebKit shows the menu as rebuilt
    }
};

void WebKitTabController::connectInterfaceSignals()
{
    using Signals = WebKitTabControllerInterfaceSignals;
    WebKitWebView* view = webView_.get();
    g_signal_connect(view, "create", G_CALLBACK(Signals::create), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(Signals::runFileChooser), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(Signals::permissionRequest), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(Signals::contextMenu), this);
    g_signal_connect(view, "close", G_CALLBACK(Signals::close), this);
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer controller) {
                         static_cast<WebKitTabController*>(controller)
                             ->webProcessResponsivenessChanged();
                     }),
                     this);
    WebKitScriptDialogs::followWindowOf(view);
}

// --- Closing

void WebKitTabController::askToClose(std::function<void(bool)> answer)
{
    // A crashed page runs no handler; a page being asked already answers everyone.
    if (hasCrashed()) {
        MainQueue::async([answer = std::move(answer)] { answer(true); });
        return;
    }
    closeQuestions_.push_back(std::move(answer));
    if (closeQuestions_.size() > 1) {
        return;
    }
    ++closeRound_;
    awaitCloseAnswer();
    webkit_web_view_try_close(webView_.get());
}

void WebKitTabController::awaitCloseAnswer()
{
    // A page whose process no longer answers must neither keep its tab nor lose it
    // unasked; a page that is only slow (a loaded machine, a load under way, a handler
    // that works a few seconds) is waited for.
    closeFallback_ = MainQueue::after(closeAnswerSeconds, [weak = weak_from_this()] {
        if (auto controller = weak.lock()) {
            controller->closeAnswerOverdue();
        }
    });
}

void WebKitTabController::closeAnswerOverdue()
{
    if (closeQuestions_.empty() || isLeaveQuestionStanding_ || isNotAnsweringQuestionStanding_) {
        return;
    }
    if (hasCrashed() || WebKitScriptDialogs::hasOpenDialog(webView_.get())) {
        answerCloseQuestions(true);
        return;
    }
    if (!webkit_web_view_get_is_web_process_responsive(webView_.get())) {
        askWhetherToCloseUnansweringPage();
        return;
    }
    // WebKit judges its process only while it waits on an answer of it, and nothing of a
    // close makes it wait: a stop does (a page being closed loses nothing by it), and
    // WebKit says within its own few seconds whether the process answered. One stop a
    // round is enough for that; the page is looked at again later, as long as it neither
    // answers nor is judged silent.
    if (std::exchange(overdueCloseRound_, closeRound_) != closeRound_) {
        webkit_web_view_stop_loading(webView_.get());
    }
    awaitCloseAnswer();
}

bool WebKitTabController::isCloseAnswerOverdue() const
{
    return overdueCloseRound_ == closeRound_ && !closeQuestions_.empty() &&
           !isLeaveQuestionStanding_ && !isNotAnsweringQuestionStanding_;
}

void WebKitTabController::webProcessResponsivenessChanged()
{
    if (!isCloseAnswerOverdue() || webkit_web_view_get_is_web_process_responsive(webView_.get())) {
        return;
    }
    // A handler that ends just as WebKit judges (a loaded machine) answers within a moment:
    // the person is asked only about a page still silent then.
    closeFallback_ = MainQueue::after(silentPageGraceSeconds, [weak = weak_from_this()] {
        if (auto controller = weak.lock()) {
            controller->closeAnswerOverdue();
        }
    });
}

void WebKitTabController::askWhetherToCloseUnansweringPage()
{
    closeFallback_.cancel();
    if (std::exchange(isNotAnsweringQuestionStanding_, true)) {
        return;
    }
    WebKitScriptDialogs::askToCloseUnansweringPage(
        webView_.get(), [weak = weak_from_this(), round = closeRound_](bool close) {
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            controller->isNotAnsweringQuestionStanding_ = false;
            if (controller->closeRound_ != round || controller->closeQuestions_.empty()) {
                return;
            }
            if (close) {
                controller->endUnansweringPage();
                controller->answerCloseQuestions(true);
            } else {
                controller->awaitCloseAnswer();
            }
        });
}

void WebKitTabController::endUnansweringPage()
{
    // A hung handler would spin on, and a busy one would run the page's next script and
    // requests, after its tab has gone.
    if (WebKitEnvironment::sharesWebProcess(webView_.get())) {
        return;
    }
    isEndingPage_ = true;
    webkit_web_view_terminate_web_process(webView_.get());
}

void WebKitTabController::endPage()
{
    // The person chose to quit: a page that polls, or whose script runs on, would go on
    // reaching the network through GTK's shutdown and until the process exits. A popup
    // sharing the process goes as well, as does the first load still waiting for its turn.
    initialLoadPending_ = false;
    closeFallback_.cancel();
    pendingTitleChangeReport_.cancel();
    isEndingPage_ = true;
    WebKitEnvironment::endWebProcess(webView_.get());
    WebKitScriptDialogs::endDialogsOf(webView_.get());
}

void WebKitTabController::confirmPageMayClose()
{
    if (closeQuestions_.empty()) {
        return;
    }
    // A page waiting on its own alert, confirmation or prompt cannot run its handler; the
    // dialog goes with the tab.
    if (!isLeaveQuestionStanding_ && WebKitScriptDialogs::hasOpenDialog(webView_.get())) {
        answerCloseQuestions(true);
        return;
    }
    // WebKit says "close" as well when the page has not answered within some 50 ms, while
    // its beforeunload handler still runs and may yet ask. The page runs one thing at a
    // time: a script sent now returns only once the handler has run, and once the person
    // has answered whatever it asked. Its return, with no question standing, is the
    // page's consent; a crashed page answers with an error, which is consent as well.
    const std::string world(WebKitEnvironment::browserScriptWorld);
    evaluateScript(webView_.get(), "0", world.c_str(),
                   [weak = weak_from_this(), round = closeRound_](JSCValue*, const GError*) {
                       auto controller = weak.lock();
                       if (!controller || controller->closeRound_ != round ||
                           controller->closeQuestions_.empty() ||
                           controller->isLeaveQuestionStanding_) {
                           return;
                       }
                       controller->answerCloseQuestions(true);
                   });
}

void WebKitTabController::answerCloseQuestions(bool mayClose)
{
    closeFallback_.cancel();
    isNotAnsweringQuestionStanding_ = false;
    WebKitScriptDialogs::withdrawUnansweringPageQuestion(webView_.get());
    // Never inside WebKit's signal: an answer may close this very tab.
    for (auto& answer : std::exchange(closeQuestions_, {})) {
        MainQueue::async([answer = std::move(answer), mayClose] { answer(mayClose); });
    }
}

void WebKitTabController::pageLeaveAnswered(bool leave)
{
    isLeaveQuestionStanding_ = false;
    if (leave) {
        showAskedLoadGoingOn();
        // The person's answer is the page's consent: a close asked goes on without asking
        // again, a navigation goes on with its load.
        if (!closeQuestions_.empty()) {
            answerCloseQuestions(true);
        }
        return;
    }
    if (!closeQuestions_.empty()) {
        answerCloseQuestions(false);
    }
    keepPageAsItStood();
}

void WebKitTabController::keepPageAsItStood()
{
    // A load the browser asked for (an address, a reload, a history move) was refused
    // with the page: the tab reads the page that stayed, not a load that never starts.
    tabOfAskedLoad_.reset();
    isPersonAskedAboutLoad_ = false;
    if (auto before = std::exchange(tabBeforeRequestedLoad_, std::nullopt)) {
        expectedBrowserLoadURI_.reset();
        isAwaitingRequestedLoad_ = false;
        requestedLoadURI_.reset();
        diagnostics_.setPhase(NavigationPhase::finished);
        update([&](Tab& tab) {
            tab.url = before->url;
            tab.title = before->title;
            tab.faviconURL = before->faviconURL;
            tab.isLoading = false;
            tab.canGoBack = before->canGoBack;
            tab.canGoForward = before->canGoForward;
            tab.securityState = before->securityState;
        });
        return;
    }
    // WebKit had started a load and a load queued behind it asked the page again (a reload
    // while "Leave this page?" stood for a navigation): the reading from before is gone
    // with the first load, but the page stands as it last committed, under its own title.
    if (committedURL_ && (isAwaitingRequestedLoad_ || tab_.url != committedURL_ ||
                          tab_.isLoading || tab_.title != standingPageTitle())) {
        expectedBrowserLoadURI_.reset();
        isAwaitingRequestedLoad_ = false;
        requestedLoadURI_.reset();
        diagnostics_.setPhase(NavigationPhase::finished);
        WebKitWebView* view = webView_.get();
        update([&](Tab& tab) {
            tab.url = committedURL_;
            tab.title = standingPageTitle();
            tab.isLoading = false;
            tab.canGoBack = webkit_web_view_can_go_back(view);
            tab.canGoForward = webkit_web_view_can_go_forward(view);
            tab.securityState = SecurityEvaluator::securityState(committedURL_);
        });
        refreshFavicon();
    }
}

bool WebKitTabController::waitsWhilePageAsks(std::function<void(WebKitTabController&)> load)
{
    // "Leave this page?" has its own way: the load asked meanwhile waits in the tab's
    // reading of the load it asks about.
    const bool pageAsks =
        !isLeaveQuestionStanding_ && WebKitScriptDialogs::hasOpenDialog(webView_.get());
    if (!isResendQuestionStanding_ && !pageAsks) {
        return false;
    }
    loadsAskedWhilePageAsked_.push_back(std::move(load));
    return true;
}

void WebKitTabController::runLoadsAskedWhilePageAsked()
{
    // Another of the page's dialogs may stand by now: the loads wait on, in their order.
    for (auto& load : std::exchange(loadsAskedWhilePageAsked_, {})) {
        load(*this);
    }
}

// --- Windows opened by the page

WebKitWebView* WebKitTabController::createPopup(WebKitNavigationAction* action)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::optional<URL> requested = uri && *uri ? URL::parse(uri) : std::nullopt;
    const bool routesExternally = requested && NavigationPolicy::shouldRouteExternally(*requested);
    const bool isUserGesture = isUserInitiated(action);
    if (webKitArtifactContent::isShown(webView_.get())) {
        // A window an artifact's script opens would stay its own to write into: only the
        // person's click opens one, as a tab of the browser's own.
        const NavigationPolicy::NavigationAction facts{.url = requested,
                                                       .activation = activationOf(action),
                                                       .isUserGesture = isUserGesture};
        if (NavigationPolicy::opensNewTabFromArtifact(facts) && callbacks.onOpenNewTab) {
            callbacks.onOpenNewTab(*requested);
        }
        return nullptr;
    }
    switch (PopupRules::outcome(requested, routesExternally, isUserGesture)) {
    case PopupRules::Outcome::launchExternally:
        openExternalURL(*requested);
        return nullptr;
    case PopupRules::Outcome::ignore:
        return nullptr;
    case PopupRules::Outcome::offerToOwner:
        break;
    }

    const std::optional<URL> initialURL = PopupRules::popupInitialURL(requested);
    if (callbacks.onCreatePopupTab) {
        const auto popup = callbacks.onCreatePopupTab(
            initialURL, std::make_shared<WebKitPopupConfiguration>(webView_.get()));
        // The popup's controller keeps its own reference; WebKit takes the view as it is
        // and loads the window's first page into it.
        if (WebKitWebView* view = popup ? webViewOf(*popup) : nullptr) {
            return view;
        }
    }
    if (initialURL && callbacks.onOpenNewTab) {
        callbacks.onOpenNewTab(*initialURL);
    }
    return nullptr;
}

// --- Camera and microphone

void WebKitTabController::requestMediaCapturePermission(WebKitUserMediaPermissionRequest* request)
{
    WebKitPermissionRequest* permission = WEBKIT_PERMISSION_REQUEST(request);
    const auto kinds =
        MediaCapturePermissions::permissionKinds(MediaCapturePermissions::captureType(
            webkit_user_media_permission_is_for_audio_device(request) != FALSE,
            webkit_user_media_permission_is_for_video_device(request) != FALSE,
            webkit_user_media_permission_is_for_display_device(request) != FALSE));
    if (kinds.empty() || !callbacks.onPermissionRequest) {
        webkit_permission_request_deny(permission);
        return;
    }

    // The request carries no origin in WebKitGTK: the page's is read from its address,
    // through WebKit's own reading of an origin.
    URL origin = MediaCapturePermissions::originURL(std::nullopt);
    if (const char* uri = webkit_web_view_get_uri(webView_.get()); uri && *uri) {
        if (WebKitSecurityOrigin* securityOrigin = webkit_security_origin_new_for_uri(uri)) {
            const char* protocol = webkit_security_origin_get_protocol(securityOrigin);
            const char* host = webkit_security_origin_get_host(securityOrigin);
            origin =
                MediaCapturePermissions::originURL(protocol ? protocol : "", host ? host : "",
                                                   webkit_security_origin_get_port(securityOrigin));
            webkit_security_origin_unref(securityOrigin);
        }
    }
    const bool isPrivate = webkit_network_session_is_ephemeral(
                               webkit_web_view_get_network_session(webView_.get())) != FALSE;
    const PermissionPrompt prompt =
        MediaCapturePermissions::prompt(tab_.id, std::move(origin), kinds, isPrivate);

    // WebKit waits for the answer, however late; the first answer counts.
    auto pending = std::make_shared<GObjectPtr<WebKitPermissionRequest>>(
        GObjectPtr<WebKitPermissionRequest>::retain(permission));
    callbacks.onPermissionRequest(prompt, [pending](PermissionStatus status) {
        const auto request = std::exchange(*pending, {});
        if (!request) {
            return;
        }
        switch (MediaCapturePermissions::decision(status)) {
        case MediaCapturePermissions::Decision::grant:
            webkit_permission_request_allow(request.get());
            break;
        case MediaCapturePermissions::Decision::deny:
            webkit_permission_request_deny(request.get());
            break;
        }
    });
}

// --- The page menu

namespace {

using MenuAction = PageContextMenuEntry::Action;

struct MenuActivation {
    std::weak_ptr<WebKitTabController> controller;
    MenuAction action;

    static void activate(GSimpleAction*, GVariant* parameter, gpointer data)
    {
        const auto* activation = static_cast<MenuActivation*>(data);
        if (const auto controller = activation->controller.lock()) {
            const std::optional<URL> link =
                parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)
                    ? URL::parse(g_variant_get_string(parameter, nullptr))
                    : std::nullopt;
            controller->performPageMenuAction(activation->action, link);
        }
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<MenuActivation*>(data); }
};

const char* actionName(MenuAction action)
{
    switch (action) {
    case MenuAction::goBack:
        return "tavrin-back";
    case MenuAction::goForward:
        return "tavrin-forward";
    case MenuAction::reload:
        return "tavrin-reload";
    case MenuAction::copy:
        return "tavrin-copy";
    case MenuAction::openLinkInNewTab:
        return "tavrin-open-link-in-new-tab";
    case MenuAction::copyLink:
        return "tavrin-copy-link";
    }
    return "tavrin-page-action";
}

} // namespace

void WebKitTabController::buildPageContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit)
{
    // The hit test of this very click names the link under the pointer; the page
    // script's report of the same click reaches the controller only on a later turn.
    std::optional<URL> link;
    if (hit && webkit_hit_test_result_context_is_link(hit)) {
        if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) {
            link = URL::parse(uri);
        }
    }

    webkit_context_menu_remove_all(menu);
    const auto entries =
        PageContextMenu::entries(webkit_web_view_can_go_back(webView_.get()) != FALSE,
                                 webkit_web_view_can_go_forward(webView_.get()) != FALSE, link);
    for (const auto& entry : entries) {
        if (entry.isSeparator()) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            continue;
        }
        GSimpleAction* action = g_simple_action_new(actionName(*entry.action),
                                                    entry.link ? G_VARIANT_TYPE_STRING : nullptr);
        g_simple_action_set_enabled(action, entry.isEnabled);
        g_signal_connect_data(action, "activate", G_CALLBACK(MenuActivation::activate),
                              new MenuActivation{weak_from_this(), *entry.action},
                              MenuActivation::destroy, GConnectFlags(0));
        // The link as it was when the menu opened travels with its item.
        GVariant* target =
            entry.link ? g_variant_new_string(entry.link->absoluteString().c_str()) : nullptr;
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(action), entry.title.c_str(), target));
        g_object_unref(action);
    }
}

void WebKitTabController::performPageMenuAction(PageContextMenuEntry::Action action,
                                                const std::optional<URL>& link)
{
    switch (action) {
    case MenuAction::goBack:
        goBack();
        break;
    case MenuAction::goForward:
        goForward();
        break;
    case MenuAction::reload:
        reload();
        break;
    case MenuAction::copy:
        webkit_web_view_execute_editing_command(webView_.get(), WEBKIT_EDITING_COMMAND_COPY);
        break;
    case MenuAction::openLinkInNewTab:
        if (link && callbacks.onOpenNewTab) {
            callbacks.onOpenNewTab(*link);
        }
        break;
    case MenuAction::copyLink:
        if (link) {
            GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(webView_.get()));
            gdk_clipboard_set_text(clipboard, link->absoluteString().c_str());
        }
        break;
    }
}

} // namespace tavrin
