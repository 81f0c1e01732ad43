// Graded page actions and the page inspection against real pages: each tab's engine is a
// WebKit view, the pages come from a local HTTP server.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace tavrin {
namespace {

// Sends agent requests for page actions, page inspections and page checks, and compares the
// answers with what a live page then holds. Most tests serve a page, open it in a tab, send
// requests carrying that tab's id, and read the outcome back with a script, from the engine or
// from the window's recorded events. The act helper hands back an action result, while ask hands
// back the whole response, which suits requests that may be refused or that answer with another
// type. Page state and recorded events carry over within a test, so the order of requests matters
// wherever cases share a tab.
class BrowserAgentActionGuiTests : public testing::AgentPageGuiTest {};

// Every field notes the events it receives ("i" input, "c" change); the document notes
// the keys pressed and the element each one reached.
const char* formPage = R"(<!doctype html><html><head><title>Form</title></head>
<body style="margin:0"><main><h1>A form to act on</h1>
<input id="field" value="x">
<input id="hidden" value="h" style="display:none" onclick="this.dataset.clicked = 'yes'">
<ul><li id="editor" contenteditable="true">Draft</li></ul><div id="text">Words</div>
<select id="choice"><option value="a">A</option><option value="b">B</option></select>
<button id="plain" onclick="this.dataset.clicked = 'yes'">Plain</button>
<button id="follow" onclick="this.textContent = 'Following'">Follow</button>
<button id="trash" aria-label="Delete">
  <svg width="12" height="12"><rect width="12" height="12"/></svg>
</button>
<div style="height:6000px"></div></main><script>
for (const id of ['field', 'hidden', 'choice', 'editor', 'text']) {
  const element = document.getElementById(id);
  element.dataset.events = '';
  for (const type of ['input', 'change']) {
    element.addEventListener(type, () => { element.dataset.events += type[0]; });
  }
}
document.body.dataset.keys = '';
for (const type of ['keydown', 'keyup']) {
  addEventListener(type, (event) => {
    const where = event.target.id || event.target.tagName;
    document.body.dataset.keys += type + ':' + event.key + '@' + where + ' ';
  });
}
</script></body></html>)";

// Runs the whole table on one tab, so each expected text builds on the earlier rows. The event
// letters pile up in the page: on the field a fill gives "abc|ic", a type then gives
// "abcdef|icic", and the next fill gives "new|icicic". Moving, adding or dropping a row changes
// what the later rows must expect.
TEST_F(BrowserAgentActionGuiTests, EachActionDoesWhatAPersonWould)
{
    const Tab tab = page("/form", formPage);
    const std::string id = tab.id.uuidString();
    // Joins the field's value and its event letters into one text, so a single comparison shows
    // both that the text arrived and how many events announced it.
    const std::string field = "(() => { const f = document.getElementById('field');"
                              " return f.value + '|' + f.dataset.events; })()";
    // The third part reads "no" until the onclick handler sets the data attribute, so a refused
    // click can be told from one that reached the hidden field.
    const std::string hidden = "(() => { const f = document.getElementById('hidden'); return "
                               "f.value + '|' + f.dataset.events + '|' + (f.dataset.clicked || "
                               "'no'); })()";
    const std::string editor = "(() => { const e = document.getElementById('editor'); return "
                               "e.innerText + '|' + e.dataset.events; })()";
    // The index is read beside the value because giving a select a value it has no option for
    // leaves it with index -1 and an empty value. "b|1|ic" after a refusal therefore proves that
    // the earlier choice is still in place and that no event was sent.
    const std::string choice = "(() => { const s = document.getElementById('choice'); return "
                               "s.value + '|' + s.selectedIndex + '|' + s.dataset.events; })()";
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        std::string status;
        std::string check;    // a page expression read after the action
        std::string expected; // its text
    };
    // For the select, a refused row must repeat the text of the row before it: "b|1|ic" stays
    // through three refusals. Typing "a" is refused although an option has that value, while
    // filling with "a" chooses it and gives "a|0|icic". For the missing element the click row
    // reads the constant '-', as there is no element to look at, and the type row checks that the
    // ordinary field was not written to instead.
    const std::vector<Case> cases{
        // Fill replaces, type appends; each sends one input and one change event.
        {"act.fill", {{"selector", "#field"}, {"text", "abc"}}, "filled", field, "abc|ic"},
        {"act.type", {{"selector", "#field"}, {"text", "def"}}, "typed", field, "abcdef|icic"},
        {"act.fill", {{"selector", "#field"}, {"text", "new"}}, "filled", field, "new|icicic"},
        // A hidden field takes text but no click.
        {"act.fill", {{"selector", "#hidden"}, {"text", "in"}}, "filled", hidden, "in|ic|no"},
        {"act.type", {{"selector", "#hidden"}, {"text", "+"}}, "typed", hidden, "in+|icic|no"},
        {"act.click", {{"selector", "#hidden"}}, "not_interactable", hidden, "in+|icic|no"},
        {"act.select", {{"selector", "#choice"}, {"value", "b"}}, "selected",
         "(() => { const s = document.getElementById('choice'); return s.value + '|' + "
         "s.selectedOptions[0].textContent + '|' + s.dataset.events; })()",
         "b|B|ic"},
        // An option the list does not have changes nothing and is no success.
        {"act.select", {{"selector", "#choice"}, {"value", "zzz"}}, "not_found", choice, "b|1|ic"},
        {"act.fill", {{"selector", "#choice"}, {"text", "zzz"}}, "not_found", choice, "b|1|ic"},
        {"act.type", {{"selector", "#choice"}, {"text", "a"}}, "not_found", choice, "b|1|ic"},
        {"act.fill", {{"selector", "#choice"}, {"text", "a"}}, "filled", choice, "a|0|icic"},
        // An editable element takes the text as its content; one that holds no text refuses.
        {"act.type", {{"selector", "#editor"}, {"text", " more"}}, "typed", editor,
         "Draft more|ic"},
        {"act.fill", {{"selector", "#editor"}, {"text", "New draft"}}, "filled", editor,
         "New draft|icic"},
        {"act.type", {{"selector", "#text"}, {"text", "lost"}}, "not_interactable",
         "(() => { const d = document.getElementById('text'); return d.innerText + '|' + "
         "d.dataset.events + '|' + ('value' in d); })()",
         "Words||false"},
        {"act.click", {{"selector", "#missing"}}, "not_found", "'-'", "-"},
        {"act.type", {{"selector", "#missing"}, {"text", "lost"}}, "not_found", field,
         "new|icicic"},
        {"act.click", {{"selector", "#plain"}}, "clicked",
         "document.getElementById('plain').dataset.clicked", "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + Json(c.params).dump());
        // The table is const and its rows hold only what differs, so the tab id and the wait mode
        // are added to a copy.
        auto params = c.params;
        params["id"] = id;
        // With "none" the action does not wait for the page to change. The check below runs
        // straight after the answer, so the effect must already be in the page by then.
        params["wait"] = "none";
        const auto result = act(c.method, params);
        EXPECT_EQ(result.status, c.status);
        // No row leads to another address, so neither a success nor a refusal may report a
        // navigation.
        EXPECT_FALSE(result.navigated);
        EXPECT_EQ(run(tab, c.check), c.expected);
    }
}

