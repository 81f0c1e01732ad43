// What the window, the page menu and the agent ask of a tab: loading and history moves,
// zoom, printing, find, keyboard focus of the page and password autofill. Each call
// updates the tab first (when it says so) and then hands the work to WebKit.

#include "Application/NavigationPolicy.hpp"
#include "Application/PageZoom.hpp"
#include "Application/SecurityEvaluator.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitPageScripts.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"
#include "Support/JavaScriptString.hpp"
#include "Support/Text.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavrin {

// --- Navigation

void WebKitTabController::navigate(const URL& url)
{
    // Asked for here: the first page waits for no other tab any more.
    endFirstLoadHold(true);
    if (waitsWhilePageAsks([url](WebKitTabController& self) { self.navigate(url); })) {
        return;
    }
    initialLoadPending_ = false;
    recordNavigationEvent("info", "navigate", url);
    // A load the browser starts is no page content: the window's router and other
    // applications take such an address at once. Handing it on here, instead of through
    // a load WebKit would cancel, leaves the tab showing its page rather than a load
    // that never ends.
    switch (NavigationPolicy::decide({.url = url, .isBrowserInitiated = true})) {
    case NavigationPolicy::ActionDecision::routeToOwner:
        handleTavrinNavigation(url);
        return;
    case NavigationPolicy::ActionDecision::openExternally:
        openExternalURL(url);
        return;
    case NavigationPolicy::ActionDecision::allow:
    case NavigationPolicy::ActionDecision::download:
    case NavigationPolicy::ActionDecision::ignore:
    case NavigationPolicy::ActionDecision::refuse:
        break;
    }
    // The page shown so far is reported as it finished before the tab moves on.
    settlePendingFinish();
    // A fragment of the page shown is a move inside its document: nothing is fetched, and
    // the tab keeps its title and never reads loading on the way (the move itself is read
    // once WebKit has made it). WebKit would fetch the very address shown again: that
    // only scrolls.
    const FragmentMove move = fragmentMoveTo(url);
    if (move == FragmentMove::toAddressShown) {
        scrollToFragment(url);
        return;
    }
    tabBeforeRequestedLoad_ = tab_;
    if (move == FragmentMove::none) {
        updateForRequestedLoad([&](Tab& tab) {
            const auto host = url.host();
            tab.url = url;
            tab.title = host && !host->empty() ? *host : url.absoluteString();
            tab.faviconURL.reset();
            tab.isLoading = true;
            tab.securityState = SecurityEvaluator::securityState(url);
            tab.lastVisited = Date::now();
        });
    }
    const NavigationPhase phaseShown = diagnostics_.phase();
    webkit_web_view_load_uri(webView_.get(), url.absoluteString().c_str());
    expectBrowserLoad();
    mayRequestedLoadStayInDocument_ = true;
    if (move == FragmentMove::withinDocument) {
        diagnostics_.setPhase(phaseShown);
    }
}

WebKitTabController::FragmentMove WebKitTabController::fragmentMoveTo(const URL& url) const
{
    const std::string& target = url.absoluteString();
    const std::size_t hash = target.find('#');
    // Only a page that stands committed, with no other load on its way, can move inside
    // itself.
    if (hash == std::string::npos || !committedURL_ || isProvisionalLoad_ ||
        isShowingBrowserPage() || initialLoadPending_ || isAwaitingRequestedLoad_ ||
        diagnostics_.phase() == NavigationPhase::failed) {
        return FragmentMove::none;
    }
    const std::string& shown = committedURL_->absoluteString();
    const char* viewURI = webkit_web_view_get_uri(webView_.get());
    // The view may still name an address the person refused to leave for.
    if (!viewURI || shown != viewURI) {
        return FragmentMove::none;
    }
    if (std::string_view(shown).substr(0, shown.find('#')) !=
        std::string_view(target).substr(0, hash)) {
        return FragmentMove::none;
    }
    return shown == target ? FragmentMove::toAddressShown : FragmentMove::withinDocument;
}

void WebKitTabController::scrollToFragment(const URL& url)
{
    // As a move to the fragment would: the element it names, or the top for an empty one
    // or "top". In the browser's world, where the page's own definitions do not reach.
    const std::string& target = url.absoluteString();
    const std::string fragment = target.substr(target.find('#') + 1);
    const std::string script =
        "(function (fragment) {"
        " var decoded = fragment;"
        " try { decoded = decodeURIComponent(fragment); } catch (error) {}"
        " var element = document.getElementById(fragment) || document.getElementById(decoded);"
        " if (!element) {"
        "  var named = document.getElementsByName(decoded);"
        "  for (var i = 0; i < named.length && !element; ++i) {"
        "   if (named[i].localName === 'a') { element = named[i]; } } }"
        " if (element) { element.scrollIntoView(); return 'element'; }"
        " if (decoded === '' || decoded.toLowerCase() === 'top') {"
        "  window.scrollTo(0, 0); return 'top'; }"
        " return 'none';"
        "})(" +
        javascriptStringLiteral(fragment) + ")";
    evaluateBrowserAct(script, WebKitEnvironment::browserScriptWorld.data());
}

