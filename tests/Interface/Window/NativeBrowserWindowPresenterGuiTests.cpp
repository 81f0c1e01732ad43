// The coordinator's windows on a real display: what the presenter makes, how activation
// and the close button reach the coordinator, and the question before closing one of two.

#include "Interface/Window/NativeBrowserWindowPresenter.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Interface/Window/WindowCloseConfirmation.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Runs the real presenter and close question under a coordinator. Because the harness already
// holds one restored window, a single openWindow() makes two, which is the case where closing asks
// first. Tests act through GTK calls on the toplevel and then run the main loop until the
// coordinator or the screen shows the result.
class NativeBrowserWindowPresenterGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // gtk_init_check() reports a missing display instead of ending the process. A failed
        // assertion returns from here, so the gtkmm setup below is then skipped.
        ASSERT_TRUE(gtk_init_check()) << "no display";
        // GTK was started through its C call and not by a Gtk::Application, so gtkmm's type and
        // wrapper tables have to be set up separately.
        Gtk::init_gtkmm_internals();
    }

    // A coordinator with one restored (primary, unpresented) window over the native
    // presenter and the standard close question.
    CoordinatorHarness app{{.customize = [](BrowserAppCoordinator::Parameters& parameters) {
        // Both are cleared before the native defaults are applied, so nothing the harness may have
        // put here stays in use.
        parameters.windowPresenter = nullptr;
        parameters.windowCloseConfirmation = nullptr;
        applyNativeWindowDefaults(parameters);
    }}};

    static GtkWindow* toplevel(const std::shared_ptr<NativeWindow>& window)
    {
        return GtkNativeWindow::toplevel(window);
    }

    // Looks the dialog up afresh at each call and gives null while none is visible, so it can
    // serve as the condition of a wait.
    static GtkWindow* question()
    {
        return visibleToplevelNamed(WindowCloseConfirmationNames::window);
    }

    // Walks the tree depth first and ends each label's text with a newline; the text of root
    // itself is not included. A box holding label A and an inner box with label B gives "A\nB\n".
    static std::string labelTexts(GtkWidget* root)
    {
        std::string texts;
        for (GtkWidget* child = gtk_widget_get_first_child(root); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_LABEL(child)) {
                texts += gtk_label_get_text(GTK_LABEL(child));
                texts += "\n";
            }
            texts += labelTexts(child);
        }
        return texts;
    }

    // Emits the signal directly, so it needs neither pointer nor keyboard focus. A missing button
    // fails the test but returns only from this helper, not from its caller.
    static void press(GtkWindow* window, const char* buttonName)
    {
        GtkWidget* button = findNamedWidget(GTK_WIDGET(window), buttonName);
        ASSERT_NE(button, nullptr) << buttonName;
        g_signal_emit_by_name(button, "clicked");
    }
};

} // namespace

TEST_F(NativeBrowserWindowPresenterGuiTests, APresentedWindowIsTitledSizedAndShowsItsContent)
{
    auto normal = app->openWindow(std::nullopt, true);
    auto secret = app->openPrivateWindow(true);
    GtkWindow* normalWindow = toplevel(app->nativeWindow(normal->id()));
    GtkWindow* secretWindow = toplevel(app->nativeWindow(secret->id()));
    ASSERT_NE(normalWindow, nullptr);
    ASSERT_NE(secretWindow, nullptr);

    EXPECT_STREQ(gtk_window_get_title(normalWindow), "Tavrin");
    EXPECT_STREQ(gtk_window_get_title(secretWindow), "Tavrin Private");
    EXPECT_TRUE(GTK_IS_APPLICATION_WINDOW(normalWindow));
    int width = 0;
    int height = 0;
    // Reads the size that was asked for, not the one the display granted. The full 1180 × 760
    // needs a work area with room for it: one 736 high would give 704.
    gtk_window_get_default_size(normalWindow, &width, &height);
    EXPECT_EQ(width, 1180);
    EXPECT_EQ(height, 760);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(normalWindow)));

    GtkWidget* content =
        findNamedWidget(GTK_WIDGET(normalWindow), NativeBrowserWindowPresenter::contentName);
    ASSERT_NE(content, nullptr);
    // The content has no width until the main loop has laid the window out, so the size checks
    // have to wait for that.
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_widget_get_width(content) > 0; }, 5));
    EXPECT_GE(gtk_widget_get_width(content), 960);
    EXPECT_GE(gtk_widget_get_height(content), 640);
    EXPECT_NE(findNamedWidget(content, NativeBrowserWindowPresenter::placeholderName), nullptr);
    EXPECT_EQ(normal->nativeWindow(), app->nativeWindow(normal->id()));
}

