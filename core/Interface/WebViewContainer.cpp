#include "Interface/WebViewContainer.hpp"

#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <webkit/webkit.h>

namespace tavrin {

namespace {

// Takes a widget out of whatever holds it, the way that parent expects.
void removeFromParent(GtkWidget* child)
{
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (!parent) {
        return;
    }
    if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), child);
    } else if (GTK_IS_WINDOW(parent) && gtk_window_get_child(GTK_WINDOW(parent)) == child) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
        gtk_widget_unparent(child);
    }
}

// WebKit lets go of the page's drawn frame when its view leaves a window, and draws a new
// one only when the page changes or the view's size does: moved into a new window of the
// same size, a still page stayed blank until the window was resized. Once the view shows
// in its new place, changing its base colour by one step and back makes WebKit draw the
// whole page again, without the page seeing a resize.
void redrawOnceMapped(GtkWidget* view)
{
    if (gtk_widget_get_mapped(view)) {
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&redrawOnceMapped),
                                             nullptr);
        GdkRGBA base;
        webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(view), &base);
        GdkRGBA nudged = base;
        nudged.red = base.red >= 0.5f ? base.red - 1.0f / 255 : base.red + 1.0f / 255;
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &nudged);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &base);
        return;
    }
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&redrawOnceMapped),
                                         nullptr);
    g_signal_connect(view, "map", G_CALLBACK(&redrawOnceMapped), nullptr);
}

} // namespace

// What a pane shows while its page's web content process is gone.
struct CrashedPageView {
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    Gtk::Image icon;
    Gtk::Label title{"Page crashed"};
    Gtk::Label detail{"The page stopped working. Reload it to open it again."};
    Gtk::Button reload{"Reload"};
    std::function<void()> onReload;

    CrashedPageView()
    {
        box.add_css_class("empty-tab-view");
        box.add_css_class("crashed-page-view");
        box.set_hexpand(true);
        box.set_vexpand(true);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->set_halign(Gtk::Align::CENTER);
        column->set_valign(Gtk::Align::CENTER);
        column->set_vexpand(true);
        icon.set_from_icon_name(
            std::string(freedesktopIconName("exclamationmark.triangle").value_or("")));
        icon.set_pixel_size(34);
        icon.add_css_class("empty-tab-icon");
        column->append(icon);
        title.add_css_class("crashed-page-title");
        title.add_css_class("title-2");
        column->append(title);
        detail.add_css_class("crashed-page-detail");
        detail.add_css_class("dim-label");
        detail.set_wrap(true);
        detail.set_justify(Gtk::Justification::CENTER);
        column->append(detail);
        reload.add_css_class("suggested-action");
        reload.add_css_class("crashed-page-reload");
        reload.set_halign(Gtk::Align::CENTER);
        reload.set_margin_top(6);
        // On a later turn: reloading changes the tab, and the window may rebuild this view
        // while the button's own click is still running.
        reload.signal_clicked().connect([this] {
            if (onReload) {
                MainQueue::async(onReload);
            }
        });
        column->append(reload);
        box.append(*column);
    }
};

struct WebViewHostView::Implementation {
    Gtk::Box box;
    // In the box only while the page is crashed; most panes never need one.
    std::unique_ptr<CrashedPageView> crashed;
    bool showsCrashed = false;
    GWeakRef hostedWebView;
    std::optional<std::int64_t> lastRestoredFocusGeneration;
    GtkGesture* contentFocusMonitor = nullptr; // owned by the box once added
    GtkGesture* historyButtons = nullptr;      // owned by the box once added
    std::optional<UUID> tabID;
    ContentFocus onContentFocus;
    std::optional<UUID> historyTabID;
    HistoryStep onHistoryStep;

    Implementation() { g_weak_ref_init(&hostedWebView, nullptr); }
    ~Implementation() { g_weak_ref_clear(&hostedWebView); }

    GObjectPtr<WebKitWebView> hosted() const
    {
        return GObjectPtr<WebKitWebView>::adopt(
            static_cast<WebKitWebView*>(g_weak_ref_get(const_cast<GWeakRef*>(&hostedWebView))));
    }

    // Whether a point of the host lies on the web view it shows.
    bool isOnHostedView(double x, double y) const
    {
        const auto webView = hosted();
        if (!webView) {
            return false;
        }
        GtkWidget* host = GTK_WIDGET(const_cast<Gtk::Box&>(box).gobj());
        GtkWidget* view = GTK_WIDGET(webView.get());
        double viewX = 0;
        double viewY = 0;
        return gtk_widget_contains(host, x, y) &&
               gtk_widget_translate_coordinates(host, view, x, y, &viewX, &viewY) &&
               gtk_widget_contains(view, viewX, viewY);
    }