namespace {

std::optional<std::string> historyItemURI(WebKitBackForwardListItem* item)
{
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

} // namespace

bool WebKitTabController::canGoBack() const
{
    return webkit_web_view_can_go_back(webView_.get());
}

bool WebKitTabController::canGoForward() const
{
    return webkit_web_view_can_go_forward(webView_.get());
}

void WebKitTabController::goBack()
{
    if (waitsWhilePageAsks([](WebKitTabController& self) { self.goBack(); })) {
        return;
    }
    WebKitWebView* view = webView_.get();
    if (!webkit_web_view_can_go_back(view)) {
        update([&](Tab& tab) {
            tab.canGoBack = false;
            tab.canGoForward = webkit_web_view_can_go_forward(view);
        });
        return;
    }
    settlePendingFinish();
    recordNavigationEvent("info", "goBack", webViewURL());
    // A page that asks before it is left may keep the person on it.
    tabBeforeRequestedLoad_ = tab_;
    updateForRequestedLoad([&](Tab& tab) {
        tab.isLoading = true;
        tab.canGoBack = true;
        tab.canGoForward = webkit_web_view_can_go_forward(view);
    });
    const std::optional<std::string> target = historyItemURI(
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view)));
    webkit_web_view_go_back(view);
    expectBrowserLoad();
    mayRequestedLoadStayInDocument_ = true;
    // On a busy machine the view may still report the page being left right after the
    // request; the history item names the address the move will load.
    if (target) {
        expectedBrowserLoadURI_ = target;
        requestedLoadURI_ = target;
    }
}

void WebKitTabController::goForward()
{
    if (waitsWhilePageAsks([](WebKitTabController& self) { self.goForward(); })) {
        return;
    }
    WebKitWebView* view = webView_.get();
    if (!webkit_web_view_can_go_forward(view)) {
        update([&](Tab& tab) {
            tab.canGoBack = webkit_web_view_can_go_back(view);
            tab.canGoForward = false;
        });
        return;
    }
    settlePendingFinish();
    recordNavigationEvent("info", "goForward", webViewURL());
    tabBeforeRequestedLoad_ = tab_;
    updateForRequestedLoad([&](Tab& tab) {
        tab.isLoading = true;
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = true;
    });
    const std::optional<std::string> target = historyItemURI(
        webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(view)));
    webkit_web_view_go_forward(view);
    expectBrowserLoad();
    mayRequestedLoadStayInDocument_ = true;
    // On a busy machine the view may still report the page being left right after the
    // request; the history item names the address the move will load.
    if (target) {
        expectedBrowserLoadURI_ = target;
        requestedLoadURI_ = target;
    }
}

void WebKitTabController::reload()
{
    endFirstLoadHold(true);
    if (waitsWhilePageAsks([](WebKitTabController& self) { self.reload(); })) {
        return;
    }
    // Before its first load a new tab has nothing to load again but its address.
    if (initialLoadPending_ && tab_.url) {
        navigate(*tab_.url);
        return;
    }
    // A tab whose only load became a download has no page in its view to load again.
    if (downloadedBeforeAnyPage_ && !committedURL_ && !isAwaitingRequestedLoad_) {
        return;
    }
    WebKitWebView* view = webView_.get();
    settlePendingFinish();
    recordNavigationEvent("info", "reload", webViewURL());
    tabBeforeRequestedLoad_ = tab_;
    updateForRequestedLoad([&](Tab& tab) {
        tab.isLoading = true;
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
    });
    webkit_web_view_reload(view);
    expectBrowserLoad();
    mayRequestedLoadStayInDocument_ = false;
}

