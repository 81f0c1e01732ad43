#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitPageScripts.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <cctype>
#include <cstdio>
#include <vector>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;

namespace tavrin {
void PrintTo(const WebEditableFocusDescriptor& descriptor, std::ostream* stream)
{
    *stream << descriptor.jsonObject().dump();
}
void PrintTo(const PasswordFormSubmission& submission, std::ostream* stream)
{
    *stream << submission.origin << " " << submission.username << " " << submission.password << " "
            << submission.tabID.uuidString() << " " << submission.formSignature.value_or("(none)");
}
} // namespace tavrin

namespace {

// A sign-in the page reported, with its password; the person's typing into a login form
// comes as a sign-in without one.
const PasswordFormSubmission* signInOf(const PasswordFormMessage& message)
{
    const auto* submission = message.submissionValue();
    return submission && !submission->password.empty() ? submission : nullptr;
}

const char* loginPage = R"(<!doctype html>
<html><body>
<form id="login" name="Sign In" action="/done" method="get">
  <label for="email">Work e-mail</label>
  <input id="email" name="email" type="email" autocomplete="username">
  <input id="password" name="password" type="password">
  <button>Go</button>
</form>
<a href="/next"><img id="linked" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="20" height="20"></a>
<p id="plain">Plain text</p>
<textarea id="notes"></textarea>
</body></html>)";

// Everything one tab heard from its pages.
struct Heard {
    std::vector<std::pair<bool, std::optional<WebEditableFocusDescriptor>>> focus;
    std::vector<PasswordFormMessage> passwords;
    std::vector<std::optional<URL>> links;
    std::vector<FullscreenMessage> fullscreen;
    std::vector<BrowserAgentDiagnosticEvent> diagnostics;

    WebKitEnvironment::TabMessageReceiver receiver()
    {
        return {
            [this](bool focused, std::optional<WebEditableFocusDescriptor> descriptor) {
                focus.emplace_back(focused, std::move(descriptor));
            },
            [this](const PasswordFormMessage& message) { passwords.push_back(message); },
            [this](std::optional<URL> link) { links.push_back(std::move(link)); },
            [this](const FullscreenMessage& message) { fullscreen.push_back(message); },
            [this](const BrowserAgentDiagnosticEvent& event) { diagnostics.push_back(event); },
        };
    }
};

// One tab: a web view of the environment, shown in a window so that it can take focus.
class Tab {
public:
    // With an opener, the tab is a window that page opened (a popup).
    Tab(WebKitEnvironment& environment, Heard& heard, WebKitWebView* opener = nullptr)
        : environment_(environment), webView_(opener ? environment.createRelatedWebView(opener)
                                                     : environment.createWebView())
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_window_set_title(GTK_WINDOW(window_), ("environment-tab-" + id.uuidString()).c_str());
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(webView_.get()));
        gtk_window_present(GTK_WINDOW(window_));
        g_signal_connect(webView_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
        environment_.registerTab(id, webView_.get(), heard.receiver());
    }
    ~Tab()
    {
        environment_.unregisterTab(id);
        g_signal_handlers_disconnect_by_data(webView_.get(), this);
        gtk_window_destroy(GTK_WINDOW(window_));
    }

    // Loads the page and runs the tab identity step once it has finished, as the tab
    // controller does after every finished navigation.
    void load(const std::string& url, bool identify = true)
    {
        finished_ = false;
        webkit_web_view_load_uri(webView_.get(), url.c_str());
        ASSERT_TRUE(MainQueue::runUntil([&] { return finished_; }, 20)) << url;
        if (identify) {
            WebKitEnvironment::installTabIdentity(webView_.get(), id);
        }
    }

    // The script's value as JSON ("exception: ..." when it threw).
    std::string evaluate(const std::string& script, const char* world = nullptr)
    {
        struct Answer {
            bool done = false;
            std::string value;
        } answer;
        webkit_web_view_evaluate_javascript(
            webView_.get(), script.c_str(), -1, world, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (error) {
                    answer->value = std::string("exception: ") + error->message;
                    g_error_free(error);
                } else if (value) {
                    char* json = jsc_value_to_json(value, 0);
                    answer->value = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                answer->done = true;
            },
            &answer);
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.done; }, 10)) << script;
        return answer.value;
    }

    // A real press on the element, then a real key typed into it (XTEST, as a person's
    // input arrives): a form counts its submit as the person's only after input aimed
    // at it. Needs a display of its own.
    // With `frame` (a selector of an iframe of the page), the element is in that frame's
    // document, which is of the page's own origin.
    void typeKeyInto(const std::string& elementID, const std::string& frame = "")
    {
        const std::string title = "environment-tab-" + id.uuidString();
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        const std::string frameWindow =
            frame.empty() ? "window" : "document.querySelector('" + frame + "').contentWindow";
        const std::string doc = frameWindow + ".document";
        evaluate("window.__keysSeen = 0; " + frameWindow +
                 ".addEventListener('keydown', () => ++window.__keysSeen, true); true");
        const std::string offset =
            frame.empty() ? "[0, 0]"
                          : "(() => { const f = document.querySelector('" + frame +
                                "'); const b = f.getBoundingClientRect(); return [b.x + "
                                "f.clientLeft, b.y + f.clientTop]; })()";
        const std::string centre = evaluate(
            "(() => { const o = " + offset + "; const r = " + doc + ".getElementById('" +
            elementID +
            "').getBoundingClientRect(); return [Math.round(o[0] + r.x + r.width / 2),"
            " Math.round(o[1] + r.y + r.height / 2)]; })()");
        int x = 0;
        int y = 0;
        ASSERT_EQ(std::sscanf(centre.c_str(), "[%d,%d]", &x, &y), 2) << centre;
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                               "--name", title, "mousemove", "--window", "%1",
                                               std::to_string(x), std::to_string(y), "click",
                                               "1"},
                                              &output),
                  0)
            << output;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return evaluate(doc + ".activeElement.id") == "\"" + elementID + "\""; },
            10));
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "key", "shift"}, &output), 0) << output;
        ASSERT_TRUE(
            MainQueue::runUntil([&] { return evaluate("window.__keysSeen > 0") == "true"; }, 10));
    }

    // The person replaces the element's text with `text`, typed with real keys: only a
    // password typed into its field is offered for saving. One key at a time, each once
    // the one before is in the field: on a loaded machine two keys sent close together
    // can reach a web view's field in the wrong order ("hores" for "horse").
    void typeInto(const std::string& elementID, const std::string& text,
                  const std::string& frame = "")
    {
        typeKeyInto(elementID, frame);
        const std::string doc =
            frame.empty() ? "document" : "document.querySelector('" + frame + "').contentDocument";
        const std::string value = doc + ".getElementById('" + elementID + "').value";
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "key", "ctrl+a"}, &output), 0) << output;
        std::string typed;
        for (const char key : text) {
            typed += key;
            ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "type", std::string(1, key)}, &output),
                      0)
                << output;
            ASSERT_TRUE(MainQueue::runUntil(
                [&] { return evaluate(value) == Json(typed).dump(); }, 10))
                << evaluate(value) << " after " << typed;
        }
    }

    // A real press at (x, y) of the page's viewport (XTEST, as a person's input arrives).
    // The window has its title from the start (the loads since have shown it).
    void pressAt(int x, int y)
    {
        const std::string title = "environment-tab-" + id.uuidString();
        std::string output;
        // Raised first: another tab's window may lie over this one.
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                               "--name", title, "windowraise", "mousemove",
                                               "--window", "%1", std::to_string(x),
                                               std::to_string(y), "click", "1"},
                                              &output),
                  0)
            << output;
    }

    WebKitWebView* webView() const { return webView_.get(); }
    const UUID id;

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer tab)
    {
        if (event == WEBKIT_LOAD_FINISHED) {
            static_cast<Tab*>(tab)->finished_ = true;
        }
    }

    WebKitEnvironment& environment_;
    GObjectPtr<WebKitWebView> webView_;
    GtkWidget* window_ = nullptr;
    bool finished_ = false;
};

class WebKitEnvironmentGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    void SetUp() override { server_.route("/login", {200, "text/html", loginPage}); }

    // Waits for the condition; a short settle afterwards lets any extra message arrive.
    static bool waitFor(const std::function<bool()>& condition)
    {
        const bool held = MainQueue::runUntil(condition, 10);
        settleMessages();
        return held;
    }
    static void settleMessages() { MainQueue::runUntil([] { return false; }, 0.3); }

    // The frame tests' two origins: their page's on 127.0.0.1, and another on localhost
    // (the same server under another host name) for the frames it shows.
    struct FrameOrigins {
        std::string pageOrigin;
        std::string frameOrigin;
    };
    // Serves the frames' login form (/frame-login, and /frame-login-focus, whose frame also
    // tells which of its fields has the keyboard), the page it signs in to, which tells
    // its page "done" (/frame-done), and a plain page (/plain).
    FrameOrigins serveFramePages();

    LocalHTTPServer server_;
    std::shared_ptr<WebKitEnvironment> environment_ = WebKitEnvironment::incognito();
};

TEST_F(WebKitEnvironmentGuiTests, StandardEnvironmentsShareOneStoreButNotTheirContentManagers)
{
    const auto first = WebKitEnvironment::standard();
    const auto second = WebKitEnvironment::standard();
    EXPECT_EQ(first->networkSession(), second->networkSession());
    EXPECT_NE(first->userContentManager(), second->userContentManager());
    EXPECT_NE(&first->tavrinSchemeHandler(), &second->tavrinSchemeHandler());
    EXPECT_TRUE(first->isPersistent());

    const auto privateOne = WebKitEnvironment::incognito();
    const auto privateTwo = WebKitEnvironment::incognito();
    EXPECT_FALSE(privateOne->isPersistent());
    EXPECT_NE(privateOne->networkSession(), privateTwo->networkSession());
    EXPECT_NE(privateOne->networkSession(), first->networkSession());

    Heard heard;
    Tab tab(*first, heard);
    EXPECT_EQ(webkit_web_view_get_network_session(tab.webView()), first->networkSession());
    // Each view has a content manager of its own, which tells the view a message came from.
    Tab other(*first, heard);
    EXPECT_NE(webkit_web_view_get_user_content_manager(tab.webView()),
              webkit_web_view_get_user_content_manager(other.webView()));
    EXPECT_TRUE(
        webkit_settings_get_enable_media_stream(webkit_web_view_get_settings(tab.webView())));
}

