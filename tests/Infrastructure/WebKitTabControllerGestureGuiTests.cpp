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
#include <optional>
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

// A login page for the table below: the login form the person uses on the left (its user
// field, password field and Submit button, each 100 pixels high), a search form under it,
// plain text on the right half, then what the case adds. The page counts the submits of
// every form in its title and keeps them all on the page.
std::string loginPage(const std::string& markup, const std::string& script)
{
    return "<!doctype html><body style='margin:0'>"
           "<div id='text' style='position:fixed;top:0;left:50%;width:50%;height:100%'>"
           "Plain text</div>"
           "<form id='login'>"
           "<input id='user' name='email' "
           "style='position:fixed;top:0;left:0;width:50%;height:100px'>"
           "<input id='password' type='password' "
           "style='position:fixed;top:100px;left:0;width:50%;height:100px'>"
           "<button id='submit' style='position:fixed;top:200px;left:0;width:50%;height:100px'>"
           "Submit</button></form>"
           "<form id='search'><input id='query' "
           "style='position:fixed;top:300px;left:0;width:50%;height:100px'></form>" +
           markup +
           "<script>window.runs = 0;"
           "const byId = (id) => document.getElementById(id);"
           "for (const form of document.forms) form.addEventListener('submit', (event) => {"
           " event.preventDefault(); document.title = 'submits ' + (++window.runs); });" +
           script +
           "requestAnimationFrame(() => requestAnimationFrame(() => {"
           "document.title = 'painted'; }));</script></body>";
}

// What the person does in a case: a click at a point of the page, text or a key typed, or
// (before typing) waiting until the page has given the focus to an element.
struct PersonStep {
    enum class Kind { click, type, key, focused } kind;
    std::string text;
    int x = 0;
    int y = 0;
};
PersonStep clickAt(int x, int y) { return {PersonStep::Kind::click, "", x, y}; }
PersonStep typeText(std::string text) { return {PersonStep::Kind::type, std::move(text)}; }
PersonStep pressKey(std::string key) { return {PersonStep::Kind::key, std::move(key)}; }
PersonStep focusIsOn(std::string id) { return {PersonStep::Kind::focused, std::move(id)}; }

// A case of the save-offer tables: a page (the login page with the case's markup and
// script), what the person does on it, the title the page shows once it did what it does,
// and the user name offered for saving (none when nothing may be offered).
struct SaveOfferCase {
    const char* what;
    std::string markup;
    std::string script;
    std::vector<PersonStep> steps;
    const char* pageSays;
    std::optional<std::string> offeredUser;
};

// The page's hidden login form, filled and submitted by script.
const std::string hiddenForm =
    "<form id='hidden' style='display:none'><input id='victim' name='email'>"
    "<input id='stolen' type='password'><button>go</button></form>";
const std::string steal = "const steal = () => {"
                          " byId('victim').value = 'victim@example.com';"
                          " byId('stolen').value = 'chosen'; byId('hidden').requestSubmit(); };";

// A login form of the page's, off screen and filled with what the page chose.
std::string pageFilledForm(const std::string& id, const std::string& user)
{
    return "<form id='" + id + "' style='position:fixed;top:0;left:-9999px'>"
           "<input id='" + id + "-user' name='email' value='" + user + "'>"
           "<input id='" + id + "-password' type='password' value='chosen'></form>";
}

