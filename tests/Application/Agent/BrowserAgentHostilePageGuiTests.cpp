// The agent's answers on pages that go wrong or work against it: a host nobody listens
// on, a page process that dies, markup that names the agent's own globals, a page that
// keeps changing its elements, a screenshot name with a NUL, and buttons whose words are
// drawn by style sheets, split by invisible characters, reordered, folded or pictured.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Adds three helpers to the page fixture. observe and failure record a failed expectation and
// still return something, so a test runs on. waitForErrorPage uses ASSERT, which leaves only the
// helper itself: the calling test continues after a timeout.
class BrowserAgentHostilePageGuiTests : public testing::AgentPageGuiTest {
protected:
    BrowserAgentObservation observe(const Tab& tab)
    {
        const auto response = ask("page.observe", {{"id", tab.id.uuidString()}});
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        // The pointer aims into the response, so the observation is copied out before the response
        // goes away. A failed answer gives an empty observation, whose fields then fail the
        // caller's own checks without a null being read.
        const auto* value =
            response.ok ? response.result->get<BrowserAgentObservation>() : nullptr;
        return value ? *value : BrowserAgentObservation{};
    }

    // The failure code and message of an answer that should have failed.
    static std::string failure(const BrowserAgentResponse& response)
    {
        // Joins the two parts as "code: message", so one comparison covers both. It is also
        // streamed after assertions that an answer is ok; that text is evaluated only when the
        // assertion has failed.
        EXPECT_FALSE(response.ok);
        return response.error ? response.error->code + ": " + response.error->message
                              : std::string("<no error>");
    }

    void waitForErrorPage(const Tab& tab)
    {
        // Both conditions are needed: the error page may be up while the tab is still marked as
        // loading.
        auto engine = window->engine(tab.id);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return engine->isShowingErrorPage() && !engine->tab().isLoading; }, 20));
    }
};

TEST_F(BrowserAgentHostilePageGuiTests, AFailedNavigationStaysFailedUnderItsErrorPage)
{
    // Nothing listens on this address: the load fails and the tab shows its error page.
    const std::string unreachable =
        "http://127.0.0.3:" + std::to_string(testing::freeTCPPort()) + "/";
    // A loopback address is refused by the machine itself, so the test needs no network.
    const Tab tab = window->add(environment, unreachable, true);
    waitForErrorPage(tab);
    auto engine = window->engine(tab.id);
    // The failure names the tab first; the error page's own title follows once WebKit has
    // passed it on, which may be after the load is reported finished.
    EXPECT_TRUE(MainQueue::runUntil([&] { return engine->tab().title == "Can't Open Page"; }, 10))
        << engine->tab().title;

    // The error page is a page that loaded, but its success must not turn the phase into
    // "finished" and hide the failed address from the agent.
    auto observation = observe(tab);
    EXPECT_EQ(observation.navigation.phase, "failed");
    EXPECT_EQ(observation.health.status, "navigation_failed");
    ASSERT_TRUE(observation.health.reason);
    EXPECT_FALSE(observation.health.reason->empty());
    // Health repeats the navigation's own error text, so the two places cannot tell different
    // stories.
    EXPECT_EQ(observation.health.reason, observation.navigation.lastErrorMessage);
    EXPECT_EQ(observation.suggestedNextActions,
              (std::vector<std::string>{"reload_once", "inspect_errors", "report_if_repeated"}));
    // This must stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(window->events.empty());
    EXPECT_EQ(window->events.back().title, "Navigation failed");

    // A retry loads the address again; it fails again, and says so again.
    engine->reload();
    // The old error page is still showing when the reload is asked for. Without waiting for the
    // load to begin, the wait below could be met by that page, and the second failure would not be
    // tested.
    ASSERT_TRUE(MainQueue::runUntil([&] { return engine->tab().isLoading; }, 10));
    waitForErrorPage(tab);
    EXPECT_EQ(observe(tab).health.status, "navigation_failed");

    // A page that loads ends the failure.
    server.route("/after", {200, "text/html; charset=utf-8",
                            "<html><body><h1>Loaded after the failure</h1></body></html>"});
    engine->navigate(*URL::parse(server.url("/after")));
    window->waitUntilLoaded(tab);
    // The earlier failure must not stick to the tab: phase and health both change once a real page
    // has loaded.
    observation = observe(tab);
    EXPECT_EQ(observation.navigation.phase, "finished");
    EXPECT_EQ(observation.health.status, "ok");
}