TEST_F(NativeBrowserWindowPresenterGuiTests, TheActiveWindowIsMarkedFocused)
{
    auto first = app->openWindow(std::nullopt, true);
    auto second = app->openWindow(std::nullopt, true);
    GtkWindow* firstWindow = toplevel(app->nativeWindow(first->id()));
    // Opening alone has already made the second window the focused one, so the change checked at
    // the end comes from the activation.
    ASSERT_EQ(app->focusedWindowID(), second->id());

    gtk_window_present(firstWindow);
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_window_is_active(firstWindow); }, 5))
        << "the display gave the window no focus";
    EXPECT_EQ(app->focusedWindowID(), first->id());
}

TEST_F(NativeBrowserWindowPresenterGuiTests, ClosingOneOfTwoAsksAndCancelKeepsTheWindow)
{
    auto opened = app->openWindow(std::nullopt, true);
    const UUID id = opened->id();
    GtkWindow* window = toplevel(app->nativeWindow(id));

    // Takes the same path as a click on the close button, a close request that the window may hold
    // back while it asks.
    gtk_window_close(window);
    ASSERT_TRUE(MainQueue::runUntil([] { return question() != nullptr; }, 5));
    const std::string texts = labelTexts(GTK_WIDGET(question()));
    EXPECT_NE(texts.find("Close this window?"), std::string::npos) << texts;
    EXPECT_NE(texts.find("This will close the current tab in this window."), std::string::npos);
    EXPECT_TRUE(gtk_window_get_modal(question()));

    // A second click on the close button while the question is open asks nothing more.
    gtk_window_close(window);
    // Lets pending work run first, so that a second question would already be on screen when they
    // are counted.
    MainQueue::drain();
    EXPECT_EQ(visibleToplevelCount(WindowCloseConfirmationNames::window), 1);

    press(question(), WindowCloseConfirmationNames::cancelButton);
    EXPECT_TRUE(MainQueue::runUntil([] { return question() == nullptr; }, 5));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
    EXPECT_EQ(app->windows().size(), 2u);
    EXPECT_NE(app->presentationHandle(id), nullptr);
    // The same toplevel as before, so the window was kept and not closed and built again.
    EXPECT_EQ(toplevel(app->nativeWindow(id)), window);
}

TEST_F(NativeBrowserWindowPresenterGuiTests, CloseWindowClosesItWithoutASecondQuestion)
{
    auto opened = app->openWindow(std::nullopt, true);
    const UUID id = opened->id();
    GtkWindow* window = toplevel(app->nativeWindow(id));
    // The test's own reference keeps the widget valid after the coordinator has dropped the
    // window, as its visibility is still read below.
    g_object_ref(window);
    const std::size_t windows = app->windows().size();
    int windowListChanges = 0;
    // Connected after the window was opened, so only changes caused by the close are counted.
    auto counting = app->changed.connect([&] { ++windowListChanges; });

    gtk_window_close(window);
    ASSERT_TRUE(MainQueue::runUntil([] { return question() != nullptr; }, 5));
    press(question(), WindowCloseConfirmationNames::closeButton);

    EXPECT_TRUE(
        MainQueue::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }, 5));
    // Closing the window after the answer could raise a further close request; draining gives a
    // second question the chance to appear before the check.
    MainQueue::drain();
    EXPECT_EQ(question(), nullptr) << "the window's own close is not asked about";
    EXPECT_EQ(app->windows().size(), windows - 1);
    EXPECT_EQ(app->window(id), nullptr);
    EXPECT_EQ(app->presentationHandle(id), nullptr);
    EXPECT_FALSE(app->hasNativeWindowEntry(id));
    EXPECT_EQ(windowListChanges, 1) << "dropped once";
    // Disconnected before settling, so that later changes no longer reach the counter.
    counting.disconnect();
    app.settle();
    g_object_unref(window);
}

TEST_F(NativeBrowserWindowPresenterGuiTests, TheLastWindowClosesWithoutAQuestion)
{
    auto opened = app->openWindow(std::nullopt, true);
    // Closes the restored window through the coordinator, which leaves the opened one as the last.
    app->closeWindow(app.window(0)->id());
    ASSERT_EQ(app->windows().size(), 1u);
    GtkWindow* window = toplevel(app->nativeWindow(opened->id()));

    gtk_window_close(window);
    MainQueue::drain();

    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(app->windows().empty());
    // With no window left the focused ID must be empty, not that of the window just closed.
    EXPECT_EQ(app->focusedWindowID(), std::nullopt);
    app.settle();
}
