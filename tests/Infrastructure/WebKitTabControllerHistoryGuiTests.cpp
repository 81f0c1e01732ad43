// The tab follows its page through the page's own history: moves inside one document
// (an in-page link, pushState and replaceState, back and forward between such entries, an
// agent's navigation to a fragment of the page shown), and loads that would send a form
// again.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

using namespace tavrin;

namespace {

// The 'to-two' link is what the test clicks from script, and 'part2' is the target that gives the
// address its "#part2". The title differs from the one served at /doc/replaced, so the title shows
// which document is really loaded.
const char* documentPage = "<!doctype html><title>Long Document</title><body>"
                           "<a id='to-two' href='#part2'>two</a>"
                           "<div style='height:3000px'></div><h2 id='part2'>Two</h2></body>";

class WebKitTabControllerHistoryGuiTests
    : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before any route is added to its server.
        WebKitTabControllerGuiFixture::SetUp();
        server_.route("/doc", {200, "text/html; charset=utf-8", documentPage});
        // The history test reaches this address first through replaceState, which changes the
        // address without fetching anything. This body and title appear only once something really
        // loads the path, as the reload at the end does.
        server_.route("/doc/replaced",
                      {200, "text/html; charset=utf-8",
                       "<!doctype html><title>Replaced Address</title><body>loaded</body>"});
    }

    // A tab without an address reads "none", so a comparison fails with a readable message instead
    // of dereferencing an empty value.
    std::string shownAddress() const
    {
        return controller_->tab().url ? controller_->tab().url->absoluteString() : "none";
    }

};

// Every move inside the document shows at once in the tab and in what the window was told:
// its address and history flags follow, its title stays, and it never reads loading.
TEST_F(WebKitTabControllerHistoryGuiTests, MovesInsideTheDocumentAreFollowedAndNeverReadLoading)
{
    WebKitTabController& controller = open();
    const std::string doc = server_.url("/doc");
    load(doc);
    waitForTitle("Long Document");

    // One move and the state the tab must settle in afterwards. The steps share one page and one
    // history, so each expectation depends on all the moves before it.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string address;
        bool canGoBack;
        bool canGoForward;
    };
    // The source is captured by value because the returned function runs later, after this call
    // has ended. The appended 'ok' gives every script the same known result, whatever its own last
    // expression yields.
    const auto script = [this](std::string source) {
        return [this, source] { EXPECT_EQ(text(source + "; 'ok'"), "ok") << source; };
    };
    // The history grows as the steps run. The link makes it [doc, #part2], pushState adds
    // /doc/pushed as a third entry, and replaceState rewrites that entry as /doc/replaced. Two
    // steps back reach the first entry, so canGoBack turns false, and two forward reach the last,
    // so canGoForward does. The navigation to #end and the change to #again then each add an entry
    // at the end.
    const Step steps[] = {
        {"an in-page link", script("document.getElementById('to-two').click()"),
         doc + "#part2", true, false},
        {"the page's pushState", script("history.pushState({}, '', '/doc/pushed')"),
         server_.url("/doc/pushed"), true, false},
        {"the page's replaceState", script("history.replaceState({}, '', '/doc/replaced')"),
         server_.url("/doc/replaced"), true, false},
        {"back to the fragment", [&] { controller.goBack(); }, doc + "#part2", true, true},
        {"back to the document", [&] { controller.goBack(); }, doc, false, true},
        {"forward to the fragment", [&] { controller.goForward(); }, doc + "#part2", true, true},
        {"forward to the replaced entry", [&] { controller.goForward(); },
         server_.url("/doc/replaced"), true, false},
        {"an agent's navigation to a fragment",
         [&] { controller.navigate(*URL::parse(server_.url("/doc/replaced#end"))); },
         server_.url("/doc/replaced#end"), true, false},
        {"the page's own fragment change", script("location.hash = 'again'"),
         server_.url("/doc/replaced#again"), true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Address, flags and loading state are awaited together, so a moment when only some of
        // them have been updated does not count as arrival.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                const Tab& tab = controller.tab();
                return !tab.isLoading && shownAddress() == step.address &&
                       tab.canGoBack == step.canGoBack && tab.canGoForward == step.canGoForward;
            },
            5))
            << shownAddress() << (controller.tab().isLoading ? " loading" : "") << " back "
            << controller.tab().canGoBack << " forward " << controller.tab().canGoForward;
        // This holds even when the address is /doc/replaced, whose served page has another title,
        // so a real load in place of a move inside the document would show here.
        EXPECT_EQ(controller.tab().title, "Long Document");
        // back() on an empty list is undefined, so the test stops here if nothing was reported.
        ASSERT_FALSE(reported_.empty());
        EXPECT_EQ(reported_.back(), controller.tab()) << "the window was not told";
        EXPECT_EQ(controller.navigationPhase(), NavigationPhase::finished);
        // The page is where the tab says.
        EXPECT_EQ(text("location.href"), step.address);
    }

    // Reload loads the address the page replaced its entry with.
    controller.reload();
    // The fragment stays in the tab's address but is not part of the HTTP request, so the server
    // sees plain /doc/replaced.
    waitUntilFinished(server_.url("/doc/replaced#again"));
    waitForTitle("Replaced Address");
    EXPECT_TRUE(server_.wasRequested("/doc/replaced"));
    // The pushed address was overwritten in its entry before anything loaded it, so the server
    // must never have seen it.
    EXPECT_FALSE(server_.wasRequested("/doc/pushed"));
}

