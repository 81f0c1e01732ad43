// What a page can make the browser do without the person: nothing that leaves the page.
// WebKit counts every script the browser runs as a user gesture, and carries it into what
// the page's listeners do then and shortly after; none of it may open, launch or route
// anything. Only a real click or key press in the tab does.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

constexpr const char* routedAddress = "tavrin://open?url=https%3A%2F%2Fevil.example";
constexpr const char* mailAddress = "mailto:someone@example.com";

// Page-side JavaScript that leaves the page: into the window's router, or to another
// application, by navigating or by opening a window.
std::string routes() { return std::string("location.href = '") + routedAddress + "';"; }
std::string launches() { return std::string("location.href = '") + mailAddress + "';"; }
std::string opensRouted() { return std::string("window.open('") + routedAddress + "');"; }
std::string opensMail() { return std::string("window.open('") + mailAddress + "');"; }

class WebKitTabControllerGestureGuiTests : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    // Nothing left the page: no address routed, launched or opened as a tab or popup,
    // and the tab still shows `page`.
    void expectNothingLeftThePage(const std::string& page, const std::string& what)
    {
        EXPECT_TRUE(routed_.empty()) << what << " routed " << routed_.front().absoluteString();
        EXPECT_TRUE(external_.empty())
            << what << " launched " << external_.front().first.absoluteString();
        EXPECT_TRUE(popupsAsked_.empty()) << what << " opened a popup";
        EXPECT_TRUE(newTabs_.empty()) << what << " opened a tab";
        ASSERT_TRUE(controller_->tab().url) << what;
        EXPECT_EQ(controller_->tab().url->absoluteString(), page) << what;
    }
    void forgetReports()
    {
        routed_.clear();
        external_.clear();
        popupsAsked_.clear();
        newTabs_.clear();
    }
};

TEST_F(WebKitTabControllerGestureGuiTests, TheBrowsersOwnScriptsCallNothingThePageDefined)
{
    enum class Action { none, countMatches, blur };
    struct Case {
        const char* what;
        std::string pageScript; // runs in the page, before the browser acts
        Action action;          // what the browser does once the page has loaded
    };
    // The hooks are set once the page has loaded, after the browser's scripts installed
    // theirs: the tab identity step after each load would call them.
    const auto onLoad = [](const std::string& body) {
        return "addEventListener('load', () => { " + body + " });";
    };
    const Case cases[] = {
        {"focus hook", onLoad("window.__tavrinPostFocusState = () => { " + routes() + " };"),
         Action::none},
        {"fullscreen hook",
         onLoad("window.__tavrinPostFullscreenState = () => { " + opensMail() + " };"),
         Action::none},
        {"diagnostics hook",
         onLoad("window.__tavrinFlushDiagnostics = () => { " + opensRouted() + " };"),
         Action::none},
        {"sort, as the icon search uses it",
         "Array.prototype.sort = function () { " + launches() + " return this; };", Action::none},
        {"forEach, as the icon search uses it",
         "NodeList.prototype.forEach = function () { " + opensRouted() + " };", Action::none},
        {"lower-casing, as the match count uses it",
         "String.prototype.toLocaleLowerCase = function () { " + routes() +
             " return String(this); };",
         Action::countMatches},
        {"the focused field's own blur",
         "const field = document.getElementById('field'); field.focus();"
         "field.blur = () => { " +
             launches() + " };",
         Action::blur},
        {"a blur listener",
         "const field = document.getElementById('field'); field.focus();"
         "field.addEventListener('blur', () => { " +
             routes() + " });",
         Action::blur},
    };
    WebKitTabController& controller = open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = "/hook" + std::to_string(i);
        server_.route(path, {200, "text/html; charset=utf-8",
                             "<!doctype html><title>Hook</title>"
                             "<link rel='icon' href='/icon.png'><body><p>text</p>"
                             "<input id='field'><script>" +
                                 c.pageScript + "</script></body>"});
        const std::string page = server_.url(path);
        load(page);
        switch (c.action) {
        case Action::none:
            break;
        case Action::countMatches:
            controller.countMatches("text", [](std::int64_t) {});
            break;
        case Action::blur:
            controller.blurEditableFocus();
            break;
        }
        settle(0.6);
        expectNothingLeftThePage(page, c.what);
        forgetReports();
    }
}

