#pragma once

// A window model over WebKit engines in a shown window, one tab on a page served over
// loopback, and an agent service that asks it: the fixture of the gui tests of what an
// agent does beside the person.
//
//     start("/form");                         // shown, the page loaded
//     const auto answer = ask("tab.reload", {});
//     EXPECT_EQ(run(firstTab, "document.title"), "Order");

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::testing {

class AgentWindowGuiTest : public RootViewGuiTest {
protected:
    using Params = std::map<std::string, std::string>;

    void TearDown() override
    {
        RootViewGuiTest::TearDown();
        if (harness) {
            harness->model.reset();
        }
        if (pages) {
            pages->removeAllControllers();
        }
    }

    // A window of that size with one tab on the served page, shown, its page loaded.
    void start(const std::string& path, int width = 1100, int height = 760)
    {
        pages = std::make_shared<TabRegistry>(WebKitBrowserProfile::incognito(),
                                              std::make_shared<MainQueueScheduler>());
        const Tab first = Tab::fresh(URL::parse(server.url(path)));
        harness = std::make_unique<WindowHarness>(WindowHarnessOptions{
            .windowState = BrowserWindowState(UUID(), {TabGroup({first})}),
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = pages;
                parameters.scheduler = pages->scheduler();
            }});
        presentRoot(*harness, width, height);
        firstTab = first.id;
        waitUntilShows(server.url(path));
    }

    // Waits until the first tab is in front, has loaded and reads `address`.
    void waitUntilShows(const std::string& address)
    {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto tab = (*harness)->focusedTab();
                const auto engine = pages->controller(firstTab);
                return tab && !tab->isLoading && tab->url &&
                       tab->url->absoluteString() == address && engine &&
                       engine->agentNavigationState().phase == "finished";
            },
            30))
            << address;
    }

    // The agent's request and its answer.
    BrowserAgentResponse ask(std::string method, Params params)
    {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"a-1", std::move(method), std::move(params), std::nullopt},
                       {harness->model}, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 30));
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }

    // A script's text in the tab, as the agent's page methods run it.
    std::string run(const UUID& tabID, const std::string& script)
    {
        std::optional<BrowserAgentJSResponse> answer;
        BrowserAgentService::evaluateJavaScript(
            script, {"a-0", "page.text", {{"id", tabID.uuidString()}}, std::nullopt},
            {harness->model},
            [&](BrowserAgentJSResponse response, std::optional<UUID>) { answer = response; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10));
        EXPECT_TRUE(answer && answer->ok) << (answer ? answer->message : "") << script;
        return answer ? answer->text : std::string();
    }

    LocalHTTPServer server;
    std::shared_ptr<TabRegistry> pages;
    std::unique_ptr<WindowHarness> harness;
    BrowserAgentService service;
    UUID firstTab;
};

} // namespace tavrin::testing
