// What an agent does in a real window never takes the keys from where the person types,
// and a focus the agent's own script gave is not the person typing. A window model over
// WebKit engines in a shown window, pages served over loopback, real keys through X.

#include "Support/MainQueue.hpp"
#include "TestSupport/AgentWindowGuiTest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavrin {
namespace {

class BrowserAgentPersonFocusGuiTests : public testing::AgentWindowGuiTest {};

// The agent fills a field of its own tab (which focuses it), then opens a new tab and
// waits for it: nobody is typing, so the tab opens in front, loads and is observed.
TEST_F(BrowserAgentPersonFocusGuiTests, AFieldTheAgentFilledIsNotThePersonTyping)
{
    server.route("/search", {200, "text/html; charset=utf-8",
                             "<!doctype html><title>Search</title><input id=q>"});
    server.route("/next", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Next page</title><main><h1>Next</h1>"
                           "<p>Some words a person would read on the next page.</p></main>"});
    start("/search");

    const BrowserAgentResponse filled = ask(
        "act.fill", {{"id", firstTab.uuidString()}, {"selector", "#q"}, {"text", "hello"},
                     {"wait", "none"}});
    ASSERT_TRUE(filled.ok) << (filled.error ? filled.error->message : "");
    EXPECT_EQ(run(firstTab, "document.getElementById('q').value"), "hello");
    // The page has told the window which field has the focus.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto engine = pages->controller(firstTab);
            return engine && engine->hasEditableFocus();
        },
        10));
    EXPECT_FALSE((*harness)->personIsTyping());

    const BrowserAgentResponse opened =
        ask("tab.open", {{"url", server.url("/next")}, {"disposition", "new-tab"},
                         {"wait", "meaningful"}});
    ASSERT_TRUE(opened.ok);
    const auto* observation =
        opened.result ? opened.result->get<BrowserAgentObservation>() : nullptr;
    ASSERT_NE(observation, nullptr) << "no observation of the new tab";
    EXPECT_EQ(observation->page.url.value_or(""), server.url("/next"));
    EXPECT_EQ(observation->page.title, "Next page");
    EXPECT_TRUE(server.wasRequested("/next"));
    ASSERT_TRUE((*harness)->focusedTab());
    EXPECT_NE((*harness)->focusedTab()->id, firstTab) << "the new tab opened in front";
}

// The person types into a text area, a key every 120 ms; meanwhile an agent fills another
// field of the same page. Every key of the person's lands in their text area.
TEST_F(BrowserAgentPersonFocusGuiTests, AnAgentsFillLeavesTheFieldThePersonTypesIn)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.route("/form",
                 {200, "text/html; charset=utf-8",
                  "<!doctype html><title>Form</title><body style='margin:0'>"
                  "<textarea id=f1 style='position:fixed;left:0;top:0;width:100%;"
                  "height:calc(100% - 60px);margin:0;border:0'></textarea>"
                  "<input id=f2 style='position:fixed;left:0;bottom:0'></body>"});
    start("/form");
    const std::string target =
        "--window " + std::to_string(testing::xWindowID(*window)) + " ";
    ASSERT_TRUE(testing::xdotool("mousemove " + target + "550 380"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return run(firstTab, "document.activeElement.id") == "f1"; }, 10));

    const std::string typed = "person-types-this";
    std::atomic<bool> done = false;
    std::thread person([&] {
        testing::xdotool("type --delay 120 '" + typed + "'");
        done = true;
    });
    const bool started = MainQueue::runUntil(
        [&] { return run(firstTab, "document.getElementById('f1').value").size() >= 3; }, 20);
    const BrowserAgentResponse filled = ask(
        "act.fill", {{"id", firstTab.uuidString()}, {"selector", "#f2"}, {"text", "AGENTFILL"},
                     {"wait", "none"}});
    MainQueue::runUntil([&] { return done.load(); }, 60);
    person.join();
    ASSERT_TRUE(started);
    EXPECT_TRUE(filled.ok) << (filled.error ? filled.error->message : "");

    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return run(firstTab, "document.getElementById('f1').value") == typed; }, 10))
        << run(firstTab, "document.getElementById('f1').value");
    EXPECT_EQ(run(firstTab, "document.getElementById('f2').value"), "AGENTFILL");
    EXPECT_EQ(run(firstTab, "document.activeElement.id"), "f1");
}

} // namespace
} // namespace tavrin