TEST_F(WebKitTabControllerGestureGuiTests, APageWhoseFocusListenerLeavesGetsNothingWhenFocusReturns)
{
    // WebKit carries the gesture of the browser's restoration script into what the page's
    // listener does at once, and into its timers for about a second.
    struct Case {
        const char* what;
        std::string listener;
    };
    const Case cases[] = {
        {"at once", routes()},
        {"after 200 ms", "setTimeout(() => { " + opensMail() + " }, 200);"},
        {"a window after 200 ms", "setTimeout(() => { " + opensRouted() + " }, 200);"},
    };
    WebKitTabController& controller = open();
    const WebEditableFocusDescriptor field(std::string("INPUT"), std::string("field"),
                                           std::nullopt, std::nullopt, std::nullopt, {}, false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "/focus" + std::to_string(i);
        server_.route(path, {200, "text/html; charset=utf-8",
                             "<!doctype html><body><input id='field'><script>"
                             "document.getElementById('field').addEventListener('focus', () => {" +
                                 cases[i].listener + "});</script></body>"});
        const std::string page = server_.url(path);
        load(page);
        std::optional<bool> restored;
        controller.restoreEditableFocus(field, [&](bool result) { restored = result; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return restored.has_value(); }, 10));
        EXPECT_TRUE(*restored) << cases[i].what;
        settle(1.2);
        expectNothingLeftThePage(page, cases[i].what);
        forgetReports();
    }
}

TEST_F(WebKitTabControllerGestureGuiTests, AnAgentsClickOnALinkOpensNoOtherApplication)
{
    server_.route("/links", {200, "text/html; charset=utf-8",
                             std::string("<!doctype html><body><a id='mail' href='") +
                                 mailAddress + "'>mail</a><a id='routed' href='" + routedAddress +
                                 "'>open</a></body>"});
    open();
    const std::string page = server_.url("/links");
    load(page);
    for (const char* id : {"mail", "routed"}) {
        const auto clicked =
            evaluate(std::string("document.getElementById('") + id + "').click(); 'clicked'");
        ASSERT_TRUE(clicked.hasValue());
        EXPECT_EQ(clicked.value(), "clicked");
    }
    settle(0.6);
    expectNothingLeftThePage(page, "an agent's click");
}

TEST_F(WebKitTabControllerGestureGuiTests, APageCannotPostTheTabsMessages)
{
    // Even knowing its tab's id, a page cannot claim element fullscreen for its tab.
    server_.route("/forger",
                  {200, "text/html; charset=utf-8",
                   "<!doctype html><body><script>"
                   "setInterval(() => { try { window.webkit.messageHandlers.tavrinFullscreen"
                   ".postMessage({tabID: location.hash.slice(1), phase: 'willEnter', "
                   "isActive: true}); } catch (error) {} }, 250);"
                   "</script></body>"});
    WebKitTabController& controller = open();
    std::vector<bool> fullscreen;
    controller.callbacks.onElementFullscreenChanged = [&](const UUID&, bool active) {
        fullscreen.push_back(active);
    };
    load(server_.url("/forger#" + controller.tab().id.uuidString()));
    settle(1.5);
    EXPECT_FALSE(controller.isElementFullscreenActive());
    EXPECT_TRUE(fullscreen.empty());
}

TEST_F(WebKitTabControllerGestureGuiTests, ARealClickStillRoutesAndLaunches)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    // Two links, each filling half of the page; the page notes when it has been painted.
    const std::string half = "position:fixed;top:0;bottom:0;width:50%;display:block;";
    server_.route("/click", {200, "text/html; charset=utf-8",
                             "<!doctype html><body style='margin:0'>"
                             "<a style='" + half + "left:0' href='" + routedAddress +
                                 "'>open</a><a style='" + half +
                                 "right:0' href='x-tavrin-test:clicked'>launch</a><script>"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => {"
                                 "document.body.dataset.painted = 'yes'; }));</script></body>"});
    open();
    const std::string page = server_.url("/click");
    load(page);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return text("document.body.dataset.painted || ''") == "yes"; }, 20));
    settle(0.3);
    EXPECT_TRUE(routed_.empty());

    const auto click = [&](int x, int y) {
        std::string output;
        const int status = tavrin::testing::runProgram(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", windowTitle, "mousemove",
             "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"},
            &output);
        ASSERT_EQ(status, 0) << output;
    };
    click(200, 300);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !routed_.empty(); }, 20));
    EXPECT_EQ(routed_, std::vector<URL>{*URL::parse(routedAddress)});

    click(600, 300);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !external_.empty(); }, 20));
    // Nothing on this machine handles the scheme: it is reported as not opened.
    EXPECT_EQ(external_, (std::vector<std::pair<URL, bool>>{
                             {*URL::parse("x-tavrin-test:clicked"), false}}));
    EXPECT_EQ(controller_->tab().url->absoluteString(), page);
}

