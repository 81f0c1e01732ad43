// The agent's page reading and screenshots against real pages: each tab's engine is a
// WebKit view, the pages come from a local HTTP server.

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/LoopbackConnectionServer.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavrin {
namespace {

using testing::PageWindow;

class BrowserAgentPageGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTK has to be initialized before the environment and the windows are made.
        gtk_init();
        environment = WebKitEnvironment::incognito();
        first = std::make_shared<PageWindow>();
        second = std::make_shared<PageWindow>();
    }
    // The fixture lets go of its windows here, while the service, the environment and the server
    // still exist. Left to the destructor, the service, which is declared last, would go first.
    void TearDown() override
    {
        first.reset();
        second.reset();
    }

    // Serves `body` at `path` and opens it in a shown tab of the first window.
    Tab page(const std::string& path, const std::string& body, bool shown = true,
             double loadSeconds = 20)
    {
        // The route must exist before the tab is added, because adding the tab starts the load.
        server.route(path, {200, "text/html; charset=utf-8", body});
        const Tab tab = first->add(environment, server.url(path), shown);
        first->waitUntilLoaded(tab, loadSeconds);
        return tab;
    }

    // Turns the service's callback into a plain return value. Both windows are offered on each
    // request, so the service has to find the tab's window itself. If nothing arrives within 20
    // seconds, the test fails and the caller gets a failure with the code "none". The request id
    // is the same each time, which lets whole responses be compared.
    BrowserAgentResponse ask(std::string method, std::map<std::string, std::string> params)
    {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"g-1", std::move(method), std::move(params), std::nullopt},
                       {first, second}, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }

    // The result is read only after checking that the response is ok. A result of another kind
    // gives an empty string, just as an empty page does, so tests that expect an empty text rely
    // on the ok check as well.
    static std::string text(const BrowserAgentResponse& response)
    {
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* value = response.ok ? response.result->get<BrowserAgentValue::Text>() : nullptr;
        return value ? value->value : std::string();
    }

    // The status word of an "ok" answer ("clicked", "typed", "not_found").
    static std::string status(const BrowserAgentResponse& response)
    {
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* value = response.ok ? response.result->get<BrowserAgentValue::Ok>() : nullptr;
        // No real status word looks like this, so an answer of the wrong kind shows up in the
        // comparison that follows.
        return value ? value->value : std::string("<no status>");
    }

    // Runs `script` in the agent's world of `tab` and answers its value as text.
    std::string run(const Tab& tab, const std::string& script)
    {
        std::optional<BrowserAgentJSResponse> answer;
        // The request only serves to choose the tab, through its id; the script given here is what
        // runs, whatever the method name says. The script works on the same document as the page's
        // code but does not share its JavaScript variables, so tests pass results through
        // elements, attributes or the title.
        BrowserAgentService::evaluateJavaScript(
            script, {"g-run", "page.text", {{"id", tab.id.uuidString()}}, std::nullopt}, {first},
            [&](BrowserAgentJSResponse response, std::optional<UUID>) {
                answer = std::move(response);
            });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10)) << script;
        EXPECT_TRUE(answer && answer->ok) << script;
        return answer ? answer->text : std::string();
    }

    // Takes a new snapshot each time. The value is copied out because the pointer refers to the
    // local response, which ends with this function.
    BrowserAgentPageSnapshot snapshot(const Tab& tab)
    {
        const auto response = ask("page.snapshot", {{"id", tab.id.uuidString()}});
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* value =
            response.ok ? response.result->get<BrowserAgentPageSnapshot>() : nullptr;
        return value ? *value : BrowserAgentPageSnapshot{};
    }

    // Serves the methods that answer a list of elements, such as "page.links" and "dom.query". A
    // failure and a wrong kind both give an empty list, so callers check the size before they
    // index into it.
    std::vector<BrowserAgentDOMNode> listing(const std::string& method,
                                             std::map<std::string, std::string> params)
    {
        const auto response = ask(method, std::move(params));
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* value =
            response.ok ? response.result->get<std::vector<BrowserAgentDOMNode>>() : nullptr;
        return value ? *value : std::vector<BrowserAgentDOMNode>{};
    }

    // Declared first and therefore destroyed last, after the members that may still be using its
    // pages.
    testing::LocalHTTPServer server;
    testing::TemporaryDirectory folder;
    std::shared_ptr<WebKitEnvironment> environment;
    std::shared_ptr<PageWindow> first;
    std::shared_ptr<PageWindow> second;
    // The same service answers all of a test's questions sent through ask, which is why a
    // reference from a snapshot can be used in a later click.
    BrowserAgentService service;
};

