#pragma once

// Set-up the gui tests of closing pages share: a window of two real WebKit tabs served by a
// test server (another page, then the page the test closes), and what they read of the
// browser's own questions on screen.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

namespace tavrin::testing {

// The pages a close waits on: an ordinary loaded page, one still loading (its image
// never comes while a test runs), one whose "Leave this page?" handler works 5 s, and one
// whose handler works `busySeconds` (longer than WebKit needs to find its process silent)
// and then reaches the network at "/after": a page closed by the person's choice must not
// get that far.
enum class ClosingPage { ordinary, loading, slowHandler, busyHandler };

inline LocalHTTPServer::Response closingPageResponse(ClosingPage page, double busySeconds)
{
    const std::string head = "<!doctype html><title>Page</title>";
    switch (page) {
    case ClosingPage::ordinary:
        return {200, "text/html; charset=utf-8", head + "<p>text</p>"};
    case ClosingPage::loading:
        return {200, "text/html; charset=utf-8", head + "<img src='/never'>"};
    case ClosingPage::slowHandler:
        return {200, "text/html; charset=utf-8",
                head + "<script>addEventListener('beforeunload', () => {"
                       " const until = Date.now() + 5000; while (Date.now() < until) {} });"
                       "</script>"};
    case ClosingPage::busyHandler:
        return {200, "text/html; charset=utf-8",
                head + "<script>addEventListener('beforeunload', () => {"
                       " const until = Date.now() + " +
                    std::to_string(int(busySeconds * 1000)) +
                    "; while (Date.now() < until) {}"
                    " fetch('/after', {keepalive: true}); });</script>"};
    }
    return {};
}

// The routes of those pages' server: the page at `pagePath`, the image that never comes,
// the handler's late request and an ordinary other page at "/other".
inline void routeClosingPages(LocalHTTPServer& server, const std::string& pagePath,
                              ClosingPage page, double busySeconds)
{
    server.route(pagePath, closingPageResponse(page, busySeconds));
    server.route("/never", {200, "image/png", "", 120});
    server.route("/after", {200, "text/plain", "after"});
    server.route("/other", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Other</title><body>other</body>"});
}

inline std::string closingPageName(ClosingPage page)
{
    switch (page) {
    case ClosingPage::ordinary:
        return "OrdinaryPage";
    case ClosingPage::loading:
        return "LoadingPage";
    case ClosingPage::slowHandler:
        return "SlowHandler";
    case ClosingPage::busyHandler:
        return "SilentHandler";
    }
    return "";
}

// Presses the dialog's button of that name, as a click does.
inline void pressNamed(GtkWindow* dialog, const char* name)
{
    GtkWidget* button = findNamedWidget(GTK_WIDGET(dialog), name);
    ASSERT_NE(button, nullptr) << name;
    g_signal_emit_by_name(button, "clicked");
}

inline std::string buttonLabel(GtkWidget* button)
{
    const char* label = button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button))
                                                        : nullptr;
    return label ? label : "";
}

// The visible dialog of the browser's titled `title`, if one stands.
inline GtkWindow* visibleDialogTitled(const char* title)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        g_object_unref(window);
        const char* name = gtk_widget_get_name(GTK_WIDGET(window));
        const char* shown = gtk_window_get_title(window);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && name &&
            std::string(name) == WebKitScriptDialogs::windowName && shown &&
            std::string(shown) == title) {
            return window;
        }
    }
    return nullptr;
}

// WebKit's word that a page's web process was ended as the browser asked, heard from the
// watch's construction on.
class WebProcessEndWatch {
public:
    explicit WebProcessEndWatch(WebKitWebView* view) : view_(GObjectPtr<WebKitWebView>::retain(view))
    {
        g_signal_connect(view_.get(), "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer watch) {
                             if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
                                 static_cast<WebProcessEndWatch*>(watch)->ended_ = true;
                             }
                         }),
                         this);
    }
    ~WebProcessEndWatch() { g_signal_handlers_disconnect_by_data(view_.get(), this); }
    WebProcessEndWatch(const WebProcessEndWatch&) = delete;
    WebProcessEndWatch& operator=(const WebProcessEndWatch&) = delete;

    bool ended() const { return ended_; }

private:
    GObjectPtr<WebKitWebView> view_;
    bool ended_ = false;
};

inline bool isOpen(const BrowserViewModel& model, const UUID& tabID)
{
    for (const Tab& tab : model.windowState().allTabs()) {
        if (tab.id == tabID) {
            return true;
        }
    }
    return false;
}

// One group of two tabs: `other` (an ordinary page) and, to its right where the group
// closes reach it, `page`, which the test closes. The page is selected on construction;
// `showPage` waits until its engine reads as the test needs.
struct ClosingPagesWindow {
    ClosingPagesWindow(const LocalHTTPServer& server, const std::string& otherPath,
                       const std::string& pagePath)
        : registry(makeWebKitRegistry()), other(Tab::fresh(URL::parse(server.url(otherPath)))),
          page(Tab::fresh(URL::parse(server.url(pagePath)))),
          window(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({other, page})})))
    {
        window->select(page.id);
    }

    ~ClosingPagesWindow()
    {
        engine.reset();
        window.model.reset();
        registry->removeAllControllers();
    }

    // Whether the page's engine came and read as `loaded` wants within `seconds`.
    bool showPage(const std::function<bool(const Tab&)>& loaded, double seconds = 30)
    {
        return window.settleUntil(
            [&] {
                engine = window->engine(page.id);
                return engine && loaded(engine->tab());
            },
            seconds);
    }

    WebKitWebView* pageView() const
    {
        return engine ? WebKitTabController::webViewOf(*engine) : nullptr;
    }

    std::shared_ptr<TabRegistry> registry;
    Tab other;
    Tab page;
    WindowHarness window;
    std::shared_ptr<BrowserEngine> engine;
};

} // namespace tavrin::testing
