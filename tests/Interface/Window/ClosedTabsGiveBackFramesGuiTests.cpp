// A closed tab's page gives its frames back: a window of two tabs over real web views,
// 20 more tabs opened and closed one at a time by each way of closing (or, for the
// switching row, its two tabs shown in turn 20 times), and the frame buffers WebKit
// shares with the browser, counted in this process's own mappings, come back to about
// what the two tabs held at the start. A web view taken out of the window and put back
// was given a new buffer every time it came back while the page's process and the
// browser kept the old one, so every close (which shows another tab again) left one more
// 2-3 MB buffer in each, until the window's size changed.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// The frame buffers this process maps: WebKit hands a page's frames over in shared memory
// of this name; the small mappings of the same name are not frames.
int frameBufferMappings()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("WebKitSharedMemory") == std::string::npos) {
            continue;
        }
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos) {
            continue;
        }
        const unsigned long long start = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16);
        const unsigned long long end =
            std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16);
        if (end - start >= 256 * 1024) {
            ++count;
        }
    }
    return count;
}

// Each time the page is shown it counts in its title, once a frame of it has been made.
std::string countedPage(const std::string& name, bool animates)
{
    return "<!doctype html><title>" + name +
           "</title><body style='margin:0;min-height:100vh;"
           "background:linear-gradient(#ffe0a0,#a0c0ff)'><p>" +
           name +
           "</p><script>"
           "let shown = 0;"
           "const mark = () => requestAnimationFrame(() => requestAnimationFrame(() => {"
           "  shown++; document.title = '" +
           name +
           " shown ' + shown; }));"
           "document.addEventListener('visibilitychange', () => {"
           "  if (document.visibilityState === 'visible') mark(); });"
           "mark();" +
           (animates ? std::string("(function spin(t) { document.body.style.filter ="
                                   " 'hue-rotate(' + (t % 360) + 'deg)';"
                                   " requestAnimationFrame(spin); })(0);")
                     : std::string()) +
           "</script></body>";
}

enum class Way {
    personsChord,      // Ctrl+W: the window's close-tab command
    rowOrAgentClose,   // the row's x and an agent's tab.close: the page is asked first
    groupClose,        // the group's close of some of its tabs
    switchingOnly,     // no close: the window's two tabs shown in turn
    animatedPageClose, // a page that draws without end while it closes
    reopenThenClose,   // Ctrl+Shift+T brings the closed tab back, and it closes again
};

struct Case {
    const char* name;
    Way way;
};

class FramesGuiTest : public testing::WindowChordsGuiTest {
protected:
    std::optional<Tab> tab(const UUID& id) const
    {
        for (const Tab& each : (*harness)->windowState().allTabs()) {
            if (each.id == id) {
                return each;
            }
        }
        return std::nullopt;
    }

    // The tab's page has been shown (and drawn) more than `times` times.
    bool shownMoreThan(const UUID& id, int times) const
    {
        const auto found = tab(id);
        if (!found) {
            return false;
        }
        const std::string& title = found->title;
        const auto at = title.rfind(" shown ");
        return at != std::string::npos && std::atoi(title.c_str() + at + 7) > times;
    }

    int timesShown(const UUID& id) const
    {
        const auto found = tab(id);
        const auto at = found ? found->title.rfind(" shown ") : std::string::npos;
        return at == std::string::npos ? 0 : std::atoi(found->title.c_str() + at + 7);
    }
};

class ClosedTabsGiveBackFramesGui : public FramesGuiTest,
                                    public ::testing::WithParamInterface<Case> {};