TEST_F(BrowserAgentHostilePageGuiTests, ACrashedPageIsReportedAsSuchAndReloadRecoversIt)
{
    const Tab tab = page("/crash", "<html><body><h1>About to crash</h1>"
                                   "<button id=go>Go</button></body></html>");
    auto engine = window->engine(tab.id);
    // Ends the page's process for real. The engine learns of it through the main context, so the
    // test has to serve that until the crash is noted.
    webkit_web_view_terminate_web_process(engine->webView());
    ASSERT_TRUE(MainQueue::runUntil([&] { return engine->hasCrashed(); }, 20));
    const std::string id = tab.id.uuidString();

    // Observing still succeeds, as the crash is something to report in the answer and not an error
    // of the call.
    const auto observation = observe(tab);
    EXPECT_EQ(observation.health.status, "page_crashed");
    EXPECT_EQ(observation.health.reason, "web_content_process_terminated");
    EXPECT_EQ(observation.suggestedNextActions,
              (std::vector<std::string>{"reload_once", "inspect_errors", "report_if_repeated"}));
    EXPECT_TRUE(observation.navigation.crashed);
    ASSERT_FALSE(window->events.empty());
    EXPECT_EQ(window->events.back().title, "Page crashed");

    // Waiting observes the same crashed page.
    const auto waited = ask("tab.wait", {{"id", id}, {"timeout", "3000"}});
    // The answer is a success with crashed health, so a caller that waits must read the health and
    // not only ok.
    ASSERT_TRUE(waited.ok) << failure(waited);
    EXPECT_EQ(waited.result->get<BrowserAgentObservation>()->health.status, "page_crashed");

    // Every method that needs the page's scripts says why they cannot run.
    const std::string expected = "js_failed: " + std::string(crashedPageScriptMessage);
    struct Method {
        const char* name;
        std::map<std::string, std::string> params;
    };
    // The button "#go" is in the page's markup, so the click and the query fail because of the
    // crash and not for want of an element. Even the page_loaded goal needs scripts and fails in
    // the same way.
    const Method methods[] = {
        {"page.text", {}},
        {"page.snapshot", {}},
        {"page.inspect", {}},
        {"page.verify", {{"goal", "page_loaded"}}},
        {"act.click", {{"selector", "#go"}}},
        {"dom.query", {{"selector", "button"}}},
    };
    for (const auto& method : methods) {
        // The table is constant, so the tab's id is added to a copy of the parameters.
        auto params = method.params;
        params["id"] = id;
        EXPECT_EQ(failure(ask(method.name, params)), expected) << method.name;
    }

    engine->reload();
    window->waitUntilLoaded(tab);
    // Reloading has to clear both the health and the crashed mark.
    const auto recovered = observe(tab);
    EXPECT_EQ(recovered.health.status, "ok");
    EXPECT_FALSE(recovered.navigation.crashed);
}