// Press and scroll treat the target as optional and act on the page when it names nothing, while
// click and fill refuse an unknown reference. A tab that does not exist is refused even for press
// and scroll.
TEST_F(BrowserAgentActionGuiTests, PressAndScrollWithoutATargetActOnTheWholePage)
{
    const Tab tab = page("/form", formPage);
    const std::string id = tab.id.uuidString();
    // This expression is read as it stands and also serves as the left side of an assignment
    // further down, where the log is cleared.
    const std::string keys = "document.body.dataset.keys";
    // Nothing focused: the keys go to the body.
    EXPECT_EQ(act("act.press", {{"id", id}, {"key", "Escape"}, {"wait", "none"}}).status,
              "pressed");
    // The body has no id, so the page's listener notes its tag name. The listener puts a space
    // after each entry, which is why the expected text ends with one.
    EXPECT_EQ(run(tab, keys), "keydown:Escape@BODY keyup:Escape@BODY ");
    // A target that names nothing falls back to the page instead of failing; the keys go
    // to the focused element.
    run(tab, "document.getElementById('field').focus(), ''");
    // Tries both ways of naming a target, a snapshot reference and a selector, since each has to
    // fall back on its own.
    for (const auto& [key, name] : {std::pair{"ref", "e404"}, std::pair{"selector", "#missing"}}) {
        SCOPED_TRACE(key);
        // The page's log only grows, so it is emptied before each press; otherwise the second
        // round would also show the first one's keys. The trailing '' makes the script's result an
        // empty text.
        run(tab, keys + " = '', ''");
        EXPECT_EQ(act("act.press", {{"id", id}, {"key", "Enter"}, {key, name}, {"wait", "none"}})
                      .status,
                  "pressed");
        // The id here is that of the focused input, not of the body: falling back to the page
        // respects the focus set above.
        EXPECT_EQ(run(tab, keys), "keydown:Enter@field keyup:Enter@field ");
    }
    // The scroll falls back from an unknown reference in the same way. The page still stands at
    // its top, so the distance of 40 is also the position expected afterwards.
    EXPECT_EQ(act("act.scroll", {{"id", id}, {"ref", "e404"}, {"amount", "40"}, {"wait", "none"}})
                  .status,
              "scrolled");
    EXPECT_EQ(run(tab, "String(Math.round(window.scrollY))"), "40");

    // Actions that need an element fail at once, before anything runs.
    struct Case {
        const char* method;
        std::string tabID;
        std::string code;
    };
    // The two tab rows use actions that tolerate an unknown reference, so their refusal can only
    // come from the random tab id.
    const Case cases[] = {
        {"act.click", id, "node_not_found"},
        {"act.fill", id, "node_not_found"},
        {"act.press", UUID::random().uuidString(), "tab_not_found"},
        {"act.scroll", UUID::random().uuidString(), "tab_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.tabID);
        // One set of parameters serves all four methods; the text is there for the fill, which
        // must be refused for its reference and not for lacking a text.
        const auto response = ask(c.method, {{"id", c.tabID}, {"ref", "e404"}, {"text", "x"}});
        ASSERT_FALSE(response.ok);
        EXPECT_EQ(response.error->code, c.code);
        // Both kinds of refusal carry the same message, so a caller has to look at the code to
        // tell a missing tab from a missing element.
        EXPECT_EQ(response.error->message, "Tab, selector or ref not found.");
    }
    // The page's initial value shows that neither the refused fill nor the Enter presses before it
    // changed the field.
    EXPECT_EQ(run(tab, "document.getElementById('field').value"), "x");
}

// Walks through three grades on one tab: medium when nothing observable changed, high when the
// target's text changed, and low when there was no target. It also counts the recorded events,
// because only some clicks are worth showing to the person.
TEST_F(BrowserAgentActionGuiTests, ClicksAreGradedByWhatChanged)
{
    const Tab tab = page("/form", formPage);
    const std::string id = tab.id.uuidString();
    // Later checks count from here, so events recorded while the page was opened do not upset
    // them.
    const auto before = window->events.size();

    const auto plain = act("act.click", {{"id", id}, {"selector", "#plain"}});
    ASSERT_TRUE(plain.confidence);
    EXPECT_EQ(plain.confidence->level, "medium");
    // The button's handler does set a data attribute on it. That does not count as an observable
    // change, so the click is graded medium and not high.
    EXPECT_EQ(plain.confidence->reasons,
              std::vector<std::string>{"action_dispatched_no_observable_change"});
    EXPECT_EQ(plain.confidence->targetStillExists, true);
    EXPECT_EQ(plain.confidence->pageHealthStatus, "ok");
    ASSERT_TRUE(plain.observation);
    EXPECT_EQ(window->events.size(), before) << "an ordinary click shows nothing";

    // Gives the status and the last evidence entry as one text, such as "unverified
    // follow_button_still_visible". A refused request or a result of another type gives an empty
    // text, so the comparison fails without a null pointer being followed. The evidence list must
    // hold at least one entry.
    auto verify = [&] {
        const auto response = ask("page.verify", {{"id", id}, {"goal", "Follow"}});
        EXPECT_TRUE(response.ok);
        const auto* verdict =
            response.ok ? response.result->get<BrowserAgentVerificationResult>() : nullptr;
        return verdict ? verdict->status + " " + verdict->evidence.back() : std::string();
    };
    // Asked before the click as well, so that the "verified" answer further down is known to come
    // from the click and not from the page as it was served.
    EXPECT_EQ(verify(), "unverified follow_button_still_visible");
    const auto follow = act("act.click", {{"id", id}, {"selector", "#follow"}});
    EXPECT_EQ(follow.confidence->level, "high");
    EXPECT_EQ(follow.confidence->reasons, std::vector<std::string>{"target_text_changed"});
    // A high grade does not keep the click quiet: following is announced for verification, while
    // the plain click above added no event.
    ASSERT_EQ(window->events.size(), before + 1);
    EXPECT_EQ(window->events.back().title, "Action needs verification");
    // By now the button reads "Following", so the message carries the text it had before the
    // click.
    EXPECT_EQ(window->events.back().message, "Follow");
    EXPECT_EQ(verify(), "verified visible_following_state");

    // A button that shows only an icon is named by its label: deleting through it is
    // as sensitive as through a button that says so.
    act("act.click", {{"id", id}, {"selector", "#trash"}, {"wait", "none"}});
    ASSERT_EQ(window->events.size(), before + 2);
    EXPECT_EQ(window->events.back().title, "Action needs verification");
    EXPECT_EQ(window->events.back().message, "Delete");

    // A selector that matches nothing still gets a full action result with a status and a low
    // grade. That differs from an unknown reference, which is refused as an error with the code
    // "node_not_found".
    const auto missing = act("act.click", {{"id", id}, {"selector", "#missing"}});
    EXPECT_EQ(missing.status, "not_found");
    EXPECT_EQ(missing.message, "not_found");
    EXPECT_EQ(missing.confidence->level, "low");
    // No observation comes with a click that found no target.
    EXPECT_FALSE(missing.observation);
    ASSERT_EQ(window->events.size(), before + 3);
    EXPECT_EQ(window->events.back().title, "Action failed");
    EXPECT_EQ(window->events.back().visibility, BrowserAgentActivityVisibility::hint);
}

// Checks the distance for each form of the amount: none, a word, a number, and values that cannot
// be used as a distance.
TEST_F(BrowserAgentActionGuiTests, ScrollAmountsFollowTheViewport)
{
    const Tab tab = page("/form", formPage);
    const std::string id = tab.id.uuidString();
    const int height = number(tab, "String(window.innerHeight)");
    // The expected distances are shares of this height, so a window that was never given a real
    // size must stop the test here.
    ASSERT_GT(height, 100);
    struct Case {
        std::map<std::string, std::string> params;
        int moved;
    };
    // With a viewport 800 high, no amount moves 720 and "half" moves 400. A word that is no number
    // and a zero both move 600. The rows add up on one page: these five downward moves end at
    // 2570, well inside the 6000 pixel spacer, so none is cut short at the bottom and the upward
    // row has room to go back.
    const Case cases[] = {
        {{}, int(height * 0.9)},
        {{{"amount", "half"}}, int(height * 0.5)},
        {{{"amount", "250"}}, 250},
        {{{"amount", "many"}}, 600},
        {{{"amount", "0"}}, 600},
        {{{"amount", "250"}, {"direction", "up"}}, -250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Json(c.params).dump());
        auto params = c.params;
        params["id"] = id;
        params["wait"] = "none";
        // The position carries over from row to row, so each row compares with its own starting
        // point and not with the top of the page.
        const int start = number(tab, "String(Math.round(window.scrollY))");
        EXPECT_EQ(act("act.scroll", params).status, "scrolled");
        EXPECT_EQ(number(tab, "String(Math.round(window.scrollY))") - start, c.moved);
    }
}

// A click that leads to another page is graded by the navigation alone. The target is not looked
// for again, and the references taken from the old page stop working.
TEST_F(BrowserAgentActionGuiTests, ANavigatingClickDropsTheReferencesAndSkipsTheSecondProbe)
{
    server.route("/next", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Next</title><main><h1>Arrived at the next "
                           "page</h1></main>"});
    const Tab tab = page("/start", "<!doctype html><title>Start</title><main><h1>Start</h1>"
                                   "<a id='go' href='/next'>Go on</a></main>");
    const std::string id = tab.id.uuidString();
    // The snapshot is what hands out the reference used by both clicks below.
    const auto taken = ask("page.snapshot", {{"id", id}});
    ASSERT_TRUE(taken.ok);
    const auto links = taken.result->get<BrowserAgentPageSnapshot>()->links;
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(links[0].ref);
    const auto result = act("act.click", {{"id", id}, {"ref", *links[0].ref}});
    EXPECT_EQ(result.status, "clicked");
    ASSERT_TRUE(result.navigated);
    ASSERT_TRUE(result.before && result.before->url && result.after && result.after->url);
    EXPECT_EQ(*result.before->url, server.url("/start"));
    EXPECT_EQ(*result.after->url, server.url("/next"));
    ASSERT_TRUE(result.confidence);
    EXPECT_EQ(result.confidence->level, "high");
    // Only the first reason is fixed here; the list may hold others after it.
    EXPECT_EQ(result.confidence->reasons.front(), "navigation_detected");
    // Nothing looked for the target again, so its existence and its text change stay unset,
    // whereas becoming hidden is answered with a plain false.
    EXPECT_FALSE(result.confidence->targetStillExists) << "no second probe";
    EXPECT_FALSE(result.confidence->targetTextChanged);
    EXPECT_EQ(result.confidence->targetBecameHidden, false);
    // Had the reference lived on, the click would have answered "not_found" on the new page.
    const auto stale = ask("act.click", {{"id", id}, {"ref", *links[0].ref}});
    ASSERT_FALSE(stale.ok);
    EXPECT_EQ(stale.error->code, "node_not_found");
}

