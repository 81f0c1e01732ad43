/*
 * Supplies a tab's icon from one of two sources, and follow() chooses which. With a web view, it
 * listens for the view's favicon property and reads the icon from the view on demand; without one,
 * it may ask WebKit's favicon database for the tab's address and keep the answer. Taking up one
 * source drops the other, so favicon() can decide by whether a web view is held.
 */
#include "Interface/Tabs/TabFaviconSource.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"

#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace tavrin {

// Shared ownership exists for the sake of the database lookup, which holds a weak reference and
// can finish after the source is gone.
struct TabFaviconSource::Implementation : std::enable_shared_from_this<Implementation> {
    std::function<void()> onChange;
    GObjectPtr<WebKitWebView> webView;
    gulong faviconHandler = 0;
    GObjectPtr<GdkTexture> storedIcon;
    GObjectPtr<GCancellable> lookup;
    std::optional<std::string> lookedUpAddress;

    ~Implementation()
    {
        stopFollowingView();
        cancelLookup();
    }

    void stopFollowingView()
    {
        // The handler was connected with a bare pointer to this object, and the view can outlive
        // it, so it must be disconnected before the reference is let go.
        if (webView && faviconHandler) {
            g_signal_handler_disconnect(webView.get(), faviconHandler);
        }
        faviconHandler = 0;
        webView = {};
    }

    void cancelLookup()
    {
        if (lookup) {
            g_cancellable_cancel(lookup.get());
        }
        lookup = {};
        lookedUpAddress.reset();
    }

    static void faviconChanged(WebKitWebView*, GParamSpec*, gpointer data)
    {
        auto* self = static_cast<Implementation*>(data);
        if (self->onChange) {
            self->onChange();
        }
    }

    void followView(WebKitWebView* view)
    {
        if (webView.get() == view) {
            return;
        }
        stopFollowingView();
        webView = GObjectPtr<WebKitWebView>::retain(view);
        faviconHandler =
            g_signal_connect(view, "notify::favicon", G_CALLBACK(faviconChanged), this);
    }

    // What WebKit stored for the address (a normal session only); answers later.
    void lookUpStoredIcon(WebKitFaviconDatabase* database, const std::string& address)
    {
        // An address already asked for is not asked again, even if it had no icon, so repeated
        // follow() calls start a single lookup.
        if (lookedUpAddress == address) {
            return;
        }
        cancelLookup();
        storedIcon = {};
        lookedUpAddress = address;
        lookup = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        // The C callback takes one untyped pointer, so the weak reference travels on the heap; the
        // callback takes ownership of it first and so frees it on each path.
        auto* weak = new std::weak_ptr<Implementation>(weak_from_this());
        webkit_favicon_database_get_favicon(
            database, address.c_str(), lookup.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<Implementation>> owner(
                    static_cast<std::weak_ptr<Implementation>*>(data));
                GError* error = nullptr;
                GdkTexture* texture = webkit_favicon_database_get_favicon_finish(
                    WEBKIT_FAVICON_DATABASE(source), result, &error);
                if (error) {
                    g_error_free(error);
                }
                auto self = owner->lock();
                if (!self) {
                    // The finish call hands over a reference to the texture, which must be
                    // released here as nobody is left to adopt it.
                    if (texture) {
                        g_object_unref(texture);
                    }
                    return;
                }
                self->storedIcon = GObjectPtr<GdkTexture>::adopt(texture);
                if (texture && self->onChange) {
                    self->onChange();
                }
            },
            weak);
    }
};

TabFaviconSource::TabFaviconSource(std::function<void()> onChange)
    : implementation_(std::make_shared<Implementation>())
{
    implementation_->onChange = std::move(onChange);
}

TabFaviconSource::~TabFaviconSource() = default;

void TabFaviconSource::follow(const BrowserViewModel& model, const Tab& tab)
{
    Implementation& parts = *implementation_;
    auto controller = std::dynamic_pointer_cast<WebKitTabController>(model.engine(tab.id));
    if (controller && controller->webView()) {
        parts.cancelLookup();
        parts.storedIcon = {};
        parts.followView(controller->webView());
        return;
    }
    parts.stopFollowingView();
    auto profile = std::dynamic_pointer_cast<WebKitBrowserProfile>(model.profile());
    // Without an address, in a private window or with a session that keeps nothing on disk, the
    // database is not asked, and an icon left from an earlier address is dropped.
    if (!tab.url || model.windowState().isPrivate || !profile || !profile->environment() ||
        !profile->environment()->isPersistent()) {
        parts.cancelLookup();
        parts.storedIcon = {};
        return;
    }
    if (WebKitFaviconDatabase* database =
            WebKitEnvironment::pageIcons(profile->environment()->networkSession())) {
        parts.lookUpStoredIcon(database, tab.url->absoluteString());
    }
}

GdkTexture* TabFaviconSource::favicon() const
{
    const Implementation& parts = *implementation_;
    if (parts.webView) {
        return webkit_web_view_get_favicon(parts.webView.get());
    }
    return parts.storedIcon.get();
}

} // namespace tavrin