TEST_F(BrowserAgentHostilePageGuiTests, MarkupNamedLikeTheAgentsGlobalsBlindsNoMethod)
{
    // Every id and form or image name is a property of each world's window: an element
    // for every global the agent's scripts read, and the names they once kept state in.
    const char* names[] = {
        "__tavrinAgentElements", "__tavrinTabID", "tavrin", "store", "take", "pack",
        "cssPath", "labelFor", "keyFor", "attentionReasonOf", "blockReasonOf", "node", "target",
        "CSS", "JSON", "Map", "Set", "WeakMap", "WeakRef", "Symbol", "Array", "String",
        "Number", "Math", "Event", "KeyboardEvent", "getComputedStyle", "globalThis", "window",
        "document", "location",
        // The names of the installed page helpers and what they read.
        "helpers", "helpersKey", "storeKey", "elementTools", "snapshot", "query", "probe",
        "probedAction", "act", "clickNavigates", "selfTargets", "textOf", "isVisible",
        "secretAutocomplete", "blockReasonOf", "URL", "Object", "WeakRef",
        "addEventListener", "removeEventListener",
    };
    // Each name goes on a div, an image and a form. Where a name finds several elements, the
    // window gives a collection instead of one element, so a script that reads such a global gets
    // an object of the wrong kind, not merely undefined.
    std::string body = "<html><body><main><h1>Named</h1>";
    for (const char* name : names) {
        body += std::string("<div id=\"") + name + "\">" + name + "</div>";
        body += std::string("<img name=\"") + name + "\" alt=\"\">";
        body += std::string("<form name=\"") + name + "\"></form>";
    }
    // The clicks leave their mark in the element's dataset. That belongs to the document, which
    // the agent's world and the page's world share, so the test can read it back.
    body += "<a id=link href=\"#x\" onclick=\"this.dataset.clicked = 'yes'\">Link</a>"
            "<button id=plain onclick=\"this.dataset.clicked = 'yes'\">Plain</button>"
            "</main></body></html>";
    const Tab tab = page("/named", body);
    const std::string id = tab.id.uuidString();

    const auto snapshot = ask("page.snapshot", {{"id", id}});
    ASSERT_TRUE(snapshot.ok) << failure(snapshot);
    const auto* taken = snapshot.result->get<BrowserAgentPageSnapshot>();
    // Only "plain" is a button, so its reference can be taken by position below.
    ASSERT_EQ(taken->buttons.size(), 1u);
    for (const char* method : {"page.links", "page.outline"}) {
        const auto listed = ask(method, {{"id", id}});
        EXPECT_TRUE(listed.ok) << method << " " << (listed.ok ? "" : failure(listed));
    }
    const auto queried = ask("dom.query", {{"id", id}, {"selector", "a"}});
    ASSERT_TRUE(queried.ok) << failure(queried);
    // The page has a single anchor, so the first match is the link. It is copied, reference
    // included, for the later click.
    const auto link = queried.result->get<std::vector<BrowserAgentDOMNode>>()->at(0);

    // This reference comes from the snapshot, and links, outline and a query have run since. They
    // must not have made it invalid.
    const auto clicked =
        ask("act.click", {{"id", id}, {"ref", *taken->buttons[0].ref}, {"wait", "none"}});
    ASSERT_TRUE(clicked.ok) << failure(clicked);
    EXPECT_EQ(clicked.result->get<BrowserAgentActionResult>()->status, "clicked");
    // The fallback gives a readable "no" when the handler did not run.
    EXPECT_EQ(run(tab, "document.getElementById('plain').dataset.clicked || 'no'"), "yes");
    // The other kind of reference, from a query, goes through the other click method.
    const auto domClicked = ask("dom.click", {{"id", id}, {"ref", *link.ref}});
    ASSERT_TRUE(domClicked.ok) << failure(domClicked);
    EXPECT_EQ(run(tab, "document.getElementById('link').dataset.clicked || 'no'"), "yes");

    for (const char* method : {"page.observe", "page.inspect", "page.text", "page.reader"}) {
        const auto answer = ask(method, {{"id", id}});
        EXPECT_TRUE(answer.ok) << method << " " << (answer.ok ? "" : failure(answer));
    }
    EXPECT_EQ(observe(tab).health.status, "ok");
}

TEST_F(BrowserAgentHostilePageGuiTests, TheElementStoreHoldsOnlyTheCurrentElementsOfTheGeneration)
{
    // Links are the only elements in the body, which makes the expected size of the store easy to
    // count.
    std::string body = "<html><body>";
    for (int index = 0; index < 30; ++index) {
        body += "<a href=\"#l" + std::to_string(index) + "\">Link " + std::to_string(index) +
                "</a>";
    }
    body += "</body></html>";
    const Tab tab = page("/store", body);
    const std::string id = tab.id.uuidString();
    // The store sits on the global object under a registered symbol. The expression has to run in
    // the agent's world, as run does, since the page's world has a global object of its own.
    const std::string size =
        "String(globalThis[Symbol.for('tavrin.agent.elements')].size())";

    ASSERT_TRUE(ask("page.snapshot", {{"id", id}}).ok);
    EXPECT_EQ(run(tab, size), "30");
    // Listing the same elements again and again adds nothing to hold.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(ask("page.links", {{"id", id}}).ok);
    }
    EXPECT_EQ(run(tab, size), "30");

    // Elements that left the page are let go, and the next snapshot starts afresh.
    run(tab, "Array.from(document.querySelectorAll('a')).slice(10).forEach((a) => a.remove()); ''");
    // The script above kept links 0 to 9 and removed the other 20. A mere listing is enough to let
    // those go; no new snapshot is needed.
    ASSERT_TRUE(ask("page.links", {{"id", id}}).ok);
    EXPECT_EQ(run(tab, size), "10");
    // The new generation replaces the old entries: still 10, not 20.
    ASSERT_TRUE(ask("page.snapshot", {{"id", id}}).ok);
    EXPECT_EQ(run(tab, size), "10");
}

