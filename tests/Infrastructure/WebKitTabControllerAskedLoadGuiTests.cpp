// What a tab reads while a load the browser asked for waits, or never becomes a load: a
// move to a fragment of the page shown, a page that asks "Leave this page?", a reload
// that would send a form again. The tab reads the page it shows until the load truly
// goes on, in what the window is told as much as in what it is asked.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

using namespace tavrin;

namespace {

const char* longDocument = "<!doctype html><title>Long Document</title><body>"
                           "<h1 id='head'>One</h1><div style='height:3000px'></div><h2 id='part2'>Two</h2>"
                           "<div style='height:3000px'></div><a name='end'>End</a>"
                           "<div style='height:3000px'></div></body>";

const char* draftPage = "<!doctype html><title>Draft</title><textarea></textarea><script>"
                        "addEventListener('beforeunload', event => {"
                        " if (document.querySelector('textarea').value) {"
                        " event.preventDefault(); event.returnValue = ''; } });</script>";

class WebKitTabControllerAskedLoadGuiTests
    : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    std::string shownAddress() const
    {
        return controller_->tab().url ? controller_->tab().url->absoluteString() : "none";
    }

    // Reads the tab every 50 ms until `done` holds (at most `seconds`), and every report
    // the window had meanwhile: each reading must satisfy `reads`. Whether `done` held.
    bool watchTab(const std::function<bool()>& done, const std::function<void(const Tab&)>& reads,
                  double seconds = 10)
    {
        const std::size_t reportsBefore = reported_.size();
        bool held = false;
        for (int turn = 0; turn < static_cast<int>(seconds / 0.05) && !held; ++turn) {
            held = MainQueue::runUntil(done, 0.05);
            reads(controller_->tab());
        }
        for (std::size_t index = reportsBefore; index < reported_.size(); ++index) {
            SCOPED_TRACE("report " + std::to_string(index - reportsBefore));
            reads(reported_[index]);
        }
        return held;
    }

    // Presses the button named `button` of the question and waits until that very window
    // has gone (another may follow it at once). Whether it went within `seconds`.
    static bool answer(GtkWindow* question, const char* button, double seconds = 10)
    {
        GWeakRef standing;
        g_weak_ref_init(&standing, question);
        press(question, button);
        const bool gone = MainQueue::runUntil(
            [&] {
                auto* still = static_cast<GtkWindow*>(g_weak_ref_get(&standing));
                if (still) {
                    g_object_unref(still);
                }
                return still == nullptr || !gtk_widget_get_visible(GTK_WIDGET(still));
            },
            seconds);
        g_weak_ref_clear(&standing);
        return gone;
    }

    double scrollY()
    {
        const std::string at = text("String(window.scrollY)");
        return at.empty() ? -1 : std::stod(at);
    }
};

// An agent's tab.navigate or tab.open to a fragment of the page shown: the page scrolls,
// nothing is fetched, and the tab never reads loading nor loses its title on the way; the
// very address shown with its fragment only scrolls again.
TEST_F(WebKitTabControllerAskedLoadGuiTests, AMoveToAFragmentOfThePageShownNeverReadsLoading)
{
    server_.route("/doc", {200, "text/html; charset=utf-8", longDocument});
    WebKitTabController& controller = open();
    const std::string doc = server_.url("/doc");
    load(doc);
    waitForTitle("Long Document");
    ASSERT_EQ(server_.timesRequested("/doc"), 1u);

    struct Move {
        const char* what;
        std::string address;
        bool scrollsDown; // false: to the top
    };
    const Move moves[] = {
        {"to an element's id", doc + "#part2", true},
        {"to the very address shown", doc + "#part2", true},
        {"to a named anchor", doc + "#end", true},
        {"to an element at the top", doc + "#head", false},
        {"to the very address shown, at the top", doc + "#head", false},
        {"back to the element", doc + "#part2", true},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        // Away from where the move goes, so that arriving shows.
        ASSERT_EQ(text(std::string("window.scrollTo(0, ") + (move.scrollsDown ? "0" : "5000") +
                       "); 'ok'"),
                  "ok");
        const double from = scrollY();
        controller.navigate(*URL::parse(move.address));
        const auto readsThePage = [&](const Tab& tab) {
            EXPECT_FALSE(tab.isLoading) << "read loading at " << shownAddress();
            EXPECT_EQ(tab.title, "Long Document");
        };
        EXPECT_TRUE(watchTab([&] { return shownAddress() == move.address; }, readsThePage))
            << shownAddress();
        bool scrolled = false;
        for (int turn = 0; turn < 100 && !scrolled; ++turn) {
            const double at = scrollY();
            scrolled = move.scrollsDown ? at > from + 1000 : at >= 0 && at < 100;
            if (!scrolled) {
                watchTab([] { return false; }, readsThePage, 0.05);
            }
        }
        EXPECT_TRUE(scrolled) << "from " << from << " to " << scrollY();
        // A fetch of the page again would have begun by now.
        watchTab([] { return false; }, readsThePage, 0.3);
        EXPECT_EQ(text("location.href"), move.address);
        EXPECT_EQ(server_.timesRequested("/doc"), 1u) << "the page was fetched again";
        EXPECT_EQ(controller.navigationPhase(), NavigationPhase::finished);
    }
}

