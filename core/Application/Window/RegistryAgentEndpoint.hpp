/*
 * Passes each call of the window's agent port straight to the agent registry, with the arguments
 * as they came. It keeps no copy of the socket path, token or TCP address, so a caller reads what
 * the registry answers at that moment.
 */
#pragma once

// The window's agent endpoint over the process-wide agent registry.

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Window/WindowPorts.hpp"

namespace tavrin {

class RegistryAgentEndpoint final : public AgentEndpoint {
public:
    explicit RegistryAgentEndpoint(BrowserAgentRegistry& registry) : registry_(registry) {}

    std::string socketPath() const override { return registry_.socketPath(); }
    std::string token() const override { return registry_.token(); }
    std::string tcpHost() const override { return registry_.tcpHost(); }
    std::uint16_t tcpPort() const override { return registry_.tcpPort(); }
    void registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window) override
    {
        registry_.registerWindow(window);
    }
    void forgetWindow(const UUID& windowID) override { registry_.forgetWindow(windowID); }
    void invalidateDOMReferences(const UUID& tabID) override
    {
        registry_.invalidateDOMReferences(tabID);
    }
    void forgetTab(const UUID& tabID) override { registry_.forgetTab(tabID); }
    void highlight(const std::string& ref, const std::optional<UUID>& tabID) override
    {
        registry_.highlight(ref, tabID);
    }
    std::optional<std::string> tokenFileProblem() const override
    {
        return registry_.tokenFileProblem();
    }

private:
    // Borrowed, not owned: the registry has to outlive this endpoint, since every method goes
    // through the reference and cannot tell whether it still stands.
    BrowserAgentRegistry& registry_;
};

} // namespace tavrin