void WebKitTabController::forceReload()
{
    endFirstLoadHold(true);
    if (waitsWhilePageAsks([](WebKitTabController& self) { self.forceReload(); })) {
        return;
    }
    // Before its first load a new tab has nothing to load again but its address.
    if (initialLoadPending_ && tab_.url) {
        navigate(*tab_.url);
        return;
    }
    // A tab whose only load became a download has no page in its view to load again.
    if (downloadedBeforeAnyPage_ && !committedURL_ && !isAwaitingRequestedLoad_) {
        return;
    }
    WebKitWebView* view = webView_.get();
    settlePendingFinish();
    recordNavigationEvent("info", "forceReload", webViewURL());
    tabBeforeRequestedLoad_ = tab_;
    updateForRequestedLoad([&](Tab& tab) {
        tab.isLoading = true;
        tab.canGoBack = webkit_web_view_can_go_back(view);
        tab.canGoForward = webkit_web_view_can_go_forward(view);
    });
    webkit_web_view_reload_bypass_cache(view);
    expectBrowserLoad();
    mayRequestedLoadStayInDocument_ = false;
}

void WebKitTabController::stop()
{
    endFirstLoadHold(true);
    if (std::exchange(initialLoadPending_, false)) {
        diagnostics_.setPhase(NavigationPhase::idle);
    }
    expectedBrowserLoadURI_.reset();
    settlePendingFinish();
    isAwaitingRequestedLoad_ = false;
    requestedLoadURI_.reset();
    tabBeforeRequestedLoad_.reset();
    const bool wasLoading = tab_.isLoading;
    webkit_web_view_stop_loading(webView_.get());
    update([](Tab& tab) { tab.isLoading = false; });
    if (wasLoading) {
        showStandingPageTitle();
    }
}

std::string WebKitTabController::standingPageTitle() const
{
    // The view's title is that of the page it shows: the stopped load's own once it has
    // committed, else the page before it.
    const char* viewTitle = webkit_web_view_get_title(webView_.get());
    std::string title = viewTitle ? viewTitle : "";
    if (title.empty() && committedURL_) {
        const auto host = committedURL_->host();
        title = host && !host->empty() ? *host : "New Tab";
    }
    return title;
}

void WebKitTabController::showStandingPageTitle()
{
    const std::string title = standingPageTitle();
    // No page yet: nothing better than what the tab reads.
    if (!title.empty() && title != tab_.title) {
        update([&](Tab& tab) { tab.title = title; });
    }
}

// --- Zoom

double WebKitTabController::zoomFactor() const
{
    return webkit_web_view_get_zoom_level(webView_.get());
}

void WebKitTabController::zoomIn(double step)
{
    webkit_web_view_set_zoom_level(webView_.get(), PageZoom::zoomedIn(zoomFactor(), step));
}

void WebKitTabController::zoomOut(double step)
{
    webkit_web_view_set_zoom_level(webView_.get(), PageZoom::zoomedOut(zoomFactor(), step));
}

void WebKitTabController::resetZoom()
{
    webkit_web_view_set_zoom_level(webView_.get(), PageZoom::standard);
}

// --- Printing, picture in picture, inspector

namespace {

// One set of print settings for the whole application, so the next print starts where
// the last one left off.
GtkPrintSettings* sharedPrintSettings()
{
    static GtkPrintSettings* settings = gtk_print_settings_new();
    return settings;
}

} // namespace

void WebKitTabController::printPage()
{
    WebKitPrintOperation* operation = webkit_print_operation_new(webView_.get());
    webkit_print_operation_set_print_settings(operation, sharedPrintSettings());
    g_signal_connect(
        operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer) {
            if (GtkPrintSettings* used = webkit_print_operation_get_print_settings(finished)) {
                gtk_print_settings_foreach(
                    used,
                    +[](const char* key, const char* value, gpointer) {
                        gtk_print_settings_set(sharedPrintSettings(), key, value);
                    },
                    nullptr);
            }
            g_object_unref(finished);
        }),
        nullptr);
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(webView_.get()));
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(
        operation, root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    // Printing goes on in the background and ends with "finished"; a cancelled dialog
    // never starts it.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
        g_object_unref(operation);
    }
}

void WebKitTabController::requestPictureInPictureIfPlaying()
{
    // WebKitGTK has no picture-in-picture window: leaving a playing tab keeps its media
    // playing in place.
}

void WebKitTabController::requestPictureInPictureForActiveVideo()
{
    // No picture-in-picture window on this platform; see requestPictureInPictureIfPlaying.
}

void WebKitTabController::openDeveloperTools()
{
    webkit_web_inspector_show(webkit_web_view_get_inspector(webView_.get()));
}

// --- Find

struct WebKitTabControllerFindSignals {
    static void foundText(WebKitFindController*, guint, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->completeFind(true);
    }
    static void failedToFindText(WebKitFindController*, gpointer self)
    {
        static_cast<WebKitTabController*>(self)->completeFind(false);
    }
};