// The person signs in (the user name "ada", the password "pw"), then does `more`.
std::vector<PersonStep> signsInThen(std::vector<PersonStep> more)
{
    std::vector<PersonStep> steps{clickAt(200, 50),  focusIsOn("user"),     typeText("ada"),
                                  clickAt(200, 150), focusIsOn("password"), typeText("pw")};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Once the person signed in, a click on the text moves the focus into a field of the
// login form that is not drawn, and the page submits the form on the next key.
SaveOfferCase keyInto(const char* what, const std::string& fieldStyle, const std::string& over = "")
{
    return {what,
            "<input id='extra' form='login' style='position:fixed;" + fieldStyle + "'>" + over,
            "byId('text').addEventListener('click', () => setTimeout(() => "
            "byId('extra').focus(), 0));"
            "addEventListener('keydown', () => { if (document.activeElement === "
            "byId('extra')) setTimeout(() => byId('login').requestSubmit(), 0); });",
            signsInThen({clickAt(600, 300), focusIsOn("extra"), pressKey("a")}),
            "submits 1",
            std::nullopt};
}

// Once the person typed the password, the page lays a submit button of the login form
// over the whole page that the person cannot see.
SaveOfferCase coverOver(const char* what, const std::string& coverStyle)
{
    return {what,
            "<button id='cover' form='login' style='display:none;position:fixed;top:0;"
            "left:0;width:100vw;height:100vh;z-index:9;" + coverStyle + "'>Go</button>",
            "byId('password').addEventListener('input', () => {"
            " byId('cover').style.display = 'block'; });",
            signsInThen({clickAt(600, 300)}),
            "submits 1",
            std::nullopt};
}

// A control under the search form (top 400 pixels, the left half, 100 pixels high) that
// the person presses once signed in; its style adds to the place and size.
std::string controlAt(const std::string& tagAndAttributes, const std::string& style,
                      const std::string& text = "Sign in")
{
    const std::string tag = tagAndAttributes.substr(0, tagAndAttributes.find(' '));
    return "<" + tagAndAttributes +
           " id='signin' style='position:fixed;top:400px;left:0;width:50%;height:100px;" + style +
           "'>" + text + "</" + tag + ">";
}
// What a drawn sign-in control looks like.
const std::string drawnButton = "background:#3366cc;color:white;border:0;display:block";
// Its click submits the login form from the page's script.
const std::string clickSubmits =
    "byId('signin').addEventListener('click', (event) => { event.preventDefault();"
    " byId('login').requestSubmit(); });";
// Its click posts the password with fetch, then moves to the next page.
const std::string clickPostsThenLeaves =
    "byId('signin').addEventListener('click', (event) => { event.preventDefault();"
    " fetch('/signin-post', {method: 'POST', body: byId('password').value})"
    " .then(() => { location.href = '/welcome'; }); });";
// Its click posts the password with fetch and, once answered, does `then` and stays on
// the page, which then says "answered".
std::string clickPostsThen(const std::string& then)
{
    return "byId('signin').addEventListener('click', (event) => { event.preventDefault();"
           " fetch('/signin-post', {method: 'POST', body: byId('password').value})"
           " .then(() => { " + then + " document.title = 'answered'; }); });";
}

class WebKitTabControllerGestureGuiTests : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    // Loads each case's page in turn, does what the person does there and checks the save
    // offers the tab reported.
    void expectSaveOffers(const std::vector<SaveOfferCase>& cases)
    {
        std::vector<PasswordFormMessage> submissions;
        WebKitTabController& controller = open();
        controller.callbacks.onPasswordFormMessage = [&](const PasswordFormMessage& message) {
            // The person's typing is reported too, as a sign-in without a password.
            if (message.submissionValue() && !message.submissionValue()->password.empty()) {
                submissions.push_back(message);
            }
        };
        const auto person = [&](std::vector<std::string> arguments) {
            std::vector<std::string> command{"xdotool", "search", "--sync", "--onlyvisible",
                                             "--name", windowTitle};
            command.insert(command.end(), arguments.begin(), arguments.end());
            std::string output;
            ASSERT_EQ(tavrin::testing::runProgram(command, &output), 0) << output;
        };
        // Real key presses (XTEST) into the window that has the keyboard.
        const auto keyboard = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "xdotool");
            std::string output;
            ASSERT_EQ(tavrin::testing::runProgram(arguments, &output), 0) << output;
        };
        // Where the sign-ins that post from a script go.
        server_.route("/signin-post", {200, "text/plain", "ok"});
        server_.route("/welcome", {200, "text/html; charset=utf-8", "<p>Welcome</p>"});
        const std::string activeID = "document.activeElement ? document.activeElement.id : ''";
        int number = 0;
        for (const SaveOfferCase& test : cases) {
            SCOPED_TRACE(test.what);
            const std::string page = server_.url("/case" + std::to_string(++number));
            server_.route("/case" + std::to_string(number),
                          {200, "text/html; charset=utf-8", loginPage(test.markup, test.script)});
            load(page);
            ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "painted"; }, 20));
            submissions.clear();
            for (const PersonStep& step : test.steps) {
                switch (step.kind) {
                case PersonStep::Kind::click:
                    person({"mousemove", "--window", "%1", std::to_string(step.x),
                            std::to_string(step.y), "click", "1"});
                    break;
                case PersonStep::Kind::type:
                    keyboard({"type", step.text});
                    // The page has every character before the next step.
                    ASSERT_TRUE(MainQueue::runUntil(
                        [&] {
                            return text("document.activeElement ? document.activeElement.value : ''") ==
                                   step.text;
                        },
                        20));
                    break;
                case PersonStep::Kind::key:
                    keyboard({"key", step.text});
                    break;
                case PersonStep::Kind::focused:
                    // WebKit hands presses and keys to its page on separate queues: a key
                    // waits until the page has the press.
                    ASSERT_TRUE(MainQueue::runUntil([&] { return text(activeID) == step.text; }, 20))
                        << "the focus is on '" << text(activeID) << "'";
                    break;
                }
            }
            if (test.offeredUser) {
                ASSERT_TRUE(MainQueue::runUntil([&] { return !submissions.empty(); }, 30))
                    << "the page says " << controller_->tab().title;
                ASSERT_EQ(submissions.size(), 1u);
                EXPECT_EQ(submissions.front().submissionValue()->username, *test.offeredUser);
                EXPECT_EQ(submissions.front().submissionValue()->password, "pw");
                continue;
            }
            ASSERT_TRUE(
                MainQueue::runUntil([&] { return controller_->tab().title == test.pageSays; }, 20))
                << controller_->tab().title;
            settle(0.5);
            EXPECT_TRUE(submissions.empty())
                << "offered for saving: " << submissions.front().submissionValue()->username << " / "
                << submissions.front().submissionValue()->password;
        }
    }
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

    personClicksAt(200, 300);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !routed_.empty(); }, 20));
    EXPECT_EQ(routed_, std::vector<URL>{*URL::parse(routedAddress)});

    personClicksAt(600, 300);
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
    personClicksAt(300, 300);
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