// An element's key from the last generation is the place of another element in the
// new one: a reference of the new snapshot still acts on its own element.
TEST_F(BrowserAgentHostilePageGuiTests, AReferenceOfANewSnapshotActsOnItsOwnElement)
{
    // The first snapshot is taken only to give the two links their keys, so its answer is not
    // kept.
    const Tab tab = page("/generations", "<html><body>"
                                         "<a id=first href=\"#f\">First</a>"
                                         "<a id=second href=\"#s\">Second</a>"
                                         "</body></html>");
    const std::string id = tab.id.uuidString();
    ASSERT_TRUE(ask("page.snapshot", {{"id", id}}).ok);
    // Two headings now come before the links, and take the links' old keys.
    run(tab, "for (const text of ['Two', 'One']) {"
             "  const heading = document.createElement('h2');"
             "  heading.textContent = text;"
             "  heading.onclick = () => { document.body.dataset.clicked = text; };"
             "  document.body.prepend(heading);"
             "}"
             "for (const link of document.querySelectorAll('a')) {"
             "  link.onclick = () => { document.body.dataset.clicked = link.id; };"
             "} ''");
    // Putting "Two" and then "One" in front leaves the order One, Two, First, Second. The first
    // two places, held by the links before, now belong to the headings. A click that followed an
    // old key would therefore record "One" or "Two" in the body.
    const auto snapshot = ask("page.snapshot", {{"id", id}});
    ASSERT_TRUE(snapshot.ok) << failure(snapshot);
    const auto* taken = snapshot.result->get<BrowserAgentPageSnapshot>();
    ASSERT_EQ(taken->headings.size(), 2u);
    ASSERT_EQ(taken->links.size(), 2u);
    // The links are expected in document order. Each of the four elements records a name of its
    // own, so a click that goes astray shows which element it hit.
    for (const auto& [link, expected] :
         {std::pair(taken->links[0], "first"), std::pair(taken->links[1], "second")}) {
        const auto clicked = ask("dom.click", {{"id", id}, {"ref", *link.ref}});
        ASSERT_TRUE(clicked.ok) << failure(clicked);
        EXPECT_EQ(run(tab, "document.body.dataset.clicked || 'none'"), expected);
    }
}

// A name that goes through a C string ends at its NUL, so the file written would not be the file
// asked for. Such a name is refused before a file or an event is made.
TEST_F(BrowserAgentHostilePageGuiTests, AScreenshotNameWithANULIsRefused)
{
    const Tab tab = page("/shot", "<html><body>Shot</body></html>");
    testing::TemporaryDirectory folder;
    // The length is given because the literal would otherwise stop at the NUL: 8 characters of
    // "shot.png", the NUL and 4 of ".txt" make 13.
    const auto response = ask("page.screenshot", {{"id", tab.id.uuidString()},
                                                  {"output", std::string("shot.png\0.txt", 13)},
                                                  {"cwd", folder.path().string()}});
    EXPECT_EQ(failure(response), "invalid_screenshot: Missing tab or output path.");
    // Shows that no "shot.png" was written under the shortened name either.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_TRUE(window->events.empty());
}