// A link drawn in SVG (its href an SVGAnimatedString, its element no HTML element) is
// clicked through its snapshot reference as any link is: by the graded action and by the
// plain click, whether it leads to another page or only runs the page's listener.
TEST_F(BrowserAgentActionGuiTests, AnSVGLinksReferenceIsClickedAsAnyLinkIs)
{
    server.route("/drawn-next", {200, "text/html; charset=utf-8",
                                 "<!doctype html><title>Next</title><main><h1>Next</h1></main>"});
    // Pairs each of the two click methods with a link that leaves the page and a link that stays
    // on it, so a difference between the methods shows up as one failing row.
    struct Case {
        const char* method;
        const char* href;
        bool leaves;
    };
    const Case cases[] = {
        {"act.click", "/drawn-next", true},
        {"dom.click", "/drawn-next", true},
        {"act.click", "#stay", false},
        {"dom.click", "#stay", false},
    };
    // Gives each row its own path, "/drawn1" to "/drawn4", so a row starts on a fresh page with an
    // untouched title. The name hides the fixture's number helper inside this test.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.href);
        const std::string path = "/drawn" + std::to_string(++number);
        const Tab tab = page(path, std::string("<!doctype html><title>Drawn</title><main>"
                                               "<h1>Drawn links</h1><svg width='200' height='60'>"
                                               "<a id='drawn' href='") +
                                       c.href +
                                       "'><rect width='200' height='50' fill='blue'/>"
                                       "<text x='10' y='30' fill='white'>Next</text></a></svg>"
                                       "</main><script>document.getElementById('drawn')"
                                       ".addEventListener('click', () => {"
                                       " document.title = 'clicked'; });</script>");
        const std::string id = tab.id.uuidString();
        const auto taken = ask("page.snapshot", {{"id", id}});
        ASSERT_TRUE(taken.ok);
        const auto links = taken.result->get<BrowserAgentPageSnapshot>()->links;
        // The drawn link must be listed as a link in the snapshot; without its reference there
        // would be nothing to click.
        ASSERT_EQ(links.size(), 1u);
        ASSERT_TRUE(links[0].ref);
        // The whole response is needed here, because the plain click does not answer with a graded
        // action result.
        const auto response = ask(c.method, {{"id", id}, {"ref", *links[0].ref}});
        ASSERT_TRUE(response.ok) << response.error->code << ": " << response.error->message;
        const auto engine = window->engine(tab.id);
        if (c.leaves) {
            // The load may still be running when the answer arrives, so this waits for the new
            // address and the end of loading together; the address alone could match before the
            // page is there.
            EXPECT_TRUE(MainQueue::runUntil(
                [&] {
                    return engine->tab().url &&
                           engine->tab().url->absoluteString() == server.url("/drawn-next") &&
                           !engine->tab().isLoading;
                },
                20))
                << "the tab shows " << run(tab, "document.URL");
        } else {
            // The title is changed by the page's own listener, which shows that the click event
            // reached the drawn link.
            EXPECT_TRUE(MainQueue::runUntil([&] { return run(tab, "document.title") == "clicked"; }, 20));
            // The address fragment shows that the link's default action ran as well, not only the
            // listener.
            EXPECT_EQ(run(tab, "location.hash"), "#stay");
        }
    }
}

