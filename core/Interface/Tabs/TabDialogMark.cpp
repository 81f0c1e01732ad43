/*
 * Shows or hides one icon according to whether the web view it follows has a script dialog waiting
 * for its tab. follow() looks up the tab's current web view, holds a reference to it and refreshes
 * the icon at once. Between calls, a watch registered with WebKitScriptDialogs calls back with a
 * view, and the icon is refreshed when that is the one followed.
 */
#include "Interface/Tabs/TabDialogMark.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Support/GObjectPtr.hpp"

#include <gtkmm.h>
#include <webkit/webkit.h>

namespace tavrin {

struct TabDialogMark::Implementation {
    Gtk::Image icon;
    GObjectPtr<WebKitWebView> webView;
    unsigned watch = 0;

    Implementation()
    {
        icon.set_name(widgetName);
        icon.add_css_class("tab-dialog-mark");
        icon.set_from_icon_name(
            std::string(freedesktopIconName("questionmark.circle").value_or("")));
        icon.set_tooltip_text(tooltip);
        icon.set_valign(Gtk::Align::CENTER);
        icon.set_hexpand(false);
        icon.set_visible(false);
        watch = WebKitScriptDialogs::watchDialogsWaitingForTheirTab([this](WebKitWebView* view) {
            if (view == webView.get()) {
                refresh();
            }
        });
    }

    // The watch's callback captures this object, so it has to be withdrawn before the icon and the
    // web view reference are destroyed.
    ~Implementation() { WebKitScriptDialogs::unwatchDialogsWaitingForTheirTab(watch); }

    void refresh()
    {
        const bool asks = webView && WebKitScriptDialogs::hasDialogWaitingForItsTab(webView.get());
        if (icon.get_visible() != asks) {
            icon.set_visible(asks);
        }
    }
};

TabDialogMark::TabDialogMark() : implementation_(std::make_unique<Implementation>()) {}

TabDialogMark::~TabDialogMark() = default;

Gtk::Widget& TabDialogMark::widget()
{
    return implementation_->icon;
}

void TabDialogMark::follow(const BrowserViewModel& model, const Tab& tab)
{
    Implementation& parts = *implementation_;
    auto controller = std::dynamic_pointer_cast<WebKitTabController>(model.engine(tab.id));
    WebKitWebView* view = controller ? controller->webView() : nullptr;
    if (parts.webView.get() != view) {
        // Null drops the old view. Holding a reference keeps the pointer comparisons sound, since
        // a live view's address cannot be reused by another.
        parts.webView = view ? GObjectPtr<WebKitWebView>::retain(view) : GObjectPtr<WebKitWebView>();
    }
    parts.refresh();
}

} // namespace tavrin