// While the page asks "Leave this page?" the tab reads the page it shows, whatever asked to
// leave it; a second leave while the question stands, then Stay, keeps the page and its
// address; Leave lets the load go on.
TEST_F(WebKitTabControllerAskedLoadGuiTests, WhileThePageAsksTheTabReadsThePageItShows)
{
    server_.route("/ask", {200, "text/html; charset=utf-8", draftPage});
    server_.route("/b", {200, "text/html; charset=utf-8", "<!doctype html><title>B</title>b"});
    server_.route("/c", {200, "text/html; charset=utf-8", "<!doctype html><title>C</title>c"});
    WebKitTabController& controller = open();
    const std::string asking = server_.url("/ask");
    load(server_.url("/b"));
    load(asking);
    waitForTitle("Draft");
    ASSERT_EQ(text("document.querySelector('textarea').value = 'typed'; 'ok'"), "ok");
    // The window hears each question, to show the tab that asks.
    std::size_t questionsTold = 0;
    controller.callbacks.onAsksPerson = [&](const UUID& tabID) {
        EXPECT_EQ(tabID, controller.tab().id);
        ++questionsTold;
    };

    const auto readsThePageShown = [&](const Tab& tab) {
        EXPECT_EQ(tab.url ? tab.url->absoluteString() : "none", asking);
        EXPECT_EQ(tab.title, "Draft");
        EXPECT_FALSE(tab.isLoading);
    };
    struct Leave {
        const char* what;
        std::function<void()> start;
    };
    const Leave firsts[] = {
        {"a typed address", [&] { controller.navigate(*URL::parse(server_.url("/c"))); }},
        {"a reload", [&] { controller.reload(); }},
        {"a history move", [&] { controller.goBack(); }},
    };
    const Leave seconds[] = {
        {"no second leave", [] {}},
        {"the toolbar's Reload", [&] { controller.reload(); }},
        {"an agent's navigation", [&] { controller.navigate(*URL::parse(server_.url("/c"))); }},
    };
    for (const Leave& first : firsts) {
        for (const Leave& second : seconds) {
            SCOPED_TRACE(std::string(first.what) + ", then " + second.what);
            const std::size_t toldBefore = questionsTold;
            first.start();
            ASSERT_NE(openDialog(), nullptr) << "the page was not asked";
            EXPECT_EQ(questionsTold, toldBefore + 1) << "the window was not told";
            // The question stands: the tab reads the page shown, told to the window too.
            watchTab([] { return false; }, readsThePageShown, 0.3);
            second.start();
            // Stay, as often as the page asks.
            for (int asked = 0; asked < 3; ++asked) {
                GtkWindow* dialog = openDialog(asked == 0 ? 10 : 1);
                if (!dialog) {
                    break;
                }
                watchTab([] { return false; }, readsThePageShown, 0.2);
                answer(dialog, WebKitScriptDialogs::cancelButtonName, 5);
            }
            watchTab([] { return false; }, readsThePageShown, 0.5);
            EXPECT_EQ(text("document.querySelector('textarea').value"), "typed");
            EXPECT_EQ(text("location.href"), asking);
        }
    }

    // Leave: the load goes on, and the tab reads it from the answer on.
    controller.navigate(*URL::parse(server_.url("/c")));
    GtkWindow* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    watchTab([] { return false; }, readsThePageShown, 0.2);
    press(dialog, WebKitScriptDialogs::okButtonName);
    waitUntilFinished(server_.url("/c"));
    waitForTitle("C");
}