TEST_F(WebKitTabControllerGestureGuiTests, TheBrowsersOwnActRightAfterThePersonsPressLeavesNothing)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    // The person clicks the page's text (the page listens on the field only from then on);
    // at once the browser puts the focus back into the field, or takes it away. The page's listeners run inside the browser's
    // script, with WebKit's gesture, seconds within the press: still not the person's.
    enum class Act { restoreFocus, blur };
    struct Case {
        const char* what;
        const char* event;
        Act act;
    };
    const Case cases[] = {
        {"a focus put back", "focus", Act::restoreFocus},
        {"a focus taken away", "blur", Act::blur},
    };
    WebKitTabController& controller = open();
    const WebEditableFocusDescriptor field(std::string("INPUT"), std::string("field"),
                                           std::nullopt, std::nullopt, std::nullopt, {}, false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = "/act" + std::to_string(i);
        server_.route(path, {200, "text/html; charset=utf-8",
                             std::string("<!doctype html><body style='margin:0'>"
                                         "<div style='position:fixed;top:100px;left:0;right:0;"
                                         "bottom:0'>Plain text</div><input id='field'><script>"
                                         "const field = document.getElementById('field');"
                                         "addEventListener('click', () => {") +
                                 (c.act == Act::blur ? " field.focus();" : "") +
                                 " field.addEventListener('" + c.event + "', () => { " +
                                 routes() + " setTimeout(() => { " + launches() +
                                 " }, 200); }); document.title = 'pressed'; }, {once: true});"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => {"
                                 "document.title = 'painted'; }));</script></body>"});
        const std::string page = server_.url(path);
        load(page);
        ASSERT_TRUE(MainQueue::runUntil([&] { return controller.tab().title == "painted"; }, 20));
        personClicksAt(300, 300);
        ASSERT_TRUE(MainQueue::runUntil([&] { return controller.tab().title == "pressed"; }, 20));
        if (c.act == Act::restoreFocus) {
            std::optional<bool> restored;
            controller.restoreEditableFocus(field, [&](bool result) { restored = result; });
            ASSERT_TRUE(MainQueue::runUntil([&] { return restored.has_value(); }, 10));
            EXPECT_TRUE(*restored);
        } else {
            controller.blurEditableFocus();
        }
        settle(1.2);
        expectNothingLeftThePage(page, c.what);
        forgetReports();
    }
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
                   "style='position:fixed;top:25%;left:0;width:300px;height:20%'>"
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

    // The person types a password of their own over the page's, then clicks the form's
    // button: a password the page chose is never offered as the person's.
    const auto person = [&](std::vector<std::string> arguments) {
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram(arguments, &output), 0) << output;
    };
    person({"xdotool", "search", "--sync", "--onlyvisible", "--name", windowTitle, "mousemove",
            "--window", "%1", "100", "210", "click", "1"});
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return text("document.activeElement ? document.activeElement.id : ''") == "password"; },
        20));
    person({"xdotool", "key", "ctrl+a"});
    person({"xdotool", "type", "typed"});
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return text("document.getElementById('password').value") == "typed"; }, 20));
    person({"xdotool", "search", "--sync", "--onlyvisible", "--name", windowTitle, "mousemove",
            "--window", "%1", "400", "450", "click", "1"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return !submissions.empty(); }, 30));
    const auto* submitted = submissions.front().submissionValue();
    EXPECT_EQ(submitted->username, "chosen@example.com");
    EXPECT_EQ(submitted->password, "typed");
    EXPECT_EQ(submitted->tabID, controller.tab().id);
}


