// Window chords pressed through the X server while a sidebar panel or the find bar is
// open: they act once the keyboard is in the page, and while a text field of the panel or
// the find bar has it they are refused with a bubble that says so.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

constexpr const char* refusal = "Press Esc to leave text input before Close Tab";

class WindowChordsOverPanelsGuiTests : public testing::WindowChordsGuiTest {
protected:
    Gtk::Widget* keyboardWidget() { return window ? window->get_focus() : nullptr; }

    bool keyboardInTextField()
    {
        Gtk::Widget* focus = keyboardWidget();
        return focus && GTK_IS_EDITABLE(focus->gobj());
    }

    // Whether the bubble shows `text` on screen: mapped, drawn at a size, inside the
    // window and not under the left area.
    bool bubbleShows(const std::string& text)
    {
        auto* label = dynamic_cast<Gtk::Label*>(testing::findByClass(*root, "status-bubble"));
        if (!label || !label->get_mapped() || label->get_text().raw() != text) {
            return false;
        }
        const testing::Bounds shown = bounds(*label);
        return shown.width > 0 && shown.height > 0 && shown.maxX() <= root->get_width() &&
               shown.maxY() <= root->get_height();
    }
};

TEST_F(WindowChordsOverPanelsGuiTests, CtrlWActsOnceThePageHasTheKeysAndIsRefusedInTheirFields)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.fallback([](const testing::LocalHTTPServer::Request& request) {
        return testing::LocalHTTPServer::Response{
            .body = "<!doctype html><title>Page " + request.target +
                    "</title><body style='margin:0;height:100vh'><p>text"};
    });
    struct Opening {
        std::string name;
        // Opens the place and puts the keyboard in one of its text fields.
        std::function<void()> open;
        bool leavesWithEscape = false;
    };
    const auto panel = [this](BrowserPanel shown, const char* fieldClass) {
        return [this, shown, fieldClass] {
            (*harness)->openPanel(shown);
            if (shown == BrowserPanel::settings) {
                (*harness)->selectSettingsSection(BrowserSettingsSection::shortcuts);
            }
            Gtk::Widget* field = nullptr;
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    field = testing::findByClass(*root, fieldClass);
                    return field && field->get_mapped();
                },
                10))
                << "no field " << fieldClass;
            field->grab_focus();
        };
    };
    const std::vector<Opening> openings{
        {"find bar",
         [] {
             ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+f"));
         },
         false},
        {"settings", panel(BrowserPanel::settings, "shortcut-filter-field"), true},
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.name);
        std::vector<Tab> tabs;
        for (const char* path : {"/one", "/two", "/three"}) {
            tabs.push_back(Tab::fresh(URL::parse(server.url(path))));
        }
        BrowserWindowState state(UUID(), {TabGroup(tabs, tabs.front().id)});
        makeHarness(std::move(state));
        presentRoot(*harness, 1180, 760, true);
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
        // The program draws as the browser draws here (TestSupport/RendererChoice.hpp): GL on
        // a software rasteriser held a freshly opened panel's frames, and with them the
        // page's answer to a close, for up to half a minute with every core busy.
        const char* chosen = std::getenv("GSK_RENDERER");
        if (chosen && std::string(chosen) == "cairo") {
            GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window->gobj()));
            EXPECT_TRUE(GSK_IS_CAIRO_RENDERER(renderer))
                << "the window draws with " << G_OBJECT_TYPE_NAME(renderer);
        }
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 30));
        ASSERT_EQ(tabCount(), 3u);

        opening.open();
        ASSERT_TRUE(MainQueue::runUntil([&] { return keyboardInTextField(); }, 10))
            << "the field never took the keyboard";

        // Typed into a field, the chord is refused, and the bubble says so.
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return bubbleShows(refusal); }, 10))
            << "no bubble; the status says: " << (*harness)->statusMessage();
        EXPECT_EQ(tabCount(), 3u);

        if (opening.leavesWithEscape) {
            // Escape lets the field go, as the bubble says; the panel stays open.
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers Escape"));
            ASSERT_TRUE(MainQueue::runUntil([&] { return !keyboardInTextField(); }, 10))
                << "Escape left the keyboard in the field";
            EXPECT_EQ((*harness)->activePanel(), BrowserPanel::settings);
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
            EXPECT_TRUE(MainQueue::runUntil([&] { return tabCount() == 2; }, 10))
                << "Ctrl+W closed no tab; the status says: " << (*harness)->statusMessage();
        }

        // A click into the page gives the keyboard, and the chord, back.
        const std::shared_ptr<BrowserEngine> engine = (*harness)->engine((*harness)->focusedTab()->id);
        ASSERT_NE(engine, nullptr);
        WebKitWebView* webView = WebKitTabController::webViewOf(*engine);
        ASSERT_NE(webView, nullptr);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return gtk_widget_get_mapped(GTK_WIDGET(webView)) &&
                       gtk_widget_get_width(GTK_WIDGET(webView)) > 100 && allLoaded();
            },
            20))
            << "the page was never shown";
        clickInto(GTK_WIDGET(webView));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                Gtk::Widget* focus = keyboardWidget();
                return focus && (focus->gobj() == GTK_WIDGET(webView) ||
                                 gtk_widget_is_ancestor(focus->gobj(), GTK_WIDGET(webView)));
            },
            10))
            << "the click left the keyboard in "
            << (keyboardWidget() ? G_OBJECT_TYPE_NAME(keyboardWidget()->gobj()) : "nothing");
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
        const std::size_t left = opening.leavesWithEscape ? 1 : 2;
        EXPECT_TRUE(MainQueue::runUntil([&] { return tabCount() == left; }, 10))
            << "Ctrl+W closed no tab; the status says: " << (*harness)->statusMessage();

        RootViewGuiTest::TearDown();
        harness->model.reset();
        harness.reset();
        registry->removeAllControllers();
    }
}

} // namespace
} // namespace tavrin