TEST_P(ClosedTabsGiveBackFramesGui, TheFramesOfClosedTabsGoWithinSeconds)
{
    const Case& row = GetParam();
    // A reopen draws each page twice a round: ten rounds keep it within a test's time with
    // every core busy, and still leave a frame kept a round plain to see.
    const int rounds = row.way == Way::reopenThenClose ? 10 : 20;
    server.route("/kept-a", {200, "text/html; charset=utf-8", countedPage("KeptA", false)});
    server.route("/kept-b", {200, "text/html; charset=utf-8", countedPage("KeptB", false)});
    for (int i = 0; i < rounds; ++i) {
        server.route("/page" + std::to_string(i),
                     {200, "text/html; charset=utf-8",
                      countedPage("Page" + std::to_string(i), row.way == Way::animatedPageClose)});
    }
    const Tab keptA = Tab::fresh(URL::parse(server.url("/kept-a")));
    const Tab keptB = Tab::fresh(URL::parse(server.url("/kept-b")));
    testing::WindowHarness& browser =
        makeHarness(BrowserWindowState(UUID(), {TabGroup({keptA, keptB})}));
    browser->select(keptB.id);
    presentRoot(browser, 1000, 700);
    ASSERT_TRUE(browser.settleUntil([&] { return shownMoreThan(keptB.id, 0); }, 60))
        << "the second tab was never drawn";
    browser->select(keptA.id);
    ASSERT_TRUE(browser.settleUntil([&] { return shownMoreThan(keptA.id, 0); }, 60))
        << "the first tab was never drawn";
    // What the two tabs hold once both have been drawn: a frame or a few each.
    browser.settleUntil([] { return false; }, 0.5);
    const int atStart = frameBufferMappings();
    if (atStart == 0) {
        GTEST_SKIP() << "WebKit hands this display its frames other than in shared memory";
    }

    for (int i = 0; i < rounds; ++i) {
        const int keptShown = timesShown(keptA.id);
        if (row.way == Way::switchingOnly) {
            const int otherShown = timesShown(keptB.id);
            browser->select(keptB.id);
            ASSERT_TRUE(
                browser.settleUntil([&] { return shownMoreThan(keptB.id, otherShown); }, 30));
            browser->select(keptA.id);
            ASSERT_TRUE(
                browser.settleUntil([&] { return shownMoreThan(keptA.id, keptShown); }, 30));
            continue;
        }
        browser->newTab(URL::parse(server.url("/page" + std::to_string(i))));
        const UUID opened = browser->focusedTab()->id;
        ASSERT_NE(opened, keptA.id);
        ASSERT_TRUE(browser.settleUntil([&] { return shownMoreThan(opened, 0); }, 30))
            << "tab " << i << " was never drawn";
        switch (row.way) {
        case Way::personsChord:
        case Way::reopenThenClose:
            browser->commandBus().execute(BrowserCommandID::closeTab);
            break;
        case Way::rowOrAgentClose:
        case Way::animatedPageClose:
            browser->requestClose(opened);
            break;
        case Way::groupClose:
            browser->closeTabsInFocusedGroup({opened}, keptA.id);
            break;
        case Way::switchingOnly:
            break;
        }
        ASSERT_TRUE(browser.settleUntil([&] { return !tab(opened).has_value(); }, 30))
            << "tab " << i << " did not close";
        if (row.way == Way::reopenThenClose) {
            // The reopened tab is the same tab, drawn afresh by a page of its own; its
            // closed page keeps nothing once it closes again.
            browser->commandBus().execute(BrowserCommandID::reopenClosedTab);
            // The tab's record keeps its old title: the new page's own view tells.
            ASSERT_TRUE(browser.settleUntil(
                [&] {
                    const auto engine = browser->engine(opened);
                    WebKitWebView* view =
                        engine ? WebKitTabController::webViewOf(*engine) : nullptr;
                    const char* title = view ? webkit_web_view_get_title(view) : nullptr;
                    return title && std::string(title).find(" shown ") != std::string::npos;
                },
                30))
                << "tab " << i << " was not drawn again when reopened";
            browser->commandBus().execute(BrowserCommandID::closeTab);
            ASSERT_TRUE(browser.settleUntil([&] { return !tab(opened).has_value(); }, 30))
                << "tab " << i << " did not close after its reopening";
        }
        browser->select(keptA.id);
        // The tab shown again is where a buffer was left behind.
        ASSERT_TRUE(browser.settleUntil([&] { return shownMoreThan(keptA.id, keptShown); }, 30))
            << "the first tab was not shown again after tab " << i;
    }

    // Generous: a page's process may keep a spare buffer or two for a while.
    const int bound = atStart + 6;
    EXPECT_TRUE(browser.settleUntil([&] { return frameBufferMappings() <= bound; }, 20))
        << row.name << ": " << frameBufferMappings() << " frame buffers mapped after " << rounds
        << " rounds, " << atStart << " at the start";
}

INSTANTIATE_TEST_SUITE_P(EveryWayOfClosing, ClosedTabsGiveBackFramesGui,
                         ::testing::Values(Case{"PersonsChord", Way::personsChord},
                                           Case{"RowOrAgentClose", Way::rowOrAgentClose},
                                           Case{"GroupClose", Way::groupClose},
                                           Case{"SwitchingOnly", Way::switchingOnly},
                                           Case{"AnimatedPageClose", Way::animatedPageClose},
                                           Case{"ReopenThenClose", Way::reopenThenClose}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavrin
