// The window's key holds (the terminal's and the find field's) outlive a C++ window whose
// GTK window is still held elsewhere, as a browser window closed while a page's alert()
// loop stands: they let go of their controllers without wrapping the dead window anew
// (glibmm warns of a second C++ wrapper then) and never read it again.

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Terminal/TerminalKeyHold.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Interface/Window/FindKeyHold.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

class WindowKeyHoldsGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gtk_init_check()) << "no display";
        Gtk::init_gtkmm_internals();
    }

    static std::set<GtkEventController*> controllers(GtkWidget* widget)
    {
        std::set<GtkEventController*> found;
        GListModel* list = gtk_widget_observe_controllers(widget);
        for (guint index = 0; index < g_list_model_get_n_items(list); ++index) {
            auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, index));
            found.insert(controller);
            g_object_unref(controller);
        }
        g_object_unref(list);
        return found;
    }
};

struct HoldCase {
    const char* name;
    // Makes the hold over the window and begins holding keys.
    std::function<std::shared_ptr<void>(Gtk::Window&)> make;
};

const std::vector<HoldCase>& holdCases()
{
    static const std::vector<HoldCase> cases = {
        {"the terminal's key hold",
         [](Gtk::Window& window) {
             auto hold = std::make_shared<TerminalKeyHold>(
                 window, []() -> std::shared_ptr<TerminalPTYSession> { return nullptr; });
             hold->begin();
             return std::shared_ptr<void>(hold);
         }},
        {"the find field's key hold",
         [](Gtk::Window& window) {
             auto hold = std::make_shared<FindKeyHold>(window, std::weak_ptr<BrowserViewModel>());
             hold->begin();
             return std::shared_ptr<void>(hold);
         }},
    };
    return cases;
}

TEST_F(WindowKeyHoldsGuiTests, AHoldMayOutliveItsCppWindowWhileGtkStillHoldsTheWindow)
{
    for (const HoldCase& row : holdCases()) {
        SCOPED_TRACE(row.name);
        auto window = std::make_unique<Gtk::Window>();
        // What still holds the GTK window once its C++ window is gone: a page's dialog.
        auto* held = GTK_WIDGET(g_object_ref(window->gobj()));
        const auto before = controllers(held);
        std::shared_ptr<void> hold = row.make(*window);
        std::vector<GtkEventController*> added;
        for (GtkEventController* controller : controllers(held)) {
            if (!before.contains(controller)) {
                added.push_back(GTK_EVENT_CONTROLLER(g_object_ref(controller)));
            }
        }
        ASSERT_FALSE(added.empty());
        int warnings = 0;
        const guint handler = g_log_set_handler(
            nullptr, G_LOG_LEVEL_WARNING,
            +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
                ++*static_cast<int*>(count);
            },
            &warnings);
        const guint glibmmHandler = g_log_set_handler(
            "glibmm", G_LOG_LEVEL_WARNING,
            +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
                ++*static_cast<int*>(count);
            },
            &warnings);
        window.reset();
        // What is due runs meanwhile.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        hold.reset();
        g_log_remove_handler(nullptr, handler);
        g_log_remove_handler("glibmm", glibmmHandler);
        EXPECT_EQ(warnings, 0);
        for (GtkEventController* controller : added) {
            EXPECT_EQ(gtk_event_controller_get_widget(controller), nullptr);
            g_object_unref(controller);
        }
        g_object_unref(held);
    }
}

} // namespace
} // namespace tavrin