TEST_F(WebKitEnvironmentGuiTests, PopupViewsShareTheEnvironmentsScriptsFiltersAndSettings)
{
    Heard openerHeard;
    Tab opener(*environment_, openerHeard);
    Heard popupHeard;
    Tab popup(*environment_, popupHeard, opener.webView());

    EXPECT_EQ(webkit_web_view_get_network_session(popup.webView()),
              environment_->networkSession());
    EXPECT_NE(webkit_web_view_get_user_content_manager(popup.webView()),
              webkit_web_view_get_user_content_manager(opener.webView()));
    WebKitSettings* settings = webkit_web_view_get_settings(popup.webView());
    EXPECT_TRUE(webkit_settings_get_javascript_can_open_windows_automatically(settings));
    EXPECT_TRUE(webkit_settings_get_enable_fullscreen(settings));
    EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));

    // The page scripts run in the popup's pages and reach the popup's tab.
    popup.load(server_.url("/login"));
    popup.evaluate("console.error('from the popup'); true");
    ASSERT_TRUE(waitFor([&] { return !popupHeard.diagnostics.empty(); }));
    EXPECT_EQ(popupHeard.diagnostics.front().message, "from the popup");
    EXPECT_TRUE(openerHeard.diagnostics.empty());
}

TEST_F(WebKitEnvironmentGuiTests, FocusContextMenuAndFullscreenMessagesReachTheirTab)
{
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/login"));
    // The identity step makes the focus and fullscreen scripts report their state.
    ASSERT_TRUE(waitFor([&] { return !heard.focus.empty() && !heard.fullscreen.empty(); }));
    EXPECT_FALSE(heard.focus.back().first);
    EXPECT_EQ(heard.fullscreen.back().phase, FullscreenMessagePhase::didExit);
    EXPECT_FALSE(heard.fullscreen.back().isActive);

    heard.focus.clear();
    tab.evaluate("document.getElementById('notes').focus(); true");
    ASSERT_TRUE(waitFor([&] { return !heard.focus.empty(); }));
    ASSERT_TRUE(heard.focus.back().first);
    EXPECT_EQ(heard.focus.back().second,
              WebEditableFocusDescriptor("TEXTAREA", "notes", {}, {}, {}, {1, 3}, false));

    tab.evaluate("document.getElementById('linked').dispatchEvent("
                 "new MouseEvent('contextmenu', {bubbles: true, cancelable: true})); true");
    tab.evaluate("document.getElementById('plain').dispatchEvent("
                 "new MouseEvent('contextmenu', {bubbles: true, cancelable: true})); true");
    ASSERT_TRUE(waitFor([&] { return heard.links.size() == 2; }));
    ASSERT_TRUE(heard.links[0]);
    EXPECT_EQ(heard.links[0]->absoluteString(), server_.url("/next"));
    EXPECT_EQ(heard.links[1], std::nullopt);

    // The script sees the document enter and leave fullscreen; the page's request
    // itself WebKit reports first, through the web view's own signals.
    heard.fullscreen.clear();
    tab.evaluate("document.documentElement.requestFullscreen().catch(() => {}); true");
    const auto settled = [&] {
        return !heard.fullscreen.empty() &&
               (heard.fullscreen.back().phase == FullscreenMessagePhase::didEnter ||
                heard.fullscreen.back().phase == FullscreenMessagePhase::didExit);
    };
    ASSERT_TRUE(waitFor(settled));
    // A request from a script the browser runs counts as a user gesture, so WebKit enters;
    // the way out is checked as well, and it must be taken before the view goes: WebKit
    // does not survive a web view destroyed in the middle of element fullscreen.
    ASSERT_EQ(heard.fullscreen.back().phase, FullscreenMessagePhase::didEnter)
        << "WebKit refused element fullscreen";
    EXPECT_TRUE(heard.fullscreen.back().isActive);
    heard.fullscreen.clear();
    tab.evaluate("document.exitFullscreen().catch(() => {}); true");
    ASSERT_TRUE(waitFor([&] {
        return settled() && heard.fullscreen.back().phase == FullscreenMessagePhase::didExit;
    }));
    EXPECT_FALSE(heard.fullscreen.back().isActive);
}

TEST_F(WebKitEnvironmentGuiTests, ContentEditableFocusDescribesTheFocusedElementItself)
{
    server_.route("/editor", {200, "text/html",
                              "<!doctype html><body><div contenteditable=true>"
                              "<p>one</p><span id=inner tabindex=0>two</span></div></body>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/editor"));
    ASSERT_TRUE(waitFor([&] { return !heard.focus.empty(); }));
    heard.focus.clear();
    tab.evaluate("document.getElementById('inner').focus(); true");
    ASSERT_TRUE(waitFor([&] { return !heard.focus.empty() && heard.focus.back().first; }));
    EXPECT_EQ(heard.focus.back().second,
              WebEditableFocusDescriptor("SPAN", "inner", {}, {}, {}, {1, 0, 1}, true));

    tab.evaluate("document.activeElement.blur(); true");
    ASSERT_TRUE(waitFor([&] { return !heard.focus.back().first; }));
    EXPECT_EQ(heard.focus.back().second, std::nullopt);
}

TEST_F(WebKitEnvironmentGuiTests, RestorationScriptFocusesTheRememberedElement)
{
    server_.route("/form", {200, "text/html",
                            "<!doctype html><body><form>"
                            "<input id='user:name' name=user type=text>"
                            "<input name=pass type=password>"
                            "<input id=plain type=text>"
                            "</form></body>"});
    struct Case {
        const char* name;
        WebEditableFocusDescriptor descriptor;
        const char* expectedResult;
        const char* expectedActive; // id, name or tag of the element that has focus after
    };
    const Case cases[] = {
        {"id that is not a CSS identifier",
         WebEditableFocusDescriptor("INPUT", "user:name", {}, {}, "text", {}, false), "true",
         "user:name"},
        {"by name when the id is gone",
         WebEditableFocusDescriptor("INPUT", "gone", "pass", {}, "password", {}, false), "true",
         "pass"},
        {"by path when id and name are gone",
         WebEditableFocusDescriptor("INPUT", "gone", {}, {}, "text", {1, 0, 2}, false), "true",
         "plain"},
        {"a password descriptor does not focus the text input at its path",
         WebEditableFocusDescriptor("INPUT", {}, {}, {}, "password", {1, 0, 2}, false), "false",
         "BODY"},
        {"path that leads nowhere", WebEditableFocusDescriptor({}, {}, {}, {}, {}, {1, 9}, false),
         "false", "BODY"},
    };
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/form"));
    for (const auto& testCase : cases) {
        tab.evaluate("if (document.activeElement) document.activeElement.blur(); true");
        EXPECT_EQ(
            tab.evaluate(WebKitPageScripts::editableFocusRestorationScript(testCase.descriptor)),
            testCase.expectedResult)
            << testCase.name;
        EXPECT_EQ(tab.evaluate("(() => { const a = document.activeElement; return a.id || "
                               "a.getAttribute('name') || a.tagName; })()"),
                  Json(testCase.expectedActive).dump())
            << testCase.name;
    }
}

TEST_F(WebKitEnvironmentGuiTests, DiagnosticsQueuedBeforeTheTabIDArriveWithTheirPageAddress)
{
    server_.route("/noisy", {200, "text/html",
                             "<script>console.error('early', 1); console.warn('careful');"
                             "setTimeout(() => { throw new Error('boom'); }, 0);</script>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/noisy"), false);
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(heard.diagnostics.empty()); // no tab id yet: queued in the page

    WebKitEnvironment::installTabIdentity(tab.webView(), tab.id);
    ASSERT_TRUE(waitFor([&] { return heard.diagnostics.size() >= 3; }));
    ASSERT_EQ(heard.diagnostics.size(), 3u);
    EXPECT_EQ(heard.diagnostics[0].kind, "console");
    EXPECT_EQ(heard.diagnostics[0].level, "error");
    EXPECT_EQ(heard.diagnostics[0].message, "early 1");
    EXPECT_EQ(heard.diagnostics[0].url, server_.url("/noisy"));
    EXPECT_EQ(heard.diagnostics[1].level, "warn");
    EXPECT_EQ(heard.diagnostics[2].kind, "javascript");
    EXPECT_NE(heard.diagnostics[2].message.find("boom"), std::string::npos);
    EXPECT_EQ(heard.diagnostics[2].source, server_.url("/noisy"));
    EXPECT_TRUE(heard.diagnostics[2].line.has_value());

    heard.diagnostics.clear();
    tab.evaluate("Promise.reject('rejected'); true");
    ASSERT_TRUE(waitFor([&] { return !heard.diagnostics.empty(); }));
    EXPECT_EQ(heard.diagnostics[0].source, "unhandledrejection");
    EXPECT_EQ(heard.diagnostics[0].message, "rejected");
}

TEST_F(WebKitEnvironmentGuiTests, TwoTabsOfOneEnvironmentHearOnlyTheirOwnPages)
{
    Heard firstHeard;
    Heard secondHeard;
    Tab first(*environment_, firstHeard);
    Tab second(*environment_, secondHeard);
    first.load(server_.url("/login"));
    second.load(server_.url("/login"));
    ASSERT_TRUE(waitFor([&] { return !firstHeard.focus.empty() && !secondHeard.focus.empty(); }));

    firstHeard.diagnostics.clear();
    secondHeard.diagnostics.clear();
    first.evaluate("console.error('from the first'); true");
    ASSERT_TRUE(waitFor([&] { return !firstHeard.diagnostics.empty(); }));
    EXPECT_EQ(firstHeard.diagnostics[0].message, "from the first");
    EXPECT_TRUE(secondHeard.diagnostics.empty());

    // After unregistering, the tab's messages go nowhere.
    environment_->unregisterTab(second.id);
    second.evaluate("console.error('from the second'); true");
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(secondHeard.diagnostics.empty());
}

TEST_F(WebKitEnvironmentGuiTests, PasswordPresenceAndSubmitCarryTheTabAndPageOrigin)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    server_.route("/done", {200, "text/html", "<p>done</p>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/login"));
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    ASSERT_EQ(environment_->committedURL(tab.id), URL::parse(server_.url("/login")));

    tab.evaluate("document.getElementById('password').focus(); true");
    ASSERT_TRUE(waitFor([&] { return !heard.passwords.empty(); }));
    const auto presence = *heard.passwords[0].presenceValue();
    EXPECT_EQ(presence.tabID, tab.id);
    EXPECT_EQ(presence.origin, origin);
    ASSERT_TRUE(presence.anchor);
    EXPECT_GT(presence.anchor->viewportRect.width, 0);
    EXPECT_GT(presence.anchor->viewportRect.height, 0);
    EXPECT_EQ(presence.anchor->usernameHint, "username email email Work e-mail");
    EXPECT_EQ(
        presence.anchor->formSignature,
        origin + "#/login#:sign-in:login:0#email:username:email:email|password::password:password");

    // Input aimed at the form makes the submit that follows the person's, with the
    // password they typed.
    tab.typeInto("password", "correct horse");
    tab.evaluate("document.getElementById('email').value = ' ada@example.com '; true");
    tab.typeKeyInto("email");
    heard.passwords.clear();
    tab.evaluate("document.getElementById('login').requestSubmit(); true");
    const auto submitted = [&]() -> const PasswordFormSubmission* {
        for (const auto& message : heard.passwords) {
            if (const auto* submission = signInOf(message)) {
                return submission;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return submitted() != nullptr; }));
    const auto* submission = submitted();
    EXPECT_EQ(*submission, (PasswordFormSubmission{origin, "ada@example.com", "correct horse",
                                                   tab.id, presence.anchor->formSignature}));
}

