// The agent's view of the windows and tab addressing, on real window models over fake
// engines.

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/ConfiguredUserAgent.hpp"
#include "Support/Text.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin {
namespace {

using testing::WindowHarness;

// A new service handles each request, so nothing the service itself remembers passes from one
// request to the next; what a test changes between requests lives in the window models. The answer
// must come before `handle` returns, because the service and `answers` end with this function. The
// socket path given here is the one the browser state is expected to report.
BrowserAgentResponse dispatch(const BrowserAgentRequest& request,
                              const BrowserAgentWindows& windows)
{
    BrowserAgentService service;
    std::vector<BrowserAgentResponse> answers;
    service.handle(request, windows, "/run/agent.sock",
                   [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
    EXPECT_EQ(answers.size(), 1u) << request.method;
    return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                           : answers.front();
}

// The fixed id "r-1" is what the failure tests look for in the answer, to see that an error still
// carries the id of its request.
BrowserAgentRequest request(std::string method, std::map<std::string, std::string> params = {})
{
    return {"r-1", std::move(method), std::move(params), std::nullopt};
}

// Returns a reference into `response`, not a copy. Callers pass a temporary from `dispatch`, which
// lives until the end of the full expression, so they must copy the result with `auto` or use it
// within that expression. Binding it to a `const auto&` would leave a dangling reference.
template <typename T> const T& value(const BrowserAgentResponse& response)
{
    // Returned when the answer failed or holds another type. It is static so that the reference
    // outlives the call, and it requires `T` to have a default constructor.
    static const T empty{};
    EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
    const T* found = response.ok && response.result ? response.result->get<T>() : nullptr;
    EXPECT_NE(found, nullptr);
    return found ? *found : empty;
}

// Two window models that share one tab registry: the first has two panes of two tabs, the second
// one pane of two tabs, so six tabs together. Derived fixtures change the first window through
// `edit`, which runs on the plain state before the model takes it over.
class BrowserAgentStateTests : public ::testing::Test {
protected:
    // The first window: two panes of two tabs, changed by `edit` before it is built.
    static BrowserWindowState firstState(const std::function<void(BrowserWindowState&)>& edit)
    {
        // This runs while `first` is still being initialized, hence a static function that touches
        // no member. An empty `edit` leaves the state as the helper made it.
        BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
        if (edit) {
            edit(state);
        }
        return state;
    }

    // The default argument lets this class serve as a fixture by itself, as TEST_F builds fixtures
    // without arguments.
    explicit BrowserAgentStateTests(const std::function<void(BrowserWindowState&)>& edit = {})
        : first({.windowState = firstState(edit)}),
          second({.windowState = WindowHarness::windowWithGroups(1, 2),
                  .tabRegistry = first.registry})
    {
    }

    // The order matters: the window in front is the one a request without an id, or with "active",
    // is answered from. These tests set that order by hand instead of asking a registry.
    BrowserAgentWindows windows() const { return {first.model, second.model}; }
    Tab tabOf(const WindowHarness& window, int group, int index) const
    {
        // The tab is returned by value, so it stays usable when the window's state changes later.
        // The indexes are not checked and must fit the panes built above.
        return window->windowState().groups[group].tabs[index];
    }

    // `first` must stay declared before `second`. Members are initialized in declaration order,
    // and the initializer of `second` reads `first.registry`.
    WindowHarness first;
    WindowHarness second;
};

TEST_F(BrowserAgentStateTests, TheIdParameterAddressesATab)
{
    const Tab focused = first.focusedTab();
    const Tab elsewhere = tabOf(second, 0, 1);
    struct Case {
        std::optional<std::string> identifier;
        std::optional<UUID> tab;
        const WindowHarness* window;
    };
    // A missing id and the exact word "active" both mean the focused tab of the front window.
    // Anything else must be the id of an open tab: "Active" and " active" are not the keyword, and
    // a well-formed UUID that belongs to no tab finds nothing. UUID letters may be in either case,
    // and the second window is searched too.
    const std::vector<Case> cases{
        {std::nullopt, focused.id, &first},
        {"active", focused.id, &first},
        {"Active", std::nullopt, nullptr},
        {" active", std::nullopt, nullptr},
        {"not-a-uuid", std::nullopt, nullptr},
        {UUID().uuidString(), std::nullopt, nullptr},
        {elsewhere.id.uuidString(), elsewhere.id, &second},
        {text::lowercased(elsewhere.id.uuidString()), elsewhere.id, &second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.value_or("(missing)"));
        const auto addressed = BrowserAgentService::tab(c.identifier, windows());
        ASSERT_EQ(addressed.has_value(), c.tab.has_value());
        if (addressed) {
            EXPECT_EQ(addressed->tab.id, *c.tab);
            EXPECT_EQ(addressed->window.get(), c.window->model.get());
        }
        // The same identifier now goes through a whole request, to show that the method follows
        // the same addressing. When there is no identifier the key is left out entirely, since an
        // empty "id" would be a different input.
        const auto errors = dispatch(
            request("page.errors", c.identifier ? std::map<std::string, std::string>{{"id", *c.identifier}}
                                                : std::map<std::string, std::string>{}),
            windows());
        EXPECT_EQ(errors.ok, c.tab.has_value());
        if (!errors.ok) {
            EXPECT_EQ(errors.error->code, "tab_not_found");
            EXPECT_EQ(errors.error->message, "Tab not found.");
        }
    }
}

class BrowserAgentStateEdited : public BrowserAgentStateTests {
protected:
    // There is no default for `edit` here, so a derived fixture has to state its change, while its
    // own constructor takes no arguments, as TEST_F needs.
    explicit BrowserAgentStateEdited(const std::function<void(BrowserWindowState&)>& edit)
        : BrowserAgentStateTests(edit)
    {
    }
};

// The second pane's stored active tab is its second one; the first pane is focused.
class StoredActiveInSecondPane : public BrowserAgentStateEdited {
protected:
    StoredActiveInSecondPane()
        : BrowserAgentStateEdited([](BrowserWindowState& state) {
              // The id is read from the state being edited, so it names a tab that really is in
              // that pane.
              state.groups[1].activeTabID = state.groups[1].tabs[1].id;
          })
    {
    }
};

TEST_F(StoredActiveInSecondPane, OnlyTheStoredActiveTabOfTheFocusedGroupIsActive)
{
    const Tab stored = tabOf(first, 1, 1);
    // Confirms that the window kept the stored tab when it was built. If it had reset the pane to
    // its first tab, the expectations below would pass without testing anything about the stored
    // one.
    ASSERT_EQ(first->windowState().groups[1].activeTabID, stored.id);
    const auto tabs = value<std::vector<BrowserAgentTab>>(dispatch(request("tabs.list"), {first.model}));
    ASSERT_EQ(tabs.size(), 4u);
    std::vector<bool> active;
    for (const auto& tab : tabs) {
        active.push_back(tab.isActive);
    }
    // Tabs are listed pane by pane, so index 3 is the second tab of the second pane. Although that
    // pane stores it as active, it reports false because the first pane has the focus.
    EXPECT_EQ(active, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(tabs[3].id, stored.id);
    EXPECT_EQ(tabs[3].groupIndex, 1);
    EXPECT_EQ(tabs[3].windowID, first->id());
    EXPECT_EQ(tabs[3].groupID, first->windowState().groups[1].id);
}

class NoStoredActiveTab : public BrowserAgentStateEdited {
protected:
    NoStoredActiveTab()
        : BrowserAgentStateEdited(
              [](BrowserWindowState& state) { state.groups[0].activeTabID.reset(); })
    {
    }
};

TEST_F(NoStoredActiveTab, AFocusedGroupWithoutAStoredActiveTabStillAnswersItsFirstTab)
{
    // The case exists only if the window leaves the pane without an active tab. If building the
    // window fills one in, there is nothing to test, so the test is skipped rather than failed.
    if (first->windowState().groups[0].activeTabID) {
        GTEST_SKIP() << "the window gives every restored pane an active tab";
    }
    // Two rules meet here: "tab.active" falls back to the first tab of the focused group, but
    // `isActive` reflects the stored choice alone, so the tab returned still says false.
    const auto active = value<BrowserAgentTab>(dispatch(request("tab.active"), windows()));
    EXPECT_EQ(active.id, tabOf(first, 0, 0).id);
    EXPECT_FALSE(active.isActive);
    const auto state = value<BrowserAgentBrowserState>(dispatch(request("browser.state"), windows()));
    ASSERT_EQ(state.windows.size(), 2u);
    EXPECT_FALSE(state.windows[0].groups[0].activeTabID);
}

class FocusBeyondTheLastPane : public BrowserAgentStateEdited {
protected:
    FocusBeyondTheLastPane()
        : BrowserAgentStateEdited([](BrowserWindowState& state) {
              // There are two panes, so the last valid index is 1. The stored 7 must be reported
              // as 1, and the tab marked active must then come from that pane.
              state.focusedGroupIndex = 7;
              state.groups[1].title = "Research";
              state.groups[1].purpose = "research";
          })
    {
    }
};

TEST_F(FocusBeyondTheLastPane, TheStateReportsTheClampedFocusAndTheShownPanel)
{
    // Both panels are open at once, one on each side, so that the state has to choose which of
    // them to report.
    first->openPanel(BrowserPanel::bookmarks);
    first->openPanel(BrowserPanel::terminal);

    auto state = value<BrowserAgentBrowserState>(dispatch(request("browser.state"), windows()));
    EXPECT_EQ(state.socketPath, "/run/agent.sock");
    EXPECT_EQ(state.activeWindowID, first->id());
    ASSERT_EQ(state.windows.size(), 2u);
    const auto& window = state.windows[0];
    EXPECT_EQ(window.focusedGroupIndex, 1);
    EXPECT_EQ(window.activePanel, "terminal") << "the right panel wins over the left one";
    EXPECT_EQ(window.groups[1].title, "Research");
    EXPECT_EQ(window.groups[1].purpose, "research");
    EXPECT_EQ(window.groups[1].tabs[0].isActive, true) << "the clamped group's active tab";
    EXPECT_FALSE(state.windows[1].activePanel);

    // With the right side closed, the left panel that was open all along is reported again,
    // without being reopened.
    first->closeTerminalPanel();
    state = value<BrowserAgentBrowserState>(dispatch(request("browser.state"), windows()));
    EXPECT_EQ(state.windows[0].activePanel, "bookmarks");
    EXPECT_TRUE(state.windows[0].isRightPanelCollapsed);
}

TEST(BrowserAgentStateWithoutWindows, EveryMethodAnswersWithoutAWindow)
{
    const BrowserAgentWindows none;
    const auto state = value<BrowserAgentBrowserState>(dispatch(request("browser.state"), none));
    EXPECT_TRUE(state.windows.empty());
    EXPECT_FALSE(state.activeWindowID);
    EXPECT_TRUE(value<std::vector<BrowserAgentTab>>(dispatch(request("tabs.list"), none)).empty());
    EXPECT_TRUE(value<std::vector<BrowserAgentTab>>(
                    dispatch(request("tabs.search", {{"query", "x"}}), none))
                    .empty());
    // With no page to ask, the answer falls back to the configured user agent, which fills both
    // the effective and the configured field.
    const auto userAgent = value<BrowserAgentUserAgent>(dispatch(request("browser.userAgent"), none));
    EXPECT_EQ(userAgent.effectiveUserAgent, std::string(configuredUserAgent));
    EXPECT_EQ(userAgent.configuredUserAgent, std::string(configuredUserAgent));
    EXPECT_EQ(userAgent.source, "custom");
    EXPECT_EQ(userAgent.platform, "Linux");
    EXPECT_FALSE(userAgent.containsTavrinIdentifier);

    // The error code depends on the method: the page readers say the tab was not found, while the
    // screenshot reports its own code even though an output path is sent.
    const std::vector<std::pair<std::string, std::string>> failures{
        {"tab.active", "no_active_tab"},      {"page.errors", "tab_not_found"},
        {"page.text", "tab_not_found"},       {"page.html", "tab_not_found"},
        {"page.reader", "tab_not_found"},     {"page.screenshot", "invalid_screenshot"},
    };
    for (const auto& [method, code] : failures) {
        const auto response = dispatch(request(method, {{"output", "/tmp/x.png"}}), none);
        ASSERT_FALSE(response.ok) << method;
        EXPECT_EQ(response.error->code, code) << method;
        EXPECT_EQ(response.id, "r-1");
        EXPECT_FALSE(response.activity);
    }
    EXPECT_EQ(dispatch(request("tab.active"), none).error->message, "No active tab.");
}

class AURLlessTab : public BrowserAgentStateEdited {
protected:
    AURLlessTab()
        : BrowserAgentStateEdited([](BrowserWindowState& state) {
              // The title and the missing URL sit on the same tab, so a match on it can come from
              // the title alone.
              state.groups[0].tabs[1].title = "Weekly Report";
              state.groups[0].tabs[1].url.reset();
          })
    {
    }
};

TEST_F(AURLlessTab, SearchLowerCasesBothSidesAndKeepsTheQueryUntrimmed)
{
    const Tab plain = tabOf(first, 0, 1);
    ASSERT_FALSE(plain.url);
    struct Case {
        std::optional<std::string> query;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {std::nullopt, 6}, // every tab
        {"", 6},
        {"WEEKLY", 1},     // capitals find small letters
        {"G0-T0.TEST", 2}, // found through the URL, in both windows
        {" report", 1},    // the leading space is kept and is in the title
        {" weekly", 0},    // ... and is not before "Weekly"
        {"https://", 5},   // the tab without a URL is found only by title
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.value_or("(missing)"));
        std::map<std::string, std::string> params;
        // A missing query sends no key at all, while the empty one is sent as empty text. Both
        // must match every tab, but they reach the service as different requests.
        if (c.query) {
            params["query"] = *c.query;
        }
        const auto tabs =
            value<std::vector<BrowserAgentTab>>(dispatch(request("tabs.search", params), windows()));
        EXPECT_EQ(tabs.size(), c.count);
    }
    const auto tabs = value<std::vector<BrowserAgentTab>>(
        dispatch(request("tabs.search", {{"query", "weekly"}}), windows()));
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].id, plain.id);
    EXPECT_FALSE(tabs[0].url);
    // A tab without a URL leaves the key out of its JSON instead of writing null, so a client has
    // to test for the key.
    EXPECT_FALSE(toJSON(tabs[0]).contains("url"));
}

TEST_F(BrowserAgentStateTests, TheUserAgentComesFromTheAddressedPage)
{
    const Tab tab = tabOf(second, 0, 1);
    // Asking for the controller makes the tab's engine if it has none yet. It must come before the
    // engine is looked up, or the lookup could return null.
    second->controller(tab);
    auto* engine = second.engine(tab.id);
    ASSERT_NE(engine, nullptr);
    engine->agentScriptAnswer = [](const std::string&) {
        return Result<std::string>(std::string("Mozilla/5.0 tavrin-test"));
    };
    const auto userAgent = value<BrowserAgentUserAgent>(
        dispatch(request("browser.userAgent", {{"id", tab.id.uuidString()}}), windows()));
    // The exact script list shows that the page itself was asked, once, and that its raw answer is
    // used without further decoding.
    EXPECT_EQ(engine->agentScripts, (std::vector<std::string>{"navigator.userAgent"}));
    EXPECT_EQ(userAgent.effectiveUserAgent, "Mozilla/5.0 tavrin-test");
    EXPECT_TRUE(userAgent.containsTavrinIdentifier);

    // The tab stays the same and just the script's answer changes. A script failure must surface
    // as "js_failed" with the exception's own message, not fall back to the configured user agent.
    engine->agentScriptAnswer = [](const std::string&) {
        return Result<std::string>::failure(ScriptEvaluationError("ReferenceError: boom"));
    };
    const auto failed =
        dispatch(request("browser.userAgent", {{"id", tab.id.uuidString()}}), windows());
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error->code, "js_failed");
    EXPECT_EQ(failed.error->message, "ReferenceError: boom");
    EXPECT_EQ(failed.id, "r-1");
}

