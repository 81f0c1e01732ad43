// The browser's one spare web view: made ahead so that the next tab's first load finds a
// web process already running. Before the first spare, at start, that is the first page's.

#include "Infrastructure/WebKitEnvironment.hpp"

#include "Support/StartTrace.hpp"

#include <webkit/webkit.h>

#include <functional>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

// The blank page a spare shows. Given as HTML at "about:blank", it is the view's first
// document the way a new view's own empty one is: the next load takes its place in the
// history instead of going after it, and WebKit keeps that load in the spare's process.
constexpr const char* spareBlankAddress = "about:blank";

// A spare is made once a page that is loading has loaded (looked for this often): a process
// starting beside that load slows it, the browser's first page at start (its first paint
// came 10-15 % later) or the very load of the tab that took the last spare. A page that
// keeps loading gets one after `remakeAtTheLatest` all the same.
constexpr guint remakeCheckMilliseconds = 250;
constexpr gint64 remakeAtTheLatest = 30 * G_USEC_PER_SEC;

// Marks a spare view until its blank page has been heard to finish loading.
constexpr const char* blankPageUnderwayKey = "tavrin-spare-blank-page-underway";

void spareLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // A failed load finishes too.
    if (event == WEBKIT_LOAD_FINISHED) {
        g_object_set_data(G_OBJECT(view), blankPageUnderwayKey, nullptr);
    }
}

struct SpareView {
    const WebKitEnvironment* owner = nullptr;
    GObjectPtr<WebKitWebView> view;
    gulong terminatedHandler = 0;
    gulong loadHandler = 0;
    // The first page's view at start, until the first spare is made: its process is
    // already starting, and the one tab that asks for a view meanwhile shares it.
    const WebKitEnvironment* startingOwner = nullptr;
    GWeakRef starting{};
    // Told of the tab's view that shares it.
    std::function<void(WebKitWebView*)> startingShared;

    void forgetStarting()
    {
        startingOwner = nullptr;
        g_weak_ref_set(&starting, nullptr);
        startingShared = nullptr;
    }

    void clear()
    {
        if (view && terminatedHandler != 0) {
            g_signal_handler_disconnect(view.get(), terminatedHandler);
        }
        if (view && loadHandler != 0) {
            g_signal_handler_disconnect(view.get(), loadHandler);
        }
        terminatedHandler = 0;
        loadHandler = 0;
        owner = nullptr;
        view = {};
    }
};

// Never destroyed: at exit WebKit may be gone before the statics are.
SpareView& spare()
{
    static SpareView& slot = *new SpareView;
    return slot;
}

void spareProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer)
{
    // Its process crashed or was ended for memory: a tab given it would start one anyway.
    if (spare().view.get() == view) {
        spare().clear();
    }
}

} // namespace

void WebKitEnvironment::prepareSpareWebView()
{
    if (spare().owner == this && spare().view) {
        return;
    }
    spare().clear();
    spare().forgetStarting();
    startTrace::mark("spare web view: made");
    GObjectPtr<WebKitWebView> view = createWebView();
    spare().terminatedHandler = g_signal_connect(view.get(), "web-process-terminated",
                                                 G_CALLBACK(spareProcessEnded), nullptr);
    g_object_set_data(G_OBJECT(view.get()), blankPageUnderwayKey, GINT_TO_POINTER(1));
    spare().loadHandler =
        g_signal_connect(view.get(), "load-changed", G_CALLBACK(spareLoadChanged), nullptr);
    webkit_web_view_load_html(view.get(), "", spareBlankAddress);
    spare().owner = this;
    spare().view = std::move(view);
}

GObjectPtr<WebKitWebView> WebKitEnvironment::takeSpareWebView()
{
    if (spare().startingOwner == this && !spare().view) {
        const auto starting = GObjectPtr<WebKitWebView>::adopt(
            static_cast<WebKitWebView*>(g_weak_ref_get(&spare().starting)));
        const auto shared = std::move(spare().startingShared);
        spare().forgetStarting();
        if (starting) {
            // Only the first pages share a process here, and their tabs are no opener and
            // popup; the process is theirs together, and closing one never ends it.
            startTrace::mark("a tab shares the starting page's process");
            GObjectPtr<WebKitWebView> view = createWebViewInProcessOf(starting.get());
            if (shared) {
                shared(view.get());
            }
            return view;
        }
    }
    if (spare().owner != this || !spare().view) {
        return {};
    }
    GObjectPtr<WebKitWebView> view = std::move(spare().view);
    g_signal_handler_disconnect(view.get(), spare().terminatedHandler);
    g_signal_handler_disconnect(view.get(), spare().loadHandler);
    spare().terminatedHandler = 0;
    spare().loadHandler = 0;
    spare().owner = nullptr;
    prepareSpareWebViewOnceLoaded(view.get());
    return view;
}

void WebKitEnvironment::prepareSpareWebViewOnceLoaded(WebKitWebView* loading)
{
    struct Remake {
        WebKitEnvironment* environment;
        std::shared_ptr<bool> alive;
        GWeakRef loading;
        gint64 latest;
    };
    auto* remake = new Remake{this, alive_, {}, g_get_monotonic_time() + remakeAtTheLatest};
    g_weak_ref_init(&remake->loading, loading);
    g_timeout_add_full(
        G_PRIORITY_LOW, remakeCheckMilliseconds,
        +[](gpointer data) -> gboolean {
            auto* remake = static_cast<Remake*>(data);
            // Not when another environment made one meanwhile, or this one went.
            if (!*remake->alive || spare().view) {
                return G_SOURCE_REMOVE;
            }
            if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&remake->loading))) {
                const char* uri = webkit_web_view_get_uri(view);
                const bool loading = webkit_web_view_is_loading(view) || !uri ||
                                     std::string_view(uri) == spareBlankAddress;
                g_object_unref(view);
                if (loading && g_get_monotonic_time() < remake->latest) {
                    return G_SOURCE_CONTINUE;
                }
            }
            remake->environment->prepareSpareWebView();
            return G_SOURCE_REMOVE;
        },
        remake, +[](gpointer data) {
            auto* remake = static_cast<Remake*>(data);
            g_weak_ref_clear(&remake->loading);
            delete remake;
        });
}

void WebKitEnvironment::shareStartingWebProcess(WebKitWebView* starting,
                                                std::function<void(WebKitWebView*)> shared)
{
    spare().startingOwner = this;
    g_weak_ref_set(&spare().starting, starting);
    spare().startingShared = std::move(shared);
}

bool WebKitEnvironment::isSpareBlankPageUnderway(WebKitWebView* webView)
{
    return webView && g_object_get_data(G_OBJECT(webView), blankPageUnderwayKey) != nullptr;
}

WebKitWebView* WebKitEnvironment::spareWebView() const
{
    return spare().owner == this ? spare().view.get() : nullptr;
}

void WebKitEnvironment::dropSpareWebView()
{
    if (spare().owner == this) {
        spare().clear();
    }
    if (spare().startingOwner == this) {
        spare().forgetStarting();
    }
}

} // namespace tavrin