// The password a submit offers is the one that works after it: a form that sets a new
// password offers the new one (marked, or asked twice, or after the current one), once;
// fields that disagree about it offer nothing.
struct SubmitTyped {
    const char* id;
    const char* text;
};
struct SubmitCase {
    const char* label; // the case's name in the test's name
    const char* name;
    const char* fields;
    std::vector<SubmitTyped> typed;
    std::optional<std::string> offered;
};
void PrintTo(const SubmitCase& testCase, std::ostream* out) { *out << testCase.name; }

// Each form is a test of its own: typing with real keys takes a few seconds a form, and
// on a busy machine the whole table in one test came near the test's time limit.
class WebKitEnvironmentSubmitGuiTests : public WebKitEnvironmentGuiTests,
                                        public ::testing::WithParamInterface<SubmitCase> {};

TEST_P(WebKitEnvironmentSubmitGuiTests, ASubmitOffersThePasswordThatWorksAfterIt)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const SubmitCase& testCase = GetParam();
    server_.route("/done", {200, "text/html", "<p>done</p>"});
    Heard heard;
    Tab tab(*environment_, heard);
    server_.route("/form", {200, "text/html",
                            std::string("<!doctype html><body><form id=f action=/done>"
                                        "<input id=user name=username value=cp-user>") +
                                testCase.fields + "<button>Change</button></form>"});
    tab.load(server_.url("/form"));
    for (const SubmitTyped& typed : testCase.typed) {
        tab.typeInto(typed.id, typed.text);
    }
    tab.typeKeyInto("user");
    heard.passwords.clear();
    tab.evaluate("document.getElementById('f').requestSubmit(); true");
    // The report leaves before the page does: once the next page is in, all is heard.
    ASSERT_TRUE(waitFor([&] { return tab.evaluate("location.pathname") == "\"/done\""; }))
        << testCase.name;
    std::vector<std::string> offered;
    for (const auto& message : heard.passwords) {
        if (const auto* submission = signInOf(message)) {
            EXPECT_EQ(submission->username, "cp-user") << testCase.name;
            offered.push_back(submission->password);
        }
    }
    const std::vector<std::string> expected =
        testCase.offered ? std::vector<std::string>{*testCase.offered}
                         : std::vector<std::string>{};
    EXPECT_EQ(offered, expected) << testCase.name;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WebKitEnvironmentSubmitGuiTests,
    ::testing::Values(
        SubmitCase{"Login", "login", "<input type=password id=a>", {{"a", "LOGINpass"}},
                   "LOGINpass"},
        SubmitCase{"SignUpWithAConfirmation",
                   "sign-up with a confirmation",
                   "<input type=password id=a><input type=password id=b>",
                   {{"a", "NEWpass2"}, {"b", "NEWpass2"}},
                   "NEWpass2"},
        SubmitCase{"ChangeMarked",
                   "change with current, new and again, marked",
                   "<input type=password id=a autocomplete=current-password>"
                   "<input type=password id=b autocomplete=new-password>"
                   "<input type=password id=c autocomplete=new-password>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}, {"c", "NEWpass2"}},
                   "NEWpass2"},
        SubmitCase{"ChangeUnmarked",
                   "change with current, new and again, unmarked",
                   "<input type=password id=a><input type=password id=b>"
                   "<input type=password id=c>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}, {"c", "NEWpass2"}},
                   "NEWpass2"},
        SubmitCase{"ChangeWithAMarkedCurrentAndTheNewAfterIt",
                   "change with a marked current and the new one after it",
                   "<input type=password id=a autocomplete=current-password>"
                   "<input type=password id=b>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}},
                   "NEWpass2"},
        SubmitCase{"OnlyTheNewFieldsMarked",
                   "only the new fields marked",
                   "<input type=password id=a>"
                   "<input type=password id=b autocomplete=new-password>"
                   "<input type=password id=c autocomplete=new-password>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}, {"c", "NEWpass2"}},
                   "NEWpass2"},
        SubmitCase{"TwoUnequalNewFieldsMarked",
                   "two unequal new fields, marked",
                   "<input type=password id=a autocomplete=current-password>"
                   "<input type=password id=b autocomplete=new-password>"
                   "<input type=password id=c autocomplete=new-password>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}, {"c", "NEWpass3"}},
                   std::nullopt},
        SubmitCase{"TwoUnequalNewFieldsUnmarked",
                   "two unequal new fields, unmarked",
                   "<input type=password id=a><input type=password id=b>"
                   "<input type=password id=c>",
                   {{"a", "OLDpass1"}, {"b", "NEWpass2"}, {"c", "NEWpass3"}},
                   std::nullopt},
        SubmitCase{"ASignUpWhoseConfirmationDiffers",
                   "a sign-up whose confirmation differs",
                   "<input type=password id=a><input type=password id=b>",
                   {{"a", "NEWpass2"}, {"b", "NEWpass3"}},
                   std::nullopt}),
    [](const ::testing::TestParamInfo<SubmitCase>& info) { return std::string(info.param.label); });

// The offer to fill reports the whole login form (its fields and its button) around the
// password field, so the browser's card can stay off all of it.
TEST_F(WebKitEnvironmentGuiTests, PresenceReportsTheWholeLoginFormAroundTheField)
{
    struct Case {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"a form", "<form><input id=user><br><input id=pass type=password><br>"
                   "<button id=go>Sign in</button></form>"},
        {"fields and a button without a form",
         "<div><input id=user><br><input id=pass type=password><br>"
         "<button id=go>Sign in</button></div>"},
        {"a control that plays the button", "<form><input id=user><br><input id=pass "
                                            "type=password><div id=go role=button>Sign in</div>"
                                            "</form>"},
    };
    Heard heard;
    Tab tab(*environment_, heard);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server_.route("/box", {200, "text/html",
                               std::string("<!doctype html><body style='margin:30px'>") +
                                   testCase.body});
        tab.load(server_.url("/box"));
        heard.passwords.clear();
        tab.evaluate("document.getElementById('pass').focus(); true");
        ASSERT_TRUE(waitFor([&] {
            return !heard.passwords.empty() && heard.passwords.back().presenceValue();
        }));
        const auto anchor = heard.passwords.back().presenceValue()->anchor;
        ASSERT_TRUE(anchor);
        const auto& box = anchor->viewportRect;
        for (const char* part : {"user", "pass", "go"}) {
            const std::string json = tab.evaluate(
                std::string("(() => { const r = document.getElementById('") + part +
                "').getBoundingClientRect(); return [r.x, r.y, r.right, r.bottom]; })()");
            double r[4] = {};
            ASSERT_EQ(std::sscanf(json.c_str(), "[%lf,%lf,%lf,%lf]", &r[0], &r[1], &r[2], &r[3]),
                      4)
                << json;
            EXPECT_LE(box.x, r[0] + 0.5) << part;
            EXPECT_LE(box.y, r[1] + 0.5) << part;
            EXPECT_GE(box.x + box.width, r[2] - 0.5) << part;
            EXPECT_GE(box.y + box.height, r[3] - 0.5) << part;
        }
    }
}

// A login inside a frame of the page's own origin is the page's login: the frame learns
// the tab with the page, reports its field where the page shows it, and Fill reaches it.
TEST_F(WebKitEnvironmentGuiTests, ALoginInAFrameOfThePagesOriginIsReportedAndFilled)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    server_.route("/outer", {200, "text/html",
                             "<!doctype html><body style='margin:0'>"
                             "<p style='margin:0;height:60px'>Outer</p>"
                             "<iframe id=f src=/login style='width:600px;height:320px;border:0'>"
                             "</iframe>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/outer"));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(heard.passwords.begin(), heard.passwords.end(),
                           [](const PasswordFormMessage& message) {
                               return message.presenceValue() != nullptr;
                           });
    }));
    const auto presence = *heard.passwords.front().presenceValue();
    EXPECT_EQ(presence.tabID, tab.id);
    EXPECT_EQ(presence.origin, origin);
    ASSERT_TRUE(presence.anchor);
    EXPECT_GE(presence.anchor->viewportRect.y, 60) << "in the page's viewport";

    const std::string world(WebKitEnvironment::passwordScriptWorld);
    EXPECT_EQ(tab.evaluate(WebKitTabPageScripts::passwordAutofillScript(origin, "ada", "kept"),
                           world.c_str()),
              "true");
    EXPECT_EQ(tab.evaluate("(() => { const d = document.getElementById('f').contentDocument;"
                           " return [d.getElementById('email').value,"
                           " d.getElementById('password').value]; })()"),
              "[\"ada\",\"kept\"]");
}

// A login form in a frame of another origin than its page: the page on 127.0.0.1 embeds
// the form from localhost (the same server under another host name). The frame's fields
// and button sit at known places, and the frame tells its page (which the test reads)
// what its fields hold.
const char* frameLoginPage = R"(<!doctype html>
<html><body style="margin:0">
<form id="login" action="/frame-done" method="get">
  <input id="email" name="email" type="email" autocomplete="username"
         style="position:absolute;left:10px;top:10px;width:200px;height:30px">
  <input id="password" name="password" type="password"
         style="position:absolute;left:10px;top:60px;width:200px;height:30px">
  <button id="go" style="position:absolute;left:10px;top:110px;width:100px;height:30px">Go</button>
</form>
<script>
  const tell = () => parent.postMessage(JSON.stringify([
    document.getElementById('email').value, document.getElementById('password').value]), '*');
  document.addEventListener('input', tell, true);
  document.addEventListener('change', tell, true);
  addEventListener('message', (event) => {
    if (event.data !== 'forge') return;
    document.getElementById('email').value = 'page@example.com';
    document.getElementById('password').value = 'chosen by the page';
    document.getElementById('login').requestSubmit();
  });
</script>
</body></html>)";

// A page of the top origin framing the login form of `frameURL`: frame "f" drawn at
// (0, 50), 600 by 300, with `frameStyle` added to its style; a second frame "g" of the same
// form when `secondFrame` (its style) is given; then `extra`, whatever else the page holds.
// What the frames' fields hold (text they post) lands in window.__frameFields (the latest
// word of any frame) and in window.__fields.f and .g (each frame's words, in order).
struct FramingPage {
    std::string frameURL;
    std::string frameStyle;
    // Added to frame "f"'s markup ("scrolling=no").
    std::string frameAttributes;
    std::string secondFrame;
    std::string extra;
};