// While "Send the form again?" stands the tab reads the page it shows, not loading; it
// reads loading only once the person chose Send.
TEST_F(WebKitTabControllerAskedLoadGuiTests, WhileAskedToSendAFormAgainTheTabReadsThePageShown)
{
    server_.route("/form", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Order</title><form method='post' "
                            "action='/sent'><input name='item' value='book'></form>"});
    server_.route("/sent",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Ordered</title>ok"});
    WebKitTabController& controller = open();
    load(server_.url("/form"));
    const std::string sent = server_.url("/sent");
    ASSERT_EQ(text("document.forms[0].submit(); 'ok'"), "ok");
    waitUntilFinished(sent);
    waitForTitle("Ordered");

    const auto readsTheAnswerShown = [&](const Tab& tab) {
        EXPECT_EQ(tab.url ? tab.url->absoluteString() : "none", sent);
        EXPECT_EQ(tab.title, "Ordered");
        EXPECT_FALSE(tab.isLoading);
    };
    for (const char* button :
         {WebKitScriptDialogs::cancelButtonName, WebKitScriptDialogs::okButtonName}) {
        SCOPED_TRACE(button);
        controller.reload();
        GtkWindow* dialog = openDialog(5);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(dialog), "Send the form again?");
        watchTab([] { return false; }, readsTheAnswerShown, 0.3);
        const std::size_t reportsBefore = reported_.size();
        press(dialog, button);
        if (std::string_view(button) == WebKitScriptDialogs::cancelButtonName) {
            watchTab([] { return false; }, readsTheAnswerShown, 0.3);
            continue;
        }
        // Sent: the tab reads loading, then the answer again.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                for (std::size_t index = reportsBefore; index < reported_.size(); ++index) {
                    if (reported_[index].isLoading) {
                        return true;
                    }
                }
                return false;
            },
            10));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return !controller.tab().isLoading && server_.timesRequested("/sent") == 2; },
            10));
        waitForTitle("Ordered");
    }
}

