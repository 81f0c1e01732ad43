// Which windows a request acts in, by the window whose terminal started its client: an
// agent acts where it was started, and a private window stays private.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tavrin {
namespace {

using testing::TemporaryDirectory;
using testing::WindowHarness;
using testing::writeFile;

using Params = std::map<std::string, std::string>;

// Two normal windows and a private one; the agent service with an artifact registry of
// its own.
class BrowserAgentWindowScopeTests : public ::testing::Test {
protected:
    BrowserAgentWindowScopeTests()
        : artifacts([this] { return std::vector<std::filesystem::path>{discoveryBase.path()}; })
    {
        service.useArtifactRegistry(artifacts);
        writeFile(cwd / "notes.md", "# Notes\n");
    }

    const WindowHarness& window(const std::string& name) const
    {
        return name == "normal" ? normal : name == "other" ? other : privateWindow;
    }
    std::string nameOf(const std::optional<UUID>& windowID) const
    {
        for (const char* name : {"normal", "other", "private"}) {
            if (windowID && window(name)->id() == *windowID) {
                return name;
            }
        }
        return "none";
    }
    std::map<std::string, std::size_t> tabCounts() const
    {
        std::map<std::string, std::size_t> counts;
        for (const char* name : {"normal", "other", "private"}) {
            counts[name] = window(name)->windowState().allTabs().size();
        }
        return counts;
    }
    // The window that gained a tab since `before`, "none" when none did.
    std::string grown(const std::map<std::string, std::size_t>& before) const
    {
        std::string found = "none";
        for (const auto& [name, count] : tabCounts()) {
            if (count > before.at(name)) {
                EXPECT_EQ(found, "none") << "a second window gained a tab: " << name;
                found = name;
            }
        }
        return found;
    }

    // The registry's list for the request: the window the person is in first.
    BrowserAgentWindows windowsFocusing(const std::string& first) const
    {
        BrowserAgentWindows windows{window(first).model};
        for (const char* name : {"normal", "other", "private"}) {
            if (name != first) {
                windows.push_back(window(name).model);
            }
        }
        return windows;
    }