std::string framingPage(const FramingPage& page)
{
    std::string html = "<!doctype html><body style='margin:0'>"
                       "<p style='margin:0;height:50px'>Outer</p>"
                       "<iframe id=f " + page.frameAttributes + " src='" +
                       page.frameURL +
                       "' style='display:block;width:600px;height:300px;border:0;" +
                       page.frameStyle + "'></iframe>";
    if (!page.secondFrame.empty()) {
        html += "<iframe id=g src='" + page.frameURL + "?second' style='" + page.secondFrame +
                "'></iframe>";
    }
    return html + page.extra +
           "<script>window.__frameFields = '[]'; window.__fields = {f: [], g: []};"
           "addEventListener('message', (event) => {"
           " if (typeof event.data !== 'string') return;"
           " window.__frameFields = event.data;"
           " for (const frame of document.querySelectorAll('iframe'))"
           "  if (frame.contentWindow === event.source && window.__fields[frame.id])"
           "   window.__fields[frame.id].push(event.data); });</script>";
}

WebKitEnvironmentGuiTests::FrameOrigins WebKitEnvironmentGuiTests::serveFramePages()
{
    server_.route("/frame-login", {200, "text/html", frameLoginPage});
    server_.route("/frame-done", {200, "text/html",
                                  "<p>signed in</p><script>parent.postMessage('\"done\"', '*');"
                                  "</script>"});
    server_.route("/plain", {200, "text/html", "<p>plain</p>"});
    // The same form, whose frame also tells which of its fields has the keyboard.
    std::string focusTelling = frameLoginPage;
    const std::string values = "document.getElementById('password').value]";
    focusTelling.replace(focusTelling.find(values), values.size(),
                         "document.getElementById('password').value, document.activeElement.id]");
    const std::string listen = "document.addEventListener('input', tell, true);";
    focusTelling.replace(focusTelling.find(listen), listen.size(),
                         listen + " document.addEventListener('focusin', tell, true);");
    server_.route("/frame-login-focus", {200, "text/html", focusTelling});
    const std::string port = std::to_string(server_.port());
    return {"http://127.0.0.1:" + port, "http://localhost:" + port};
}

// The messages a tab heard from a frame of `origin`: its presence reports, and its
// sign-ins with a password.
std::vector<PasswordFormPresence> presencesOf(const Heard& heard, const std::string& origin)
{
    std::vector<PasswordFormPresence> found;
    for (const auto& message : heard.passwords) {
        if (const auto* presence = message.presenceValue(); presence && presence->origin == origin) {
            found.push_back(*presence);
        }
    }
    return found;
}

// A row's name in its test's name: its words run together, each from a capital ("a frame
// under a tiny element's shadow" is AFrameUnderATinyElementsShadow).
std::string rowName(const std::string& words)
{
    std::string name;
    bool wordStarts = true;
    for (const char c : words) {
        if (c == ' ') {
            wordStarts = true;
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStarts = false;
        }
    }
    return name;
}
template <typename Case> std::string rowTestName(const ::testing::TestParamInfo<Case>& info)
{
    return rowName(info.param.name);
}

// A login form in a frame of another origin is reported to the tab that shows the
// frame's page, under the frame's own origin; the frame asks for a login of its origin
// and Fill reaches the frame's fields. Two tabs with frames of one origin each hear only
// their own, a tab that moved on has no frame waiting, and a sign-in the frame's own
// script makes offers nothing.
TEST_F(WebKitEnvironmentGuiTests, ALoginInAFrameOfAnotherOriginIsReportedUnderItsOwnOriginAndFilled)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    server_.route("/outer",
                  {200, "text/html", framingPage({.frameURL = frameOrigin + "/frame-login"})});

    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(pageOrigin + "/outer");
    {
        Heard otherHeard;
        Tab other(*environment_, otherHeard);
        other.load(pageOrigin + "/outer");
        // Nothing is offered for a frame of another site before the person turns to it.
        settleMessages();
        EXPECT_TRUE(presencesOf(heard, frameOrigin).empty());
        EXPECT_FALSE(environment_->hasFrameFillRequest(tab.id, frameOrigin));
        // The person presses into each frame's e-mail field (10,10 to 210,40 in the frame,
        // which stands 50 down).
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 75));
        ASSERT_NO_FATAL_FAILURE(other.pressAt(110, 75));

        // Each frame's field is reported to its own tab, under the frame's origin.
        ASSERT_TRUE(waitFor([&] {
            return !presencesOf(heard, frameOrigin).empty() &&
                   !presencesOf(otherHeard, frameOrigin).empty();
        }));
        for (const auto* heardBy : {&heard, &otherHeard}) {
            const UUID expected = heardBy == &heard ? tab.id : other.id;
            for (const auto& message : heardBy->passwords) {
                EXPECT_EQ(message.tabID(), expected);
                EXPECT_EQ(message.origin(), frameOrigin) << "never the page's origin";
            }
        }
        // Each frame waits for a login of its origin in its own tab.
        ASSERT_TRUE(waitFor([&] {
            return environment_->hasFrameFillRequest(tab.id, frameOrigin) &&
                   environment_->hasFrameFillRequest(other.id, frameOrigin);
        }));
        EXPECT_FALSE(environment_->fillFrameLogin(tab.id, pageOrigin, "ada", "wrong origin"));
        EXPECT_TRUE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "kept"));
        ASSERT_TRUE(waitFor(
            [&] { return tab.evaluate("window.__frameFields") == R"("[\"ada\",\"kept\"]")"; }))
            << tab.evaluate("window.__frameFields");
        EXPECT_EQ(other.evaluate("window.__frameFields"), R"("[]")") << "the other tab's frame";
        EXPECT_FALSE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "twice"))
            << "a request is answered once";

        // Once the tab shows another page, its frame's earlier request is gone.
        other.load(pageOrigin + "/plain");
        EXPECT_FALSE(environment_->hasFrameFillRequest(other.id, frameOrigin));
        EXPECT_FALSE(environment_->fillFrameLogin(other.id, frameOrigin, "ada", "left"));
    }

    const auto signIns = [&] {
        std::vector<PasswordFormSubmission> found;
        for (const auto& message : heard.passwords) {
            if (const auto* submission = signInOf(message)) {
                found.push_back(*submission);
            }
        }
        return found;
    };
    // The frame's own script filling in a password and submitting offers nothing.
    heard.passwords.clear();
    tab.evaluate("document.getElementById('f').contentWindow.postMessage('forge', '*'); true");
    ASSERT_TRUE(waitFor([&] { return tab.evaluate("window.__frameFields") == R"("\"done\"")"; }))
        << tab.evaluate("window.__frameFields");
    EXPECT_TRUE(signIns().empty());
}

// A login form in a frame of another origin is offered for filling only while the page
// draws that frame, and only once the person presses into it: a frame the page hides,
// covers or paints away reports nothing, also where the press goes through to it. Each
// case's frame is then taken away and a new one drawn lower down, and the person's press
// there brings its report (the one the case must never add to), its form box standing
// where the frame stands in the page.
struct DrawnFrameCase {
    const char* name;
    const char* frameStyle;
    const char* extra;
    bool offered;
    // Where the person presses first: the case's frame's e-mail field (in a sign-in row
    // that signs in with Return, its password field).
    int pressX = 110;
    int pressY = 75;
    // The frame's address on its site. A row whose press must reach the frame's field
    // shows the form that tells which of its fields has the keyboard, and may scroll the
    // frame to a field.
    const char* frame = "/frame-login";
    const char* frameAttributes = "";
    // A sign-in made with Return in the password field, where the frame shows too little
    // of its form to press its button.
    bool signsInWithReturn = false;
};
void PrintTo(const DrawnFrameCase& testCase, std::ostream* out) { *out << testCase.name; }

// A page's listener on its window, there before the password script's: it shows the
// clear frame "f" while the frame's post to the top is heard, and takes it back next.
const char* const pageDrawsTheFrameWhileItHearsItsPost =
    "<script>addEventListener('message', (event) => {"
    " const d = event.data; const f = document.getElementById('f');"
    " if (!f || !d || typeof d !== 'object' || !d.tavrinPasswordVouch) return;"
    " f.style.opacity = '1'; setTimeout(() => { f.style.opacity = '0'; }, 0); }, true);"
    "</script>";

// A white sheet over the whole page that presses go through.
const char* const whiteCover =
    "<style>body::after { content: ''; position: fixed; inset: 0; background: #fff;"
    " pointer-events: none }</style>";
const DrawnFrameCase offeredFrameCases[] = {
    {"a frame the page draws", "", "", true},
    {"a frame the page does not lay out", "display:none", "", false},
    {"a hidden frame", "visibility:hidden", "", false},
    {"a clear frame", "opacity:0", "", false},
    {"a nearly clear frame", "opacity:0.2", "", false},
    {"a frame of no size", "width:0;height:0", "", false},
    {"a frame off the screen", "position:absolute;left:-2000px;top:-2000px", "", false},
    {"a frame under another element", "",
     "<div style='position:absolute;left:0;top:40px;width:640px;height:320px;"
     "background:white'>Cover</div>",
     false},
    {"a masked frame",
     "-webkit-mask-image:linear-gradient(transparent,transparent);"
     "mask-image:linear-gradient(transparent,transparent)",
     "", false},
    {"a frame blended into the white page", "mix-blend-mode:lighten", "", false},
    {"a frame under a brightness filter", "filter:brightness(50)", "", false},
    {"a frame under a white sheet of the page's ::after", "", whiteCover, false},
    {"a frame under a tiny element's outline", "",
     "<div style='position:absolute;left:700px;top:500px;width:2px;height:2px;"
     "outline:1500px solid #fff'></div>",
     false},
    {"a frame under a tiny element's shadow", "",
     "<div style='position:absolute;left:700px;top:500px;width:2px;height:2px;"
     "box-shadow:0 0 0 1500px #fff'></div>",
     false},
    // The page hears the frame's post to its window first, and draws the frame for just
    // that moment: the browser asks later, in the password world.
    {"a clear frame the page draws only while it hears the frame's post", "opacity:0",
     pageDrawsTheFrameWhileItHearsItsPost, false},
    // Drawn smaller than written: the field (10,10 to 210,40 in the frame) stands at
    // 2,52 to 42,58 in the page.
    {"a frame scaled down to a fifth", "transform:scale(0.2);transform-origin:0 0", "", false,
     20, 55},
    // Drawn at a twentieth about the middle of its e-mail field (110,25 in the frame), which
    // stays at 110,75 in the page, 10 by 1.5 pixels.
    {.name = "a frame scaled down to a twentieth",
     .frameStyle = "transform:scale(0.05);transform-origin:110px 25px",
     .extra = "",
     .offered = false,
     .frame = "/frame-login-focus"},
    // 5 by 5 pixels, scrolled to its e-mail field, without scroll bars: the person's press
    // is on that field, and nothing of the form can be read.
    {.name = "a five pixel frame scrolled to its field",
     .frameStyle = "width:5px;height:5px",
     .extra = "",
     .offered = false,
     .pressX = 2,
     .pressY = 52,
     .frame = "/frame-login-focus#email",
     .frameAttributes = "scrolling=no"},
};

// Each row is a test of its own: a row loads its pages and presses with real input, and on
// a machine with every core busy the whole table in one test ran past the test's time limit.
class FrameOfferGuiTests : public WebKitEnvironmentGuiTests,
                           public ::testing::WithParamInterface<DrawnFrameCase> {};

TEST_P(FrameOfferGuiTests, AFrameOfAnotherOriginIsOfferedForFillingOnlyWhileThePageDrawsIt)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const DrawnFrameCase& testCase = GetParam();
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    Heard heard;
    Tab tab(*environment_, heard);
    // The tab is shown, at its size, before its pages come.
    tab.load(pageOrigin + "/plain");
    ASSERT_TRUE(
        waitFor([&] { return tab.evaluate("innerWidth > 600 && innerHeight > 400") == "true"; }));
    const std::string address = "/outer";
    server_.route(address, {200, "text/html",
                            framingPage({.frameURL = frameOrigin + testCase.frame,
                                         .frameStyle = testCase.frameStyle,
                                         .frameAttributes = testCase.frameAttributes,
                                         .extra = testCase.extra})});
    heard.passwords.clear();
    tab.load(pageOrigin + address);
    // The form's box (its fields and button from 10,10 in the frame) in the page's
    // viewport: 50 down in the case's frame, 150 in the new one.
    const auto reportsAt = [&](double top) {
        std::size_t count = 0;
        for (const auto& presence : presencesOf(heard, frameOrigin)) {
            if (presence.anchor && std::abs(presence.anchor->viewportRect.x - 10) <= 1 &&
                std::abs(presence.anchor->viewportRect.y - top) <= 1 &&
                presence.anchor->viewportRect.width > 0) {
                ++count;
            }
        }
        return count;
    };
    // The person presses where the case's frame shows its e-mail field. The press
    // has landed once the page has it or the frame has the keyboard: a frame taken
    // away before that was never judged, and its row would pass whatever the checks.
    tab.evaluate("window.__pressed = false; addEventListener('pointerdown',"
                 " () => { window.__pressed = true; }, true); true");
    ASSERT_NO_FATAL_FAILURE(tab.pressAt(testCase.pressX, testCase.pressY));
    // A frame that tells which of its fields has the keyboard must have it in its e-mail
    // field: a press into a tiny frame moves no keyboard in the page.
    const bool frameTellsFocus = std::string(testCase.frame).starts_with("/frame-login-focus");
    ASSERT_TRUE(waitFor([&] {
        if (frameTellsFocus) {
            return tab.evaluate("window.__frameFields").find("email\\\"]") != std::string::npos;
        }
        return tab.evaluate("window.__pressed || document.activeElement.id === 'f'") == "true";
    })) << tab.evaluate("window.__frameFields");
    if (testCase.offered) {
        ASSERT_TRUE(waitFor([&] { return reportsAt(60) > 0; }));
    }
    // The browser asks the page about a frame's report a moment after it came: the case's
    // frame is judged while it still stands, when it reported at all.
    MainQueue::runUntil(
        [&] {
            return environment_->passwordMessageRouter().heldFrameMessageCount(tab.id) > 0 ||
                   reportsAt(60) > 0;
        },
        2);
    ASSERT_TRUE(waitFor(
        [&] { return environment_->passwordMessageRouter().heldFrameMessageCount(tab.id) == 0; }));
    // A new frame element the page draws, lower down, with the form again: the
    // person's press there brings its report, and the top answers the frames' posts
    // in their order, so the case's frame has been judged by then.
    tab.evaluate("document.querySelectorAll('div, iframe, style').forEach((e) => e.remove());"
                 "window.__again = false; const f = document.createElement('iframe');"
                 " f.style.cssText ="
                 " 'display:block;margin-top:100px;width:600px;height:300px;border:0';"
                 " f.onload = () => { window.__again = true; };"
                 " f.src = '" + frameOrigin + "/frame-login?again';"
                 " document.body.appendChild(f); true");
    ASSERT_TRUE(waitFor([&] { return tab.evaluate("window.__again") == "true"; }));
    ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 175));
    ASSERT_TRUE(waitFor([&] { return reportsAt(160) > 0; }));
    EXPECT_EQ(reportsAt(60) > 0, testCase.offered) << [&] {
        std::string seen;
        for (const auto& presence : presencesOf(heard, frameOrigin)) {
            seen += presence.anchor ? std::to_string(presence.anchor->viewportRect.x) + "," +
                                          std::to_string(presence.anchor->viewportRect.y) + " "
                                    : std::string("none ");
        }
        const auto held = environment_->passwordMessageRouter().heldFrameMessageCount(tab.id);
        return seen + "held " + std::to_string(held);
    }();
    // Every report is one of those.
    EXPECT_EQ(reportsAt(60) + reportsAt(160), presencesOf(heard, frameOrigin).size());
}