// While the page's own confirmation or "Send the form again?" stands, an agent's (or the
// person's) navigate, reload or history move waits with it, as a second leave waits on
// "Leave this page?": the tab reads the page it shows, no second question comes beside the
// first, no load is fetched; once the question ends the load goes ahead.
TEST_F(WebKitTabControllerAskedLoadGuiTests, ALoadAskedWhileThePageAsksWaitsForTheAnswer)
{
    // The asking page asks once a row: the reload that waited for its answer loads it
    // again, and a second question standing then would hold the next row's own load.
    server_.route("/first", {200, "text/html; charset=utf-8",
                             "<!doctype html><title>First</title>first"
                             "<script>sessionStorage.clear();</script>"});
    server_.route("/other", {200, "text/html; charset=utf-8",
                             "<!doctype html><title>Other</title>other"});
    server_.route("/asks", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Asks</title><script>"
                            "function ask() { if (sessionStorage.asked) return; sessionStorage.asked = 1;"
                            " const ok = confirm('Go on?'); fetch('/after?' + ok); }"
                            "addEventListener('load', () => setTimeout(ask, 200));</script>"});
    server_.route("/form", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Order</title><form method='post' "
                            "action='/sent'><input name='item' value='book'></form>"});
    server_.route("/sent",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Ordered</title>ok"});
    enum class Question { confirm, resend };
    enum class Load { navigate, reload, back };
    struct Case {
        Question question;
        Load load;
    };
    WebKitTabController& controller = open();
    for (const Case c : {Case{Question::confirm, Load::navigate}, Case{Question::confirm, Load::reload},
                         Case{Question::confirm, Load::back}, Case{Question::resend, Load::navigate},
                         Case{Question::resend, Load::reload}, Case{Question::resend, Load::back}}) {
        const bool confirms = c.question == Question::confirm;
        SCOPED_TRACE(std::string(confirms ? "confirm, " : "resend, ") +
                     (c.load == Load::navigate ? "navigate"
                      : c.load == Load::reload ? "reload"
                                               : "back"));
        const std::string before = server_.url(confirms ? "/first" : "/form");
        const std::string shown = server_.url(confirms ? "/asks" : "/sent");
        const std::string title = confirms ? "Asks" : "Ordered";
        load(before);
        if (confirms) {
            load(shown);
            waitForTitle(title);
        } else {
            ASSERT_EQ(text("document.forms[0].submit(); 'ok'"), "ok");
            waitUntilFinished(shown);
            waitForTitle(title);
            controller.reload();
        }
        GtkWindow* question = openDialog(10);
        ASSERT_NE(question, nullptr) << "the page never asked";
        // Loads only: the page's own fetch after its answer, or a late one of the row
        // before, may reach the server at any time on a busy machine.
        const auto loadsRequested = [&] {
            std::size_t loads = 0;
            for (const auto& target : server_.requestedTargets()) {
                loads += target.rfind("/after", 0) != 0 && target != "/favicon.ico";
            }
            return loads;
        };
        const std::size_t requestsBefore = loadsRequested();
        const std::size_t shownFetches = server_.timesRequested(confirms ? "/asks" : "/sent");

        switch (c.load) {
        case Load::navigate:
            controller.navigate(*URL::parse(server_.url("/other")));
            break;
        case Load::reload:
            controller.reload();
            break;
        case Load::back:
            controller.goBack();
            break;
        }
        const auto readsThePageShown = [&](const Tab& tab) {
            EXPECT_EQ(tab.url ? tab.url->absoluteString() : "none", shown);
            EXPECT_EQ(tab.title, title);
            EXPECT_FALSE(tab.isLoading);
        };
        watchTab([] { return false; }, readsThePageShown, 0.5);
        EXPECT_EQ(tavrin::testing::visibleToplevelCount(WebKitScriptDialogs::windowName), 1)
            << "a second question stands beside the first";
        EXPECT_EQ(loadsRequested(), requestsBefore) << "a load went ahead";

        // The confirmation is answered OK; the form is not sent again.
        EXPECT_TRUE(answer(question, confirms ? WebKitScriptDialogs::okButtonName
                                              : WebKitScriptDialogs::cancelButtonName));
        if (!confirms && c.load == Load::reload) {
            // The reload that waited asks in its turn, once the first question has gone.
            GtkWindow* again = openDialog(10);
            ASSERT_NE(again, nullptr) << "the reload asked for meanwhile was lost";
            EXPECT_STREQ(gtk_window_get_title(again), "Send the form again?");
            press(again, WebKitScriptDialogs::cancelButtonName);
        }
        const std::string expected = c.load == Load::navigate ? server_.url("/other")
                                     : c.load == Load::back   ? before
                                                              : shown;
        if (confirms && c.load == Load::reload) {
            EXPECT_TRUE(MainQueue::runUntil(
                [&] { return server_.timesRequested("/asks") > shownFetches; }, 10))
                << "the reload asked for meanwhile was lost";
        }
        waitUntilFinished(expected);
        MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            5);
    }
}

} // namespace

