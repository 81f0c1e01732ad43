// Page mutations against real pages: each tab's engine is
// a WebKit view, the pages come from a local HTTP server.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tavrin {
namespace {

// Loads pages into browser tabs, sends mutation requests through act, and reads the DOM back with
// run and number, so the checks judge what the page became and not which script was sent. Both
// tests share the fixture's window, whose event list gains one entry per mutation, even for one
// answered "not_found". The final counts therefore depend on how many act calls came before them.
class BrowserAgentMutationGuiTests : public testing::AgentPageGuiTest {};

TEST_F(BrowserAgentMutationGuiTests, TheOverlayShowsTheAgentsHTMLWithoutRunningIt)
{
    testing::TemporaryDirectory folder;
    // The panel tries to run code in two ways: the image source is no picture, so its error
    // handler would fire, and the script element would run on load. Both post to the parent, and
    // the handler also sets the top title.
    testing::writeFile(folder / "panel.html",
                       "<h1>Agent panel</h1><img src='data:,' onerror=\"parent.postMessage('img',"
                       " '*'); top.document.title = 'img';\"><script>parent.postMessage('script',"
                       " '*');</script>");
    // The host turns any message it receives into a new title, so either route out of the panel
    // would leave a trace. A title still reading "Host" means that neither ran.
    const Tab tab = page("/host", "<!doctype html><title>Host</title><main><h1>Host page</h1>"
                                  "</main><script>addEventListener('message', (event) => {"
                                  " document.title = 'ran ' + event.data; });</script>");
    const std::string id = tab.id.uuidString();
    const std::string cwd = folder.path().string();
    const auto inline_ = act("page.overlay", {{"id", id}, {"htmlFile", "panel.html"},
                                             {"cwd", cwd}, {"placement", "inline"}});
    EXPECT_EQ(inline_.status, "overlayed");
    const std::string sections = "document.querySelectorAll(\"[data-tavrin-overlay='agent-html']\")";
    EXPECT_EQ(run(tab, sections + ".length + ''"), "1");
    // The frame gives the inline panel its height: 60% of the viewport and the padding.
    const int height = number(tab, "String(Math.round(" + sections +
                                       "[0].getBoundingClientRect().height))");
    const int viewport = number(tab, "String(window.innerHeight)");
    // With a viewport 800 pixels high this expects 480 + 32 = 512. The tolerance of 2 absorbs the
    // truncation here and the rounding in the page.
    EXPECT_NEAR(height, int(viewport * 0.6) + 32, 2);
    // Messages and error handlers arrive later than the answer. Without this pause the title check
    // could pass before a script had its chance to run.
    settle(0.8);
    EXPECT_EQ(run(tab, "document.title"), "Host");

    const auto modal = act("page.overlay", {{"id", id}, {"htmlFile", "panel.html"},
                                           {"cwd", cwd}, {"placement", "Modal"}});
    EXPECT_EQ(modal.status, "overlayed");
    // Still one after the second overlay: the new panel takes the place of the inline one and
    // doesn't stack on it.
    EXPECT_EQ(run(tab, sections + ".length + ''"), "1");
    EXPECT_EQ(run(tab, sections + "[0].style.position + ' ' + " + sections + "[0].style.top"),
              "fixed 0px")
        << "an unknown placement is the side panel";
    settle(0.5);
    EXPECT_EQ(run(tab, "document.title"), "Host");

    ASSERT_EQ(window->events.size(), 2u);
    EXPECT_EQ(window->events.back().title, "Page augmented");
    EXPECT_EQ(window->events.back().tabId, tab.id);
}

TEST_F(BrowserAgentMutationGuiTests, TextNotesAndHighlightsAreMarked)
{
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "text.md", "New words\nsecond line");
    testing::writeFile(folder / "note.md", "A *note*");
    const Tab tab = page("/marks", "<!doctype html><title>Marks</title><main><h1>Marks</h1>"
                                   "<p id='para'>Old <b>words</b></p><aside>Side</aside></main>");
    const std::string id = tab.id.uuidString();
    const std::string cwd = folder.path().string();
    EXPECT_EQ(act("page.replaceText", {{"id", id}, {"selector", "#para"}, {"file", "text.md"},
                                       {"cwd", cwd}}).status,
              "replaced");
    // The count of b elements is 0 because the whole content gives way, nested markup included.
    // The line break in the file survives as a line break in the visible text.
    EXPECT_EQ(run(tab, "(() => { const p = document.getElementById('para'); return "
                       "p.dataset.tavrinMutated + '|' + p.innerText + '|' + "
                       "p.querySelectorAll('b').length; })()"),
              "replace-text|New words\nsecond line|0");
    // Unlike overlays, notes add up: the same request sent twice leaves two of them.
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(act("page.annotate", {{"id", id}, {"selector", "#para"},
                                        {"markdownFile", "note.md"}, {"cwd", cwd}}).status,
                  "annotated");
    }
    // The attribute in the selector keeps the page's own aside out of the count. The asterisks
    // remain in the text, so the Markdown is shown as written and not rendered.
    EXPECT_EQ(run(tab, "String(document.querySelectorAll(\"aside[data-tavrin-overlay='annotation']\").length)"
                       " + '|' + document.getElementById('para').nextElementSibling.innerText"),
              "2|A *note*");
    EXPECT_EQ(act("page.highlight", {{"id", id}, {"selector", "#para"}, {"label", "Look"}}).status,
              "highlighted");
    // Without a label the outline is set but no second badge appears, and the badge of the earlier
    // call stays. That is why the joined list is "Look" alone.
    EXPECT_EQ(act("page.highlight", {{"id", id}, {"selector", "#para"}}).status, "highlighted");
    EXPECT_EQ(run(tab, "document.getElementById('para').style.outlineOffset + '|' + "
                       "Array.from(document.querySelectorAll(\"[data-tavrin-overlay='highlight-label']\"))"
                       ".map((badge) => badge.innerText).join(',')"),
              "3px|Look");
    EXPECT_EQ(act("page.highlight", {{"id", id}, {"selector", "#nothing"}}).status, "not_found");
    // One replacement, two notes, two highlights and the miss make six. The assertion stops the
    // test before back() could be called on an empty list.
    ASSERT_EQ(window->events.size(), 6u);
    EXPECT_EQ(window->events.back().message, "not_found");
}

} // namespace
} // namespace tavrin