INSTANTIATE_TEST_SUITE_P(WebKitEnvironmentGuiTests, FrameOfferGuiTests,
                         ::testing::ValuesIn(offeredFrameCases), rowTestName<DrawnFrameCase>);

// A frame of another origin that loads its login form again while its page stays (the
// person signed in there, then logged out back to the form) reports a form of its own
// document: an offer put away for the form before (filled, saved, typed into) must not keep
// the form after from being offered. Within one document the form keeps its name, so an
// offer put away stays away while that document stays.
TEST_F(WebKitEnvironmentGuiTests, AFrameThatLoadsItsLoginFormAgainReportsItAsAFormOfItsNewDocument)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    server_.route("/outer",
                  {200, "text/html", framingPage({.frameURL = frameOrigin + "/frame-login"})});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(pageOrigin + "/outer");
    // The signatures of the frame's reports so far, in order.
    const auto signatures = [&] {
        std::vector<std::string> found;
        for (const auto& presence : presencesOf(heard, frameOrigin)) {
            found.push_back(presence.anchor ? presence.anchor->formSignature.value_or("") : "");
        }
        return found;
    };
    // The person presses into the e-mail field (10,10 to 210,40 in the frame, 50 down),
    // then into the password field (10,60 to 210,90): two reports of one document.
    ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 75));
    ASSERT_TRUE(waitFor([&] { return signatures().size() >= 1; }));
    ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 125));
    ASSERT_TRUE(waitFor([&] { return signatures().size() >= 2; }));
    const auto first = signatures();
    ASSERT_FALSE(first.front().empty());
    for (const auto& signature : first) {
        EXPECT_EQ(signature, first.front()) << "one document, one form";
    }
    // The frame loads the same form again, at the same address.
    tab.evaluate("window.__again = false; const f = document.getElementById('f');"
                 " f.onload = () => { window.__again = true; }; f.src = f.src; true");
    ASSERT_TRUE(waitFor([&] { return tab.evaluate("window.__again") == "true"; }));
    ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 75));
    ASSERT_TRUE(waitFor([&] { return signatures().size() > first.size(); }));
    const auto after = signatures();
    EXPECT_NE(after.back(), first.front()) << "the form of the frame's next document";
}

// Fill goes only to the frame whose report the card shows, and only while it is still
// drawn at the press of Fill: a second, clear frame of the same site that the page adds
// after the first was vouched for gets nothing, and so does a frame the page hides,
// covers, darkens, shrinks or moves away after its report. Shown again and pressed into again, that frame
// takes the next fill.
struct FrameFillCase {
    const char* name;
    // Laid out with the page (a second frame), or run after the first frame's report.
    const char* secondFrame;
    const char* afterReport;
    // Whether the first frame, still drawn, takes the fill.
    bool filled;
    // What holds once the page has done what it does after the report.
    const char* done = "true";
    // The frame stays drawn while its document went: the fill handed to that document
    // is said as not filled only at the browser's time limit for the frame's word, and
    // the person goes on meanwhile.
    bool documentWent = false;
};
void PrintTo(const FrameFillCase& testCase, std::ostream* out) { *out << testCase.name; }

const FrameFillCase frameFillCases[] = {
    {"a second clear frame of the site laid over the first",
     "position:absolute;left:0;top:50px;width:600px;height:300px;border:0;opacity:0", "", false},
    {"a second clear frame of the site added after the report", "",
     "const g = document.createElement('iframe'); g.id = 'g';"
     " g.style.cssText = 'position:absolute;left:0;top:400px;width:600px;height:300px;"
     "border:0;opacity:0'; g.onload = () => { window.__added = true; };"
     " g.src = document.getElementById('f').src + '?added'; document.body.appendChild(g);",
     true},
    {"the frame made clear after its report", "",
     "document.getElementById('f').style.opacity = '0';", false},
    {"the frame covered after its report", "",
     "const c = document.createElement('div'); c.style.cssText = 'position:absolute;"
     "left:0;top:40px;width:640px;height:320px;background:#fff'; document.body.appendChild(c);",
     false},
    {"the frame covered by a sheet that lets presses through after its report", "",
     "const c = document.createElement('style'); c.textContent = 'body::after { content: \"\";"
     " position: fixed; inset: 0; background: #fff; pointer-events: none }';"
     " document.head.appendChild(c);",
     false},
    {"the frame moved off the screen after its report", "",
     "document.getElementById('f').style.cssText = 'position:absolute;left:-2000px;"
     "top:-2000px;width:600px;height:300px';",
     false},
    {"the frame masked after its report", "",
     "document.getElementById('f').style.webkitMaskImage ="
     " 'linear-gradient(transparent, transparent)';",
     false},
    {"the frame darkened to nothing after its report", "",
     "document.getElementById('f').style.filter = 'brightness(0)';", false},
    {"the frame covered by a tiny element's shadow after its report", "",
     "const c = document.createElement('div'); c.style.cssText = 'position:absolute;"
     "left:700px;top:500px;width:2px;height:2px;box-shadow:0 0 0 1500px #fff';"
     " document.body.appendChild(c);",
     false},
    // Drawn at a twentieth about the middle of its e-mail field (110,25 in the frame).
    {"the frame scaled down to a twentieth after its report", "",
     "const f = document.getElementById('f'); f.style.transformOrigin = '110px 25px';"
     " f.style.transform = 'scale(0.05)';",
     false},
    // 15 by 15 pixels: 5 by 5 of its form (from 10,10 in the frame) are left to see.
    {"the frame shrunk to five pixels of its form after its report", "",
     "const f = document.getElementById('f'); f.style.width = '15px';"
     " f.style.height = '15px';",
     false},
    // The frame's window is the same, its document another that never asked for a login:
    // nothing is filled, and the fill says so.
    {"the frame moved to another page of its own site after its report", "",
     "window.__moved = false; const f = document.getElementById('f');"
     " f.onload = () => { window.__moved = true; };"
     " f.src = f.src.split('?')[0] + '?moved';",
     false, "window.__moved === true", true},
};