// Loads asked while "Leave this page?" stands, answered in every order: whatever the page
// ends up showing, the tab reads it (its address and title, not loading), and the window
// was told the same. An agent's navigation raises the question, the person's reload or a
// second navigation comes while it stands, and the answers go Leave or Stay in turn (every
// question past those answered stays).
TEST_F(WebKitTabControllerAskedLoadGuiTests, ThroughEveryOrderOfAnswersTheTabReadsThePageItShows)
{
    server_.route("/ask", {200, "text/html; charset=utf-8", draftPage});
    server_.route("/b", {200, "text/html; charset=utf-8", "<!doctype html><title>B</title>b"});
    server_.route("/c", {200, "text/html; charset=utf-8", "<!doctype html><title>C</title>c"});
    WebKitTabController& controller = open();
    const std::string asking = server_.url("/ask");
    load(server_.url("/b"));

    enum class Ask { navigate, reload, back };
    enum class Answer { leave, stay };
    struct Case {
        Ask first;
        Ask second;
        std::vector<Answer> answers;
    };
    const auto named = [](Ask ask) {
        return ask == Ask::navigate ? "navigate" : ask == Ask::reload ? "reload" : "back";
    };
    const Case cases[] = {
        {Ask::navigate, Ask::reload, {Answer::leave, Answer::stay}},
        {Ask::navigate, Ask::reload, {Answer::stay, Answer::leave}},
        {Ask::navigate, Ask::reload, {Answer::leave, Answer::leave}},
        {Ask::navigate, Ask::reload, {Answer::stay, Answer::stay}},
        {Ask::reload, Ask::navigate, {Answer::leave, Answer::stay}},
        {Ask::navigate, Ask::navigate, {Answer::leave, Answer::stay}},
        {Ask::navigate, Ask::back, {Answer::leave, Answer::stay}},
        {Ask::back, Ask::reload, {Answer::leave, Answer::stay}},
    };
    const auto start = [&](Ask ask) {
        switch (ask) {
        case Ask::navigate:
            controller.navigate(*URL::parse(server_.url("/c")));
            break;
        case Ask::reload:
            controller.reload();
            break;
        case Ask::back:
            controller.goBack();
            break;
        }
    };
    for (const Case& c : cases) {
        std::string trace = std::string(named(c.first)) + ", " + named(c.second) + ":";
        for (Answer answer : c.answers) {
            trace += answer == Answer::leave ? " leave" : " stay";
        }
        SCOPED_TRACE(trace);
        if (controller.tab().url && controller.tab().url->absoluteString() == asking) {
            ASSERT_EQ(text("document.querySelector('textarea').value = ''; 'ok'"), "ok");
        }
        load(server_.url("/b"));
        load(asking);
        waitForTitle("Draft");
        ASSERT_EQ(text("document.querySelector('textarea').value = 'typed'; 'ok'"), "ok");

        start(c.first);
        ASSERT_NE(openDialog(), nullptr) << "the page was not asked";
        start(c.second);
        // Each question in turn: the answers given, then Stay for any that follows.
        for (std::size_t asked = 0; asked < c.answers.size() + 3; ++asked) {
            GtkWindow* dialog = openDialog(asked < c.answers.size() ? 10 : 1.5);
            if (!dialog) {
                break;
            }
            const bool leave = asked < c.answers.size() && c.answers[asked] == Answer::leave;
            ASSERT_TRUE(answer(dialog, leave ? WebKitScriptDialogs::okButtonName
                                             : WebKitScriptDialogs::cancelButtonName));
        }

        // Whatever stands now, the tab reads it, and the window heard the same.
        std::string href;
        std::string title;
        bool reads = false;
        for (int turn = 0; turn < 100 && !reads; ++turn) {
            MainQueue::runUntil([&] { return !controller.tab().isLoading; }, 0.2);
            if (controller.tab().isLoading || openDialog(0)) {
                continue;
            }
            href = text("location.href");
            title = text("document.title");
            reads = shownAddress() == href && controller.tab().title == title;
        }
        EXPECT_TRUE(reads) << "the page shows " << href << " \"" << title << "\"; the tab reads "
                           << shownAddress() << " \"" << controller.tab().title << "\""
                           << (controller.tab().isLoading ? ", loading" : "");
        settle(0.5);
        EXPECT_FALSE(controller.tab().isLoading);
        EXPECT_EQ(shownAddress(), text("location.href"));
        EXPECT_EQ(controller.tab().title, text("document.title"));
        ASSERT_FALSE(reported_.empty());
        EXPECT_EQ(reported_.back().title, controller.tab().title) << "the window was told otherwise";
        EXPECT_EQ(reported_.back().url, controller.tab().url);
    }
}