// The registry lists the window the user focused last first, so "active" acts where the
// user is; windows never focused follow in the order they registered.
TEST(BrowserAgentWindowOrder, TheMostRecentlyFocusedWindowComesFirst)
{
    testing::TemporaryDirectory folder;
    BrowserAgentRegistry registry(folder.path(), testing::freeTCPPort());
    auto a = std::make_shared<testing::FakeWindow>();
    auto b = std::make_shared<testing::FakeWindow>();
    auto c = std::make_shared<testing::FakeWindow>();
    registry.registerWindow(a);
    registry.registerWindow(b);
    registry.registerWindow(c);
    // Asks the registry anew at each call, so a changed serial shows without registering again.
    // The raw pointers stay valid because `a`, `b` and `c` hold their windows until the test ends.
    const auto order = [&] {
        std::vector<BrowserAgentWindowModel*> result;
        for (const auto& window : registry.liveWindows()) {
            result.push_back(window.get());
        }
        return result;
    };
    EXPECT_EQ(order(), (std::vector<BrowserAgentWindowModel*>{a.get(), b.get(), c.get()}));
    // The highest serial comes first. With b at 4, a and c are still tied at their starting value
    // and keep their registration order, giving b, a, c. With c then at 9, the order is c, b, a.
    b->focusSerial = 4;
    EXPECT_EQ(order(), (std::vector<BrowserAgentWindowModel*>{b.get(), a.get(), c.get()}));
    c->focusSerial = 9;
    EXPECT_EQ(order(), (std::vector<BrowserAgentWindowModel*>{c.get(), b.get(), a.get()}));
}