// A key of the person that was not aimed at a form never lets a page raise the save offer
// for it, and neither does a password the person did not type. Only a key typed into a
// field of the form that is drawn where the person sees it counts, and the submitted
// password must be the one the person typed into its drawn field.
TEST_F(WebKitTabControllerGestureGuiTests, OnlyInputAimedAtTheFormOffersItsSubmitForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    expectSaveOffers({
        {"a key typed into the search form", hiddenForm,
         steal + "byId('query').addEventListener('keydown', () => setTimeout(steal, 0));",
         {clickAt(200, 350), focusIsOn("query"), pressKey("q")}, "submits 1", std::nullopt},
        {"the focus kept in a page-filled form off screen, submitted on the first key",
         pageFilledForm("focus", "focus@example.com"),
         "const keep = () => byId('focus-password').focus(); keep();"
         "byId('text').addEventListener('click', () => setTimeout(keep, 0));"
         "addEventListener('keydown', () => setTimeout(() => byId('focus').requestSubmit(), 0));",
         {clickAt(600, 300), focusIsOn("focus-password"), pressKey("a")}, "submits 1",
         std::nullopt},
        {"a typed password the page changes before the form is submitted", "",
         "byId('password').addEventListener('keydown', (event) => {"
         " if (event.key === 'Enter') byId('password').value = 'chosen'; });",
         signsInThen({pressKey("Return")}), "submits 1", std::nullopt},
        keyInto("a key in a field of the form off screen", "top:0;left:-9999px;width:200px;height:40px"),
        keyInto("a key in a field of the form moved off screen by a transform",
                "top:400px;left:0;width:200px;height:40px;transform:translateX(-300vw)"),
        keyInto("a key in a field of the form clipped away",
                "top:400px;left:0;width:200px;height:40px;clip-path:inset(50%)"),
        keyInto("a key in a field of the form without size",
                "top:400px;left:0;width:0;height:0;padding:0;border:0"),
        keyInto("a key in a one-pixel field of the form",
                "top:400px;left:0;width:1px;height:1px;padding:0;border:0"),
        keyInto("a key in a transparent field of the form",
                "top:400px;left:0;width:200px;height:40px;opacity:0"),
        keyInto("a key in a field of the form under another element",
                "top:400px;left:0;width:200px;height:40px",
                "<div style='position:fixed;top:390px;left:0;width:300px;height:80px;"
                "background:white;z-index:5'></div>"),
        {"Return typed into the password field", "", "", signsInThen({pressKey("Return")}),
         "submits 1", "ada"},
    });
}

