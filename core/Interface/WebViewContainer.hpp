#pragma once

// Shows a tab's page in the window: one host per visible web pane (split panes and the
// element-fullscreen presentation alike). The host holds the tab controller's web view
// without owning it, keeps it filling the pane, tells the window when the user clicks
// into the page, and carries out each of the window's focus-restoration requests for
// its tab exactly once, on a later turn of the main loop.

#include "Application/ElementFullscreenTracker.hpp"
#include "Domain/BrowserFocusModels.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Widget;
}
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin {

class WebKitTabController;

class WebViewHostView {
public:
    using RestoreFocus = std::function<void(const UUID& tabID, const BrowserFocusTarget& target)>;
    using ContentFocus = std::function<void(const UUID& tabID)>;
    using HistoryStep = std::function<void(const UUID& tabID, bool back)>;

    WebViewHostView();
    // Lets go of the web view (its controller keeps it) and of the click watch.
    ~WebViewHostView();
    WebViewHostView(const WebViewHostView&) = delete;
    WebViewHostView& operator=(const WebViewHostView&) = delete;

    Gtk::Widget& widget();
    GtkWidget* gtkWidget() const;

    // Puts the web view into this host, taking it from wherever it is, unless a page
    // element of it is fullscreen: then the view stays in the element-fullscreen host.
    // Answers whether the view moved here.
    bool attach(WebKitWebView* webView, bool deferIfWebKitIsPresentingFullscreen,
                ElementFullscreenTracker::EngineState webKitFullscreenState =
                    ElementFullscreenTracker::EngineState::notInFullscreen);
    // The element-fullscreen host's attach: WebKitGTK draws the fullscreen element in the
    // web view where it stands (it only makes the window fullscreen), so the view comes
    // here whatever WebKit is doing, and takes the keyboard: the page's keys and Escape,
    // which WebKit reads as leaving fullscreen, go to the focused view.
    void presentFullscreen(WebKitWebView* webView);
    // Any mouse button pressed inside the hosted web view reports the tab; the press
    // still goes on to the page.
    void observeContentFocus(const UUID& tabID, ContentFocus onContentFocus);
    // The mouse's Back and Forward buttons (8 and 9) pressed inside the hosted web view
    // step the tab's history, on a later turn. The browser takes those presses whole: the
    // page sees neither the press nor its release, so one press never does two things.
    void observeHistoryButtons(const UUID& tabID, HistoryStep onHistoryStep);
    // Acts on a request for this host's tab whose target lies in the page, once per
    // generation.
    void restoreFocusIfNeeded(const BrowserFocusRestorationRequest& request, const UUID& tabID,
                              RestoreFocus onRestoreFocus);

    // While the page's web content process is gone the host shows that in place of the
    // dead page (whose last picture, or nothing at all, is all the view still has) with a
    // Reload button that calls `onReload`.
    void showCrashedPage(bool crashed, std::function<void()> onReload);
    bool showsCrashedPage() const;

    WebKitWebView* hostedWebView() const;
    std::optional<std::int64_t> lastRestoredFocusGeneration() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

// What the window chrome hands the host on every update: the tab, the window's current
// focus-restoration request, the window's two focus callbacks and what reloads the tab.
struct WebViewContainer {
    using Reload = std::function<void(const UUID& tabID)>;

    std::shared_ptr<WebKitTabController> controller;
    BrowserFocusRestorationRequest focusRequest;
    WebViewHostView::RestoreFocus onRestoreFocus;
    WebViewHostView::ContentFocus onContentFocus;
    WebViewHostView::HistoryStep onHistoryStep;
    Reload onReload;
    // This host shows the tab's element fullscreen (the pane hosts leave the view to it).
    bool presentsElementFullscreen = false;

    std::unique_ptr<WebViewHostView> makeView() const;
    // Attach, show a crashed page, watch clicks and the history buttons, restore focus: in
    // that order, on every
    // change of the inputs.
    void updateView(WebViewHostView& host) const;
};

} // namespace tavrin