TEST(BrowserAgentWindowOrder, FocusingTheSecondWindowMakesItTheOneActiveAddresses)
{
    testing::CoordinatorHarness app(
        {.storedWorkspace = BrowserWorkspace{UUID(), {WindowHarness::windowWithGroups(1, 1),
                                                      WindowHarness::windowWithGroups(1, 1)}}});
    const auto firstWindow = app.window(0);
    const auto secondWindow = app.window(1);
    testing::TemporaryDirectory folder;
    BrowserAgentRegistry registry(folder.path(), testing::freeTCPPort());
    registry.registerWindow(firstWindow);
    registry.registerWindow(secondWindow);
    const auto ordered = [&] { return registry.liveWindows(); };
    // Neither window has been marked focused yet, so the one registered first is addressed.
    EXPECT_EQ(BrowserAgentService::viewModel(std::nullopt, ordered()), firstWindow);

    app->markFocused(secondWindow->id());
    EXPECT_GT(secondWindow->agentFocusSerial(), firstWindow->agentFocusSerial());
    EXPECT_EQ(BrowserAgentService::viewModel(std::nullopt, ordered()), secondWindow);
    EXPECT_EQ(BrowserAgentService::tab("active", ordered())->tab.id,
              secondWindow->focusedTab()->id);

    // Focusing the first window again must put it back in front, so a repeated focus has to give
    // it a newer serial than the second window's, not just mark it as focused once.
    app->markFocused(firstWindow->id());
    EXPECT_EQ(BrowserAgentService::viewModel("active", ordered()), firstWindow);
}

} // namespace
} // namespace tavrin