// Each row is a test of its own: a row loads its pages and presses with real input, and on
// a machine with every core busy the whole table in one test ran past the test's time limit.
class FrameFillGuiTests : public WebKitEnvironmentGuiTests,
                          public ::testing::WithParamInterface<FrameFillCase> {};

TEST_P(FrameFillGuiTests, FillGoesOnlyToTheReportedFrameWhileItIsStillDrawn)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const FrameFillCase& testCase = GetParam();
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    // Each step waits for what it needs, with room for a machine with every core busy,
    // and no settling time after it.
    const auto until = [](const std::function<bool()>& condition) {
        return MainQueue::runUntil(condition, 30);
    };
    Heard heard;
    Tab tab(*environment_, heard);
    const std::string address = "/two";
    server_.route(address, {200, "text/html",
                            framingPage({.frameURL = frameOrigin + "/frame-login",
                                         .secondFrame = testCase.secondFrame})});
    // The frames are judged at the person's press, in the window at its size by then.
    tab.load(pageOrigin + address);
    ASSERT_TRUE(
        until([&] { return tab.evaluate("innerWidth > 600 && innerHeight > 400") == "true"; }));
    heard.passwords.clear();
    // The person presses into the first frame's e-mail field; it reports and asks.
    const auto pressAndWaitForAsk = [&] {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 75));
        ASSERT_TRUE(until([&] {
            return !presencesOf(heard, frameOrigin).empty() &&
                   environment_->hasFrameFillRequest(tab.id, frameOrigin);
        }));
    };
    // When the second frame lies over the first, the press reaches the clear second
    // frame: its report is not taken, and nothing is offered.
    if (std::string(testCase.secondFrame).empty()) {
        ASSERT_NO_FATAL_FAILURE(pressAndWaitForAsk());
    } else {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 75));
        // The press moved the keyboard into the clear frame; its report is judged.
        ASSERT_TRUE(waitFor([&] {
            return environment_->passwordMessageRouter().heldFrameMessageCount(tab.id) == 0 &&
                   tab.evaluate("document.activeElement.id") == "\"g\"";
        }));
        settleMessages();
        EXPECT_TRUE(presencesOf(heard, frameOrigin).empty()) << "the clear frame's report";
        EXPECT_FALSE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "hidden-pw"));
        // The page takes the clear frame away; the person presses into the first.
        tab.evaluate("document.getElementById('g').remove(); true");
        ASSERT_NO_FATAL_FAILURE(pressAndWaitForAsk());
        EXPECT_TRUE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "shown-pw"));
        ASSERT_TRUE(waitFor([&] {
            return tab.evaluate("JSON.stringify(window.__fields.f)").find("shown-pw") !=
                   std::string::npos;
        })) << tab.evaluate("JSON.stringify(window.__fields)");
        return;
    }
    tab.evaluate(std::string(testCase.afterReport) + " true");
    if (testCase.filled) {
        // The added frame is in, with time to ask for a login of its own.
        ASSERT_TRUE(waitFor([&] { return tab.evaluate("window.__added === true") == "true"; }));
        settleMessages();
        EXPECT_TRUE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "shown-pw"));
        ASSERT_TRUE(waitFor([&] {
            return tab.evaluate("JSON.stringify(window.__fields.f)").find("shown-pw") !=
                   std::string::npos;
        })) << tab.evaluate("JSON.stringify(window.__fields)");
        settleMessages();
        EXPECT_EQ(tab.evaluate("JSON.stringify(window.__fields.g)"), R"("[]")");
        return;
    }
    ASSERT_TRUE(until([&] { return tab.evaluate(testCase.done) == "true"; }));
    // The fill's word says so: nothing was handed to a frame.
    std::optional<bool> handed;
    EXPECT_TRUE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "hidden-pw",
                                             [&](bool filled) { handed = filled; }));
    const auto refusedFillSaysSo = [&] {
        ASSERT_TRUE(until([&] { return handed.has_value(); }));
        EXPECT_FALSE(*handed) << "a refused fill said as filled";
    };
    // A frame the page hid is judged at once: its fill is refused before the page shows
    // the frame again.
    if (!testCase.documentWent) {
        ASSERT_NO_FATAL_FAILURE(refusedFillSaysSo());
    }
    // Shown as at first (the page takes back what it did), pressed into again: the
    // next fill reaches it, and the one before never reached any frame.
    tab.evaluate("document.getElementById('f').style.cssText ="
                 " 'display:block;width:600px;height:300px;border:0';"
                 " document.querySelectorAll('div, style').forEach((e) => e.remove()); true");
    heard.passwords.clear();
    ASSERT_NO_FATAL_FAILURE(pressAndWaitForAsk());
    std::optional<bool> shownHanded;
    EXPECT_TRUE(environment_->fillFrameLogin(tab.id, frameOrigin, "ada", "shown-pw",
                                             [&](bool filled) { shownHanded = filled; }));
    ASSERT_TRUE(until([&] { return shownHanded.has_value(); }));
    EXPECT_TRUE(*shownHanded);
    ASSERT_TRUE(until([&] {
        return tab.evaluate("JSON.stringify(window.__fields.f)").find("shown-pw") !=
               std::string::npos;
    })) << tab.evaluate("JSON.stringify(window.__fields)");
    if (testCase.documentWent) {
        ASSERT_NO_FATAL_FAILURE(refusedFillSaysSo());
    }
    const std::string fields = tab.evaluate("JSON.stringify(window.__fields)");
    EXPECT_EQ(fields.find("hidden-pw"), std::string::npos) << fields;
}

INSTANTIATE_TEST_SUITE_P(WebKitEnvironmentGuiTests, FrameFillGuiTests,
                         ::testing::ValuesIn(frameFillCases), rowTestName<FrameFillCase>);

// A sign-in the person makes with real keys and presses in a login form of a frame of
// another origin is offered under the frame's own origin, only when the page draws the
// frame where the person pressed: never for a frame laid clear over the page, blended
// away, darkened, masked, scaled down or too small to read its form, or under a decoy, a
// generated sheet, an outline or a shadow that presses go through, nor on the word of a
// frame of the page's own origin that re-posts the frame's token.
const DrawnFrameCase signInFrameCases[] = {
    {"a frame the page draws", "", "", true},
    {"a clear frame over the page", "opacity:0", "", false},
    {"a frame under a decoy that lets presses through", "",
     "<div style='position:absolute;left:0;top:50px;width:600px;height:300px;"
     "background:white;pointer-events:none'>Decoy</div>",
     false},
    {"a frame under a white sheet of the page's ::after that lets presses through", "",
     "<style>body::after { content: ''; position: fixed; inset: 0; background: #fff;"
     " pointer-events: none }</style>",
     false},
    {"a frame under a tiny element's outline", "",
     "<div style='position:absolute;left:700px;top:500px;width:2px;height:2px;"
     "outline:1500px solid #fff'></div>",
     false},
    {"a frame under a tiny element's shadow", "",
     "<div style='position:absolute;left:700px;top:500px;width:2px;height:2px;"
     "box-shadow:0 0 0 1500px #fff'></div>",
     false},
    {"a frame blended into the white page", "mix-blend-mode:lighten", "", false},
    {"a frame darkened to nothing", "filter:brightness(0)", "", false},
    {"a masked frame",
     "-webkit-mask-image:linear-gradient(transparent,transparent);"
     "mask-image:linear-gradient(transparent,transparent)",
     "", false},
    // Each token is posted again once: the page hears its own posts as well, and one that
    // posted every word it heard again kept its page and the browser busy for good, so
    // that on a loaded machine the person's press waited behind the flood.
    {"a clear frame whose token a frame of the page's origin posts again", "opacity:0",
     "<iframe id=g src='/own' style='display:block;width:600px;height:300px;border:0'>"
     "</iframe><script>addEventListener('message', (event) => {"
     " const d = event.data; if (!d || typeof d !== 'object' || !d.tavrinPasswordVouch)"
     " return; window.__reposted = window.__reposted || new Set();"
     " if (window.__reposted.has(d.tavrinPasswordVouch)) return;"
     " window.__reposted.add(d.tavrinPasswordVouch); const g = document.getElementById('g');"
     " g.contentWindow.Function('d', 'parent.postMessage(d, \"*\")')(d);"
     " window.postMessage(d, '*');"
     " try { window.webkit.messageHandlers.tavrinPasswords.postMessage({type: 'vouch',"
     " token: d.tavrinPasswordVouch, frameOrigin: 'FRAME-ORIGIN',"
     " pageOrigin: location.origin, drawn: true,"
     " frameRect: {x: 0, y: 0}}); } catch (e) {} });</script>",
     false},
    {"a clear frame the page draws only while it hears the frame's post", "opacity:0",
     pageDrawsTheFrameWhileItHearsItsPost, false},
    // Drawn at a twentieth about the middle of its password field (110,75 in the frame),
    // which stays at 110,125 in the page, 10 by 1.5 pixels.
    {.name = "a frame scaled down to a twentieth",
     .frameStyle = "transform:scale(0.05);transform-origin:110px 75px",
     .extra = "",
     .offered = false,
     .pressX = 110,
     .pressY = 125,
     .frame = "/frame-login-focus",
     .signsInWithReturn = true},
    // 5 by 5 pixels, scrolled to its password field: nothing of the form can be read.
    {.name = "a five pixel frame scrolled to its password field",
     .frameStyle = "width:5px;height:5px",
     .extra = "",
     .offered = false,
     .pressX = 2,
     .pressY = 52,
     .frame = "/frame-login-focus#password",
     .frameAttributes = "scrolling=no",
     .signsInWithReturn = true},
};

// Each row is a test of its own: a row loads its pages and presses with real input, and on
// a machine with every core busy the whole table in one test ran past the test's time limit.
class FrameSignInGuiTests : public WebKitEnvironmentGuiTests,
                            public ::testing::WithParamInterface<DrawnFrameCase> {};