// A press of the person counts only on a submit control of the form drawn where it was
// pressed: a press anywhere else, or on one the page made invisible, never lets the page
// raise the save offer; nor does a click on a form the page filled.
TEST_F(WebKitTabControllerGestureGuiTests, OnlyAPressOnADrawnSubmitOffersItsFormForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    expectSaveOffers({
        {"a press on the page's text", hiddenForm,
         steal + "addEventListener('mousedown', () => setTimeout(steal, 0));",
         {clickAt(600, 300)}, "submits 1", std::nullopt},
        {"an invisible submit of a page-filled form over the whole page",
         pageFilledForm("cover", "cover@example.com") +
             "<button form='cover' style='position:fixed;top:0;left:0;width:100vw;"
             "height:100vh;opacity:0;z-index:9'>Go</button>",
         "", {clickAt(600, 300)}, "submits 1", std::nullopt},
        {"an invisible submit of a page-filled form over the real Submit",
         pageFilledForm("cover", "cover@example.com") +
             "<button form='cover' style='position:fixed;top:200px;left:0;width:50%;"
             "height:100px;opacity:0;z-index:9'>Go</button>",
         "", {clickAt(200, 250)}, "submits 1", std::nullopt},
        {"a visible login form the page filled, submitted with its Submit", "",
         "byId('user').value = 'chosen@example.com'; byId('password').value = 'chosen';",
         {clickAt(200, 250)}, "submits 1", std::nullopt},
        coverOver("a click on a transparent submit of the form over the page", "opacity:0"),
        coverOver("a click on a nearly transparent submit of the form over the page",
                  "opacity:0.05"),
        coverOver("a click on a submit of the form faded by a filter", "filter:opacity(0)"),
        coverOver("a click on a submit of the form drawn in clear colours",
                  "background:transparent;border:0;color:transparent"),
        {"a click on the visible Submit", "", "", signsInThen({clickAt(200, 250)}), "submits 1",
         "ada"},
    });
}

// A person signs in with whatever control the site draws for it: a submit button, a
// plain button or an element playing one that submits from a script, the label of a
// submit, or a control that posts the password with fetch and then leaves the page or
// stays and shows the signed-in view in place of the form, pressed or reached with Tab
// and pressed from the keyboard. Each is offered for saving.
TEST_F(WebKitTabControllerGestureGuiTests, EveryDrawnSignInControlOffersItsFormForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const std::string moveIntoTheForm = "byId('login').appendChild(byId('signin'));";
    expectSaveOffers({
        {"the form's submit button", "", "", signsInThen({clickAt(200, 250)}), "submits 1", "ada"},
        {"a type=button of the form whose click submits", controlAt("button type='button'", drawnButton),
         moveIntoTheForm + clickSubmits, signsInThen({clickAt(200, 450)}), "submits 1", "ada"},
        {"a type=button outside the form whose click submits",
         controlAt("button type='button'", drawnButton), clickSubmits,
         signsInThen({clickAt(200, 450)}), "submits 1", "ada"},
        {"a div playing a button whose click submits", controlAt("div role='button'", drawnButton),
         clickSubmits, signsInThen({clickAt(200, 450)}), "submits 1", "ada"},
        {"the label of the submit button", controlAt("label for='submit'", drawnButton), "",
         signsInThen({clickAt(200, 450)}), "submits 1", "ada"},
        {"a div playing a button that posts with fetch, then leaves",
         controlAt("div role='button'", drawnButton), clickPostsThenLeaves,
         signsInThen({clickAt(200, 450)}), "", "ada"},
        {"a link drawn as a button that posts with fetch, then leaves",
         controlAt("a href='#'", drawnButton), clickPostsThenLeaves,
         signsInThen({clickAt(200, 450)}), "", "ada"},
    });
}