void WebKitTabController::connectFindSignals()
{
    WebKitFindController* finder = webkit_web_view_get_find_controller(webView_.get());
    g_signal_connect(finder, "found-text", G_CALLBACK(WebKitTabControllerFindSignals::foundText),
                     this);
    g_signal_connect(finder, "failed-to-find-text",
                     G_CALLBACK(WebKitTabControllerFindSignals::failedToFindText), this);
}

void WebKitTabController::completeFind(bool found)
{
    if (findCompletions_.empty()) {
        return;
    }
    auto completion = std::move(findCompletions_.front());
    findCompletions_.pop_front();
    if (completion) {
        completion(found);
    }
}

void WebKitTabController::find(const std::string& text, bool backwards,
                               std::function<void(bool)> completion)
{
    WebKitFindController* finder = webkit_web_view_get_find_controller(webView_.get());
    findCompletions_.push_back(std::move(completion));
    // The same search again moves on from the current match; a new text or direction
    // starts a new search from the selection.
    if (lastFindText_ == text && lastFindBackwards_ == backwards) {
        webkit_find_controller_search_next(finder);
        return;
    }
    lastFindText_ = text;
    lastFindBackwards_ = backwards;
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (backwards) {
        options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    }
    webkit_find_controller_search(finder, text.c_str(), options, G_MAXUINT);
}

void WebKitTabController::finishFind()
{
    lastFindText_.reset();
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(webView_.get()));
}

void WebKitTabController::countMatches(const std::string& text,
                                       std::function<void(std::int64_t)> completion)
{
    const std::string needle = text::trimmed(text);
    if (needle.empty()) {
        completion(0);
        return;
    }
    evaluateScript(webView_.get(), WebKitTabPageScripts::matchCountScript(needle),
                   WebKitEnvironment::browserScriptWorld.data(),
                   [completion = std::move(completion)](JSCValue* value, const GError*) {
                       completion(value && jsc_value_is_number(value)
                                      ? static_cast<std::int64_t>(jsc_value_to_double(value))
                                      : 0);
                   });
}

// --- Keyboard focus

void WebKitTabController::focusPage()
{
    GtkWidget* widget = GTK_WIDGET(webView_.get());
    if (gtk_widget_get_root(widget)) {
        gtk_widget_grab_focus(widget);
    }
}

void WebKitTabController::blurEditableFocus()
{
    setEditableFocus(false, std::nullopt);
    evaluateBrowserAct(std::string(WebKitTabPageScripts::blurScript),
                       WebKitEnvironment::browserScriptWorld.data());
    focusPage();
}

void WebKitTabController::restoreEditableFocus(
    const std::optional<WebEditableFocusDescriptor>& descriptor,
    std::function<void(bool)> completion)
{
    if (!descriptor) {
        focusPage();
        if (completion) {
            completion(false);
        }
        return;
    }
    focusPage();
    evaluateBrowserAct(WebKitPageScripts::editableFocusRestorationScript(*descriptor),
                   WebKitEnvironment::browserScriptWorld.data(),
                   [weak = weak_from_this(), completion = std::move(completion)](JSCValue* value,
                                                                                 const GError*) {
                       const bool restored =
                           value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                       if (!restored) {
                           if (auto controller = weak.lock()) {
                               controller->focusPage();
                           }
                       }
                       if (completion) {
                           completion(restored);
                       }
                   });
}

// --- Autofill

void WebKitTabController::autofillPasswordForm(const std::string& username,
                                               const std::string& password, std::string_view origin,
                                               std::function<void(bool filled)> completion)
{
    auto finish = [completion = std::move(completion)](bool filled) {
        if (completion) {
            completion(filled);
        }
    };
    // The user authenticated for one site, which takes seconds; the tab may have moved on
    // to another page meanwhile, and that page must not receive the password.
    const std::optional<URL> committed = environment_->committedURL(tab_.id);
    const std::optional<std::string> committedOrigin =
        committed ? webOrigin(*committed) : std::nullopt;
    if (!committedOrigin) {
        finish(false);
        return;
    }
    if (!isSameWebOrigin(origin, *committed)) {
        // A login form in a frame of another origin: the frame of that origin in the page
        // shown now asked for a login, and gets this one (none asked: nothing is filled).
        environment_->fillFrameLogin(tab_.id, origin, username, password, std::move(finish));
        return;
    }
    // The script checks the origin again: a new page may commit before it runs.
    const std::string world(WebKitEnvironment::passwordScriptWorld);
    evaluateBrowserAct(
        WebKitTabPageScripts::passwordAutofillScript(*committedOrigin, username, password),
        world.c_str(), [finish = std::move(finish)](JSCValue* value, const GError*) {
            finish(value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
        });
}

} // namespace tavrin