    void examinePress(double x, double y)
    {
        if (!tabID || !isOnHostedView(x, y)) {
            return;
        }
        if (onContentFocus) {
            onContentFocus(*tabID);
        }
    }

    void examineHistoryPress(GtkGesture* gesture, double x, double y)
    {
        const unsigned button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        if ((button != 8 && button != 9) || !historyTabID || !onHistoryStep ||
            !isOnHostedView(x, y)) {
            gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
            return;
        }
        // Claimed, the press and its release stop here and never reach the page.
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
        // Stepping changes the window, which may rebuild this host while GTK still
        // delivers the press.
        MainQueue::async(
            [step = onHistoryStep, tab = *historyTabID, back = button == 8] { step(tab, back); });
    }
};

WebViewHostView::WebViewHostView() : implementation_(std::make_unique<Implementation>())
{
    implementation_->box.set_hexpand(true);
    implementation_->box.set_vexpand(true);
}

WebViewHostView::~WebViewHostView()
{
    // The web views, the shown one and those kept out of sight, leave with the box; they
    // live on in their controllers, and the next host's attach places them.
    GtkWidget* host = gtkWidget();
    for (GtkWidget* child = gtk_widget_get_first_child(host); child;) {
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        if (WEBKIT_IS_WEB_VIEW(child)) {
            gtk_box_remove(GTK_BOX(host), child);
        }
        child = next;
    }
    if (implementation_->crashed) {
        implementation_->box.remove(implementation_->crashed->box);
    }
}

Gtk::Widget& WebViewHostView::widget()
{
    return implementation_->box;
}

GtkWidget* WebViewHostView::gtkWidget() const
{
    return GTK_WIDGET(implementation_->box.gobj());
}

WebKitWebView* WebViewHostView::hostedWebView() const
{
    return implementation_->hosted().get();
}

std::optional<std::int64_t> WebViewHostView::lastRestoredFocusGeneration() const
{
    return implementation_->lastRestoredFocusGeneration;
}

bool WebViewHostView::attach(WebKitWebView* webView, bool deferIfWebKitIsPresentingFullscreen,
                             ElementFullscreenTracker::EngineState webKitFullscreenState)
{
    // The record names the view the box holds: a view that is not placed now (none, or
    // one WebKit still presents fullscreen) is not recorded, or the next attach would
    // leave the shown view in the box beside the new one.
    if (!webView || deferIfWebKitIsPresentingFullscreen ||
        ElementFullscreenTracker::isPresentationActive(webKitFullscreenState)) {
        return false;
    }
    g_weak_ref_set(&implementation_->hostedWebView, webView);
    GtkWidget* view = GTK_WIDGET(webView);
    GtkWidget* host = gtkWidget();
    // A pane shows one page. The views of the pane's other pages go out of sight but stay
    // in the box, realized: a web view taken out of its window and put back later is
    // given a new frame buffer, while the page's process and the browser both keep the
    // one it showed last (2-3 MB in each, at every return of a tab, given back only when
    // the view's size changes). Kept realized, the view shows its frame again. A view
    // leaves the box when another host takes it, when the host goes, or with its tab (its
    // controller takes it out as it goes).
    for (GtkWidget* child = gtk_widget_get_first_child(host); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (WEBKIT_IS_WEB_VIEW(child) && child != view && gtk_widget_get_visible(child)) {
            gtk_widget_set_visible(child, FALSE);
        }
    }
    if (gtk_widget_get_parent(view) == host) {
        // Kept here out of sight while another page showed: it shows again, unless the
        // host shows a crashed page in its place.
        if (!implementation_->showsCrashed && !gtk_widget_get_visible(view)) {
            gtk_widget_set_visible(view, TRUE);
        }
        return false;
    }
    // The controller holds the view, so taking it out of another pane does not end it.
    removeFromParent(view);
    gtk_widget_set_hexpand(view, TRUE);
    gtk_widget_set_vexpand(view, TRUE);
    gtk_widget_set_visible(view, !implementation_->showsCrashed);
    gtk_box_prepend(GTK_BOX(host), view);
    redrawOnceMapped(view);
    return true;
}

void WebViewHostView::presentFullscreen(WebKitWebView* webView)
{
    attach(webView, false);
    if (webView && gtk_widget_get_parent(GTK_WIDGET(webView)) == gtkWidget() &&
        !gtk_widget_has_focus(GTK_WIDGET(webView))) {
        gtk_widget_grab_focus(GTK_WIDGET(webView));
    }
}