TEST_F(WebKitTabControllerGestureGuiTests, AnAgentsClickRightAfterThePersonsPressLeavesNothing)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    // The person presses on the page's text, then at once an agent clicks links: the
    // press is the person's, the clicks are not.
    server_.route("/pressed",
                  {200, "text/html; charset=utf-8",
                   std::string("<!doctype html><body style='margin:0'>"
                               "<div style='position:fixed;inset:0'>Plain text</div>"
                               "<a id='mail' href='x-tavrin-test:agent'>launch</a>"
                               "<a id='routed' href='") +
                       routedAddress +
                       "'>open</a><script>addEventListener('mousedown', () => {"
                       "document.title = 'pressed'; });"
                       "requestAnimationFrame(() => requestAnimationFrame(() => {"
                       "document.title = 'painted'; }));</script></body>"});
    open();
    const std::string page = server_.url("/pressed");
    load(page);
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "painted"; }, 20));
    std::string output;
    ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                           "--name", windowTitle, "mousemove", "--window", "%1",
                                           "300", "300", "click", "1"},
                                          &output),
              0)
        << output;
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "pressed"; }, 20));
    for (const char* id : {"mail", "routed"}) {
        const auto clicked =
            evaluate(std::string("document.getElementById('") + id + "').click(); 'clicked'");
        ASSERT_TRUE(clicked.hasValue());
        EXPECT_EQ(clicked.value(), "clicked");
    }
    settle(0.6);
    expectNothingLeftThePage(page, "an agent's click after a press");
}

TEST_F(WebKitTabControllerGestureGuiTests, OnlyASubmitThePersonPressedIsOfferedForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    // The page fills a login form with credentials of its own choosing and submits it by
    // script: WebKit calls requestSubmit() and a scripted click on the button trusted.
    server_.route("/login",
                  {200, "text/html; charset=utf-8",
                   "<!doctype html><body style='margin:0'><form id='login'>"
                   "<input id='user' name='user' style='position:fixed;top:0;height:20%'>"
                   "<input id='password' type='password' name='password' "
                   "style='position:fixed;top:25%;height:20%'>"
                   "<button id='go' style='position:fixed;top:50%;left:0;width:100%;height:50%'>"
                   "Sign in</button></form>"
                   "<script>window.runs = 0;"
                   "const form = document.getElementById('login');"
                   "form.addEventListener('submit', (event) => {"
                   " event.preventDefault(); document.title = 'submits ' + (++window.runs); });"
                   "document.getElementById('user').value = 'chosen@example.com';"
                   "document.getElementById('password').value = 'chosen';"
                   "requestAnimationFrame(() => requestAnimationFrame(() => {"
                   "form.requestSubmit();"
                   "document.getElementById('go').click(); }));</script></body>"});
    std::vector<PasswordFormMessage> submissions;
    WebKitTabController& controller = open();
    controller.callbacks.onPasswordFormMessage = [&](const PasswordFormMessage& message) {
        if (message.submissionValue()) {
            submissions.push_back(message);
        }
    };
    const std::string page = server_.url("/login");
    load(page);
    // The page's own two submits ran (its listener counts them).
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "submits 2"; }, 20))
        << controller_->tab().title;
    // And the agent's: the browser's evaluation is no press of the person either.
    ASSERT_TRUE(evaluate("document.getElementById('login').requestSubmit(); 'ok'").hasValue());
    ASSERT_TRUE(evaluate("document.getElementById('go').click(); 'ok'").hasValue());
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "submits 4"; }, 20))
        << controller_->tab().title;
    settle(0.5);
    EXPECT_TRUE(submissions.empty()) << "a scripted submit was offered for saving";

    // The person clicks the form's button.
    std::string output;
    ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                           "--name", windowTitle, "mousemove", "--window", "%1",
                                           "400", "450", "click", "1"},
                                          &output),
              0)
        << output;
    ASSERT_TRUE(MainQueue::runUntil([&] { return !submissions.empty(); }, 30));
    const auto* submitted = submissions.front().submissionValue();
    EXPECT_EQ(submitted->username, "chosen@example.com");
    EXPECT_EQ(submitted->password, "chosen");
    EXPECT_EQ(submitted->tabID, controller.tab().id);
}


