#pragma once

// Helpers for the tests of the agent endpoint: free ports, exchanges that keep the main
// context running (the registry answers there) and a fake window.

#include "TestSupport/InertAgentWindowActions.hpp"
#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Support/JSON.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/LogCapture.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::testing {

// Runs the exchange on another thread while this (the main) thread serves the main
// context, as the browser's main loop would.
inline std::string exchangeServingMainQueue(const BrowserAgentClient::Endpoint& endpoint,
                                            const std::string& request)
{
    auto answer = std::async(std::launch::async, [endpoint, request] {
        return BrowserAgentClient::exchange(endpoint, request, std::chrono::seconds(30));
    });
    MainQueue::runUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 40);
    return answer.get();
}

inline BrowserAgentResponse decodeResponse(const std::string& text)
{
    return browserAgentResponseFromJSON(json::parse(text), DateCoding::secondsSinceReferenceDate);
}

inline std::string requestText(const std::optional<std::string>& id, const std::string& method,
                               const std::optional<std::string>& token,
                               std::map<std::string, std::string> params = {})
{
    return toJSON(BrowserAgentRequest{id, method, std::move(params), token}).dump();
}

inline std::optional<std::string> errorCode(const BrowserAgentResponse& response)
{
    return response.error ? std::optional(response.error->code) : std::nullopt;
}

// A window with no tabs or engines, for the registry's bookkeeping.
class FakeWindow : public InertAgentWindowActions {
public:
    explicit FakeWindow(UUID id = UUID()) : id_(id) { state_.id = id; }
    UUID windowID() const override { return id_; }
    const BrowserWindowState& agentWindowState() const override { return state_; }
    std::optional<std::string> agentRightPanelName() const override { return std::nullopt; }
    std::optional<std::string> agentLeftPanelName() const override { return std::nullopt; }
    std::optional<UUID> agentElementFullscreenTabID() const override { return std::nullopt; }
    std::optional<Tab> focusedTab() const override { return std::nullopt; }
    std::shared_ptr<BrowserEngine> controller(const Tab&) override { return nullptr; }
    void publishAgentActivity(const BrowserAgentActivityEvent&) override {}
    std::uint64_t agentFocusSerial() const override { return focusSerial; }

    std::uint64_t focusSerial = 0;

private:
    UUID id_;
    BrowserWindowState state_;
};

} // namespace tavrin::testing
