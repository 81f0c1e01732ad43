// "Developer Tools" opens WebKit's inspector on the tab's page.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavrin {
namespace {

class WebKitInspectorGuiTests : public testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        WebKitTabControllerGuiFixture::SetUp();
        server_.route("/page", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>Inspected</title><p>page</p>"});
    }
};

TEST_F(WebKitInspectorGuiTests, DeveloperToolsOpenTheInspectorOnThePage)
{
    WebKitTabController& controller = open(URL::parse(server_.url("/page")));
    waitUntilFinished(server_.url("/page"));
    WebKitWebView* page = controller.webView();
    ASSERT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(page)));
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(page);

    controller.openDeveloperTools();
    // The inspector's own page comes up in a window of its own or docked beside the page.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
            return view && gtk_widget_get_mapped(GTK_WIDGET(view));
        },
        30))
        << "no inspector appeared";
    webkit_web_inspector_close(inspector);
}

} // namespace
} // namespace tavrin