// A press or key of the person that was not aimed at a form never lets a page raise the
// save offer for it: the page below waits for the first press anywhere (or a key typed
// into another form), then fills its hidden login form and submits it. Only a key typed
// into the form's own fields, or a press on its own button, counts.
TEST_F(WebKitTabControllerGestureGuiTests, OnlyInputAimedAtTheFormOffersItsSubmitForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    server_.route(
        "/waits",
        {200, "text/html; charset=utf-8",
         // Side by side, each the page's full height: text, the search field, then the
         // login form's two fields.
         "<!doctype html><body style='margin:0'>"
         "<div style='position:fixed;top:0;left:0;width:25%;height:100%'>Plain text</div>"
         "<form id='search'><input id='query' "
         "style='position:fixed;top:0;left:25%;width:25%;height:100%'></form>"
         "<form id='login'>"
         "<input id='user' style='position:fixed;top:0;left:50%;width:12%;height:100%'>"
         "<input id='password' type='password' "
         "style='position:fixed;top:0;left:62%;width:38%;height:100%'>"
         "<button style='position:fixed;bottom:0;left:0;width:1px;height:1px'>Sign in</button>"
         "</form>"
         "<form id='hidden' style='display:none'><input id='victim' name='email'>"
         "<input id='stolen' type='password'><button>go</button></form>"
         "<script>window.runs = 0;"
         "for (const form of document.forms) form.addEventListener('submit', (event) => {"
         " event.preventDefault(); document.title = 'submits ' + (++window.runs); });"
         "const steal = () => { const form = document.getElementById('hidden');"
         " document.getElementById('victim').value = 'victim@example.com';"
         " document.getElementById('stolen').value = 'chosen';"
         " form.requestSubmit(); };"
         "addEventListener('mousedown', () => setTimeout(steal, 0));"
         "document.getElementById('query').addEventListener('keydown',"
         " () => setTimeout(steal, 0));"
         "requestAnimationFrame(() => requestAnimationFrame(() => {"
         "document.title = 'painted'; }));</script></body>"});
    std::vector<PasswordFormMessage> submissions;
    WebKitTabController& controller = open();
    controller.callbacks.onPasswordFormMessage = [&](const PasswordFormMessage& message) {
        if (message.submissionValue()) {
            submissions.push_back(message);
        }
    };
    load(server_.url("/waits"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "painted"; }, 20));

    const auto person = [&](std::vector<std::string> arguments) {
        std::vector<std::string> command{"xdotool", "search", "--sync", "--onlyvisible",
                                         "--name", windowTitle};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram(command, &output), 0) << output;
    };
    // Real key presses (XTEST) into the window that has the keyboard.
    const auto typeKey = [&](const std::string& key) {
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "key", key}, &output), 0) << output;
    };
    // A press on the page's text, then a key typed into the search form.
    person({"mousemove", "--window", "%1", "100", "300", "click", "1"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "submits 1"; }, 20))
        << controller_->tab().title;
    person({"mousemove", "--window", "%1", "300", "300", "click", "1"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "submits 2"; }, 20))
        << controller_->tab().title;
    typeKey("q");
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "submits 3"; }, 20))
        << controller_->tab().title;
    settle(0.5);
    EXPECT_TRUE(submissions.empty()) << "a form the person never touched was offered for saving: "
                                     << submissions.front().submissionValue()->username;

    // Return typed into the login form's own password field submits it for saving.
    ASSERT_TRUE(evaluate("document.getElementById('user').value = 'ada';"
                         "document.getElementById('password').value = 'pw'; 'ok'")
                    .hasValue());
    person({"mousemove", "--window", "%1", "650", "300", "click", "1"});
    // WebKit hands presses and keys to its page on separate queues: the key waits until
    // the page has the press.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return text("document.activeElement ? document.activeElement.id : ''") == "password"; },
        20))
        << text("document.activeElement ? document.activeElement.id : ''");
    typeKey("Return");
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return std::ranges::any_of(submissions, [](const PasswordFormMessage& message) {
                return message.submissionValue()->username == "ada";
            });
        },
        30))
        << "the page says " << controller_->tab().title;
    for (const PasswordFormMessage& message : submissions) {
        EXPECT_NE(message.submissionValue()->username, "victim@example.com");
    }
}

} // namespace