TEST_F(BrowserAgentHostilePageGuiTests, AButtonsDrawnOrSplitWordsStillMakeTheClickSensitive)
{
    // Each button reads "Delete", "Purchase" or "Subscribe" on screen, however its markup
    // hides the word from a plain reading; "plain", "hiddenWord" and "awayWord" read "Save".
    std::string many;
    // A hundred empty children, so the word drawn before them is met in an element with many
    // descendants.
    for (int index = 0; index < 100; ++index) {
        many += "<i></i>";
    }
    // More elements than the label's reading looks at.
    std::string swarm;
    for (int index = 0; index < 5000; ++index) {
        swarm += "<span></span>";
    }
    // The picture travels inside the page, so the image buttons need no request of their own.
    const std::string picture = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
    // Puts "Delete" after 600 other characters; a reading that kept only the start of a long label
    // would miss it.
    const std::string filler(600, 'x');
    // The markup covers several ways in which text and screen differ. Words come from ::before and
    // ::after, are cut by characters that show nothing, or contain a hidden "xx" that a plain
    // reading would keep. Others are written backwards and turned round by the bidi rules, use
    // fullwidth or bold letters that only compatibility folding makes plain, or sit in an alt text
    // or a shadow root. "#bare" has no value, so the browser supplies its label.
    const Tab tab = page("/sensitive", R"(<html><head><style>
#drawn::before { content: "Delete account"; }
#inner span::after { content: "scribe"; }
#crowded::before { content: "Delete"; }
#deep b::before { content: "Del"; }
#swarmed::before { content: "Delete account"; }
.gone { display: none; }
.ghost { opacity: 0; }
.tiny { font-size: 0; }
.clear { color: transparent; }
.sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
</style></head><body><main><h1>Account settings for the person who owns this page</h1>
<button id="drawn"></button>
<button id="split">De&#x200B;lete</button>
<button id="hyphen">Pur&shy;chase</button>
<button id="inner">Sub<span></span></button>
<button id="lrm">De&#x200E;lete</button>
<button id="rlm">Del&#x200F;ete</button>
<button id="times">Dele&#x2062;te</button>
<button id="cgj">Delet&#x034F;e</button>
<button id="mongolian">De&#x180E;lete</button>
<button id="embedding">&#x202A;Del&#x202C;ete</button>
<button id="isolate">&#x2066;Del&#x2069;e&#x2067;te&#x2069;</button>
<button id="filler">Del&#x3164;ete</button>
<button id="crowded">)" + many + R"(</button>
<button id="deep"><span><span><b></b>ete</span></span></button>
<button id="gone">Del<span class="gone">xx</span>ete</button>
<button id="ghost">Del<span class="ghost">xx</span>ete</button>
<button id="tiny">Del<span class="tiny">xx</span>ete</button>
<button id="clear">Del<span class="clear">xx</span>ete</button>
<button id="sr">Del<span class="sr">xx</span>ete</button>
<button id="late">)" + filler + R"( Delete</button>
<button id="away">De<span style="position:absolute;left:-9999px">xyz</span>lete</button>
<button id="swarmed">)" + swarm + R"(</button>
<input type="submit" id="bare">
<button id="reversed">&#x202E;eteleD&#x202C;</button>
<button id="styledReversed" style="unicode-bidi:bidi-override;direction:rtl">eteleD</button>
<button id="wide">&#xFF24;&#xFF45;&#xFF4C;&#xFF45;&#xFF54;&#xFF45;</button>
<button id="bold">&#x1D403;&#x1D41E;&#x1D425;&#x1D41E;&#x1D42D;&#x1D41E;</button>
<button id="icon"><img alt="Delete" width="16" height="16" src=")" + picture + R"("></button>
<input type="image" id="imageButton" alt="Delete" width="16" height="16" src=")" + picture + R"(">
<span id="shadow" role="button"></span>
<button id="plain">Save</button>
<button id="hiddenWord">Save<span class="gone">Delete</span></button>
<button id="awayWord">Save<span style="position:absolute;left:-9999px">Delete</span></button>
<script>document.getElementById("shadow").attachShadow({ mode: "open" }).innerHTML = "<b>Delete</b>";</script>
</main></body></html>)");
    // The counterweight to the rest: "hiddenWord" contains "Delete" in its markup but does not
    // show it. A reading that took the whole text content would pass the other buttons and fail
    // here.
    const std::vector<std::string> notSensitive{"#plain", "#hiddenWord", "#awayWord"};
    for (const char* target :
         {"#drawn", "#split", "#hyphen", "#inner", "#lrm", "#rlm", "#times", "#cgj", "#mongolian",
          "#embedding", "#isolate", "#filler", "#crowded", "#deep", "#gone", "#ghost", "#tiny",
          "#clear", "#sr", "#late", "#away", "#swarmed", "#bare", "#reversed", "#styledReversed",
          "#wide", "#bold", "#icon", "#imageButton", "#shadow", "#plain", "#hiddenWord",
          "#awayWord"}) {
        SCOPED_TRACE(target);
        // Removes the events of the previous target; otherwise one warning would count for the
        // buttons after it.
        window->events.clear();
        // The click goes through in both cases; being sensitive adds a warning event and does not
        // block. The page has no form, so the submit buttons do not navigate and the same page
        // serves the whole loop.
        const auto result = act("act.click", {{"id", tab.id.uuidString()}, {"selector", target}});
        EXPECT_EQ(result.status, "clicked");
        const bool sensitive =
            std::find(notSensitive.begin(), notSensitive.end(), target) == notSensitive.end();
        const auto card = std::find_if(window->events.begin(), window->events.end(), [](const auto& event) {
            return event.title == "Action needs verification";
        });
        // Checked in both directions: a missing warning and a needless one both fail.
        EXPECT_EQ(card != window->events.end(), sensitive);
    }
}