// Acts on a tab in the background and checks that every part of the answer, from activity to
// observation to addresses, speaks of that tab, while the focused one keeps its page and its
// references.
TEST_F(BrowserAgentActionGuiTests, ATabThatIsNotFocusedIsFollowedThroughout)
{
    server.route("/next", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Next</title><main><h1>Next</h1></main>"});
    // Both tabs get the same content and differ only by path, so a mix-up between them can only be
    // noticed through the tab id or the address.
    const std::string body = "<!doctype html><title>Acted</title><main><h1>Acted on</h1>"
                             "<button id='follow' onclick=\"this.textContent = 'Following'\">"
                             "Follow</button><button id='delete' onclick='this.remove()'>"
                             "Delete</button><a id='go' href='/next'>Go on</a></main>";
    const Tab focused = page("/focused", body);
    const Tab acted = page("/acted", body);
    // The rest of the test depends on the first tab keeping the focus when the second one opens.
    ASSERT_EQ(window->focusedTab()->id, focused.id);
    const std::string id = acted.id.uuidString();
    // The focused tab's references outlive the other tab's navigation.
    const auto taken = ask("page.snapshot", {{"id", focused.id.uuidString()}});
    ASSERT_TRUE(taken.ok);
    // This reference belongs to the focused tab and is used only at the end, after the other tab
    // has moved to a new page.
    const auto kept = taken.result->get<BrowserAgentPageSnapshot>()->links.at(0).ref.value();

    // A sensitive click is shown even when the agent does not wait for it.
    const auto removed = ask("act.click", {{"id", id}, {"selector", "#delete"}, {"wait", "none"}});
    ASSERT_TRUE(removed.ok);
    const auto* outcome = removed.result->get<BrowserAgentActionResult>();
    EXPECT_EQ(outcome->status, "clicked");
    // Without a wait there is nothing to compare, so the reason says so, even though the button
    // has removed itself from the page.
    EXPECT_EQ(outcome->confidence->reasons, std::vector<std::string>{"wait_disabled"});
    ASSERT_TRUE(removed.activity);
    EXPECT_EQ(removed.activity->title, "Action needs verification");
    EXPECT_EQ(removed.activity->message, "Delete");
    EXPECT_EQ(removed.activity->tabId, acted.id);
    ASSERT_EQ(window->events.size(), 1u);
    // The activity in the answer and the one recorded by the window are the same event, and it is
    // recorded once.
    EXPECT_EQ(window->events.back(), *removed.activity);

    const auto follow = act("act.click", {{"id", id}, {"selector", "#follow"}});
    EXPECT_EQ(follow.confidence->reasons, std::vector<std::string>{"target_text_changed"});
    ASSERT_TRUE(follow.observation);
    // The observation after the action describes the tab that was acted on and not the one in
    // focus.
    EXPECT_EQ(follow.observation->tab.id, acted.id);
    EXPECT_EQ(follow.before->url, server.url("/acted"));
    EXPECT_EQ(follow.after->url, server.url("/acted"));
    EXPECT_FALSE(follow.navigated);

    const auto away = act("act.click", {{"id", id}, {"selector", "#go"}});
    EXPECT_TRUE(away.navigated) << away.status << " "
                                << (away.confidence ? Json(away.confidence->reasons).dump() : "");
    EXPECT_EQ(away.after->url, server.url("/next"));
    // The background tab's navigation must not have moved the focused tab.
    EXPECT_EQ(run(focused, "location.pathname"), "/focused");
    // Resolves the reference taken at the start. The returned markup has to contain the link's
    // "/next" target, which shows that it still names the same element.
    const auto html = ask("dom.html", {{"id", focused.id.uuidString()}, {"ref", kept}});
    ASSERT_TRUE(html.ok) << html.error->code;
    EXPECT_NE(html.result->get<BrowserAgentHTMLResult>()->html.find("/next"), std::string::npos);
}

// Runs the action script directly in the page, without the service around it, to read the verdict
// the page gives before anything waits on it.
TEST_F(BrowserAgentActionGuiTests, OnlyLinksTheTabLoadsCountAsNavigations)
{
    // The page's own verdict on each click, which decides whether the action then waits
    // for a new address: a link handed to another program (mail, a phone, the browser's
    // router) leaves the tab where it is and must not be waited for.
    const std::string links = "<!doctype html><title>Links</title><main>"
                              "<a id='mail' href='mailto:someone@example.com'>mail</a>"
                              "<a id='phone' href='tel:+15551234'>call</a>"
                              "<a id='app' href='zoommtg://join?x=1'>join</a>"
                              "<a id='routed' href='tavrin://open?url=https%3A%2F%2Fa.test'>open</a>"
                              "<a id='web' href='/next'>next</a>"
                              "<a id='artifact' href='tavrin://artifact/a/index.html'>notes</a>"
                              "</main>";
    server.route("/next", {200, "text/html", "<title>Next</title>"});
    struct Case {
        const char* selector;
        bool navigates;
    };
    // The scheme alone does not decide: of the two tavrin addresses, the one for "open" leaves the
    // tab where it is and the one for "artifact" counts as a navigation.
    const Case cases[] = {{"#mail", false},  {"#phone", false}, {"#app", false},
                          {"#routed", false}, {"#web", true},    {"#artifact", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Adding one to the selector skips its "#", so "#mail" opens "/linksmail". Each row has a
        // tab of its own because a followed link takes the tab away from the list.
        const Tab tab = page(std::string("/links") + (c.selector + 1), links);
        // The script answers with JSON as text, which has to be parsed before its members can be
        // read.
        const Json outcome = Json::parse(run(
            tab, BrowserAgentService::probedActionScript(
                     "click", {c.selector, ""},
                     {"g-2", "act.click", {{"selector", c.selector}}, std::nullopt})));
        EXPECT_EQ(outcome.value("status", ""), "clicked");
        // The fallback is the opposite of the expected verdict, so an answer without this member
        // fails instead of passing by chance. For "#mail" the expected verdict is false and the
        // fallback is true.
        EXPECT_EQ(outcome.value("navigates", !c.navigates), c.navigates);
    }
}

// Each way out of the page is tried through the agent's actions, and none may be treated as if a
// person had pressed something: no routed address, no launched application, no new tab and no
// popup.
TEST_F(BrowserAgentActionGuiTests, AnAgentsActionsGiveThePageNoUserGesture)
{
    // Every listener tries to leave the page: into the window's router or to another
    // application.
    const std::string routed = "tavrin://open?url=https%3A%2F%2Fevil.example";
    const std::string mail = "mailto:someone@example.com";
    const Tab tab = page("/leave", "<!doctype html><title>Leave</title><main><h1>Leave</h1>"
                                   "<a id='mail' href='" + mail + "'>mail</a>"
                                   "<a id='routed' href='" + routed + "'>open</a>"
                                   "<button id='button' onclick=\"location.href = '" + routed +
                                   "'\">go</button><input id='field'><script>"
                                   "document.getElementById('field').addEventListener('input',"
                                   " () => { location.href = '" + mail + "'; });"
                                   "addEventListener('keydown', () => { window.open('" + routed +
                                   "'); });</script></main>");
    // Collects each attempt to leave, with a word for the way it took, so a failure shows both the
    // route and the address.
    std::vector<std::string> left;
    auto engine = window->engine(tab.id);
    engine->callbacks.onHandleTavrinURL = [&](const URL& url) {
        left.push_back("routed " + url.absoluteString());
    };
    engine->callbacks.onExternalURLOpened = [&](const URL& url, bool) {
        left.push_back("launched " + url.absoluteString());
    };
    engine->callbacks.onOpenNewTab = [&](const URL& url) {
        left.push_back("tab " + url.absoluteString());
    };
    // Noting the attempt is enough here; returning null means that no engine is supplied for a
    // popup.
    engine->callbacks.onCreatePopupTab =
        [&](const std::optional<URL>& url,
            const std::shared_ptr<PopupConfiguration>&) -> std::shared_ptr<BrowserEngine> {
        left.push_back("popup " + (url ? url->absoluteString() : std::string()));
        return nullptr;
    };
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        const char* status;
    };
    // A link the browser follows only on a person's press is not answered as followed.
    const Case cases[] = {
        {"act.click", {{"selector", "#mail"}}, "not_followed"},
        {"act.click", {{"selector", "#routed"}}, "not_followed"},
        {"act.click", {{"selector", "#button"}}, "clicked"},
        {"act.fill", {{"selector", "#field"}, {"text", "a"}}, "filled"},
        {"act.type", {{"selector", "#field"}, {"text", "b"}}, "typed"},
        {"act.press", {{"key", "Enter"}}, "pressed"},
    };
    // The two links are refused by status, while the button counts as clicked because the click
    // itself happened and only the address change its handler asks for must come to nothing. The
    // fill sets off the input listener with its mail address, and the key press sets off the
    // listener that opens a window.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + Json(c.params).dump());
        auto params = c.params;
        params["id"] = tab.id.uuidString();
        params["wait"] = "none";
        EXPECT_EQ(act(c.method, params).status, c.status);
        // That nothing happened cannot be waited for as a condition, so an attempt is given some
        // time to arrive before the list is checked.
        settle(0.4);
        EXPECT_EQ(text::join(left, ", "), "");
        // Emptied so that an attempt in one row is not reported again by the rows after it.
        left.clear();
    }
    // After all the attempts the tab must still be on the page it started from, which also covers
    // a navigation that none of the callbacks would report.
    EXPECT_EQ(window->engine(tab.id)->tab().url->absoluteString(), server.url("/leave"));
    // The plain click says the same, and a second agent's click of a web link beside them
    // is followed as before.
    struct Plain {
        const char* selector;
        std::optional<std::string> word; // none: refused with "link_not_followed"
    };
    const Plain plain[] = {{"#mail", std::nullopt}, {"#routed", std::nullopt}, {"#button", "clicked"}};
    // The plain click refuses the two links with an error, where the graded click answers with the
    // status "not_followed". The button is answered as "clicked" by both.
    for (const Plain& c : plain) {
        SCOPED_TRACE(std::string("dom.click ") + c.selector);
        const auto response = ask("dom.click", {{"id", tab.id.uuidString()}, {"selector", c.selector}});
        if (c.word) {
            ASSERT_TRUE(response.ok);
            EXPECT_EQ(response.result->get<BrowserAgentValue::Ok>()->value, *c.word);
        } else {
            ASSERT_FALSE(response.ok);
            EXPECT_EQ(response.error->code, "link_not_followed");
            EXPECT_NE(response.error->message.find("only when a person presses it"),
                      std::string::npos);
        }
        settle(0.4);
        EXPECT_EQ(text::join(left, ", "), "");
        left.clear();
    }
}