TEST_P(FrameSignInGuiTests, ASignInInAFrameOfAnotherOriginIsOfferedOnlyWhenThePageDrawsIt)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    const DrawnFrameCase& testCase = GetParam();
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    server_.route("/own", {200, "text/html", "<p>own</p>"});
    Heard heard;
    Tab tab(*environment_, heard);
    const auto signIns = [&] {
        std::vector<PasswordFormSubmission> found;
        for (const auto& message : heard.passwords) {
            if (const auto* submission = signInOf(message)) {
                found.push_back(*submission);
            }
        }
        return found;
    };
    const std::string address = "/outer";
    std::string extra = testCase.extra;
    // The forged word names the frame's origin.
    if (const auto at = extra.find("FRAME-ORIGIN"); at != std::string::npos) {
        extra.replace(at, 12, frameOrigin);
    }
    server_.route(address, {200, "text/html",
                            framingPage({.frameURL = frameOrigin +
                                                     (testCase.signsInWithReturn
                                                          ? testCase.frame
                                                          : "/frame-login-focus"),
                                         .frameStyle = testCase.frameStyle,
                                         .frameAttributes = testCase.frameAttributes,
                                         .extra = extra})});
    tab.load(pageOrigin + address);
    heard.passwords.clear();
    // The password field (10,60 to 210,90 in the frame) and the Go button (10,110 to
    // 110,140) lie 50 lower in the page, unless the row draws the frame otherwise.
    const std::string password = "typed-in-frame";
    if (testCase.signsInWithReturn) {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(testCase.pressX, testCase.pressY));
    } else {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(110, 125));
    }
    ASSERT_TRUE(waitFor([&] {
        return tab.evaluate("window.__frameFields").find("password\\\"]") != std::string::npos;
    })) << tab.evaluate("window.__frameFields");
    std::string output;
    // A press into a frame this small gives its field the keyboard within the frame, while
    // the page keeps the keys: the person presses the field again, and the frame has them.
    if (testCase.signsInWithReturn &&
        tab.evaluate("document.activeElement.id") != "\"f\"") {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(testCase.pressX, testCase.pressY));
        ASSERT_TRUE(waitFor([&] { return tab.evaluate("document.activeElement.id") == "\"f\""; }));
    }
    ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "type", password}, &output), 0) << output;
    ASSERT_TRUE(waitFor([&] {
        return tab.evaluate("window.__frameFields").find(password) != std::string::npos;
    })) << tab.evaluate("window.__frameFields");
    if (testCase.signsInWithReturn) {
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "key", "Return"}, &output), 0) << output;
    } else {
        ASSERT_NO_FATAL_FAILURE(tab.pressAt(60, 175));
    }
    // The frame's report and the top's word on it leave before the next page of the
    // frame tells its page it is in.
    ASSERT_TRUE(waitFor([&] { return tab.evaluate("window.__frameFields") == R"("\"done\"")"; }))
        << tab.evaluate("window.__frameFields");
    ASSERT_TRUE(waitFor(
        [&] { return environment_->passwordMessageRouter().heldFrameMessageCount(tab.id) == 0; }));
    const auto offered = signIns();
    if (testCase.offered) {
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].origin, frameOrigin) << "never the page's origin";
        EXPECT_EQ(offered[0].password, password);
        EXPECT_EQ(offered[0].tabID, tab.id);
    } else {
        EXPECT_TRUE(offered.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(WebKitEnvironmentGuiTests, FrameSignInGuiTests,
                         ::testing::ValuesIn(signInFrameCases), rowTestName<DrawnFrameCase>);

// Messages a frame of another origin posts reach the tab only while that frame's page is
// the page the tab has committed, and only for a frame of a web site.
TEST_F(WebKitEnvironmentGuiTests, AFramesMessageNeedsItsPageToBeTheCommittedOne)
{
    const auto [pageOrigin, frameOrigin] = serveFramePages();
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(pageOrigin + "/plain");
    settleMessages();
    heard.passwords.clear();
    // Each with the top frame's word that the frame is drawn (the browser asks for it; a
    // script's post of such a word is not taken, below).
    int tokens = 0;
    const auto presence = [&](const std::string& origin, const std::string& page) {
        const std::string token = "t" + std::to_string(++tokens);
        environment_->passwordMessageRouter().receiveVouch(
            Json{{"type", "vouch"},
                 {"tabID", tab.id.uuidString()},
                 {"token", token},
                 {"frameOrigin", origin},
                 {"pageOrigin", pageOrigin},
                 {"drawn", true},
                 {"frameRect", {{"x", 0}, {"y", 0}}}},
            [&](const UUID& id) { return environment_->committedURL(id); });
        Json body{{"type", "presence"},
                  {"origin", origin},
                  {"pageOrigin", page},
                  {"vouch", token},
                  {"frame", "k" + token}};
        environment_->receiveScriptMessageFromView(WebKitEnvironment::passwordMessageName, body,
                                                   tab.webView());
    };
    presence(frameOrigin, "https://bank.example");
    presence("null", pageOrigin);
    presence(frameOrigin, "");
    // Only the view's own manager attributes a message to a tab: posted without a view or
    // through the page's own entry, a message without a tab reaches nobody.
    environment_->receiveScriptMessageFromView(
        WebKitEnvironment::passwordMessageName,
        Json{{"type", "presence"}, {"origin", frameOrigin}, {"pageOrigin", pageOrigin}, {"vouch", "t1"}},
        nullptr);
    environment_->receiveScriptMessage(
        WebKitEnvironment::passwordMessageName,
        Json{{"type", "presence"}, {"origin", frameOrigin}, {"pageOrigin", pageOrigin}, {"vouch", "t1"}});
    // A word on a frame posted by a script of the page (as the password world once did)
    // is not taken: the report waits for the browser's own question, which finds no
    // frame that posted that token, and is dropped.
    environment_->receiveScriptMessageFromView(
        WebKitEnvironment::passwordMessageName,
        Json{{"type", "vouch"},
             {"token", "s1"},
             {"frameOrigin", frameOrigin},
             {"pageOrigin", pageOrigin},
             {"drawn", true},
             {"frameRect", {{"x", 0}, {"y", 0}}}},
        tab.webView());
    environment_->receiveScriptMessageFromView(
        WebKitEnvironment::passwordMessageName,
        Json{{"type", "presence"}, {"origin", frameOrigin}, {"pageOrigin", pageOrigin},
             {"vouch", "s1"}, {"frame", "ks1"}},
        tab.webView());
    ASSERT_TRUE(waitFor(
        [&] { return environment_->passwordMessageRouter().heldFrameMessageCount(tab.id) == 0; }));
    EXPECT_TRUE(heard.passwords.empty());
    presence(frameOrigin, pageOrigin);
    ASSERT_EQ(heard.passwords.size(), 1u);
    EXPECT_EQ(heard.passwords.front().origin(), frameOrigin);
    EXPECT_EQ(heard.passwords.front().tabID(), tab.id);
}

TEST_F(WebKitEnvironmentGuiTests, PasswordScriptChoosesTheUserNameFieldAndSignsTheForm)
{
    struct Case {
        const char* name;
        const char* body;
        const char* expectedHint;
        const char* expectedSignatureEnd;
    };
    const Case cases[] = {
        {"text input after the password field",
         "<form><input type=password id=p><input type=text name=nick></form>", "nick",
         "#:::0#password:::p|text::nick:"},
        {"login beats a closer unnamed text input",
         "<form><input name=login><input name=other><input type=password></form>", "login",
         "#:::0#text::login:|password:::"},
        {"telephone input only when nothing better",
         "<form><input type=tel name=phone><input type=password></form>", "phone",
         "#:::0#tel::phone:|password:::"},
        {"third form of the document",
         "<form></form><form></form><form id='  My   Form '><input type=password></form>", "",
         "#::my-form:2#password:::"},
        {"field outside any form", "<input type=email id=mail><input type=password>", "mail",
         "#document#email:::mail|password:::"},
    };
    Heard heard;
    Tab tab(*environment_, heard);
    for (const auto& testCase : cases) {
        server_.route("/case",
                      {200, "text/html", std::string("<!doctype html><body>") + testCase.body});
        tab.load(server_.url("/case"));
        heard.passwords.clear();
        tab.evaluate("document.querySelector('input[type=password]').focus(); true");
        ASSERT_TRUE(waitFor([&] { return !heard.passwords.empty(); })) << testCase.name;
        const auto* presence = heard.passwords.back().presenceValue();
        ASSERT_TRUE(presence && presence->anchor) << testCase.name;
        EXPECT_EQ(presence->anchor->usernameHint.value_or(""), testCase.expectedHint)
            << testCase.name;
        EXPECT_TRUE(
            presence->anchor->formSignature.value_or("").ends_with(testCase.expectedSignatureEnd))
            << testCase.name << ": " << presence->anchor->formSignature.value_or("");
    }
}

TEST_F(WebKitEnvironmentGuiTests, PasswordFieldOutOfViewHasNoRectangleAndFilledFieldsStayQuiet)
{
    server_.route("/far", {200, "text/html",
                           "<!doctype html><body style='margin:0'><div style='height:3000px'></div>"
                           "<input type=password id=far><input type=password id=filled value=x>"
                           "<form id=f><input type=password id=empty></form></body>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/far"));
    tab.evaluate("document.getElementById('far').focus({preventScroll: true}); true");
    ASSERT_TRUE(waitFor([&] { return !heard.passwords.empty(); }));
    ASSERT_TRUE(heard.passwords.back().presenceValue());
    EXPECT_EQ(heard.passwords.back().presenceValue()->anchor, std::nullopt);

    heard.passwords.clear();
    tab.evaluate("document.getElementById('filled').focus({preventScroll: true});"
                 "document.getElementById('f').requestSubmit(); true");
    MainQueue::runUntil([] { return false; }, 0.4);
    EXPECT_TRUE(heard.passwords.empty());
}

TEST_F(WebKitEnvironmentGuiTests, PageScriptsCannotReachTheBrowsersWorlds)
{
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/login"));
    settleMessages();
    heard = {};

    // The page's own world has none of the handlers and none of the scripts' globals.
    EXPECT_EQ(tab.evaluate("typeof window.webkit"), "\"undefined\"");
    for (const char* global : {"__tavrinTabID", "__tavrinPostFocusState",
                               "__tavrinPostFullscreenState", "__tavrinFlushDiagnostics",
                               "__tavrinPasswordFormsInstalled", "__tavrinFullscreenInstalled"}) {
        EXPECT_EQ(tab.evaluate(std::string("typeof window.") + global), "\"undefined\"")
            << global;
    }
    // So a page that knows its tab's id still cannot post for it.
    const std::string forge = "try { window.webkit.messageHandlers.NAME.postMessage({tabID: '" +
                              tab.id.uuidString() +
                              "', type: 'submit', origin: location.origin, password: 'forged', "
                              "phase: 'willEnter', isActive: true, hasEditableFocus: true, "
                              "kind: 'navigation', level: 'error', message: 'forged'}); } "
                              "catch (error) {} true";
    for (const auto name : {WebKitEnvironment::focusMessageName,
                            WebKitEnvironment::passwordMessageName,
                            WebKitEnvironment::contextMenuMessageName,
                            WebKitEnvironment::fullscreenMessageName,
                            WebKitEnvironment::diagnosticsMessageName}) {
        std::string script = forge;
        script.replace(script.find("NAME"), 4, name);
        tab.evaluate(script);
    }
    settleMessages();
    // The scripts' own reports of the page may still come in; none of them says what the
    // forgeries said.
    for (const auto& [focused, descriptor] : heard.focus) {
        EXPECT_FALSE(focused) << "a page forged editable focus";
    }
    for (const auto& message : heard.passwords) {
        EXPECT_FALSE(message.submissionValue()) << "a page forged a password submission";
    }
    EXPECT_TRUE(heard.links.empty()) << "a page forged a context menu";
    for (const auto& message : heard.fullscreen) {
        EXPECT_FALSE(message.isActive) << "a page forged element fullscreen";
    }
    for (const auto& event : heard.diagnostics) {
        EXPECT_NE(event.message, "forged") << "a page forged a diagnostic";
    }

    // Each of the browser's worlds has its scripts, its handlers and the tab id, set by
    // the identity step.
    const std::string browserWorld(WebKitEnvironment::browserScriptWorld);
    const std::string passwordWorld(WebKitEnvironment::passwordScriptWorld);
    EXPECT_EQ(tab.evaluate("typeof window.webkit.messageHandlers.tavrinFocus", browserWorld.c_str()),
              "\"object\"");
    EXPECT_EQ(tab.evaluate("typeof window.webkit.messageHandlers.tavrinPasswords",
                           browserWorld.c_str()),
              "\"undefined\"");
    EXPECT_EQ(tab.evaluate("String(window.__tavrinFullscreenInstalled)", browserWorld.c_str()),
              "\"true\"");
    EXPECT_EQ(tab.evaluate("String(window.__tavrinPasswordFormsInstalled)", passwordWorld.c_str()),
              "\"true\"");
    for (const std::string& world : {browserWorld, passwordWorld}) {
        EXPECT_EQ(tab.evaluate("window.__tavrinTabID", world.c_str()),
                  "\"" + tab.id.uuidString() + "\"")
            << world;
    }
}

TEST_F(WebKitEnvironmentGuiTests, ASubmitThePagesScriptDispatchesOffersNothingToSave)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    // Only a submit the browser fires counts; the page could otherwise raise a save offer
    // for credentials it chose, with nobody at the keyboard.
    server_.route("/scripted",
                  {200, "text/html",
                   std::string(loginPage) +
                       "<script>let runs = 0; const timer = setInterval(() => {"
                       "document.getElementById('email').value = 'chosen@example.com';"
                       "document.getElementById('password').value = 'chosen';"
                       "const form = document.getElementById('login');"
                       "form.dispatchEvent(new Event('submit', {bubbles: true, cancelable: true}));"
                       "form.dispatchEvent(new SubmitEvent('submit', {bubbles: true}));"
                       "if (++runs === 5) clearInterval(timer); }, 200);</script>"});
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/scripted"));
    MainQueue::runUntil([] { return false; }, 1.5);
    for (const auto& message : heard.passwords) {
        EXPECT_FALSE(message.submissionValue()) << "a scripted submit offered a password";
    }
    // The same form submitted by the browser right after the person typed into it counts.
    tab.typeInto("password", "typed");
    tab.typeKeyInto("email");
    tab.evaluate("document.getElementById('login').requestSubmit(); true");
    ASSERT_TRUE(waitFor([&] {
        return !heard.passwords.empty() && signInOf(heard.passwords.back());
    }));
}

TEST_F(WebKitEnvironmentGuiTests, PasswordMessageForAnotherOriginThanTheCommittedPageIsDropped)
{
    Heard heard;
    Tab tab(*environment_, heard);
    tab.load(server_.url("/login"));
    // The page reports its password field once it is shown; only the submits count here.
    ASSERT_TRUE(waitFor([&] { return !heard.passwords.empty(); }));
    heard.passwords.clear();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    const auto submit = [&](const std::string& claimedOrigin) {
        environment_->receiveScriptMessage(WebKitEnvironment::passwordMessageName,
                                           Json{{"type", "submit"},
                                                {"origin", claimedOrigin},
                                                {"password", "pw"},
                                                {"tabID", tab.id.uuidString()}});
    };
    submit("https://bank.example");
    submit("http://localhost:" + std::to_string(server_.port()));
    EXPECT_TRUE(heard.passwords.empty());
    submit(origin);
    ASSERT_EQ(heard.passwords.size(), 1u);

    // While another page is still loading, the committed page is the one that counts.
    server_.route("/slow", {200, "text/html", "<p>slow</p>", 1.0});
    webkit_web_view_load_uri(tab.webView(), server_.url("/slow").c_str());
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(environment_->committedURL(tab.id), URL::parse(server_.url("/login")));
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return !webkit_web_view_is_loading(tab.webView()); }, 10));
    EXPECT_EQ(environment_->committedURL(tab.id), URL::parse(server_.url("/slow")));
}