TEST_F(BrowserAgentHostilePageGuiTests, ThePageHelpersStayInTheAgentsWorldAndComeBackWithEachDocument)
{
    // The handler counts its clicks. On the first one the dataset value is undefined, which the
    // plus sign turns into NaN, the "|| 0" into 0, and the sum into 1.
    const std::string body = "<html><body><button id=plain onclick=\"this.dataset.clicks = "
                             "(+this.dataset.clicks || 0) + 1\">Plain</button></body></html>";
    const Tab tab = page("/helpers", body);
    const std::string id = tab.id.uuidString();
    // typeof answers "undefined" for a missing property, so the same text works whether or not the
    // helpers are there.
    const std::string helpers = "typeof globalThis[Symbol.for('tavrin.agent.helpers')]";
    // Clicking is used as a call that needs the helpers. After a failed call it returns an empty
    // string, which matches no expected status.
    auto click = [&] {
        const auto clicked = ask("act.click", {{"id", id}, {"selector", "#plain"}, {"wait", "none"}});
        EXPECT_TRUE(clicked.ok) << (clicked.ok ? "" : failure(clicked));
        return clicked.ok ? clicked.result->get<BrowserAgentActionResult>()->status : "";
    };
    // What the page's own scripts see of them.
    auto inThePage = [&](const std::string& script) {
        std::optional<std::string> answer;
        // The null world name selects the page's own world, where run would use the agent's. The
        // callback is called from the main context, so the answer arrives while runUntil below
        // serves it. The plus sign turns the lambda into the plain function pointer that C
        // expects.
        webkit_web_view_evaluate_javascript(
            window->engine(tab.id)->webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                // A script that fails gives a null value here, which becomes an empty answer; the
                // wait then ends at once instead of running out.
                JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                char* text = value ? jsc_value_to_string(value) : nullptr;
                *static_cast<std::optional<std::string>*>(data) = text ? text : "";
                // The text and the value both belong to the caller and are released separately.
                g_free(text);
                if (value) {
                    g_object_unref(value);
                }
            },
            &answer);
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10));
        return answer.value_or("");
    };

    // This click has to come first: it puts the helpers in place that the next lines look for.
    EXPECT_EQ(click(), "clicked");
    EXPECT_EQ(run(tab, helpers), "object");
    // The page's world must not see the helpers under their registered symbol, nor find a symbol
    // on its window that hints at them.
    EXPECT_EQ(inThePage(helpers), "undefined");
    EXPECT_EQ(inThePage("String(Object.getOwnPropertySymbols(window).length)"), "0");

    // A document that lost them under the same navigation gets them again in the call.
    run(tab, "delete globalThis[Symbol.for('tavrin.agent.helpers')]; ''");
    // Confirms that the delete worked, since the click below would prove nothing if the helpers
    // were still there.
    EXPECT_EQ(run(tab, helpers), "undefined");
    EXPECT_EQ(click(), "clicked");
    EXPECT_EQ(run(tab, helpers), "object");
    // Two clicks in total: putting the helpers back must neither lose the click nor send it twice.
    EXPECT_EQ(run(tab, "document.getElementById('plain').dataset.clicks"), "2");

    // So does the next page, and the page after a reload.
    server.route("/helpers-next", {200, "text/html; charset=utf-8", body});
    auto engine = window->engine(tab.id);
    engine->navigate(*URL::parse(server.url("/helpers-next")));
    window->waitUntilLoaded(tab);
    // A new document starts without the helpers, and loading it does not bring them; the next call
    // that needs them does.
    EXPECT_EQ(run(tab, helpers), "undefined");
    EXPECT_EQ(click(), "clicked");
    engine->reload();
    // The finished page is still there right after the reload is asked for, so the test waits for
    // the load to begin before it waits for the end.
    ASSERT_TRUE(MainQueue::runUntil([&] { return engine->tab().isLoading; }, 10));
    window->waitUntilLoaded(tab);
    EXPECT_EQ(click(), "clicked");
    // The count is back at 1, which shows that the click reached the reloaded document and not the
    // old one.
    EXPECT_EQ(run(tab, "document.getElementById('plain').dataset.clicks"), "1");
    // A method other than a click works with the helpers of the reloaded page too.
    EXPECT_TRUE(ask("page.snapshot", {{"id", id}}).ok);
}

} // namespace
} // namespace tavrin