TEST_F(BrowserAgentPageGuiTests, PageTextWithoutABodyIsEmptyAndANumberBecomesItsText)
{
    const Tab tab = page("/nobody", "<html><head><title>x</title></head></html>");
    BrowserAgentJSResponse scripted;
    bool answered = false;
    // The HTML parser adds a body even where the source has none, so a script has to take it away.
    // The comma expression ends in '' to give the script a text as its value. No id is passed, so
    // the service uses the window's current tab.
    BrowserAgentService::evaluateJavaScript(
        "document.body && document.body.remove(), ''", {"g-0", "page.text", {}, std::nullopt},
        {first}, [&](BrowserAgentJSResponse response, std::optional<UUID>) {
            scripted = std::move(response);
            answered = true;
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
    ASSERT_TRUE(scripted.ok) << scripted.message;
    EXPECT_EQ(text(ask("page.text", {{"id", tab.id.uuidString()}})), "");

    // The flag must be cleared, or the wait below would end at once and the old answer would be
    // checked.
    answered = false;
    BrowserAgentService::evaluateJavaScript("(() => 42)()", {"g-2", "page.text", {}, std::nullopt},
                                            {first},
                                            [&](BrowserAgentJSResponse response,
                                                std::optional<UUID> tabID) {
                                                scripted = std::move(response);
                                                // The callback also names the tab the script ran in,
                                                // here found without an id.
                                                EXPECT_EQ(tabID, tab.id);
                                                answered = true;
                                            });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
    EXPECT_EQ(scripted, BrowserAgentJSResponse::success("g-2", "42"));
}

TEST_F(BrowserAgentPageGuiTests, TheReaderOutlinesTheArticleWithoutItsNavigationAndForm)
{
    // The header stands outside the article, the navigation and the form inside it, so the test
    // covers both the choice of the article and what is left out of it.
    page("/article", R"(<html><head><title>Field Notes</title></head><body>
<header>Site header</header>
<article>
<nav>Skip these links</nav>
<h2>First part</h2><p>Alpha paragraph.</p>
<form><input name="q"><button>Send it</button></form>
<h2>Second part</h2><p>Beta paragraph.</p>
</article></body></html>)");
    const auto response = ask("page.reader", {{"format", "html"}});
    ASSERT_TRUE(response.ok) << response.error->message;
    const auto* reader = response.result->get<BrowserAgentReaderResult>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->title, "Field Notes");
    ASSERT_TRUE(reader->markdown);
    // Searching backwards from position 0 can only match at 0, so this asks whether the Markdown
    // starts with the text. The title comes first, then the headings as an outline, then a blank
    // line before the body.
    EXPECT_EQ(reader->markdown->rfind("# Field Notes\n\n## First part\n## Second part\n\n", 0), 0u)
        << *reader->markdown;
    EXPECT_NE(reader->text.find("Alpha paragraph."), std::string::npos);
    EXPECT_NE(reader->text.find("Beta paragraph."), std::string::npos);
    EXPECT_EQ(reader->text.find("Skip these links"), std::string::npos);
    EXPECT_EQ(reader->text.find("Send it"), std::string::npos);
    EXPECT_EQ(reader->text.find("Site header"), std::string::npos);
    EXPECT_FALSE(reader->truncated);
    EXPECT_EQ(reader->blockedSource, false);
    // Whole responses are compared, which works because both requests carry the same id. Without a
    // tab id both read the one shown tab.
    EXPECT_EQ(ask("page.reader", {}), response) << "\"format\" changes nothing";
}

// The reader's text keeps the page's blocks apart as the page draws them: a line break
// between blocks (two around a paragraph), one per list item and table row, a tab between
// cells; inline elements stay in their line. The Markdown ends with the same text.
TEST_F(BrowserAgentPageGuiTests, TheReaderKeepsTheBoundariesOfBlocks)
{
    struct Case {
        const char* name;
        std::string body;
        std::string text;
        std::string headings; // the Markdown's outline lines
    };
    // The table shows the rule at work: A and B are joined by a tab and the two rows by one line
    // break, giving "A\tB\n1\t2". In the row with a script and a button, neither adds text or a
    // further tab, so three cells give exactly two tabs.
    const std::vector<Case> cases{
        {"a heading, a paragraph and a list",
         "<h1>Heading one</h1><p>Paragraph two.</p><ul><li>item a</li><li>item b</li></ul>",
         "Heading one\n\nParagraph two.\n\nitem a\nitem b", "# Heading one\n"},
        {"a heading and its text", "<h1>Page example1</h1><p>Text of page example1.</p>",
         "Page example1\n\nText of page example1.", "# Page example1\n"},
        {"blocks laid out in the source",
         "<div>\n  <h2>Part</h2>\n  <p>First   words\n  go on.</p>\n  <p>Second.</p>\n</div>",
         "Part\n\nFirst words go on.\n\nSecond.", "## Part\n"},
        {"divisions", "<div>one</div><div>two</div><section><div>three</div></section>",
         "one\ntwo\nthree", ""},
        {"inline elements", "<p>Hello <b>bold</b> <a href='#'>link</a><span>!</span></p>",
         "Hello bold link!", ""},
        {"a line break", "<p>line one<br>line two</p>", "line one\nline two", ""},
        {"a table", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
         "A\tB\n1\t2", ""},
        {"a row with a script and a button between its cells",
         "<table><tr><td>1</td><script>1</script><td>2</td><td><button>x</button>3</td></tr>"
         "</table>",
         "1\t2\t3", ""},
        {"a nested list", "<ol><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ol>",
         "a\nb\nc\nd", ""},
        {"preformatted text", "<p>Code:</p><pre>a  b\n  c</pre>", "Code:\n\na  b\n  c", ""},
        {"a hidden block", "<p hidden>secret</p><p>shown</p>", "shown", ""},
        {"a quote and a definition list",
         "<blockquote>Said.</blockquote><dl><dt>Term</dt><dd>Meaning</dd></dl>",
         "Said.\nTerm\nMeaning", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position of the case in the list makes the address, from /blocks0 on. Earlier tabs
        // stay open in the window, so the request below names its tab by id.
        const Tab tab = page("/blocks" + std::to_string(&c - cases.data()),
                             "<html><head><title>Blocks</title></head><body>" + c.body +
                                 "</body></html>");
        const auto response = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(response.ok) << response.error->message;
        const auto* reader = response.result->get<BrowserAgentReaderResult>();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->text, c.text);
        ASSERT_TRUE(reader->markdown);
        // The text follows the outline after a line break of its own. With the heading "# Heading
        // one" that makes one blank line before the text; with no headings, three line breaks
        // stand between the title and the text.
        EXPECT_EQ(*reader->markdown, "# Blocks\n\n" + c.headings + "\n" + c.text);
    }
}

TEST_F(BrowserAgentPageGuiTests, TheReaderAndTextCutAtTwoHundredThousandUnits)
{
    // The two lengths stand on either side of the limit: 200,000 is returned whole and not marked
    // as cut, 200,001 loses one character and is marked. An "x" is one byte and one UTF-16 unit,
    // so size() counts the same as the limit does.
    for (const std::size_t length : {std::size_t(200'000), std::size_t(200'001)}) {
        SCOPED_TRACE(length);
        const Tab tab = page("/long" + std::to_string(length),
                             "<html><body><article>" + std::string(length, 'x') +
                                 "</article></body></html>");
        const auto response = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(response.ok);
        const auto* reader = response.result->get<BrowserAgentReaderResult>();
        EXPECT_EQ(reader->text.size(), 200'000u);
        EXPECT_EQ(reader->truncated, length > 200'000);
        EXPECT_EQ(text(ask("page.text", {{"id", tab.id.uuidString()}})).size(), 200'000u);
    }
}

// One shape a test, each within the time a test has: with every core busy, loading six
// pages of 1 MB one after another took longer than that.
struct MegabytePage {
    const char* name;
    std::string body;
    // Only the beginning of the expected text, since the reader cuts the rest at its limit.
    std::string textStart;
};

// Builds all the pages on every call. The position in the list is the test parameter, so the order
// here decides which index runs which shape.
std::vector<MegabytePage> megabytePages()
{
    constexpr std::size_t size = 1 << 20;
    // Appends whole units as long as the next one still fits, so a tag is never cut in half. The
    // unit must not be empty, or the loop would not end. The wrapping tags come on top of this
    // size.
    const auto repeated = [&](const std::string& unit) {
        std::string html;
        while (html.size() + unit.size() <= size) {
            html += unit;
        }
        return html;
    };
    const std::string words = "river lantern quiet harbor meadow signal copper window orbit";
    // Every shape must hold more than 200,000 characters of text, since the test expects each to
    // be cut. The table is close to that: a row of 31 bytes fits 33,825 times and yields 6
    // characters of text, about 202,950 in all. Longer tags or a smaller page would drop it below
    // the limit.
    return {
        {"HeadingsAndParagraphs", repeated("<h2>Part</h2><p>" + words + ".</p>\n"),
         "Part\n\n" + words + ".\n\nPart\n\n" + words + "."},
        {"ListItems", "<ul>" + repeated("<li>" + words + "</li>") + "</ul>",
         words + "\n" + words + "\n"},
        {"TableRows", "<table>" + repeated("<tr><td>a b</td><td>c</td></tr>") + "</table>",
         "a b\tc\na b\tc\n"},
        {"InlineElementsInOneLine", "<p>" + repeated("<span>" + words + " </span>") + "</p>",
         words + " " + words + " "},
        {"PreformattedLinesThatEndInSpaces",
         "<pre>" + repeated("code" + std::string(8, ' ') + "\n") + "</pre>", "code\ncode\ncode\n"},
        {"PreformattedSpacesWithoutALineBreak", "<pre>code\n" + repeated(" ") + "x</pre>",
         "code\n" + std::string(64, ' ')},
    };
}

// The parameter is an index and not the page itself, because gtest prints a parameter's value when
// a test fails, and the page would be a megabyte of markup.
class BrowserAgentPageMegabyteGuiTests : public BrowserAgentPageGuiTests,
                                         public ::testing::WithParamInterface<std::size_t> {};

// The reader's time grows with the page's length: a pattern over the whole text built so
// far, at every block, took a page of 1 MB past the agent's ten seconds while "page.text"
// read it in a fraction of one. Pages of about 1 MB in several shapes (blocks, rows,
// inline elements in one line, preformatted lines that end in spaces, a long run of
// spaces) each answer within that limit, their text as the page draws it.
TEST_P(BrowserAgentPageMegabyteGuiTests, TheReaderOfAMegabytePageAnswersWithinTheAgentsTimeLimit)
{
    // The index is checked by at(), which throws for one past the end.
    const MegabytePage c = megabytePages().at(GetParam());
    // The load may take long with every core busy; the reader's time alone is bounded.
    const Tab tab = page("/large", "<html><head><title>Large</title></head><body><article>" +
                                       c.body + "</article></body></html>",
                         true, 90);
    // The clock starts after the page has loaded and covers the request and the wait for its
    // answer. A steady clock is not moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto response = ask("page.reader", {{"id", tab.id.uuidString()}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(response.ok) << (response.error ? response.error->message : "");
    EXPECT_LT(seconds, 10.0);
    const auto* reader = response.result->get<BrowserAgentReaderResult>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text.substr(0, c.textStart.size()), c.textStart);
    // The full length together with the flag shows that the reader went on to its limit and did
    // not give up early with a short text.
    EXPECT_EQ(reader->text.size(), 200'000u);
    EXPECT_TRUE(reader->truncated);
    ASSERT_TRUE(reader->markdown);
    EXPECT_EQ(reader->markdown->rfind("# Large\n\n", 0), 0u);
}

// The end of the range is not included, so the indices run from 0 to one less than the number of
// shapes, and a new shape gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Shapes, BrowserAgentPageMegabyteGuiTests,
                         ::testing::Range(std::size_t(0), megabytePages().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // The result becomes part of the test's name, where gtest allows only
                             // letters, digits and underscores. That is why the shapes are named
                             // without spaces.
                             return std::string(megabytePages().at(info.param).name);
                         });

// The reader reads the page where it stands. A copy of the article made the page's own
// custom elements construct themselves again: the page's code ran inside the agent's
// read, which counts as the person's gesture. An element in the text, in a heading, in
// a part the reader leaves out, and many of them.
TEST_F(BrowserAgentPageGuiTests, TheReaderRunsNoneOfThePagesOwnCode)
{
    // Each construction adds one to a counter kept as an attribute on the root element. The
    // agent's world cannot see the page's variables but it shares the document, so the attribute
    // is readable from there. The script stands in the head, so the element is defined before the
    // article is parsed.
    const std::string counting =
        "<script>customElements.define('x-note', class extends HTMLElement {"
        " constructor() { super(); const root = document.documentElement;"
        " root.dataset.made = String(Number(root.dataset.made || 0) + 1); } });</script>";
    std::string many;
    for (int index = 0; index < 200; ++index) {
        many += "<li><x-note>note</x-note></li>";
    }
    struct Case {
        const char* name;
        std::string article;
        std::string made;
        std::string text;
    };
    // The expected count is the number of elements the parser itself constructs. An empty text
    // means that the text is not compared for that case.
    const std::vector<Case> cases{
        {"in a paragraph", "<p>Before <x-note>noted</x-note> after.</p>", "1",
         "Before noted after."},
        {"in a heading", "<h2><x-note>Part</x-note></h2><p>Words.</p>", "1", "Part\n\nWords."},
        {"in what is left out", "<nav><x-note>menu</x-note></nav><p>Words.</p>", "1", "Words."},
        {"two hundred of them", "<ul>" + many + "</ul>", "200", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tab tab = page("/own-code" + std::to_string(&c - cases.data()),
                             "<html><head><title>Own</title>" + counting +
                                 "</head><body><article>" + c.article + "</article></body></html>");
        const std::string made = "document.documentElement.dataset.made";
        // Sets the starting point: the parser has constructed each element once and the reader has
        // not run yet.
        ASSERT_EQ(run(tab, made), c.made);
        const auto response = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* reader = response.result->get<BrowserAgentReaderResult>();
        ASSERT_NE(reader, nullptr);
        if (!c.text.empty()) {
            EXPECT_EQ(reader->text, c.text);
        }
        // A copy of the article would construct its elements again, taking the last case from 200
        // to 400, for example.
        EXPECT_EQ(run(tab, made), c.made) << "the page's constructors ran again";
    }
}

// A page built by script may nest its elements any depth (the HTML parser stops at 512).
// Its snapshot answers in bounded time and size: an element deeper than the path's cap is
// named by its last steps when they find it first in the document, else by its whole path;
// either way its selector finds that element, and acting on its reference reaches it.
TEST_F(BrowserAgentPageGuiTests, ASnapshotOfAPageNestedTenThousandDeepNamesItsDeepLink)
{
    struct Case {
        const char* name;
        int depth;
        int chains; // chains of the same shape side by side, a link at the bottom of each
        std::string wrapper; // the element the chains nest
    };
    // The first two shapes nest far beyond the parser's limit, once with plain elements and once
    // with landmarks, which the snapshot reports too. In the third the two links end in the same
    // steps, so a short path finds the first link and cannot name the second.
    const std::vector<Case> cases{
        {"one chain 10,000 deep", 10'000, 1, "div"},
        {"one chain 10,000 deep of landmarks", 10'000, 1, "section"},
        {"two chains of the same shape", 300, 2, "div"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script builds the nesting with appendChild, so the parser's limit does not apply.
        // The click handler cancels the navigation and writes the chain's number into the title,
        // where the test can read which link was really clicked.
        const Tab tab = page(
            "/deep" + std::to_string(&c - cases.data()),
            "<html><head><title>Deep</title></head><body><script>\n"
            "for (let chain = 0; chain < " + std::to_string(c.chains) + "; chain += 1) {\n"
            "  let parent = document.body;\n"
            "  for (let level = 0; level < " + std::to_string(c.depth) + "; level += 1) {\n"
            "    parent = parent.appendChild(document.createElement('" + c.wrapper + "'));\n"
            "  }\n"
            "  const link = parent.appendChild(document.createElement('a'));\n"
            "  link.href = '#chain' + chain;\n"
            "  link.textContent = 'Deep link ' + chain;\n"
            "  link.onclick = (event) => { event.preventDefault(); document.title = 'clicked ' + chain; };\n"
            "}\n</script></body></html>");
        const auto started = std::chrono::steady_clock::now();
        const auto shot = snapshot(tab);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The time is measured around the snapshot alone, as the nesting is already built when
        // page() returns.
        EXPECT_LT(seconds, 10.0);
        ASSERT_EQ(shot.links.size(), std::size_t(c.chains));
        for (int chain = 0; chain < c.chains; ++chain) {
            const auto& link = shot.links[std::size_t(chain)];
            ASSERT_TRUE(link.selector && link.ref);
            // Only the first link is held to 64 * 40 = 2,560 bytes. The link of the second chain
            // may need its whole path of some 300 steps, which has no bound here.
            if (chain == 0) {
                EXPECT_LT(link.selector->size(), std::size_t(64 * 40)) << "a capped path";
            }
            // Dumping the selector as JSON gives a quoted and escaped JavaScript string. If it
            // finds nothing, the ?. makes the script answer "undefined", which fails the
            // comparison with a readable text instead of an exception.
            EXPECT_EQ(run(tab, "String(document.querySelector(" + Json(*link.selector).dump() +
                                   ")?.textContent)"),
                      "Deep link " + std::to_string(chain));
            EXPECT_EQ(status(ask("dom.click", {{"id", tab.id.uuidString()}, {"ref", *link.ref}})),
                      "clicked");
            EXPECT_EQ(run(tab, "document.title"), "clicked " + std::to_string(chain));
        }
        // A listing names the same elements by the same kind of path.
        const auto links = listing("page.links", {{"id", tab.id.uuidString()}});
        ASSERT_EQ(links.size(), std::size_t(c.chains));
        EXPECT_EQ(links.front().selector, shot.links.front().selector);
    }
}

TEST_F(BrowserAgentPageGuiTests, PageHTMLIsCutBetweenCharactersAndOnlyAsMuchCrosses)
{
    // "<html><head></head><body>" is 25 bytes; each "é" two more.
    const Tab tab = page("/accents", "<html><body>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</body></html>");
    // The first 25 bytes and one "é" make 27. A second "é" would need 29, over the limit of 28, so
    // the cut falls before it and the answer is one byte shorter than allowed.
    const auto response = ask("page.html", {{"id", tab.id.uuidString()}, {"maxBytes", "28"}});
    ASSERT_TRUE(response.ok);
    const auto* html = response.result->get<BrowserAgentHTMLResult>();
    EXPECT_EQ(html->html, "<html><head></head><body>\xC3\xA9");
    EXPECT_TRUE(html->truncated);
    EXPECT_EQ(html->maxBytes, 28);

    // Without "maxBytes" the limit is 50,000, and the answer reports the limit that applied. The
    // head that the source lacks was added by the parser.
    const auto whole = ask("page.html", {{"id", tab.id.uuidString()}});
    const auto* all = whole.result->get<BrowserAgentHTMLResult>();
    EXPECT_EQ(all->html, "<html><head></head><body>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</body></html>");
    EXPECT_FALSE(all->truncated);
    EXPECT_EQ(all->maxBytes, 50'000);
}

// The agent's scripts run in a world of their own: what the page redefines is not what
// they call.
TEST_F(BrowserAgentPageGuiTests, APageThatReplacesWhatScriptsCallChangesNoAnswer)
{
    // Both pages share this content, so a difference between their answers can only come from the
    // forging script.
    const std::string body = R"(<title>Plain</title><body><article><h2>Heading</h2>
<p>Real text.</p></article></body>)";
    const Tab honest = page("/honest", "<html><head>" + body + "</html>");
    // The script replaces the functions a reader would naturally call, and does so in the head,
    // before the agent asks anything. The forged JSON is well formed, so it would be taken as an
    // answer if it ever reached the agent.
    const Tab forging = page("/forging", R"(<html><head><script>
JSON.stringify = () => '{"title":"forged","text":"forged","truncated":false}';
Document.prototype.querySelectorAll = () => [];
Element.prototype.querySelectorAll = () => [];
Document.prototype.querySelector = () => null;
Object.defineProperty(navigator, 'userAgent', {get: () => 'Forged Tavrin'});
</script>)" + body + "</html>");
    // What each method answers, without the page's own address.
    const auto answer = [&](const std::string& method, const Tab& tab) -> std::string {
        const auto response = ask(method, {{"id", tab.id.uuidString()}});
        EXPECT_TRUE(response.ok) << method;
        if (!response.ok) {
            return "failed";
        }
        // The result's kind decides what is compared: title, Markdown and text for the reader, the
        // effective user agent, or the plain text. Each get gives null when the result holds
        // another kind.
        if (const auto* reader = response.result->get<BrowserAgentReaderResult>()) {
            return reader->title + "|" + reader->markdown.value_or("") + "|" + reader->text;
        }
        if (const auto* userAgent = response.result->get<BrowserAgentUserAgent>()) {
            return userAgent->effectiveUserAgent.value_or("");
        }
        return text(response);
    };
    for (const std::string method : {"page.text", "page.reader", "browser.userAgent"}) {
        EXPECT_EQ(answer(method, forging), answer(method, honest)) << method;
    }
    // Two empty answers would also be equal, so this shows that the forging page was really read.
    EXPECT_NE(answer("page.reader", forging).find("## Heading"), std::string::npos);
    const auto userAgent = ask("browser.userAgent", {{"id", forging.id.uuidString()}});
    // The forged user agent contains the browser's name. Were the page's value read instead of the
    // real one, the flag would be true.
    EXPECT_FALSE(userAgent.result->get<BrowserAgentUserAgent>()->containsTavrinIdentifier);
}

TEST_F(BrowserAgentPageGuiTests, AScreenshotOfAShownTabIsAPNGRelativeToCwdInTheTabsOwnWindow)
{
    server.route("/shot", {200, "text/html; charset=utf-8",
                           "<html><body style='background:#c00'>Shot</body></html>"});
    first->add(environment, server.url("/shot"), false); // the first window's tab
    // The tab being captured lives in the second window, while the first one holds a tab with the
    // same address. Finding it by anything but its id could pick the wrong one.
    const Tab shown = second->add(environment, server.url("/shot"), true);
    second->waitUntilLoaded(shown);
    // The folder is made beforehand, since the screenshot does not create missing folders; the
    // next test shows that.
    std::filesystem::create_directories(folder / "out");
    const auto response = ask("page.screenshot", {{"id", shown.id.uuidString()},
                                                  {"output", "out/shot.png"},
                                                  {"cwd", folder.path().string()}});
    ASSERT_TRUE(response.ok) << response.error->message;
    const auto png = AtomicFile::read(folder / "out" / "shot.png");
    ASSERT_TRUE(png);
    // The eight bytes are the signature every PNG file starts with, so a file holding something
    // else would fail here.
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The capture is reported once, to the window that owns the tab. The event carries the
    // absolute file address, although the request gave a path relative to "cwd".
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_TRUE(first->events.empty());
    EXPECT_EQ(second->events[0].relatedURL,
              URL::fileURL(folder / "out" / "shot.png").absoluteString());
    EXPECT_EQ(response.activity, second->events[0]);
}

TEST_F(BrowserAgentPageGuiTests, ABackgroundTabOrAMissingFolderWritesNothing)
{
    // Passing false for shown leaves the tab in the background. The folder exists, so being hidden
    // is the only reason left for the failure.
    const Tab background = page("/bg", "<html><body>Background</body></html>", false);
    auto response = ask("page.screenshot", {{"id", background.id.uuidString()},
                                            {"output", "bg.png"},
                                            {"cwd", folder.path().string()}});
    // This has to be an ASSERT, because the lines after it read the error, which only a failed
    // response carries.
    ASSERT_FALSE(response.ok);
    EXPECT_EQ(response.error->code, "screenshot_failed");
    EXPECT_FALSE(response.error->message.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "bg.png"));

    // Now the tab is shown and only the folder is missing, so this failure comes from writing the
    // file.
    const Tab shown = page("/fg", "<html><body>Foreground</body></html>");
    response = ask("page.screenshot", {{"id", shown.id.uuidString()},
                                       {"output", "missing/fg.png"},
                                       {"cwd", folder.path().string()}});
    ASSERT_FALSE(response.ok);
    EXPECT_EQ(response.error->code, "screenshot_failed");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // Neither failure is reported as an activity, so the window lists only captures that happened.
    EXPECT_TRUE(first->events.empty());
}


// --- Page snapshots and element references

TEST_F(BrowserAgentPageGuiTests, TheSnapshotAndTheReaderNameTheFirstNeedleInTheirOrderWhateverTheCapitals)
{
    struct Case {
        const char* path;
        const char* title;
        const char* body;
        std::optional<std::string> reason;
    };
    // In /n1 "Too Many Requests" comes first on the page, yet the answer is "captcha". The Spanish
    // cases hold accented capitals, which lowercasing only ASCII letters would miss. A match in
    // the title alone (/n7) or in the address alone (/captcha/n8) is enough, while related words
    // that do not form one of the phrases (/n9) are not.
    const Case cases[] = {
        // The list's order decides, not where the text stands on the page.
        {"/n1", "Shop", "Too Many Requests. Please solve the CAPTCHA below.", "captcha"},
        {"/n2", "Shop", "You Are RATE LIMITED for now.", "rate_limited"},
        {"/n3", "Shop", "Sign in to continue. Sorry, you have been blocked.", "blocked"},
        {"/n4", "Shop", "Unusual Traffic from your network: Verify You Are Human.",
         "human_verification"},
        {"/n5", "Tienda", "Por favor, INICIAR SESI\xC3\x93N PARA CONTINUAR.", "login_wall"},
        {"/n6", "Tienda", "Has alcanzado el L\xC3\x8DMITE de frecuencia.", "rate_limited"},
        {"/n7", "Captcha Check", "Nothing to see.", "captcha"},
        {"/captcha/n8", "Shop", "Nothing to see.", "captcha"},
        {"/n9", "Shop", "A sign of the times; a limit to rates.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Tab tab = page(c.path, std::string("<html><head><title>") + c.title +
                                         "</title></head><body><p>" + c.body + "</p></body></html>");
        const auto taken = snapshot(tab);
        EXPECT_EQ(taken.blockReason, c.reason);
        // The flag must agree with the reason: set when there is one and clear when there is none.
        EXPECT_EQ(taken.blockedSource, c.reason.has_value());
        // The same tab is asked twice, so the snapshot and the reader judge the same page and must
        // reach the same reason.
        const auto read = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(read.ok);
        const auto* reader = read.result->get<BrowserAgentReaderResult>();
        EXPECT_EQ(reader->blockReason, c.reason);
        EXPECT_EQ(reader->blockedSource, c.reason.has_value());
    }
}

// The reader looks for a wall in the page's text as written before it reads the text as
// laid out: a wall whose words the markup spreads over lines, or puts into a shadow root,
// is still found, and words the page hides or keeps in a script still do not count.
TEST_F(BrowserAgentPageGuiTests, TheReaderFindsAWallWhereverTheMarkupPutsItsWords)
{
    struct Case {
        const char* path;
        const char* body;
        std::optional<std::string> reason;
    };
    // In /w1 the line breaks, tabs and repeated spaces collapse when the page is laid out, so the
    // phrase reads in one piece. In /w3 a <br> puts a real line break inside the phrase, and no
    // reason is expected. In /w5 the word stands only in a script, which is not text of the page.
    const Case cases[] = {
        {"/w1", "<p>Please\n      verify   you\n\tare human.</p>", "human_verification"},
        {"/w2", "<p>sign in <b>to</b> <i>continue</i></p>", "login_wall"},
        {"/w3", "<p>Sorry, you have been<br>blocked.</p>", std::nullopt},
        {"/w4", "<p hidden>captcha</p><p>Welcome.</p>", std::nullopt},
        {"/w5", "<script>window.captchaKey = 1;</script><p>Welcome.</p>", std::nullopt},
        {"/w6", "<p style='display:none'>Too many requests</p><p>Welcome.</p>", std::nullopt},
        {"/w7",
         "<div id=host></div><script>document.getElementById('host').attachShadow({mode: "
         "'open'}).innerHTML = '<p>Unusual traffic from your network.</p>';</script>",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Tab tab = page(c.path, std::string("<html><head><title>Shop</title></head><body>") +
                                         c.body + "</body></html>");
        const auto taken = snapshot(tab);
        const auto read = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(read.ok);
        const auto* reader = read.result->get<BrowserAgentReaderResult>();
        // The snapshot reads the laid-out text alone: the two agree.
        EXPECT_EQ(taken.blockReason, c.reason);
        EXPECT_EQ(reader->blockReason, c.reason);
        EXPECT_EQ(reader->blockedSource, c.reason.has_value());
    }
}

TEST_F(BrowserAgentPageGuiTests, ALandmarkOfAFewDozenRowsReadsAsItsRenderedText)
{
    // A section of a hundred-odd elements is read whole, not child by child: its text is
    // exactly its innerText, down to the blank line a heading's margin leaves below it,
    // which a reading pieced together from its children loses.
    std::string rows;
    // Each row has four elements, so 30 rows make 120, and the heading and the table's own
    // elements come on top.
    for (int row = 1; row <= 30; ++row) {
        const std::string n = std::to_string(row);
        rows += "<tr><td>r" + n + "a</td><td>r" + n + "b</td><td>r" + n + "c</td></tr>";
    }
    const Tab tab = page("/table", "<html><body><section><h2>Prices</h2><table>" + rows +
                                       "</table></section></body></html>");
    const auto taken = snapshot(tab);
    ASSERT_EQ(taken.landmarks.size(), 1u);
    // The expected value is made by the engine itself, trimmed first and cut afterwards. These
    // rows come to 430 characters with the heading, so the cut at 500 is not reached and the whole
    // section is compared.
    const std::string rendered =
        run(tab, "document.querySelector('section').innerText.trim().slice(0, 500)");
    // Makes sure the engine draws the blank line and the tabs this test is about; without them the
    // comparison below would prove little.
    ASSERT_NE(rendered.find("Prices\n\nr1a\tr1b"), std::string::npos) << rendered;
    EXPECT_EQ(taken.landmarks[0].text, rendered);
}

TEST_F(BrowserAgentPageGuiTests, AnIDSharedByTwoElementsNamesNeitherAndEachReferenceActsOnItsOwn)
{
    // A quirks-mode document (no doctype) counts its ids; a standards-mode one asks each
    // id's own selector, which there matches the id exactly, capitals and all.
    for (const bool standards : {false, true}) {
        SCOPED_TRACE(standards ? "standards mode" : "quirks mode");
        // Only a standards-mode page gets the ids that differ in capitals alone. In quirks mode an
        // id selector ignores case, so "#Case" and "#case" would both find the first of the two
        // buttons.
        const std::string cased =
            standards ? "<button id=\"Case\">Upper</button><button id=\"case\">Lower</button>"
                        "<button id=\"a b.c\">Escaped</button>"
                        "<button id=\"shared\">Named</button><input name=\"shared\">"
                      : "";
        const Tab tab = page(standards ? "/dup-standards" : "/dup",
                             std::string(standards ? "<!doctype html>" : "") +
                                 R"(<html><body><main>
<button id="dup" onclick="this.dataset.clicks = (+this.dataset.clicks || 0) + 1">First</button>
<button id="dup" onclick="this.dataset.clicks = (+this.dataset.clicks || 0) + 1">Second</button>
<button id="solo">Alone</button>)" + cased +
                                 "</main></body></html>");
        // Confirms which mode the engine chose, so that a change to the markup cannot make both
        // rounds test the same one.
        ASSERT_EQ(run(tab, "document.compatMode"), standards ? "CSS1Compat" : "BackCompat");
        const auto taken = snapshot(tab);
        // Three buttons are common to both modes and four more come with the standards page. Its
        // input is a field and not counted here.
        ASSERT_EQ(taken.buttons.size(), standards ? 7u : 3u);
        EXPECT_EQ(taken.buttons[2].selector, "#solo");
        if (standards) {
            EXPECT_EQ(taken.buttons[3].selector, "#Case");
            EXPECT_EQ(taken.buttons[4].selector, "#case");
            // A space or a dot in an id has to be escaped in a selector. Unescaped, "#a b.c" would
            // look for a "b" element of class "c" inside an element with the id "a".
            EXPECT_EQ(taken.buttons[5].selector, "#a\\ b\\.c");
            // An id that is also another element's name still finds its own element.
            const auto& named = taken.buttons[6].selector;
            ASSERT_TRUE(named);
            EXPECT_EQ(run(tab, "document.querySelector(" + Json(*named).dump() + ").textContent"),
                      "Named");
        }
        // The first two buttons share an id, so "#dup" would find the first one for both. Their
        // selectors must do without any id and still lead to the right button.
        for (std::size_t index : {0u, 1u}) {
            SCOPED_TRACE(index);
            const auto& selector = taken.buttons[index].selector;
            ASSERT_TRUE(selector);
            EXPECT_EQ(selector->find('#'), std::string::npos) << *selector;
            EXPECT_EQ(
                run(tab, "document.querySelector(" + Json(*selector).dump() + ").textContent"),
                index == 0 ? "First" : "Second");
        }
        // The second button is clicked on purpose: falling back to the shared id would click the
        // first.
        EXPECT_EQ(status(ask("dom.click", {{"id", tab.id.uuidString()},
                                           {"ref", *taken.buttons[1].ref}})),
                  "clicked");
        // The attribute selector finds both buttons in spite of the shared id. "0,1" means that
        // the first was not clicked and the second was clicked once.
        EXPECT_EQ(run(tab, "Array.from(document.querySelectorAll('button[id=dup]'), "
                           "(b) => b.dataset.clicks || '0').join(',')"),
                  "0,1");
    }
}

TEST_F(BrowserAgentPageGuiTests, AnSVGLinkKeepsTheSnapshotWholeAndTheListingFull)
{
    // In an SVG link the href property is an object and not a string, so code written for HTML
    // links may stumble over it. The answer gives the address as written, "/svg-target", while the
    // HTML link's is resolved to a full one.
    const Tab tab = page("/svg", R"(<html><head><title>Drawing</title></head><body>
<h1>Drawing</h1>
<svg width="100" height="40"><a href="/svg-target"><text x="5" y="20">Shape link</text></a></svg>
<a href="/plain">Plain link</a>
</body></html>)");
    const auto taken = snapshot(tab);
    // A missing snapshot id is the sign that the full reading failed and a simpler one was
    // returned in its place.
    ASSERT_TRUE(taken.snapshotId) << "the snapshot fell back";
    EXPECT_EQ(taken.title, "Drawing");
    ASSERT_EQ(taken.headings.size(), 1u);
    EXPECT_EQ(taken.headings[0].ref, "e1");
    ASSERT_EQ(taken.links.size(), 2u);
    EXPECT_EQ(taken.links[0].href, "/svg-target");
    EXPECT_EQ(taken.links[0].tag, "a");
    EXPECT_EQ(taken.links[1].href, server.url("/plain"));
    const auto links = listing("page.links", {{"id", tab.id.uuidString()}});
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].href, "/svg-target");
    // The heading and the two links took e1 to e3. The listing gives the same link a new reference
    // instead of repeating the old one.
    EXPECT_EQ(links[0].ref, "e4") << "the listing continues the snapshot's references";
}

TEST_F(BrowserAgentPageGuiTests, AnElementInsideADrawingsForeignContentGetsASelectorThatFindsIt)
{
    // A type selector matches an SVG element only in its own capitals: a path through
    // "foreignobject" finds nothing.
    const Tab tab = page("/foreign", R"(<!doctype html><html><body>
<svg width="300" height="60"><foreignObject width="300" height="60">
<a href="/inside" onclick="document.title = 'clicked'; return false">Inside</a>
</foreignObject></svg>
</body></html>)");
    const auto taken = snapshot(tab);
    ASSERT_EQ(taken.links.size(), 1u);
    const auto& selector = taken.links[0].selector;
    ASSERT_TRUE(selector);
    EXPECT_NE(selector->find("foreignObject"), std::string::npos) << *selector;
    EXPECT_EQ(run(tab, "document.querySelector(" + Json(*selector).dump() + ")?.textContent ?? 'none'"),
              "Inside");
    // A listing must give the same selector as the snapshot, so that either can be used for the
    // click below.
    const auto listed = listing("dom.query", {{"id", tab.id.uuidString()}, {"selector", "a"}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].selector, selector);
    EXPECT_EQ(status(ask("dom.click", {{"id", tab.id.uuidString()}, {"selector", *selector}})),
              "clicked");
    // The condition runs a script, which itself runs the main queue inside this wait. The handler
    // returns false, so the link is not followed and the document with the changed title stays in
    // place.
    EXPECT_TRUE(MainQueue::runUntil([&] { return run(tab, "document.title") == "clicked"; }, 10));
}

TEST_F(BrowserAgentPageGuiTests, EverySelectorOfASnapshotAndAListingFindsItsOwnElementAlone)
{
    // Siblings of several types, reported by lists that come back to a parent out of the
    // page's order (a button, a link and a field before it, a heading after), a drawing, a
    // nested form, an element that is a landmark and a button at once, and only children
    // (one of them reported by two lists, as a button and as a field).
    const Tab tab = page("/mixed", R"(<!doctype html><html><body>
<main><h2>Top</h2><div><input type="submit" value="Go"></div><p><a href="/o1">O1</a></p>
<div><input name="a1" value="A1"><a href="/l1">L1</a><button>B1</button><input name="a2" value="A2">
<h3>Mid</h3><a href="/l2">L2</a><button>B2</button><span>gap</span><a href="/l3">L3</a></div>
<div><form><p><input name="f1" value="F1"></p><p><input name="f2" value="F2"><button>FB</button></p></form></div>
<section role="button">S1</section><section><h2>Low</h2><a href="/l4">L4</a></section>
<svg width="80" height="20"><g></g><g><a href="/s1"><text y="10">S</text></a></g></svg>
<a href="/l5">L5</a></main>
</body></html>)");
    const auto taken = snapshot(tab);
    ASSERT_TRUE(taken.snapshotId) << "the snapshot fell back";
    // Gathers every element of the snapshot through a table of its lists, so a list added to that
    // table is checked here too. An element may appear more than once, which does no harm, as each
    // entry is checked by itself.
    std::vector<BrowserAgentDOMNode> reported;
    for (const auto& [key, list] : browserAgentSnapshotLists) {
        reported.insert(reported.end(), (taken.*list).begin(), (taken.*list).end());
    }
    for (const auto& [key, selector] : {std::pair{"a", "a"}, std::pair{"input", "input"}}) {
        const auto listed = listing("dom.query", {{"id", tab.id.uuidString()}, {"selector", selector}});
        EXPECT_FALSE(listed.empty()) << key;
        reported.insert(reported.end(), listed.begin(), listed.end());
    }
    // Keeps the loop below from passing on too few elements.
    ASSERT_GE(reported.size(), 20u);
    for (const auto& node : reported) {
        ASSERT_TRUE(node.selector) << node.tag << " " << node.text;
        // The selector matches one element, of the node's tag, with the node's text.
        const std::string found = run(tab, "(() => { const all = document.querySelectorAll(" +
                                               Json(*node.selector).dump() +
                                               "); return all.length + ' ' + (all[0]?.localName ?? '') + ' ' + "
                                               "(all[0]?.value || all[0]?.textContent || '').trim(); })()");
        // A field shows its value and other elements their text, the same order of choice the
        // script above uses.
        const std::string shown = node.value && !node.value->empty() ? *node.value : node.text;
        // The script answers count, tag and text, for example "1 input A1". Searching from
        // position 2 skips the count and its space, so the part compared is "1 input". A selector
        // that matches several elements fails here through its count.
        EXPECT_EQ(found.substr(0, found.find(' ', 2)), "1 " + node.tag) << *node.selector;
        // Two bytes are enough to tell the labels apart, such as L1 from L2. The whole text is not
        // compared, since the spacing of a larger element's text can differ from its textContent.
        EXPECT_NE(found.find(shown.substr(0, 2)), std::string::npos)
            << *node.selector << " found " << found << ", reported " << shown;
    }
}

TEST_F(BrowserAgentPageGuiTests, TextsCutInsideACharacterKeepTheSnapshotWhole)
{
    // The page's text is cut at a number of UTF-16 units, and an element's name at
    // another; either cut may fall between the halves of a character beyond the BMP,
    // leaving half a character, which JSON carries as an escape of a lone surrogate.
    const std::string emoji = "\xF0\x9F\x98\x80";
    // The emoji takes two UTF-16 units. After 11,999 letters a cut at 12,000 units keeps only its
    // first half, and after 239 letters a cut at 240 does the same to the link's name.
    const Tab tab = page("/cut", "<html><body><p>" + std::string(11999, 'x') + emoji +
                                     "</p><a href=\"/go\" aria-label=\"" +
                                     std::string(239, 'y') + emoji + "\">Go</a></body></html>");
    const auto taken = snapshot(tab);
    ASSERT_TRUE(taken.snapshotId) << "the snapshot fell back";
    const std::string replacement = "\xEF\xBF\xBD";
    // The half character arrives as U+FFFD, the replacement character, and nothing follows it. The
    // x's are one byte each, so the byte offset is also the count of characters before it.
    EXPECT_EQ(taken.text.substr(11999), replacement);
    ASSERT_EQ(taken.links.size(), 1u);
    EXPECT_EQ(taken.links[0].ref, "e1");
    const auto links = listing("page.links", {{"id", tab.id.uuidString()}});
    ASSERT_EQ(links.size(), 1u) << "the listing fell back";
}

TEST_F(BrowserAgentPageGuiTests, TypedAndAutofilledSecretsNeverReachTheAgent)
{
    // The order of the fields matters for the loop at the end: the first and the last are
    // harmless, the six between them are secret by their type or their autocomplete words. Those
    // words may be capitalized or stand beside others, as in "billing cc-csc".
    const Tab tab = page("/fields", R"(<html><body><form>
<input id="user" name="user">
<input id="pass" type="password" name="pass">
<input id="current" autocomplete="current-password">
<input id="fresh" autocomplete="username new-password">
<input id="otp" autocomplete="One-Time-Code">
<input id="card" autocomplete="cc-number">
<input id="csc" autocomplete="billing cc-csc">
<input id="plain" autocomplete="email">
</form></body></html>)");
    // The browser's own autofill fills the user name and the password field.
    first->engine(tab).autofillPasswordForm("alice", "autofilled-secret",
                                            server.url("/").substr(0, server.url("/").size() - 1));
    // Filling the form takes a moment, so the test waits for the value. The script reads the field
    // directly and does see the password, which proves that there is something to hide.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return run(tab, "document.getElementById('pass').value") == "autofilled-secret"; },
        10));
    // What a person (or an agent) types.
    for (const char* id : {"current", "fresh", "otp", "card", "csc"}) {
        // Typing into a secret field is allowed and answers "typed"; only reading the value back
        // is withheld. Each typed text contains "secret", as the autofilled password does, so one
        // search below covers them all.
        EXPECT_EQ(status(ask("dom.type", {{"id", tab.id.uuidString()},
                                          {"selector", std::string("#") + id},
                                          {"text", std::string("typed-secret-") + id}})),
                  "typed");
    }
    EXPECT_EQ(status(ask("dom.type", {{"id", tab.id.uuidString()},
                                      {"selector", "#plain"},
                                      {"text", "a@example.com"}})),
              "typed");

    const auto snap = ask("page.snapshot", {{"id", tab.id.uuidString()}});
    const auto query = ask("dom.query", {{"id", tab.id.uuidString()}, {"selector", "input"}});
    // The whole encoded response is searched, so a secret would be found in any of its parts and
    // not only in a field's value. The ordinary values must still be there, or an answer that hid
    // everything would pass.
    for (const auto* response : {&snap, &query}) {
        ASSERT_TRUE(response->ok);
        const std::string encoded = toJSON(*response, DateCoding::secondsSinceReferenceDate).dump();
        EXPECT_EQ(encoded.find("secret"), std::string::npos) << encoded;
        EXPECT_NE(encoded.find("\"alice\""), std::string::npos);
        EXPECT_NE(encoded.find("a@example.com"), std::string::npos);
    }
    const auto inputs = snap.result->get<BrowserAgentPageSnapshot>()->inputs;
    ASSERT_EQ(inputs.size(), 8u);
    // Positions 1 to 6 are the fields from "pass" to "csc". Their values are unset, not empty or
    // masked.
    for (std::size_t index = 1; index < 7; ++index) {
        EXPECT_EQ(inputs[index].value, std::nullopt) << inputs[index].selector.value_or("");
    }
}

TEST_F(BrowserAgentPageGuiTests, AReferenceToAnElementThatLeftThePageActsOnNothing)
{
    struct Change {
        const char* what;
        const char* script; // after it, the old path names another element
    };
    // After the removal the old path leads to the second field. After the second change the list
    // looks the same, but its elements are new, so the first field found there is not the one the
    // snapshot saw.
    const Change changes[] = {
        {"removed", "document.querySelector('li').remove()"},
        {"re-rendered", "const list = document.querySelector('ul'); list.innerHTML = list.innerHTML"},
    };
    struct Method {
        const char* name;
        std::map<std::string, std::string> params;
    };
    const Method methods[] = {
        {"dom.click", {}},
        {"dom.type", {{"text", "typed by agent"}}},
        {"dom.html", {}},
    };
    // Every field counts its clicks and starts with its own name as its value.
    const std::string body = R"(<html><body><ul>
<li><input name="alpha" value="alpha" onclick="this.dataset.clicks = 1"></li>
<li><input name="beta" value="beta" onclick="this.dataset.clicks = 1"></li>
</ul></body></html>)";
    // Gives the state of all fields as one line, "alpha=alpha/0,beta=beta/0" for the untouched
    // page, so a stray click or typed text on any field changes it.
    const std::string fields = "Array.from(document.querySelectorAll('input'), (f) => "
                               "f.name + '=' + f.value + '/' + (f.dataset.clicks || 0)).join(',')";
    int serial = 0;
    for (const auto& change : changes) {
        for (const auto& method : methods) {
            SCOPED_TRACE(std::string(change.what) + " " + method.name);
            const Tab tab = page("/gone" + std::to_string(++serial), body);
            const auto taken = snapshot(tab);
            ASSERT_EQ(taken.inputs.size(), 2u);
            const std::string oldPath = taken.inputs[0].selector.value_or("");
            // The trailing '' gives the script a text value to answer, whatever the change itself
            // returns.
            run(tab, std::string(change.script) + "; ''");
            // Taken after the page's own change, so a later difference can only come from the
            // agent's action.
            const std::string before = run(tab, fields);
            // Without this the test could pass for the wrong reason: the old path has to find some
            // element, so that falling back to it would do visible damage.
            ASSERT_EQ(run(tab, "document.querySelector(" + Json(oldPath).dump() +
                                   ")?.name || 'none'"),
                      std::string(change.what) == std::string("removed") ? "beta" : "alpha")
                << "the old path names another element now";

            // A reference may be sent under either name, and neither may fall back to the old
            // path.
            for (const char* key : {"ref", "nodeId"}) {
                auto params = method.params;
                params["id"] = tab.id.uuidString();
                params[key] = *taken.inputs[0].ref;
                const auto response = ask(method.name, params);
                ASSERT_TRUE(response.ok) << key;
                // Reading an element that is gone is a successful answer with empty HTML, while
                // clicking and typing report it in their status word.
                if (std::string(method.name) == "dom.html") {
                    EXPECT_EQ(response.result->get<BrowserAgentHTMLResult>()->html, "") << key;
                } else {
                    EXPECT_EQ(status(response), "not_found") << key;
                }
            }
            EXPECT_EQ(run(tab, fields), before);
        }
    }
}

TEST_F(BrowserAgentPageGuiTests, AnAgentsClickOnAMailOrBrowserLinkIsNeitherLaunchedNorRouted)
{
    const Tab tab = page("/leave", R"(<html><body>
<a id="mail" href="mailto:someone@example.com">Mail</a>
<a id="routed" href="tavrin://open?url=https%3A%2F%2Fevil.example">Open</a>
<a id="panel" href="tavrin://panel/settings">Settings</a>
</body></html>)");
    const auto taken = snapshot(tab);
    ASSERT_EQ(taken.links.size(), 3u);
    // The click happens, but the answer says the link was not followed: no person pressed it.
    const auto refusedCode = [](const BrowserAgentResponse& response) {
        EXPECT_FALSE(response.ok);
        return response.error ? response.error->code : std::string("<ok>");
    };
    // The references come from the snapshot taken before, and a refused click leaves the page in
    // place, so they remain usable through the loop.
    for (const auto& link : taken.links) {
        SCOPED_TRACE(link.href.value_or(""));
        EXPECT_EQ(refusedCode(ask("dom.click", {{"id", tab.id.uuidString()}, {"ref", *link.ref}})),
                  "link_not_followed");
    }
    // The refusal must not depend on how the element was named, so the mail link is tried by its
    // selector too.
    EXPECT_EQ(refusedCode(ask("dom.click", {{"id", tab.id.uuidString()}, {"selector", "#mail"}})),
              "link_not_followed");
    // The condition is never true, so this runs the main queue for the full 0.8 seconds and gives
    // a late launch or routing time to show up.
    MainQueue::runUntil([] { return false; }, 0.8);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(first->routed.empty()) << first->routed.front().absoluteString();
    EXPECT_TRUE(first->launched.empty()) << first->launched.front().absoluteString();
    EXPECT_EQ(first->engine(tab).tab().url->absoluteString(), server.url("/leave"));
}

// A page that sends itself on every 50 ms, to its own site or another: each reading answers
// the page that is there or says the tab has no page to read; none answers the empty document
// a tab holds between two pages.
TEST_F(BrowserAgentPageGuiTests, APageThatKeepsNavigatingIsReadAsItselfOrNotAtAll)
{
    struct Case {
        const char* name;
        const char* next; // an expression for the address the page goes to next
        const char* how;  // "assign" or "replace"
    };
    // The two host names lead to the same server but count as different sites. The current time in
    // the query gives each move a new address.
    const std::vector<Case> cases = {
        {"its own site", "'/hop?' + Date.now()", "assign"},
        {"the other site", "'http://' + other + ':' + location.port + '/hop?' + Date.now()",
         "assign"},
        {"the other site, replacing", "'http://' + other + ':' + location.port + '/hop?' + Date.now()",
         "replace"},
    };
    for (const Case& hop : cases) {
        SCOPED_TRACE(hop.name);
        // The route is replaced for each case before its tab is added. The page picks whichever
        // host name it is not on, so in the cases that change sites every move crosses over again.
        server.route("/hop", {200, "text/html; charset=utf-8",
                              std::string("<!doctype html><title>Hop page</title><h1>Hop</h1>"
                                          "<button>Go</button><script>"
                                          "const other = location.hostname === '127.0.0.1' ? "
                                          "'localhost' : '127.0.0.1';"
                                          "setTimeout(() => location.") +
                                  hop.how + "(" + hop.next + "), 50);</script>"});
        // Read from the first moment on, before the first page has arrived.
        const Tab tab = first->add(environment, server.url("/hop"), true);
        int readings = 0;
        // Readings spread over a couple of seconds, through many of the page's moves, and
        // on (up to half a minute) until the first page has arrived on a loaded machine.
        for (int round = 0; round < 40 || (readings == 0 && round < 600); ++round) {
            // Waits 50 ms with the main queue running, so the page can go on navigating between
            // the readings. Sleeping would block the queue for that time.
            MainQueue::runUntil([] { return false; }, 0.05);
            const auto snapshot = ask("page.snapshot", {{"id", tab.id.uuidString()}});
            if (snapshot.ok) {
                const auto* value = snapshot.result->get<BrowserAgentPageSnapshot>();
                ASSERT_NE(value, nullptr);
                // A successful snapshot must belong to the page: its address, query aside, and its
                // title have to be there. The empty document between two pages has neither.
                EXPECT_NE(value->url.value_or("").find("/hop"), std::string::npos)
                    << "round " << round << " read " << value->url.value_or("<none>");
                EXPECT_EQ(value->title, "Hop page") << "round " << round;
                ++readings;
            } else {
                // While the page is on the move, this is the only error accepted.
                EXPECT_EQ(snapshot.error->code, "page_not_loaded") << snapshot.error->message;
            }
            const auto read = ask("page.text", {{"id", tab.id.uuidString()}});
            if (read.ok) {
                const auto* value = read.result->get<BrowserAgentValue::Text>();
                ASSERT_NE(value, nullptr);
                EXPECT_NE(value->value.find("Hop"), std::string::npos)
                    << "round " << round << " read \"" << value->value << "\"";
                ++readings;
            } else {
                EXPECT_EQ(read.error->code, "page_not_loaded") << read.error->message;
            }
        }
        // Refusing every reading would satisfy the checks above, so at least one must have
        // succeeded.
        EXPECT_GT(readings, 0) << "the page was never read";
    }
}

// The tab has gone on from a read page to one whose document has begun and not arrived:
// its body is still empty while the rest is on its way. Reading it then answers that the
// page has not loaded, never an empty text as if the page were blank.
TEST_F(BrowserAgentPageGuiTests, APageBetweenDocumentsIsNotReadAsAnEmptyText)
{
    const Tab tab = page("/before", "<html><body><p>The page before</p></body></html>");
    ASSERT_EQ(text(ask("page.text", {{"id", tab.id.uuidString()}})), "The page before");
    std::unique_ptr<testing::LoopbackConnectionServer> held;
    // The pointer is declared before it is assigned, because the handler refers to it in order to
    // learn when the server is stopping.
    held = std::make_unique<testing::LoopbackConnectionServer>([&held](int client) {
        // A head and the start of the document, then nothing more until the test ends.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 1000000\r\n\r\n<!doctype html><html><head><title>Held</title>"
            "<!-- " +
            std::string(4096, 'x') + " --></head><body>";
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // One call may send only a part, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a closed connection into an error result; otherwise the signal
            // could end the test program.
            const ssize_t count =
                ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return;
            }
            sent += std::size_t(count);
        }
        // Keeps the connection open without sending the rest. The header promised 1,000,000 bytes,
        // so the browser goes on waiting and the document stays unfinished.
        while (!held->stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string address = "http://127.0.0.1:" + std::to_string(held->port()) + "/held";
    first->engine(tab).navigate(*URL::parse(address));
    // Read on while the page before is still there, until the held one has begun.
    std::optional<BrowserAgentResponse> read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        read = ask("page.text", {{"id", tab.id.uuidString()}});
        const auto* value = read->ok ? read->result->get<BrowserAgentValue::Text>() : nullptr;
        // The loop ends on a refusal and also on any other text. An empty text therefore gets out
        // of the loop as well and fails the check below.
        if (!value || value->value != "The page before") {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the held page never began";
        MainQueue::runUntil([] { return false; }, 0.05);
    }
    // The first pass checks the answer that ended the loop; the other four ask again, so the
    // refusal has to last while the page is held.
    for (int reading = 0; reading < 5; ++reading) {
        if (reading > 0) {
            read = ask("page.text", {{"id", tab.id.uuidString()}});
        }
        ASSERT_FALSE(read->ok) << "reading " << reading << " answered \""
                               << read->result->get<BrowserAgentValue::Text>()->value << "\"";
        EXPECT_EQ(read->error->code, "page_not_loaded") << read->error->message;
    }
}

TEST_F(BrowserAgentPageGuiTests, ClickAndTypeOnNothingAnswerNotFoundAndDomHTMLKeepsItsLimits)
{
    // The paragraph is longer than the default limit of 50,000 bytes, so even a request without a
    // usable limit gets a cut answer.
    const Tab tab = page("/limits", "<html><body><p id=\"p\">" + std::string(60'000, 'x') +
                                        "</p></body></html>");
    const std::string id = tab.id.uuidString();
    for (const char* method : {"dom.click", "dom.type"}) {
        // Finding no element is a successful answer with its own status word, not an error.
        EXPECT_EQ(status(ask(method, {{"id", id}, {"selector", "#missing"}, {"text", "x"}})),
                  "not_found")
            << method;
    }

    struct Case {
        const char* what;
        std::map<std::string, std::string> params;
        std::optional<std::int64_t> maxBytes; // none: the answer is the error below
        std::string error;
    };
    const UUID unknown = UUID::random();
    // A limit that is not a number falls back to the default, while zero is a number and is
    // refused. A reference that was never handed out is an error here, unlike one whose element
    // has left the page, which gives empty HTML.
    const Case cases[] = {
        {"not a number", {{"id", id}, {"selector", "#p"}, {"maxBytes", "abc"}}, 50'000, ""},
        {"twenty", {{"id", id}, {"selector", "#p"}, {"maxBytes", "20"}}, 20, ""},
        {"zero", {{"id", id}, {"selector", "#p"}, {"maxBytes", "0"}}, std::nullopt,
         "payload_too_large"},
        {"unknown tab", {{"id", unknown.uuidString()}, {"selector", "#p"}}, std::nullopt,
         "node_not_found"},
        {"unknown reference", {{"id", id}, {"ref", "e404"}}, std::nullopt, "node_not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = ask("dom.html", c.params);
        if (!c.maxBytes) {
            ASSERT_FALSE(response.ok);
            EXPECT_EQ(response.error->code, c.error);
            continue;
        }
        ASSERT_TRUE(response.ok) << response.error->message;
        const auto* html = response.result->get<BrowserAgentHTMLResult>();
        EXPECT_EQ(html->maxBytes, *c.maxBytes);
        // The text is plain ASCII, so the cut never has to stop short of the limit. With a limit
        // of 20, the opening tag takes 10 bytes and ten x's follow.
        EXPECT_EQ(std::int64_t(html->html.size()), *c.maxBytes);
        EXPECT_TRUE(html->truncated);
        EXPECT_EQ(html->html.rfind("<p id=\"p\">x", 0), 0u);
    }
}

TEST_F(BrowserAgentPageGuiTests, AListingOfThreeHundredLinksHandsOutTheFirstHundredAndTwenty)
{
    std::string body = "<html><body>";
    for (int index = 1; index <= 300; ++index) {
        body += "<a href=\"/to/" + std::to_string(index) + "\">Link " + std::to_string(index) +
                "</a>\n";
    }
    const Tab tab = page("/many", body + "</body></html>");
    const auto links = listing("page.links", {{"id", tab.id.uuidString()}});
    // The listing stops at 120 and hands out references only for what it returns, so the last one
    // is e120.
    ASSERT_EQ(links.size(), 120u);
    EXPECT_EQ(links.front().ref, "e1");
    EXPECT_EQ(links.back().ref, "e120");
    EXPECT_EQ(links.back().text, "Link 120");
    EXPECT_EQ(links.back().snapshotId, std::nullopt) << "no snapshot was taken";
    // The snapshot keeps a lower limit for its links than the listing does.
    EXPECT_EQ(snapshot(tab).links.size(), 80u);
}

TEST_F(BrowserAgentPageGuiTests, HighlightOutlinesTheReferencedElementAndNothingElse)
{
    // The tall block pushes the buttons far down the page, so that highlighting one has to scroll.
    const Tab tab = page("/highlight", R"(<html><body style="height:4000px">
<h1>Top</h1><div style="height:3000px"></div>
<button id="far">Far away</button><button id="gone">Gone</button>
</body></html>)");
    // The registry has a service of its own, and its references are the ones it can highlight. The
    // snapshot is therefore taken through that service and not with the fixture's helpers.
    BrowserAgentRegistry registry(folder / "Tavrin", testing::freeTCPPort());
    registry.registerWindow(first);
    std::optional<BrowserAgentResponse> answer;
    registry.service().handle({"g-h", "page.snapshot", {{"id", tab.id.uuidString()}}, std::nullopt},
                              {first}, "/run/agent.sock",
                              [&](BrowserAgentResponse response) { answer = std::move(response); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
    ASSERT_TRUE(answer->ok);
    const auto& buttons = answer->result->get<BrowserAgentPageSnapshot>()->buttons;
    ASSERT_EQ(buttons.size(), 2u);
    // Lists the headings and buttons that have an outline, then says whether the page has
    // scrolled. "|false" means that nothing was touched.
    const std::string outlined = "Array.from(document.querySelectorAll('h1,button'))"
                                 ".filter((e) => e.style.outline).map((e) => e.id || e.tagName)"
                                 ".join(',') + '|' + (scrollY > 0)";

    run(tab, "document.getElementById('gone').remove(); ''");
    // None of these calls may do anything: an unknown reference, a known one without a tab, one
    // with another tab's id, and one whose element is gone.
    registry.highlight("e404", tab.id);
    registry.highlight(*buttons[0].ref, std::nullopt);
    registry.highlight(*buttons[0].ref, UUID::random());
    registry.highlight(*buttons[1].ref, tab.id); // the element left the page
    EXPECT_EQ(run(tab, outlined), "|false");

    registry.highlight(*buttons[0].ref, tab.id);
    EXPECT_EQ(run(tab, outlined), "far|true");
    // The engine rewrites colors in its own form, so the expected style is read back from an
    // element given the same values. Comparing the whole style also shows that nothing else was
    // set on the button.
    const std::string expected =
        run(tab, "const d = document.createElement('div');"
                 "d.style.outline = '3px solid rgba(77, 163, 255, .95)';"
                 "d.style.outlineOffset = '3px'; d.style.cssText");
    EXPECT_EQ(run(tab, "document.getElementById('far').style.cssText"), expected);
    // The distance between the button's middle and the middle of the view, zero when it is exactly
    // centered. The check allows 20 pixels either way.
    const double middle = std::stod(run(
        tab, "String(document.getElementById('far').getBoundingClientRect().top + "
             "document.getElementById('far').getBoundingClientRect().height / 2 - innerHeight / 2)"));
    EXPECT_LT(std::abs(middle), 20) << "scrolled into the middle of the view";
}

} // namespace
} // namespace tavrin