// The same, for sign-ins that post with fetch and stay on the page, showing the signed-in
// view in place of the form or moving to another address of their own.
TEST_F(WebKitTabControllerGestureGuiTests, ASignInThatStaysOnThePageIsOfferedForSaving)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    expectSaveOffers({
        {"a button that posts with fetch, then removes the form",
         controlAt("button type='button'", drawnButton), clickPostsThen("byId('login').remove();"),
         signsInThen({clickAt(200, 450)}), "", "ada"},
        {"a button whose page answers two seconds later, then removes the form",
         controlAt("button type='button'", drawnButton),
         clickPostsThen("setTimeout(() => byId('login').remove(), 2000);"),
         signsInThen({clickAt(200, 450)}), "", "ada"},
        {"a div playing a button that posts with fetch, then hides the form",
         controlAt("div role='button'", drawnButton),
         clickPostsThen("byId('login').style.display = 'none';"), signsInThen({clickAt(200, 450)}),
         "", "ada"},
        {"a button that posts with fetch, then moves to another address in the page",
         controlAt("button type='button'", drawnButton),
         clickPostsThen("history.pushState({}, '', '/welcome');"), signsInThen({clickAt(200, 450)}),
         "", "ada"},
        {"a link drawn as a button that posts with fetch, then changes the fragment",
         controlAt("a href='#'", drawnButton), clickPostsThen("location.hash = 'home';"),
         signsInThen({clickAt(200, 450)}), "", "ada"},
        // The same button reached with Tab and pressed from the keyboard.
        {"a button that posts with fetch, then removes the form, pressed with Space",
         controlAt("button type='button'", drawnButton), clickPostsThen("byId('login').remove();"),
         signsInThen({pressKey("Tab"), pressKey("Tab"), pressKey("Tab"), focusIsOn("signin"),
                      pressKey("space")}),
         "", "ada"},
        {"a button that posts with fetch, then leaves, pressed with Return",
         controlAt("button type='button'", drawnButton), clickPostsThenLeaves,
         signsInThen({pressKey("Tab"), pressKey("Tab"), pressKey("Tab"), focusIsOn("signin"),
                      pressKey("Return")}),
         "", "ada"},
        {"Return in fields outside any form that post with fetch, then go",
         "<div id='fields'></div>",
         "byId('fields').append(byId('user'), byId('password')); byId('login').remove();"
         "byId('password').addEventListener('keydown', (event) => { if (event.key === 'Enter')"
         " fetch('/signin-post', {method: 'POST', body: byId('password').value})"
         " .then(() => byId('fields').remove()); });",
         signsInThen({pressKey("Return")}), "", "ada"},
    });
}

