// An agent acting in a window while that window closes: from the moment it starts to close
// the window is gone for agents, whatever the method, however the close began, though its
// model lives on for a while (its views, its engines' last reports) and stays in the
// registry's list. Nothing is made in it and nothing acts through an engine it no longer has.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/BrowserViewModel.hpp"

#include "Application/Agent/BrowserAgentServiceHarness.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin {
namespace {

using testing::CoordinatorHarness;
using testing::FakeBrowserEngine;
using testing::TemporaryDirectory;
using testing::WindowHarness;
using testing::writeFile;

using Params = std::map<std::string, std::string>;

constexpr const char* noWindow = "No Tavrin window is available.";

// Two normal windows: the agent's ("first", one tab with pages behind and ahead of it) and
// another ("second", two tabs). The registry's list holds both models for the whole test,
// as the models outlive their close.
class TwoWindows {
public:
    TwoWindows()
        : app({.storedWorkspace = BrowserWorkspace{UUID(),
                                                   {WindowHarness::windowWithGroups(1, 1),
                                                    WindowHarness::windowWithGroups(1, 2)}}}),
          service(app.scheduler, app.clock)
    {
        first = app.window(0);
        second = app.window(1);
        windows = {first, second};
        firstTab = first->windowState().allTabs().front().id;
        for (const auto& model : {first, second}) {
            for (const Tab& tab : model->windowState().allTabs()) {
                model->controller(tab);
                if (FakeBrowserEngine* engine = app.engine(tab.id)) {
                    engine->liveCanGoBack = true;
                    engine->liveCanGoForward = true;
                }
            }
        }
        app.settle();
        writeFile(cwd / "notes.md", "# Notes\n");
        writeFile(cwd / "links.json", R"(["https://example.test/a"])");
    }

    // Sends from the terminal of `origin` (none: an agent started outside the browser),
    // lets what the request scheduled run, and hands back the one answer.
    BrowserAgentResponse answer(const std::string& method, Params params,
                                const std::optional<UUID>& origin)
    {
        std::vector<BrowserAgentResponse> answers;
        const BrowserAgentRequest request{
            "q", method, std::move(params), std::nullopt,
            origin ? std::optional(origin->uuidString()) : std::nullopt};
        service.handle(request, windows, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
        app.settle();
        EXPECT_EQ(answers.size(), 1u) << method;
        return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                               : answers.front();
    }

    // Engines made in either registry so far.
    std::size_t enginesMade() const
    {
        std::size_t count = 0;
        for (const auto& profile : app.profiles(false)) {
            count += profile->engineCount();
        }
        return count;
    }

    bool firstIsOpen() const
    {
        for (const auto& model : app->windows()) {
            if (model == first) {
                return true;
            }
        }
        return false;
    }

    // What a method needs to act in a live window.
    Params paramsFor(const std::string& method) const
    {
        const std::map<std::string, Params> given{
            {"tab.open", {{"url", "https://example.test/"}}},
            {"tab.navigate", {{"url", "https://example.test/"}}},
            {"split.open", {{"url", "https://example.test/"}}},
            {"split.focus", {{"index", "0"}}},
            {"split.resize", {{"index", "0"}, {"ratio", "0.5"}}},
            {"research.open", {{"url", "https://example.test/"}}},
            {"research.openMany", {{"file", "links.json"}, {"cwd", cwd.path().string()}}},
            {"artifact.create", {{"file", "notes.md"}, {"cwd", cwd.path().string()}}},
            {"link.open", {{"url", "https://example.test/"}}},
            {"tabs.search", {{"query", "g1"}}},
            {"page.verify", {{"goal", "page_loaded"}}},
            {"page.screenshot", {{"output", (cwd / "shot.png").string()}}},
            {"dom.query", {{"selector", "body"}}},
            {"act.fill", {{"selector", "input"}, {"text", "x"}}},
        };
        const auto found = given.find(method);
        return found != given.end() ? found->second : Params{};
    }

    CoordinatorHarness app;
    BrowserAgentService service;
    std::shared_ptr<BrowserViewModel> first;
    std::shared_ptr<BrowserViewModel> second;
    BrowserAgentWindows windows;
    UUID firstTab;
    TemporaryDirectory cwd;
};

// The agent closes its window's only tab, which closes the window, and at once asks for a
// page, a step back and a step forward there: the window is gone, and it says so each time.
TEST(BrowserAgentClosingWindow, RequestsRightAfterClosingTheWindowsLastTabFindNoWindow)
{
    struct Case {
        const char* then;
        Params params;
    };
    const std::vector<std::vector<Case>> runs{
        {{"tab.navigate", {{"url", "https://example.test/next"}}}, {"tab.back", {}},
         {"tab.forward", {}}},
        {{"tab.navigate", {{"url", "https://example.test/next"}}}, {"tab.navigate",
          {{"url", "https://example.test/again"}}}, {"tab.forward", {}}},
        {{"tab.open", {{"url", "https://example.test/next"}}}, {"tab.back", {}},
         {"tab.reload", {}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string("then ") + run[0].then);
        TwoWindows fresh;
        const auto closed =
            fresh.answer("tab.close", {{"id", fresh.firstTab.uuidString()}}, fresh.first->id());
        EXPECT_EQ(testing::okWordOf(closed), "closed");
        ASSERT_FALSE(fresh.firstIsOpen());
        const std::size_t engines = fresh.enginesMade();
        for (const Case& c : run) {
            SCOPED_TRACE(c.then);
            const auto answered = fresh.answer(c.then, c.params, fresh.first->id());
            ASSERT_TRUE(answered.error);
            EXPECT_EQ(answered.error->code, "window_not_found");
            EXPECT_EQ(answered.error->message, noWindow);
        }
        EXPECT_FALSE(fresh.first->windowState().hasTabs()) << "no tab is made in it";
        EXPECT_EQ(fresh.enginesMade(), engines) << "no page is made for it";
        EXPECT_EQ(fresh.second->windowState().allTabs().size(), 2u);
    }
}

// Every method right after the window closed, however the close came: by the agent's
// closing its last tab (no question), or by the person's × and "Close Window".
TEST(BrowserAgentClosingWindow, EveryMethodAfterTheCloseAnswersThatTheWindowIsGone)
{
    struct Way {
        const char* name;
        std::function<void(TwoWindows&)> close;
    };
    const std::vector<Way> ways{
        {"the agent closed its last tab",
         [](TwoWindows& t) {
             t.answer("tab.close", {{"id", t.firstTab.uuidString()}}, t.first->id());
         }},
        {"the person answered Close Window",
         [](TwoWindows& t) {
             t.app->requestCloseWindow(t.first->id(), nullptr);
             ASSERT_EQ(t.app.confirmation.questions.size(), 1u);
             t.app.confirmation.answer(true);
             t.app.settle();
         }},
        {"the window manager closed it",
         [](TwoWindows& t) {
             t.app->noteWindowClosedFromSystem(t.first->id());
             t.app.settle();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TwoWindows fresh;
        way.close(fresh);
        ASSERT_FALSE(fresh.firstIsOpen());
        const std::size_t engines = fresh.enginesMade();
        const std::size_t tabsLeft = fresh.first->windowState().allTabs().size();
        for (const std::string_view name : BrowserAgentService::methodNames()) {
            const std::string method(name);
            if (method == "browser.capabilities") {
                continue;
            }
            for (const bool namesTab : {false, true}) {
                SCOPED_TRACE(method + (namesTab ? " naming its tab" : " for the active tab"));
                Params params = fresh.paramsFor(method);
                if (namesTab) {
                    params["id"] = fresh.firstTab.uuidString();
                }
                const auto answered = fresh.answer(method, params, fresh.first->id());
                ASSERT_TRUE(answered.error);
                EXPECT_EQ(answered.error->code, "window_not_found");
                EXPECT_EQ(answered.error->message, noWindow);
            }
        }
        // An agent from outside the browser that names the closed window's tab reaches
        // nothing of it; what it opens goes to the window still open.
        for (const char* method :
             {"tab.navigate", "tab.back", "tab.forward", "tab.reload", "tab.select", "tab.close"}) {
            SCOPED_TRACE(std::string(method) + " from outside");
            Params params = fresh.paramsFor(method);
            params["id"] = fresh.firstTab.uuidString();
            const auto answered = fresh.answer(method, params, std::nullopt);
            EXPECT_FALSE(answered.ok);
        }
        const auto opened = fresh.answer(
            "tab.open", {{"url", "https://example.test/"}, {"disposition", "new-tab"}},
            std::nullopt);
        EXPECT_TRUE(opened.ok);
        EXPECT_EQ(fresh.second->windowState().allTabs().size(), 3u);
        EXPECT_EQ(fresh.first->windowState().allTabs().size(), tabsLeft) << "no tab made in it";
        EXPECT_EQ(fresh.enginesMade(), engines + 1) << "only the tab opened in the open window";
    }
}

// The agent steps back, loads and reloads in a loop while the person closes its window by
// the × (the question stands for a few requests, then "Close Window", or "Cancel" and later
// "Close Window"): while the window stands the agent acts in it, from the close on every
// request finds no window, and the browser goes on.
TEST(BrowserAgentClosingWindow, APersonsCloseDuringALoopOfRequestsEndsTheAgentsWindow)
{
    enum class Person { clicksX, answersClose, answersCancel };
    struct Case {
        const char* name;
        std::map<int, Person> acts; // before which request the person acts
    };
    const std::vector<Case> cases{
        {"Close Window", {{4, Person::clicksX}, {8, Person::answersClose}}},
        {"Cancel, then Close Window",
         {{3, Person::clicksX},
          {6, Person::answersCancel},
          {11, Person::clicksX},
          {15, Person::answersClose}}},
    };
    const std::vector<std::pair<std::string, Params>> loop{
        {"tab.back", {}},
        {"tab.navigate", {{"url", "https://example.test/next"}}},
        {"tab.forward", {}},
        {"tab.reload", {}},
        {"tab.open", {{"url", "https://example.test/opened"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWindows fresh;
        std::optional<std::size_t> enginesAtClose;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("request " + std::to_string(step));
            if (const auto act = c.acts.find(step); act != c.acts.end()) {
                if (act->second == Person::clicksX) {
                    fresh.app->requestCloseWindow(fresh.first->id(), nullptr);
                } else {
                    fresh.app.confirmation.answer(act->second == Person::answersClose);
                }
                fresh.app.settle();
            }
            const bool open = fresh.firstIsOpen();
            if (!open && !enginesAtClose) {
                enginesAtClose = fresh.enginesMade();
            }
            const auto& [method, params] = loop[static_cast<std::size_t>(step) % loop.size()];
            const auto answered = fresh.answer(method, params, fresh.first->id());
            if (open) {
                EXPECT_TRUE(answered.ok) << method << ": " << testing::errorOf(answered).first;
            } else {
                ASSERT_TRUE(answered.error) << method;
                EXPECT_EQ(answered.error->code, "window_not_found") << method;
            }
        }
        ASSERT_FALSE(fresh.firstIsOpen());
        ASSERT_TRUE(enginesAtClose);
        EXPECT_EQ(fresh.enginesMade(), *enginesAtClose) << "nothing made after the close";
        for (const Tab& tab : fresh.first->windowState().allTabs()) {
            EXPECT_EQ(fresh.app.engine(tab.id), nullptr) << "its pages went with it";
        }
        EXPECT_EQ(fresh.app->windows().size(), 1u);
        EXPECT_EQ(fresh.app->windows().front(), fresh.second);
    }
}

} // namespace
} // namespace tavrin