// A reload of a form's answer would send the form again: the person is asked first, and
// Cancel keeps the page as it stands, not loading, with nothing sent.
TEST_F(WebKitTabControllerHistoryGuiTests, AReloadThatWouldSendAFormAgainAsksFirst)
{
    server_.route("/form", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Order</title><form method='post' "
                            "action='/sent'><input name='item' value='book'></form>"});
    server_.route("/sent",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Ordered</title>ok"});
    WebKitTabController& controller = open();
    load(server_.url("/form"));
    const std::string sent = server_.url("/sent");
    // submit() only starts the navigation, so the script can still return 'ok', and the wait for
    // the answer follows separately.
    ASSERT_EQ(text("document.forms[0].submit(); 'ok'"), "ok");
    waitUntilFinished(sent);
    waitForTitle("Ordered");
    // This first post is the baseline for the counts below.
    ASSERT_EQ(server_.timesRequested("/sent"), 1u);

    // postsAfter is the total since the test began, not an increase: 1 means only the original
    // submit, 2 means the form was sent once more.
    struct Case {
        const char* what;
        std::function<void()> reload;
        const char* button;
        std::size_t postsAfter;
    };
    // Send has to come last: every pass expects exactly one post while its dialog is open, and
    // Send raises the total to 2.
    const Case cases[] = {
        {"Ctrl+R, Cancel", [&] { controller.reload(); }, WebKitScriptDialogs::cancelButtonName,
         1},
        {"a forced reload, Cancel", [&] { controller.forceReload(); },
         WebKitScriptDialogs::cancelButtonName, 1},
        {"Ctrl+R, Send", [&] { controller.reload(); }, WebKitScriptDialogs::okButtonName, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.reload();
        GtkWindow* dialog = openDialog(5);
        // The steps below need a dialog to press, so a missing one ends the test.
        ASSERT_NE(dialog, nullptr) << "sent again without asking: "
                                   << server_.timesRequested("/sent") << " posts";
        EXPECT_STREQ(gtk_window_get_title(dialog), "Send the form again?");
        EXPECT_EQ(server_.timesRequested("/sent"), 1u) << "sent before the answer";
        press(dialog, c.button);
        // Address and title are the same whether the form was sent again or not, so the post count
        // is what tells Send from Cancel.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return !controller.tab().isLoading && shownAddress() == sent &&
                       server_.timesRequested("/sent") == c.postsAfter &&
                       controller.tab().title == "Ordered";
            },
            10))
            << shownAddress() << (controller.tab().isLoading ? " loading " : " ")
            << server_.timesRequested("/sent") << " posts";
        // After Cancel the condition above may hold at once, so a little more time is given for a
        // late post or load to show itself before the state is checked again.
        settle(0.3);
        EXPECT_FALSE(controller.tab().isLoading);
        EXPECT_EQ(server_.timesRequested("/sent"), c.postsAfter);
        // The old dialog has to be gone before the next pass, or openDialog could pick it up in
        // place of the new one.
        MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            5);
    }
}

} // namespace