// The same controls invisible, a plain link, a password the page chose, a form that stays
// after the answer (a wrong password), one drawn anew, one the page takes away on its own
// or long after the press: never offered.
TEST_F(WebKitTabControllerGestureGuiTests, SignInControlsThePersonDidNotUseAreNeverOffered)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    expectSaveOffers({
        {"a transparent div playing a button over the page",
         controlAt("div role='button'", "top:0;width:100vw;height:100vh;z-index:9;opacity:0"),
         "byId('signin').style.display = 'none';"
         "byId('password').addEventListener('input', () => {"
         " byId('signin').style.display = 'block'; });" +
             clickSubmits,
         signsInThen({clickAt(600, 300)}), "submits 1", std::nullopt},
        {"a clear label of the submit over the page",
         controlAt("label for='submit'",
                   "top:0;width:100vw;height:100vh;z-index:9;color:transparent;display:none"),
         "byId('password').addEventListener('input', () => {"
         " byId('signin').style.display = 'block'; });",
         signsInThen({clickAt(600, 300)}), "submits 1", std::nullopt},
        {"a plain link whose click submits", controlAt("a href='#'", "color:#3366cc", "Forgot?"),
         clickSubmits, signsInThen({clickAt(20, 410)}), "submits 1", std::nullopt},
        {"a drawn button outside the form, with the password the page chose",
         controlAt("button type='button'", drawnButton),
         "byId('user').value = 'chosen@example.com'; byId('password').value = 'chosen';" +
             clickSubmits,
         {clickAt(200, 450)}, "submits 1", std::nullopt},
        // The refusals of a sign-in that stays on the page: a wrong password leaves the
        // form in place, or draws it anew with an error line.
        {"a button that posts with fetch, then shows an error by the form",
         controlAt("button type='button'", drawnButton),
         clickPostsThen("byId('text').textContent = 'Wrong password';"),
         signsInThen({clickAt(200, 450)}), "answered", std::nullopt},
        {"a button that posts with fetch, then draws the form anew with an error",
         controlAt("button type='button'", drawnButton),
         clickPostsThen("const fresh = byId('login').cloneNode(true); byId('login').replaceWith(fresh);"
                        " byId('text').textContent = 'Wrong password';"),
         signsInThen({clickAt(200, 450)}), "answered", std::nullopt},
        {"a button that takes the form away while it waits, then draws it anew with an error",
         controlAt("button type='button'", drawnButton),
         "byId('signin').addEventListener('click', (event) => { event.preventDefault();"
         " const form = byId('login'); const waiting = document.createElement('p');"
         " waiting.textContent = 'Signing in'; form.replaceWith(waiting);"
         " setTimeout(() => { waiting.replaceWith(form.cloneNode(true));"
         " byId('text').textContent = 'Wrong password'; document.title = 'answered'; }, 300); });",
         signsInThen({clickAt(200, 450)}), "answered", std::nullopt},
        {"the page removes the form on a Tab after the password, with no press", "",
         "addEventListener('keydown', (event) => { if (event.key === 'Tab') setTimeout(() => {"
         " byId('login').remove(); document.title = 'removed'; }, 0); });",
         signsInThen({pressKey("Tab")}), "removed", std::nullopt},
        {"the page removes the form on a click on its text", "",
         "byId('text').addEventListener('click', () => {"
         " byId('login').remove(); document.title = 'removed'; });",
         signsInThen({clickAt(600, 300)}), "removed", std::nullopt},
        {"a drawn button that posts the password the page chose, then removes the form",
         controlAt("button type='button'", drawnButton),
         "byId('user').value = 'chosen@example.com'; byId('password').value = 'chosen';" +
             clickPostsThen("byId('login').remove();"),
         {clickAt(200, 450)}, "answered", std::nullopt},
        {"a button whose page removes the form long after the press",
         controlAt("button type='button'", drawnButton),
         clickPostsThen("setTimeout(() => { byId('login').remove(); document.title = 'removed'; },"
                        " 6000);"),
         signsInThen({clickAt(200, 450)}), "removed", std::nullopt},
    });
}

// The password field a page shows is reported when the page has loaded, so the browser
// can offer to fill it at once; and again when its user name or password field takes
// the focus while empty. A page without one reports nothing.
TEST_F(WebKitTabControllerGestureGuiTests, APasswordFieldIsReportedWhenItsPageIsShown)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    std::vector<PasswordFormPresence> presences;
    WebKitTabController& controller = open();
    controller.callbacks.onPasswordFormMessage = [&](const PasswordFormMessage& message) {
        if (const auto* presence = message.presenceValue()) {
            presences.push_back(*presence);
        }
    };
    server_.route("/plain", {200, "text/html; charset=utf-8", "<p>No form here</p>"});
    load(server_.url("/plain"));
    settle(0.5);
    EXPECT_TRUE(presences.empty()) << "a page without a password field";

    server_.route("/login", {200, "text/html; charset=utf-8", loginPage("", "")});
    load(server_.url("/login"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !presences.empty(); }, 20))
        << "nothing reported the login page's password field";
    EXPECT_EQ(presences.front().tabID, controller.tab().id);
    ASSERT_TRUE(presences.front().anchor);
    EXPECT_GT(presences.front().anchor->viewportRect.width, 0);

    struct Focus {
        const char* what;
        const char* script;
        bool reported;
    };
    const Focus focuses[] = {
        {"the empty user name field", "byId('user').focus();", true},
        {"the empty password field", "byId('password').focus();", true},
        {"the search field", "byId('query').focus();", false},
        {"the user name field once a password is typed",
         "byId('password').value = 'pw'; byId('user').focus();", false},
    };
    for (const Focus& focus : focuses) {
        SCOPED_TRACE(focus.what);
        ASSERT_TRUE(
            evaluate("document.activeElement && document.activeElement.blur(); 'ok'").hasValue());
        presences.clear();
        ASSERT_TRUE(evaluate(std::string("(() => { const byId = (id) => document.getElementById(id); ") +
                             focus.script + " })(); 'ok'")
                        .hasValue());
        if (focus.reported) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return !presences.empty(); }, 20));
        } else {
            settle(0.5);
            EXPECT_TRUE(presences.empty());
        }
    }
}