// A link the server answers with an attachment downloads its file and leaves the tab on
// its page: whoever follows it (the agent's click, the agent's navigation), nobody is told
// that a navigation failed.
TEST_F(BrowserAgentActionGuiTests, ALinkThatDownloadsIsNoFailedNavigation)
{
    // Downloads go to a folder of the test's own, so the file names checked below cannot clash
    // with files already there.
    testing::TemporaryDirectory downloads;
    // The test environment must set this variable, since a path cannot be built from the null that
    // getenv gives otherwise. The download folder is read from user-dirs.dirs in that directory,
    // so the file has to be written before the first download starts.
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    testing::writeFile(config / "user-dirs.dirs",
                       "XDG_DOWNLOAD_DIR=\"" + downloads.path().string() + "\"\n");
    // The file is 204800 bytes long, which makes a download cut short show up in the comparison of
    // contents.
    const std::string file(200 * 1024, 'r');
    // The attachment header is what turns following this address into a download instead of a page
    // load.
    server.route("/files/report.bin",
                 {200,
                  "application/octet-stream",
                  file,
                  0,
                  {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
    const std::string links = "<!doctype html><title>Reports</title><main><h1>Reports</h1>"
                              "<p>The quarterly report, as a file to keep.</p>"
                              "<a id='get' href='/files/report.bin'>Download the report</a>"
                              "</main>";
    struct Case {
        const char* name;
        std::function<void(const Tab&)> follow;
        // Both rows download the same file into one folder. The first is saved as "report.bin" and
        // still lies there when the second runs, so the second gets "report (1).bin"; the rows
        // cannot be swapped.
        const char* saved;
    };
    const Case cases[] = {
        {"the agent's click",
         [&](const Tab& tab) {
             const auto result =
                 act("act.click", {{"id", tab.id.uuidString()}, {"selector", "#get"}});
             EXPECT_EQ(result.status, "clicked");
             EXPECT_FALSE(result.navigated);
             // A failed ASSERT in this lambda leaves only the lambda; the checks in the loop below
             // still run.
             ASSERT_TRUE(result.after && result.after->url);
             // The path is written out because this row is the first, and the counter in the loop
             // gives it number 1.
             EXPECT_EQ(*result.after->url, server.url("/reports-1"));
             ASSERT_TRUE(result.observation);
             EXPECT_EQ(result.observation->health.status, "ok");
             ASSERT_TRUE(result.confidence);
             // The page stays as it was, yet the click must not be graded as a failure.
             EXPECT_NE(result.confidence->level, "low");
             EXPECT_EQ(result.confidence->pageHealthStatus, "ok");
         },
         "report.bin"},
        {"the agent's navigation",
         [&](const Tab& tab) {
             const auto response = ask("tab.navigate", {{"id", tab.id.uuidString()},
                                                        {"url", server.url("/files/report.bin")}});
             EXPECT_TRUE(response.ok);
         },
         "report (1).bin"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tab tab = page("/reports-" + std::to_string(++number), links);
        const auto engine = window->engine(tab.id);
        c.follow(tab);
        // Waits for the file and for the tab to stop loading, so that the checks below see the tab
        // after the download has taken over from the navigation.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return std::filesystem::exists(downloads / c.saved) && !engine->tab().isLoading;
            },
            60));
        // Compared inside EXPECT_TRUE, so a mismatch does not print both contents in full.
        EXPECT_TRUE(testing::readFile(downloads / c.saved) == file);
        // An error reported late would slip past the checks below, so it is given time to arrive
        // first.
        settle(0.3);
        EXPECT_NE(engine->navigationPhase(), NavigationPhase::failed);
        EXPECT_EQ(engine->agentNavigationState().lastErrorMessage, std::nullopt);
        ASSERT_TRUE(engine->tab().url);
        // The tab value was taken when the page was opened, so its path is the address the tab has
        // to be on still.
        EXPECT_EQ(engine->tab().url->absoluteString(), server.url(tab.url->path()));
        EXPECT_NE(engine->tab().title, "Can\u2019t Open Page");
        const auto observed = ask("page.observe", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(observed.ok);
        EXPECT_EQ(observed.result->get<BrowserAgentObservation>()->health.status, "ok");
        // The front element is read only when the check fails, and it fails only when there is an
        // event, so an empty list is never read.
        EXPECT_EQ(window->events.size(), 0u) << window->events.front().title;
    }
}

// Writes one secret into three kinds of field, then searches everything the agent or the person
// could be shown: each answer kept as JSON and each event recorded by the window.
TEST_F(BrowserAgentActionGuiTests, APasswordsValueReachesNoAnswerCardOrEvidence)
{
    const std::string secret = "hunter2-secret";
    const Tab tab = page("/login", "<!doctype html><title>Login</title><main><h1>Sign in</h1>"
                                   "<form><input id='user' value='visible-name'>"
                                   "<input id='pass' type='password'>"
                                   "<input id='code' autocomplete='one-time-code'>"
                                   "<input id='gone' type='password' style='display:none'>"
                                   "<button>Send</button></form></main>");
    const std::string id = tab.id.uuidString();
    std::vector<std::string> answers;
    // Stores the complete response as text and passes it on, so a request can be wrapped in place
    // and still be checked. A request that is not wrapped here is not searched.
    auto keep = [&](const BrowserAgentResponse& response) {
        answers.push_back(toJSON(response, DateCoding::secondsSinceReferenceDate).dump());
        return response;
    };
    // A password field, a one-time code field that is no password by type, and a password field
    // that is not displayed. The type action adds to the filled text, so each ends up with the
    // secret followed by "-more".
    for (const char* field : {"#pass", "#code", "#gone"}) {
        keep(ask("act.fill", {{"id", id}, {"selector", field}, {"text", secret}}));
        keep(ask("act.type", {{"id", id}, {"selector", field}, {"text", "-more"}}));
    }
    // Proves that the secret really reached the page; without this, finding it in no answer would
    // prove nothing.
    EXPECT_EQ(run(tab, "document.getElementById('pass').value"), secret + "-more");
    // A hidden field refuses the click: its card names the target.
    const auto refused = keep(ask("act.click", {{"id", id}, {"selector", "#gone"}}));
    ASSERT_TRUE(refused.activity);
    EXPECT_EQ(refused.activity->title, "Action failed");
    // The line break follows directly after the label, so the card leaves the target's name empty
    // instead of using the field's value.
    EXPECT_NE(refused.activity->detail->find("Target: \n"), std::string::npos);
    const auto inspected = keep(ask("page.inspect", {{"id", id}}));
    ASSERT_TRUE(inspected.ok);
    const auto verified = keep(ask("page.verify", {{"id", id}, {"goal", "submit"}}));
    ASSERT_TRUE(verified.ok);
    const auto* verdict = verified.result->get<BrowserAgentVerificationResult>();
    ASSERT_NE(verdict, nullptr);
    // Evidence does quote the value of an ordinary field. Checking this shows that the secret is
    // held back from the evidence, not that values are missing from it altogether.
    bool namesVisibleField = false;
    for (const auto& entry : verdict->evidence) {
        namesVisibleField = namesVisibleField || entry.find("visible-name") != std::string::npos;
    }
    EXPECT_TRUE(namesVisibleField) << "an ordinary field's value is evidence";
    // Events reach the person apart from the answers, so they are added to the texts searched
    // below.
    for (const auto& event : window->events) {
        answers.push_back(toJSON(event, DateCoding::secondsSinceReferenceDate).dump());
    }
    for (const auto& answer : answers) {
        // Searches for the beginning of the secret only, so a value that was cut short would be
        // found too.
        EXPECT_EQ(answer.find("hunter2"), std::string::npos) << answer;
    }
}

// Checks what counts as visible, how controls are named and addressed, and which advice follows
// from an open dialog. The page mixes visible elements with a transparent button and a form that
// is not displayed, and neither of those may be counted.
TEST_F(BrowserAgentActionGuiTests, TheInspectionSeesWhatAPersonSees)
{
    std::string buttons;
    // Fifty buttons are more than the list of controls holds, so its limit takes effect.
    for (int index = 0; index < 50; ++index) {
        buttons += "<button>Button " + std::to_string(index) + "</button>";
    }
    const Tab tab = page(
        "/busy", "<!doctype html><title>Busy</title><body>"
                 "<div><div><div><div><div><div><button id='' class='deep'>Deep</button>"
                 "</div></div></div></div></div></div>"
                 "<button style='opacity:0'>Ghost</button>" + buttons +
                 "<form id='hiddenform' style='display:none'><input name='h'></form>"
                 "<form><input name='a'><input name='b'><input type='submit' value='Go'></form>"
                 "<dialog open><p>Please confirm</p></dialog></body>");
    const auto response = ask("page.inspect", {{"id", tab.id.uuidString()}});
    ASSERT_TRUE(response.ok) << response.error->message;
    const auto* inspection = response.result->get<BrowserAgentPageInspection>();
    ASSERT_NE(inspection, nullptr);
    // The list stops at 40 entries, while the count below it still covers all 54 controls.
    EXPECT_EQ(inspection->controls.size(), 40u);
    // 51 visible buttons and the visible form's three inputs; the transparent one is out.
    EXPECT_EQ(inspection->observation.page.visibleInteractiveCount, 54);
    EXPECT_EQ(inspection->observation.page.modalCount, 1);
    for (const auto& control : inspection->controls) {
        EXPECT_NE(control.label, "Ghost");
        ASSERT_TRUE(control.selector);
        // Searching backwards from position 0 can match only at the start, so this says that no
        // selector begins at the document's root.
        EXPECT_EQ(control.selector->rfind("html", 0), std::string::npos) << *control.selector;
        std::size_t steps = 1;
        // Counts the separators and adds one for the first step: "div > div > div > button" has
        // three separators and so four steps. Moving on by one after each match keeps the search
        // from finding the same separator again.
        for (std::size_t at = 0; (at = control.selector->find(" > ", at)) != std::string::npos;
             ++at) {
            ++steps;
        }
        EXPECT_LE(steps, 4u) << *control.selector;
    }
    EXPECT_EQ(inspection->controls.front().label, "Deep");
    // The button lies inside six nested elements and its id is empty, so it is addressed by tag
    // names, and only the nearest four levels are used.
    EXPECT_EQ(*inspection->controls.front().selector, "div > div > div > button");
    ASSERT_EQ(inspection->forms.size(), 1u);
    // The submit input is counted twice, once among the three inputs and once as the form's only
    // button. The form that is not displayed does not appear at all.
    EXPECT_EQ(inspection->forms[0].inputCount, 3);
    EXPECT_EQ(inspection->forms[0].buttonCount, 1);
    EXPECT_EQ(inspection->blockingSignals, std::vector<std::string>{"modal_visible"});
    // The next check counts back from the end, and with fewer than two entries that subtraction
    // would wrap around to a huge index.
    ASSERT_GE(inspection->recoveryPlan.size(), 2u);
    EXPECT_EQ(inspection->recoveryPlan[inspection->recoveryPlan.size() - 2],
              "resolve_visible_dialog_before_page_actions");
    EXPECT_EQ(inspection->recoveryPlan.back(), "quote_blocking_signal_to_user_if_stuck");
    EXPECT_GT(inspection->visual.viewportHeight, 0);
    EXPECT_GE(inspection->visual.documentHeight, inspection->visual.viewportHeight);
    EXPECT_TRUE(window->events.empty()) << "a healthy page needs nobody";
}

// Puts more into the page than each list holds and longer texts than each entry holds, and checks
// where every one of them is cut.
TEST_F(BrowserAgentActionGuiTests, TheInspectionCutsItsListsAndTexts)
{
    std::string body = "<p>" + std::string(300, 'x') + "</p>";
    for (int index = 0; index < 14; ++index) {
        body += "<p>Paragraph " + std::to_string(index) + "</p>";
    }
    for (int index = 0; index < 35; ++index) {
        body += "<nav>Navigation " + std::to_string(index) + "</nav>";
    }
    for (int index = 0; index < 14; ++index) {
        body += "<form><input name='f" + std::to_string(index) + "'></form>";
    }
    body += "<button>" + std::string(300, 'y') + "</button>";
    const Tab tab = page("/long", "<!doctype html><title>Long</title><body>" + body + "</body>");
    const auto response = ask("page.inspect", {{"id", tab.id.uuidString()}});
    ASSERT_TRUE(response.ok);
    const auto* inspection = response.result->get<BrowserAgentPageInspection>();
    ASSERT_NE(inspection, nullptr);
    const auto& blocks = inspection->visual.topTextBlocks;
    // There are fifteen paragraphs and twelve are kept: the long one, shortened from 300 to 240
    // characters, and then numbers 0 to 10. That is why the last entry reads "Paragraph 10".
    ASSERT_EQ(blocks.size(), 12u);
    EXPECT_EQ(blocks[0], std::string(240, 'x'));
    EXPECT_EQ(blocks[11], "Paragraph 10");
    EXPECT_EQ(inspection->landmarks.size(), 30u);
    EXPECT_EQ(inspection->forms.size(), 12u);
    // Fourteen inputs, one in each form, and the button make fifteen. The forms list stops at
    // twelve, but the inputs of the last two forms are still counted and listed as controls.
    EXPECT_EQ(inspection->observation.page.visibleInteractiveCount, 15);
    ASSERT_EQ(inspection->controls.size(), 15u);
    // A control's label is cut at 180 characters, shorter than the 240 allowed for a text block.
    EXPECT_EQ(inspection->controls.back().label, std::string(180, 'y'));
    // This input has no label, text or value, so its name attribute serves as its label.
    EXPECT_EQ(inspection->controls.front().label, "f0");
}

// The overlay itself (its handlers never run, one replaces another, placements) is shown
// by the mutation tests; here the inspection that follows it.
TEST_F(BrowserAgentActionGuiTests, TheAgentsOwnOverlayIsSeenByTheInspection)
{
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "panel.html", "<h1>Agent panel</h1><p>Notes</p>");
    const Tab tab = page("/host", "<!doctype html><title>Host</title><main><h1>Host page</h1>"
                                  "</main>");
    const std::string id = tab.id.uuidString();
    // The file is given by name only and is found through the folder passed as "cwd".
    EXPECT_EQ(act("page.overlay", {{"id", id}, {"htmlFile", "panel.html"},
                                   {"cwd", folder.path().string()}})
                  .status,
              "overlayed");
    const auto inspected = ask("page.inspect", {{"id", id}});
    ASSERT_TRUE(inspected.ok);
    const auto* inspection = inspected.result->get<BrowserAgentPageInspection>();
    ASSERT_NE(inspection, nullptr);
    // The agent's own panel is not exempt: it counts as an overlay and, as the next check shows,
    // is reported as a blocking signal.
    EXPECT_EQ(inspection->observation.page.overlayCount, 1);
    EXPECT_EQ(inspection->blockingSignals, std::vector<std::string>{"overlay_visible"});
    // Looks for the advice anywhere in the plan, as its position among the other steps is not what
    // matters here.
    EXPECT_NE(std::find(inspection->recoveryPlan.begin(), inspection->recoveryPlan.end(),
                        "check_overlay_or_toast_for_error"),
              inspection->recoveryPlan.end());
    // The panel's text lives in a sandboxed frame: the page's text does not take it in.
    EXPECT_EQ(inspection->visual.topTextBlocks, std::vector<std::string>{"Host page"});
    // The single event comes from placing the overlay. The inspection adds none, even though it
    // reports a blocking signal.
    ASSERT_EQ(window->events.size(), 1u);
    EXPECT_EQ(window->events.back().title, "Page augmented");
}

} // namespace
} // namespace tavrin