void WebViewHostView::showCrashedPage(bool crashed, std::function<void()> onReload)
{
    Implementation& parts = *implementation_;
    if (crashed && !parts.crashed) {
        parts.crashed = std::make_unique<CrashedPageView>();
        parts.box.append(parts.crashed->box);
    }
    if (parts.crashed) {
        parts.crashed->reload.set_visible(onReload != nullptr);
        parts.crashed->onReload = std::move(onReload);
    }
    if (parts.showsCrashed == crashed) {
        return;
    }
    parts.showsCrashed = crashed;
    if (!crashed && parts.crashed) {
        // Off a later turn: the view may go while its Reload button's click still runs.
        parts.box.remove(parts.crashed->box);
        MainQueue::async([gone = std::shared_ptr<CrashedPageView>(std::move(parts.crashed))] {});
    }
    // The dead page's view goes out of sight: it would show the page's last picture, or
    // nothing at all once it was drawn elsewhere. A reload brings it back.
    if (const auto webView = parts.hosted();
        webView && gtk_widget_get_parent(GTK_WIDGET(webView.get())) == gtkWidget()) {
        gtk_widget_set_visible(GTK_WIDGET(webView.get()), !crashed);
        if (!crashed) {
            redrawOnceMapped(GTK_WIDGET(webView.get()));
        }
    }
}

bool WebViewHostView::showsCrashedPage() const
{
    return implementation_->showsCrashed;
}

void WebViewHostView::observeContentFocus(const UUID& tabID, ContentFocus onContentFocus)
{
    implementation_->tabID = tabID;
    implementation_->onContentFocus = std::move(onContentFocus);
    if (implementation_->contentFocusMonitor) {
        return;
    }
    // Watches every button in the capture phase and never claims the press, so the
    // click always reaches the page.
    GtkGesture* gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(gesture, "pressed",
                     G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                         static_cast<Implementation*>(data)->examinePress(x, y);
                     }),
                     implementation_.get());
    gtk_widget_add_controller(gtkWidget(), GTK_EVENT_CONTROLLER(gesture));
    implementation_->contentFocusMonitor = gesture;
}

void WebViewHostView::observeHistoryButtons(const UUID& tabID, HistoryStep onHistoryStep)
{
    implementation_->historyTabID = tabID;
    implementation_->onHistoryStep = std::move(onHistoryStep);
    if (implementation_->historyButtons) {
        return;
    }
    // In the capture phase, before WebKit sees the press.
    GtkGesture* gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(
        gesture, "pressed",
        G_CALLBACK(+[](GtkGestureClick* click, int, double x, double y, gpointer data) {
            static_cast<Implementation*>(data)->examineHistoryPress(GTK_GESTURE(click), x, y);
        }),
        implementation_.get());
    gtk_widget_add_controller(gtkWidget(), GTK_EVENT_CONTROLLER(gesture));
    implementation_->historyButtons = gesture;
}

void WebViewHostView::restoreFocusIfNeeded(const BrowserFocusRestorationRequest& request,
                                           const UUID& tabID, RestoreFocus onRestoreFocus)
{
    if (request.tabID != tabID ||
        implementation_->lastRestoredFocusGeneration == request.generation) {
        return;
    }
    if (!request.target.isPage() && !request.target.isWebEditableInput()) {
        return;
    }
    implementation_->lastRestoredFocusGeneration = request.generation;
    // Not inside the update that delivered the request: the window changes its own
    // state when it restores focus.
    MainQueue::async([onRestoreFocus = std::move(onRestoreFocus), tabID, target = request.target] {
        if (onRestoreFocus) {
            onRestoreFocus(tabID, target);
        }
    });
}

std::unique_ptr<WebViewHostView> WebViewContainer::makeView() const
{
    auto host = std::make_unique<WebViewHostView>();
    updateView(*host);
    return host;
}

void WebViewContainer::updateView(WebViewHostView& host) const
{
    if (!controller) {
        return;
    }
    if (presentsElementFullscreen) {
        host.presentFullscreen(controller->webView());
    } else {
        host.attach(controller->webView(), controller->isElementFullscreenActive(),
                    controller->webKitFullscreenState());
    }
    std::function<void()> reload;
    if (onReload) {
        reload = [onReload = onReload, tabID = controller->tab().id] { onReload(tabID); };
    }
    host.showCrashedPage(controller->hasCrashed(), std::move(reload));
    host.observeContentFocus(controller->tab().id, onContentFocus);
    host.observeHistoryButtons(controller->tab().id, onHistoryStep);
    host.restoreFocusIfNeeded(focusRequest, controller->tab().id, onRestoreFocus);
}

} // namespace tavrin