    BrowserAgentResponse answer(const std::string& method, Params params,
                                const std::optional<std::string>& origin,
                                const BrowserAgentWindows& windows)
    {
        BrowserAgentRequest request{"r-1", method, std::move(params), std::nullopt};
        request.windowID = origin;
        std::vector<BrowserAgentResponse> answers;
        service.handle(request, windows, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
        EXPECT_EQ(answers.size(), 1u) << method;
        return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                               : answers.front();
    }

    std::optional<std::string> originID(const std::string& origin) const
    {
        if (origin == "outside") {
            return std::nullopt;
        }
        if (origin == "closed") {
            return UUID().uuidString();
        }
        if (origin == "empty") {
            return std::string(); // the shared file of a private window's terminal
        }
        return window(origin)->id().uuidString();
    }

    TemporaryDirectory cwd;
    TemporaryDirectory discoveryBase;
    TavrinArtifactRegistry artifacts;
    BrowserAgentService service;
    WindowHarness normal{{.windowState = WindowHarness::windowWithGroups(1, 2),
                          .withLibrary = false}};
    WindowHarness other{{.windowState = WindowHarness::windowWithGroups(1, 1),
                         .withLibrary = false, .tabRegistry = normal.registry}};
    WindowHarness privateWindow{{.windowState = WindowHarness::windowWithGroups(1, 1, true),
                                 .isPrivate = true, .withLibrary = false}};
};

TEST_F(BrowserAgentWindowScopeTests, AnAgentActsInTheWindowItWasStartedIn)
{
    struct Case {
        const char* origin;      // whose terminal started the client; "outside": none
        const char* personIsIn;  // the window focused last, first in the registry's list
        const char* acts;        // where tab.open, "active" and an artifact's tab go
        std::set<std::string> listed; // the windows tabs.list reports
    };
    const std::vector<Case> cases{
        // Outside any terminal (or from one whose environment was dropped): the normal
        // window the person is in or was in last; never a private window.
        {"outside", "private", "normal", {"normal", "other"}},
        {"outside", "normal", "normal", {"normal", "other"}},
        {"outside", "other", "other", {"normal", "other"}},
        {"empty", "private", "normal", {"normal", "other"}},
        // From a terminal: its own window, wherever the person is.
        {"normal", "private", "normal", {"normal", "other"}},
        {"normal", "other", "normal", {"normal", "other"}},
        {"other", "normal", "other", {"normal", "other"}},
        {"private", "normal", "private", {"private"}},
        {"private", "other", "private", {"private"}},
        // The terminal's window is gone: nothing is acted on.
        {"closed", "normal", "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " agent, person in " + c.personIsIn);
        const auto origin = originID(c.origin);
        const auto windows = windowsFocusing(c.personIsIn);

        auto before = tabCounts();
        const auto opened = answer("tab.open",
                                   {{"url", "https://example.test/?from=AGENT"},
                                    {"disposition", "new-tab"}},
                                   origin, windows);
        EXPECT_EQ(grown(before), c.acts);
        EXPECT_EQ(opened.ok, std::string(c.acts) != "none");

        const auto active = answer("tab.active", {}, origin, windows);
        const auto* tab = active.ok ? active.result->get<BrowserAgentTab>() : nullptr;
        EXPECT_EQ(nameOf(tab ? std::optional(tab->windowID) : std::nullopt), c.acts);

        const auto errors = answer("page.errors", {{"id", "active"}}, origin, windows);
        EXPECT_EQ(errors.ok, std::string(c.acts) != "none");

        before = tabCounts();
        const auto artifact = answer("artifact.create",
                                     {{"file", "notes.md"}, {"cwd", cwd.path().string()},
                                      {"open", "tab"}},
                                     origin, windows);
        EXPECT_EQ(artifact.ok, std::string(c.acts) != "none")
            << (artifact.error ? artifact.error->message : "");
        EXPECT_EQ(grown(before), c.acts);

        const auto list = answer("tabs.list", {}, origin, windows);
        std::set<std::string> listed;
        if (const auto* tabs =
                list.result ? list.result->get<std::vector<BrowserAgentTab>>() : nullptr) {
            for (const auto& entry : *tabs) {
                listed.insert(nameOf(entry.windowID));
            }
        }
        EXPECT_EQ(listed, c.listed);
    }
}

// A tab named by its id is reached from a normal window's terminal even in a private
// window (the person handed the agent that id); a private window's agent reaches nothing
// outside its window.
TEST_F(BrowserAgentWindowScopeTests, ExplicitTabIdsReachAPrivateWindowOnlyFromOutsideIt)
{
    struct Case {
        const char* origin;
        const char* target; // the window whose focused tab the "id" names
        bool reached;
    };
    const std::vector<Case> cases{
        {"outside", "private", true}, {"outside", "normal", true},
        {"empty", "private", true},
        {"normal", "private", true},  {"normal", "other", true},
        {"private", "private", true}, {"private", "normal", false},
        {"private", "other", false},  {"closed", "normal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " agent, tab of " + c.target);
        const std::string id = window(c.target).focusedTab().id.uuidString();
        const auto windows = windowsFocusing(c.target);
        const auto errors = answer("page.errors", {{"id", id}}, originID(c.origin), windows);
        EXPECT_EQ(errors.ok, c.reached);
        if (!c.reached) {
            // A window that has closed is said so whatever the method.
            EXPECT_EQ(errors.error->code, std::string(c.origin) == "closed" ? "window_not_found"
                                                                           : "tab_not_found");
        }
        const auto reloaded = answer("tab.reload", {{"id", id}}, originID(c.origin), windows);
        EXPECT_EQ(reloaded.ok, c.reached);
    }
}

// An agent outside a private window that knows one of its tab ids sees that tab and
// nothing else of the window, in every listing; the window's own agent sees all of it.
TEST_F(BrowserAgentWindowScopeTests, APrivateWindowReachedByOneTabsIdShowsThatTabAlone)
{
    WindowHarness crowded{{.windowState = WindowHarness::windowWithGroups(2, 2, true),
                           .isPrivate = true, .withLibrary = false}};
    const BrowserWindowState& state = crowded->windowState();
    // A tab behind another, in the pane not focused: neither active nor first.
    const UUID named = state.groups[1].tabs[1].id;
    const BrowserAgentWindows windows{crowded.model, normal.model, other.model};
    struct Case {
        const char* origin;
        std::size_t privateTabsSeen;
    };
    const std::vector<Case> cases{
        {"outside", 1}, {"empty", 1}, {"normal", 1}, {"other", 1}, {"crowded", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " agent");
        const auto origin = std::string(c.origin) == "crowded"
                                ? std::optional(crowded->id().uuidString())
                                : originID(c.origin);
        const Params byID{{"id", named.uuidString()}};
        for (const char* method : {"tabs.list", "tabs.search"}) {
            SCOPED_TRACE(method);
            Params params = byID;
            if (std::string(method) == "tabs.search") {
                params["query"] = ".test";
            }
            const auto listed = answer(method, params, origin, windows);
            ASSERT_TRUE(listed.ok);
            const auto* tabs = listed.result->get<std::vector<BrowserAgentTab>>();
            ASSERT_NE(tabs, nullptr);
            std::size_t seen = 0;
            std::size_t normalSeen = 0;
            for (const auto& tab : *tabs) {
                if (tab.windowID == crowded->id()) {
                    ++seen;
                    if (c.privateTabsSeen == 1) {
                        EXPECT_EQ(tab.id, named);
                    }
                } else {
                    ++normalSeen;
                }
            }
            EXPECT_EQ(seen, c.privateTabsSeen);
            EXPECT_EQ(normalSeen, c.privateTabsSeen == 1 ? 3u : 0u) << "the normal windows' tabs";
        }

        const auto browser = answer("browser.state", byID, origin, windows);
        ASSERT_TRUE(browser.ok);
        const auto* record = browser.result->get<BrowserAgentBrowserState>();
        ASSERT_NE(record, nullptr);
        const auto window = std::find_if(record->windows.begin(), record->windows.end(),
                                         [&](const auto& each) { return each.id == crowded->id(); });
        ASSERT_NE(window, record->windows.end());
        std::size_t seen = 0;
        for (const auto& group : window->groups) {
            seen += group.tabs.size();
            if (c.privateTabsSeen == 1) {
                EXPECT_EQ(group.id, state.groups[1].id);
                EXPECT_TRUE(!group.activeTabID || *group.activeTabID == named)
                    << "no other tab's id through the pane's active tab";
            }
        }
        EXPECT_EQ(seen, c.privateTabsSeen);
        EXPECT_EQ(window->groups.size(), c.privateTabsSeen == 1 ? 1u : 2u);
    }
}

// From the terminal of a window that has since closed, every method but the capabilities
// answers in the same words, whatever its parameters; with no window open at all the
// methods that open something say so in those words too, not that their input is bad.
TEST_F(BrowserAgentWindowScopeTests, EveryMethodOfAClosedWindowAnswersWindowNotFound)
{
    const std::string tabID = normal.focusedTab().id.uuidString();
    writeFile(cwd / "links.json", R"(["https://example.test/a"])");
    // Parameters that would be taken in a live window.
    const std::map<std::string, Params> given{
        {"tab.open", {{"url", "https://example.test/"}}},
        {"tab.navigate", {{"url", "https://example.test/"}}},
        {"split.open", {{"url", "https://example.test/"}}},
        {"split.focus", {{"index", "0"}}},
        {"split.resize", {{"index", "0"}, {"ratio", "0.5"}}},
        {"research.open", {{"url", "https://example.test/"}}},
        {"research.openMany", {{"file", "links.json"}, {"cwd", cwd.path().string()}}},
        {"artifact.create", {{"file", "notes.md"}, {"cwd", cwd.path().string()}}},
        {"artifact.update",
         {{"artifactId", "artifact-" + UUID().uuidString()}, {"file", "notes.md"},
          {"cwd", cwd.path().string()}}},
        {"link.open", {{"url", "https://example.test/"}}},
        {"link.artifact", {{"artifactId", "artifact-1"}}},
        {"tabs.search", {{"query", "g1"}}},
        {"page.verify", {{"goal", "page_loaded"}}},
        {"page.screenshot", {{"output", (cwd / "shot.png").string()}}},
        {"dom.query", {{"selector", "body"}}},
        {"act.fill", {{"selector", "input"}, {"text", "x"}}},
    };
    std::size_t asked = 0;
    for (const std::string_view name : BrowserAgentService::methodNames()) {
        const std::string method(name);
        if (method == "browser.capabilities") {
            continue;
        }
        const auto found = given.find(method);
        Params params = found != given.end() ? found->second : Params{};
        for (const bool namesTab : {false, true}) {
            SCOPED_TRACE(method + (namesTab ? " with a tab id" : " for the active tab"));
            Params withTab = params;
            if (namesTab) {
                withTab["id"] = tabID;
            }
            const auto answered = answer(method, withTab, originID("closed"),
                                         windowsFocusing("normal"));
            ASSERT_TRUE(answered.error);
            EXPECT_EQ(answered.error->code, "window_not_found");
            EXPECT_EQ(answered.error->message, "No Tavrin window is available.");
            ++asked;
        }
    }
    EXPECT_EQ(asked, 2 * (BrowserAgentService::methodCount - 1));

    // No window at all, from outside any terminal.
    for (const char* method : {"tab.open", "split.open", "split.focus", "split.resize",
                               "research.open", "research.openMany"}) {
        SCOPED_TRACE(method);
        const auto answered = answer(method, given.at(method), std::nullopt, {});
        ASSERT_TRUE(answered.error);
        EXPECT_EQ(answered.error->code, "window_not_found");
        EXPECT_EQ(answered.error->message, "No Tavrin window is available.");
    }
}

} // namespace
} // namespace tavrin