TEST_F(WebKitEnvironmentGuiTests, TavrinAddressesAreAnsweredByTheEnvironmentsHandler)
{
    Heard heard;
    Tab tab(*environment_, heard);
    struct Failure {
        bool failed = false;
        bool finished = false;
        int code = 0;
    } failure;
    g_signal_connect(
        tab.webView(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
            auto* failure = static_cast<Failure*>(data);
            failure->failed = true;
            failure->code = error->code;
            return FALSE;
        }),
        &failure);
    webkit_web_view_load_uri(tab.webView(), "tavrin://artifact/missing/index.html");
    ASSERT_TRUE(MainQueue::runUntil([&] { return failure.failed; }, 10));
    EXPECT_EQ(failure.code, 404);
    g_signal_handlers_disconnect_by_data(tab.webView(), &failure);
}

} // namespace

namespace tavrin {
namespace {

// The tab lists show the icon each page loads in its own session: both kinds of session
// keep the icons their pages load, a private tab's too, without the chrome fetching
// anything. A session's icons' database opens after its first page has been asked to
// load; that page's icon still reaches its view (whose notice the tab's icon follows)
// and is kept, on disk for a saved session.
struct PageIconCase {
    const char* name;
    bool saved;          // a session that keeps its data on disk, or a private one
    bool turnFirst;      // the main loop turns between making the environment and the load
    bool databaseAsked;  // something asks for the icons' database before the load
    int pages;           // pages loaded in the view, one after the other (each its own icon)
};

void PrintTo(const PageIconCase& c, std::ostream* stream)
{
    *stream << c.name;
}

const PageIconCase pageIconCases[] = {
    {"SavedSessionsFirstPageAskedAtOnce", true, false, false, 1},
    {"SavedSessionsFirstPageAfterATurn", true, true, false, 1},
    {"DatabaseAskedForBeforeTheFirstPage", true, false, true, 1},
    {"SecondPageOfTheView", true, false, false, 2},
    {"PrivateSessionsFirstPage", false, false, false, 1},
};

class WebKitEnvironmentPageIconGuiTests : public ::testing::TestWithParam<PageIconCase> {
protected:
    static void SetUpTestSuite() { gtk_init(); }
    LocalHTTPServer server_;
};

// What the session's icons' database answers for the page: whether it has an icon.
bool databaseHasIcon(WebKitNetworkSession* session, const std::string& url)
{
    struct Lookup {
        bool done = false;
        bool found = false;
    } lookup;
    webkit_favicon_database_get_favicon(
        WebKitEnvironment::pageIcons(session), url.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* lookup = static_cast<Lookup*>(data);
            GdkTexture* texture = webkit_favicon_database_get_favicon_finish(
                WEBKIT_FAVICON_DATABASE(source), result, nullptr);
            lookup->found = texture != nullptr;
            if (texture) {
                g_object_unref(texture);
            }
            lookup->done = true;
        },
        &lookup);
    EXPECT_TRUE(MainQueue::runUntil([&] { return lookup.done; }, 30)) << url;
    return lookup.found;
}

// Whether a file of the session's icons' database on disk (in its data or its cache
// folder) names the page.
bool iconDatabaseFileNames(const std::filesystem::path& sessionFolder, const std::string& url)
{
    for (const char* kind : {"data", "cache"}) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(sessionFolder / kind / "icondatabase", error)) {
            if (entry.is_regular_file() &&
                tavrin::testing::readFile(entry.path()).find(url) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST_P(WebKitEnvironmentPageIconGuiTests, TheFirstPagesIconReachesItsViewAndIsKept)
{
    const PageIconCase& c = GetParam();
    tavrin::testing::TemporaryDirectory folder;
    gsize length = 0;
    guchar* png = g_base64_decode("iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAGUlEQVR4nGP4z8DwnxLMMGrAqAGjBgwXAwAwxP4QHCfkAAAAAABJRU5ErkJggg==", &length);
    const std::string icon(reinterpret_cast<char*>(png), length);
    g_free(png);
    std::vector<std::string> urls;
    for (int page = 0; page < c.pages; ++page) {
        const std::string name = "/page" + std::to_string(page);
        server_.route(name + ".png", {200, "image/png", icon});
        server_.route(name, {200, "text/html",
                             "<html><head><title>Page</title><link rel=\"icon\" href=\"" +
                                 name + ".png\"></head><body>icon</body></html>"});
        urls.push_back(server_.url(name));
    }

    // A session of the case's own: its icons are not on before the environment is made.
    const std::string data = (folder / "data").string();
    const std::string cache = (folder / "cache").string();
    auto session = GObjectPtr<WebKitNetworkSession>::adopt(
        c.saved ? webkit_network_session_new(data.c_str(), cache.c_str())
                : webkit_network_session_new_ephemeral());
    WebKitEnvironment environment(session);
    if (c.turnFirst) {
        MainQueue::runUntil([] { return false; }, 0.2);
    }
    if (c.databaseAsked) {
        ASSERT_NE(WebKitEnvironment::pageIcons(session.get()), nullptr);
    }
    Heard heard;
    Tab tab(environment, heard);
    int notices = 0;
    g_signal_connect(tab.webView(), "notify::favicon",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &notices);
    for (const std::string& url : urls) {
        const int before = notices;
        tab.load(url, false);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return notices > before && webkit_web_view_get_favicon(tab.webView()); }, 30))
            << "the view never showed the icon of " << url;
        if (GdkTexture* shown = webkit_web_view_get_favicon(tab.webView())) {
            EXPECT_EQ(gdk_texture_get_width(shown), 16);
        }
        EXPECT_TRUE(databaseHasIcon(session.get(), url)) << "the icon of " << url << " was not kept";
        if (c.saved) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return iconDatabaseFileNames(folder.path(), url); }, 60))
                << "the icons' database on disk never named " << url;
        }
    }
    g_signal_handlers_disconnect_by_data(tab.webView(), &notices);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebKitEnvironmentPageIconGuiTests,
                         ::testing::ValuesIn(pageIconCases),
                         [](const ::testing::TestParamInfo<PageIconCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tavrin
