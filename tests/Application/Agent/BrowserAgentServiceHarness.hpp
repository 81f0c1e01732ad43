#pragma once

// The agent service over a real window model on fakes, with time that moves only when
// the test moves it:
//
//     BrowserAgentServiceHarness agent({.windowState = WindowHarness::windowWithGroups(2, 2)});
//     agent.showPage(tab, probe().with("textLength", 10));  // what the tab's page answers
//     agent.send(request("tab.wait", {{"id", id}}));         // answers collect in `answers`
//     agent.advance(0.6);                                     // timers and the clock move
//
// The clock reads the scheduler's own time, so deadlines and timers agree.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/Result.hpp"

#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing {

class SchedulerClock final : public Clock {
public:
    explicit SchedulerClock(std::shared_ptr<FakeScheduler> scheduler)
        : scheduler_(std::move(scheduler))
    {
    }
    Date now() const override { return start_.addingSeconds(scheduler_->now()); }

private:
    std::shared_ptr<FakeScheduler> scheduler_;
    Date start_ = Date::fromSecondsSince1970(1'700'000'000);
};

// A probe result as the page script makes it: an ordinary page with a little text;
// `with` changes one key.
struct ProbeJSON {
    Json object{
        {"title", "Example"},
        {"url", "https://example.test/"},
        {"text", "Some text"},
        {"textLength", 9},
        {"domNodeCount", 12},
        {"meaningfulContent", true},
        {"blockedSource", false},
        {"blockReason", nullptr},
        {"visibleErrorText", nullptr},
        {"visibleInteractiveCount", 3},
        {"modalCount", 0},
        {"overlayCount", 0},
        {"focusedElement", nullptr},
    };
    ProbeJSON with(const std::string& key, Json value) const
    {
        ProbeJSON copy = *this;
        copy.object[key] = std::move(value);
        return copy;
    }
    // A page showing a blocking phrase with the given reason word.
    ProbeJSON blocked(const std::string& reason) const
    {
        return with("blockedSource", true)
            .with("blockReason", reason)
            .with("visibleErrorText", "Blocked: " + reason);
    }
    ProbeJSON blank() const
    {
        return with("meaningfulContent", false).with("text", "").with("textLength", 0);
    }
    std::string dump() const { return object.dump(); }
};

inline BrowserAgentRequest agentRequest(std::string method,
                                        std::map<std::string, std::string> params = {})
{
    return {"q-1", std::move(method), std::move(params), std::nullopt};
}

class BrowserAgentServiceHarness {
public:
    explicit BrowserAgentServiceHarness(WindowHarnessOptions options = {})
        : window(std::move(options)),
          clock(std::make_shared<SchedulerClock>(window.scheduler)),
          service(window.scheduler, clock)
    {
        // The pages the window showed from the start have loaded.
        for (const Tab& tab : window->windowState().allTabs()) {
            finishLoad(tab.id);
        }
    }

    // The tab's engine, when it has one, reports its load ended.
    void finishLoad(const UUID& tabID)
    {
        if (FakeBrowserEngine* engine = window.engine(tabID)) {
            engine->report([](Tab& tab) { tab.isLoading = false; });
            window.settle();
        }
    }

    BrowserAgentWindows windows() const { return {window.model}; }

    // The tab's engine (made now when it has none) answers every page script with
    // `page`; none: the script fails.
    FakeBrowserEngine& showPage(const Tab& tab, const std::optional<ProbeJSON>& page)
    {
        // An engine made here has loaded the page it shows; one already loading goes on.
        const bool isMadeHere = window.engine(tab.id) == nullptr;
        window->controller(tab);
        if (isMadeHere) {
            finishLoad(tab.id);
        }
        FakeBrowserEngine& engine = *window.engine(tab.id);
        if (page) {
            engine.agentScriptAnswer = [text = page->dump()](const std::string&) {
                return Result<std::string>(text);
            };
        } else {
            engine.agentScriptAnswer = [](const std::string&) {
                return Result<std::string>::failure(
                    std::make_exception_ptr(std::runtime_error("ReferenceError: boom")));
            };
        }
        return engine;
    }

    void send(const BrowserAgentRequest& request)
    {
        service.handle(request, windows(), "/run/agent.sock",
                       [this](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
    }
    // Sends and expects the answer at once.
    BrowserAgentResponse answer(const BrowserAgentRequest& request)
    {
        const std::size_t before = answers.size();
        send(request);
        EXPECT_EQ(answers.size(), before + 1) << request.method;
        return answers.size() == before + 1 ? answers.back()
                                            : BrowserAgentResponse::failure(std::nullopt, "none", "none");
    }

    void advance(double seconds) { window.scheduler->advance(seconds); }

    // The window's feed events with that title.
    std::size_t eventCount(const std::string& title) const
    {
        std::size_t count = 0;
        for (const auto& event : window->agentActivityEvents()) {
            count += event.title == title ? 1 : 0;
        }
        return count;
    }

    WindowHarness window;
    std::shared_ptr<SchedulerClock> clock;
    BrowserAgentService service;
    std::vector<BrowserAgentResponse> answers;
};

inline std::optional<std::string> okWordOf(const BrowserAgentResponse& response)
{
    if (!response.ok || !response.result) {
        return std::nullopt;
    }
    const auto* word = response.result->get<BrowserAgentValue::Ok>();
    return word ? std::optional(word->value) : std::nullopt;
}

inline const BrowserAgentObservation* observationOf(const BrowserAgentResponse& response)
{
    return response.ok && response.result ? response.result->get<BrowserAgentObservation>()
                                           : nullptr;
}

inline std::pair<std::string, std::string> errorOf(const BrowserAgentResponse& response)
{
    return response.error ? std::pair(response.error->code, response.error->message)
                          : std::pair(std::string("(ok)"), std::string());
}

} // namespace tavrin::testing