// WebKit keeps the gesture flag of a press on the answers of the fetches and requests the
// press started: a page that moves itself when such an answer comes, seconds later, moves
// on its own. The person's own click on a link still routes, also when the page keeps its
// process busy for seconds before the click reaches the link.
TEST_F(WebKitTabControllerGestureGuiTests, WhatAPageDoesWithAnAnswerSecondsAfterThePressLeavesNothing)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    server_.route("/slow", {200, "text/plain", "late", 3.0});
    struct Case {
        const char* what;
        std::string onAnswer; // what the page does once the answer came
    };
    const std::string linkClick = std::string("const a = document.createElement('a'); a.href = '") +
                                  routedAddress + "'; document.body.append(a); a.click();";
    const std::vector<Case> cases{
        {"fetch, then route", routes()},
        {"fetch, then launch", launches()},
        {"fetch, then a script's click on a link that routes", linkClick},
        {"fetch, then open a window that launches", opensMail()},
    };
    const std::vector<std::pair<std::string, std::string>> requests{
        {"fetch", "fetch('/slow').then((r) => r.text()).then(() => { moved(); });"},
        {"xhr", "const x = new XMLHttpRequest(); x.open('GET', '/slow');"
                " x.onload = () => moved(); x.send();"},
    };
    open();
    int number = 0;
    for (const auto& [way, request] : requests) {
        for (const Case& c : cases) {
            SCOPED_TRACE(way + ": " + c.what);
            const std::string path = "/answered" + std::to_string(++number);
            server_.route(path, {200, "text/html; charset=utf-8",
                                 "<!doctype html><body style='margin:0'>"
                                 "<div id='plain' style='position:fixed;inset:0'>Plain text</div>"
                                 "<script>const moved = () => { document.title = 'answered';" +
                                     c.onAnswer + " };"
                                     "document.getElementById('plain').addEventListener('click',"
                                     " () => { document.title = 'pressed'; " + request + " });"
                                     "requestAnimationFrame(() => requestAnimationFrame(() => {"
                                     "document.title = 'painted'; }));</script></body>"});
            const std::string page = server_.url(path);
            load(page);
            ASSERT_TRUE(
                MainQueue::runUntil([&] { return controller_->tab().title == "painted"; }, 20));
            forgetReports();
            personClicksAt(300, 300);
            ASSERT_TRUE(
                MainQueue::runUntil([&] { return controller_->tab().title == "answered"; }, 30))
                << controller_->tab().title;
            settle(1.0);
            expectNothingLeftThePage(page, c.what);
        }
    }

    // The person's click on a link the page holds back for two seconds in its press
    // handler: WebKit decides on the link's navigation that much after the press.
    server_.route("/busy", {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><body style='margin:0'>"
                                        "<a id='link' style='position:fixed;inset:0;display:block'"
                                        " href='") +
                                routedAddress +
                                "'>open</a><script>document.getElementById('link')"
                                ".addEventListener('mousedown', () => { const until = Date.now()"
                                " + 2000; while (Date.now() < until) {} });"
                                "requestAnimationFrame(() => requestAnimationFrame(() => {"
                                "document.title = 'painted'; }));</script></body>"});
    load(server_.url("/busy"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == "painted"; }, 20));
    forgetReports();
    personClicksAt(300, 300);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !routed_.empty(); }, 20));
    EXPECT_EQ(routed_, std::vector<URL>{*URL::parse(routedAddress)});
}

} // namespace
