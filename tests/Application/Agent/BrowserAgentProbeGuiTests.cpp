// The page probe script against real pages: each fixture is served by a local HTTP
// server, loaded in a shown WebKit view, probed, and the answer decoded as the service
// decodes it.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavrin {
namespace {

using Probe = BrowserAgentService::PageProbe;

// Turns small HTML pages into probe results that the tests compare field by field. A test first
// calls load, which puts the page into the engine, may then change the page through run, and reads
// it with probe; each call to probe runs the script again, so it describes the page as it stands
// at that moment. Tests with many rows go through them in one loop, and SCOPED_TRACE names the row
// in a failure. Some tests also run the inspection script on the same page and expect the same
// verdict on its content.
class BrowserAgentProbeGuiTests : public testing::SingleViewPageGuiTest {
protected:
    Probe probe()
    {
        // The script answers with a string. A failed parse is reported with that string but does
        // not end the method, so pageProbe still receives it.
        const std::string result = run(BrowserAgentService::pageProbeScript());
        // The answer must be the probe's own JSON, never the fallback.
        EXPECT_NO_THROW(json::parse(result)) << result;
        return BrowserAgentService::pageProbe(result);
    }
};

TEST_F(BrowserAgentProbeGuiTests, CountsOnlyVisibleElements)
{
    // An empty inline element has no width of its own; inline-block lets the 10 by 10 pixels
    // apply, so the element takes up space and can count as visible.
    const std::string box = "style='display:inline-block;width:10px;height:10px'";
    load("<html><body>"
         "<a href='#1' " + box + "></a><a href='#2' " + box + "></a>"
         "<button style='display:none'>x</button>"
         "<input style='visibility:hidden'>"
         "<div role='button' style='width:0;height:10px'></div>"
         "<div class='modal' " + box + "></div>"
         "<div role='alert' " + box + "></div>"
         "<div data-tavrin-overlay " + box + "></div>"
         "<div class='toast' style='display:none'>gone</div>"
         "<dialog open>Dialog</dialog>"
         "</body></html>");
    const Probe found = probe();
    // Only the two links remain: the button has no display, the input is hidden by visibility, and
    // the div with the button role has zero width. The three rows cover three different ways of
    // being invisible.
    EXPECT_EQ(found.visibleInteractiveCount, 2);
    // Four overlay-like elements are visible: the modal, the alert, the one marked
    // data-tavrin-overlay and the open dialog. The expected 3 means that one of these four must
    // not be counted; the toast is hidden and drops out anyway.
    EXPECT_EQ(found.overlayCount, 3);
    EXPECT_EQ(found.modalCount, 1);
    // Hidden elements count here, unlike above. The body holds ten elements, and with html, head
    // and body that makes 13, just over the bound.
    EXPECT_GT(found.domNodeCount, 12);
    EXPECT_EQ(found.url, engine->tab().url->absoluteString());
}

TEST_F(BrowserAgentProbeGuiTests, MeaningfulMeansTextLandmarksOrControls)
{
    // The link has no text, so adding it to a page raises the number of controls without changing
    // the text length.
    const std::string link = "<a href='#' style='display:inline-block;width:10px;height:10px'></a>";
    struct Case {
        std::string name;
        std::string body;
        bool meaningful;
    };
    // The rows sit on both sides of each limit: 81 characters are enough and 80 are not, three
    // links are enough and two are not. The second row also shows that two near misses do not add
    // up. A heading or a main element counts by being there, even when hidden or empty.
    const std::vector<Case> cases{
        {"81 characters", "<div>" + std::string(81, 'a') + "</div>", true},
        {"80 characters and two links", "<div>" + std::string(80, 'a') + "</div>" + link + link,
         false},
        {"three links", link + link + link, true},
        {"an invisible h1", "<h1 style='display:none'>Hidden</h1>", true},
        {"an empty main", "<main></main>", true},
        {"nothing", "<div>  </div>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><body>" + c.body + "</body></html>");
        const Probe found = probe();
        EXPECT_EQ(found.meaningfulContent, c.meaningful);
        if (c.name == "81 characters" || c.name == "80 characters and two links") {
            // Only the two rows with counted text get here, and of these only the one with 81
            // characters is meaningful, so the flag also picks the expected length.
            EXPECT_EQ(found.textLength, c.meaningful ? 81 : 80);
        }
    }
}

// A sign-in page is content: its fields, and the label a person clicks where the page
// draws its button from the label of a hidden submit. The probe and the inspection agree.
TEST_F(BrowserAgentProbeGuiTests, VisibleFieldsAndTheLabelsOfControlsAreMeaningful)
{
    // Two visible fields are one control short of the three that make a page meaningful, so in the
    // rows built on them the label or button decides the result.
    const std::string fields = "<input type='email' name='email'>"
                               "<input type='password' id='pw' autofocus>";
    // A label is inline by default and would ignore width and height; as a block it is drawn as a
    // bar the size of a button.
    const std::string bar = "style='display:block;width:250px;height:40px'";
    const std::string link = "<a href='#' style='display:inline-block;width:10px;height:10px'></a>";
    struct Case {
        std::string name;
        std::string body;
        bool meaningful;
    };
    // A label helps only when it is visible and belongs to a control. The rows that expect false
    // break one of these conditions each: the label is hidden together with its submit, or it has
    // neither a for attribute nor a control inside it.
    const std::vector<Case> cases{
        {"a sign-in bar drawn by the label of a hidden submit",
         "<form>" + fields + "<label for='go' " + bar + ">Sign in</label>"
         "<input type='submit' id='go' hidden></form>", true},
        {"the hidden submit wrapped in its label",
         "<form>" + fields + "<label " + bar + "><input type='submit' style='display:none'>"
         "Sign in</label></form>", true},
        {"a sign-in button", "<form>" + fields + "<button>Sign in</button></form>", true},
        {"two fields, each with its label",
         "<label for='e'>E-mail</label><input id='e'><label for='p'>Password</label>"
         "<input id='p' type='password'>", true},
        {"the label of a hidden submit, hidden too",
         "<form>" + fields + "<label for='go' style='display:none'>Sign in</label>"
         "<input type='submit' id='go' hidden></form>", false},
        {"a label of nothing", "<form>" + fields + "<label " + bar + ">Sign in</label></form>",
         false},
        {"two links and a label of nothing", link + link + "<label>Note</label>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><head><title>Account</title></head><body>" + c.body + "</body></html>");
        EXPECT_EQ(probe().meaningfulContent, c.meaningful);
        const std::string inspected = run(BrowserAgentService::inspectionScript());
        const Json inspection = inspected.empty() ? Json::object() : Json::parse(inspected);
        // The default is the opposite of the expected value, so an empty answer or a missing key
        // fails the row instead of passing by accident.
        EXPECT_EQ(inspection.value("meaningfulContent", !c.meaningful), c.meaningful) << inspected;
    }
}

// A step of a sign-in (an e-mail field and "Next", a code field and "Verify") shows a
// form: a field and a button that says what it does make the page meaningful, whatever
// the count of its controls, so that no "Page looks empty" stands over it. A field or a
// button alone, or either hidden, does not.
TEST_F(BrowserAgentProbeGuiTests, AFieldAndAButtonThatSaysWhatItDoesAreMeaningful)
{
    struct Case {
        std::string name;
        std::string body;
        bool meaningful;
    };
    // No row has more than two controls, a heading element, a main element or a long text, so the
    // pairing of a field with a named button is what decides. A button's name may come from its
    // text, its value, its aria-label or the words the browser draws on a plain submit. An input
    // of an unknown type, such as code, behaves as a text field, while a checkbox is not a field
    // to type in. The nameless button has a size, so it fails for lack of words and not for being
    // invisible.
    const std::vector<Case> cases{
        {"an e-mail step", "<div style='font-size:24px'>Sign in</div>"
                           "<input type='email' placeholder='Email'><button>Next</button>", true},
        {"a code step", "<p>Enter the 6-digit code</p><input inputmode='numeric' "
                        "autocomplete='one-time-code'><button>Verify</button>", true},
        {"a submit input with its words", "<input name='code'><input type='submit' value='Verify'>",
         true},
        {"a submit input that draws Submit", "<input name='code'><input type='submit'>", true},
        {"a text area and a drawn button",
         "<textarea></textarea><div role='button' style='display:inline-block'>Send</div>", true},
        {"an icon button named for those who cannot see it",
         "<input type='search'><button aria-label='Search' "
         "style='width:20px;height:20px'></button>", true},
        {"a field of no stated type and a button", "<input type='code'><button>Next</button>",
         true},
        {"a field and a button that says nothing",
         "<input><button style='width:20px;height:20px'></button>", false},
        {"a field alone", "<input type='email'>", false},
        {"a button alone", "<button>Next</button>", false},
        {"a hidden field and a button", "<input type='hidden' value='x'><button>Next</button>",
         false},
        {"a field drawn nowhere and a button",
         "<input style='display:none'><button>Next</button>", false},
        {"a field and a hidden button", "<input><button style='visibility:hidden'>Next</button>",
         false},
        {"a box to tick and a button", "<input type='checkbox'><button>Next</button>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><head><title>Account</title></head><body>" + c.body + "</body></html>");
        const Probe found = probe();
        EXPECT_EQ(found.meaningfulContent, c.meaningful);
        // This is a copy, so clearing the loading flag leaves the engine's own tab alone. With the
        // flag cleared and the phase finished, the status should depend on the content: ok or
        // blank.
        Tab loaded = engine->tab();
        loaded.isLoading = false;
        EXPECT_EQ(BrowserAgentService::health(found, loaded, {.phase = "finished"}).status,
                  c.meaningful ? "ok" : "blank");
        const std::string inspected = run(BrowserAgentService::inspectionScript());
        const Json inspection = inspected.empty() ? Json::object() : Json::parse(inspected);
        EXPECT_EQ(inspection.value("meaningfulContent", !c.meaningful), c.meaningful) << inspected;
    }
}

// Sign-in shapes a site draws from custom elements: fields and buttons in an open shadow
// root, in roots nested in one another, or given to a slot, are the page's content, for
// the probe and the inspection alike, so that no "Page looks empty" stands over a form the
// person sees. A closed root shows nothing to a script: a form drawn only there reads as
// the rest of the page reads without it.
TEST_F(BrowserAgentProbeGuiTests, SignInFormsInShadowRootsAreMeaningful)
{
    // This form has a heading and three controls, while the step below has just one field and one
    // button and so depends on the pairing rule inside the shadow root.
    const std::string form = "<h1>Sign in</h1><input type=email placeholder=Email>"
                             "<input type=password><button>Continue</button>";
    const std::string step = "<input type=email placeholder=Email><button>Next</button>";
    // The page's script attaches roots to #host; `inner` goes into the innermost one.
    const auto page = [](const std::string& mode, int depth, const std::string& inner,
                         const std::string& light = "") {
        // With a depth of 3, the first two roots each get an empty div that becomes the next host,
        // and the third gets `inner`. The depth must be at least 1, or `inner` is placed nowhere.
        // Dumping `inner` as JSON gives a quoted script string, so its own quotes do no harm, but
        // it must not contain a closing script tag. attachShadow returns the root in closed mode
        // too, which lets the page fill a root that other scripts cannot reach. `light` stays a
        // child of the host and is drawn only through a slot.
        return "<html><head><title>Account</title></head><body><div id=host>" + light +
               "</div><script>let host = document.getElementById('host');"
               "for (let i = 0; i < " + std::to_string(depth) + "; ++i) {"
               "  const root = host.attachShadow({mode: '" + mode + "'});"
               "  if (i + 1 < " + std::to_string(depth) + ") {"
               "    root.innerHTML = '<div></div>'; host = root.firstChild;"
               "  } else { root.innerHTML = " + Json(inner).dump() + "; }"
               "}</script></body></html>";
    };
    struct Case {
        std::string name;
        std::string html;
        bool meaningful;
    };
    // The closed row uses the form with the heading, which would be enough by itself if it could
    // be seen, so false shows that nothing inside is read. The hidden row uses the step that
    // passes elsewhere, so only its display style makes the difference.
    const std::vector<Case> cases{
        {"a sign-in form in an open shadow root", page("open", 1, form), true},
        {"an e-mail step in an open shadow root", page("open", 1, step), true},
        {"a sign-in form three roots deep", page("open", 3, form), true},
        {"the form given to a slot", page("open", 1, "<slot></slot>", step), true},
        {"a sign-in form in a closed shadow root", page("closed", 1, form), false},
        {"an open root whose form is hidden",
         page("open", 1, "<div style='display:none'>" + step + "</div>"), false},
        {"an open root that draws nothing", page("open", 1, "<span></span>"), false},
        // A page nesting roots as deep as it likes never holds the probe.
        {"a form sixty roots deep", page("open", 60, step), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.html);
        const Probe found = probe();
        EXPECT_EQ(found.meaningfulContent, c.meaningful);
        Tab loaded = engine->tab();
        loaded.isLoading = false;
        EXPECT_EQ(BrowserAgentService::health(found, loaded, {.phase = "finished"}).status,
                  c.meaningful ? "ok" : "blank");
        const std::string inspected = run(BrowserAgentService::inspectionScript());
        const Json inspection = inspected.empty() ? Json::object() : Json::parse(inspected);
        EXPECT_EQ(inspection.value("meaningfulContent", !c.meaningful), c.meaningful) << inspected;
    }
}

TEST_F(BrowserAgentProbeGuiTests, DescribesTheFocusedElement)
{
    load("<html><body><input name='q'>"
         "<button role='tab' aria-label='Next page'>Go</button></body></html>");
    // Nothing has been focused yet, and the body, which the document then reports as its active
    // element, must not be described as a focus.
    EXPECT_EQ(probe().focusedElement, std::nullopt);
    // The comma makes the script's value an empty string instead of the undefined that focus
    // returns.
    run("document.querySelector('input').focus(), ''");
    EXPECT_EQ(probe().focusedElement, "INPUT:q");
    run("document.querySelector('button').focus(), ''");
    // The tag comes first, then the role, then the label; the aria-label is used and the button's
    // text, Go, does not appear.
    EXPECT_EQ(probe().focusedElement, "BUTTON:tab:Next page");
}

TEST_F(BrowserAgentProbeGuiTests, FindsBlockingPhrasesInTitleTextAndAddress)
{
    struct Case {
        std::string name;
        std::string page;
        std::optional<std::string> reason;
    };
    // Capitals in the page do not matter. In the second row captcha is the answer although Too
    // many requests stands before it in the text, so the position in the page does not decide
    // which reason is given.
    const std::vector<Case> cases{
        {"title", "<title>Please solve the CAPTCHA</title><body><p>Hello</p></body>", "captcha"},
        {"table order", "<body>Too many requests. Complete the captcha.</body>", "captcha"},
        {"unusual traffic", "<body>We noticed Unusual Traffic from you</body>", "unusual_traffic"},
        {"rate limit in Spanish", "<body>Has alcanzado el límite</body>", "rate_limited"},
        {"blocked", "<body>Sorry, you have been BLOCKED</body>", "blocked"},
        {"sign in", "<body>Sign in to continue</body>", "login_wall"},
        {"ordinary", "<body>An ordinary page</body>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html>" + c.page + "</html>");
        const Probe found = probe();
        EXPECT_EQ(found.blockReason, c.reason);
        EXPECT_EQ(found.blockedSource, c.reason.has_value());
        // An error text goes with every reason, even in the first row, where the phrase stands
        // only in the title and the body just says Hello.
        EXPECT_EQ(found.visibleErrorText.has_value(), c.reason.has_value());
    }
}

TEST_F(BrowserAgentProbeGuiTests, CutsTheTextAndCopesWithoutABody)
{
    load("<html><head><title>Long</title></head><body><p>captcha " + std::string(3000, 'x') +
         "</p></body></html>");
    Probe found = probe();
    // The length is taken before the text is cut: captcha and a space are 8 characters, and 3000
    // more make 3008. The text itself stops at 2000 and the error text at 1200. The word captcha
    // is there so that an error text exists at all.
    EXPECT_EQ(found.textLength, 3008);
    EXPECT_EQ(found.text.size(), 2000u);
    ASSERT_TRUE(found.visibleErrorText.has_value());
    EXPECT_EQ(found.visibleErrorText->size(), 1200u);

    load("<html><head><title>No body</title></head><body>x</body></html>");
    // The HTML parser creates a body even when the source has none, so it has to be removed by
    // script after the load. The title lives in the head and survives, while the text fields must
    // come back empty and not make the probe fail.
    run("document.body.remove(), ''");
    found = probe();
    EXPECT_EQ(found.title, "No body");
    EXPECT_EQ(found.text, "");
    EXPECT_EQ(found.textLength, 0);
    EXPECT_FALSE(found.meaningfulContent);
    EXPECT_EQ(found.focusedElement, std::nullopt);
}

} // namespace
} // namespace tavrin
