#pragma once

// The window operations an agent may ask of a window, each doing nothing: the base of the
// stand-in windows of tests and benchmarks that only read pages.

#include "Application/Agent/BrowserAgentWindowModel.hpp"

namespace tavrin::testing {

class InertAgentWindowActions : public BrowserAgentWindowModel {
public:
    void newTab(const std::optional<URL>&) override {}
    void split(const std::optional<URL>&) override {}
    UUID openResearchTab(const URL&, const std::string&, bool) override { return UUID(); }
    void navigateActiveTab(const URL&) override {}
    void select(const UUID&) override {}
    void close(const UUID&, bool) override {}
    bool agentGoBack(const UUID&) override { return false; }
    bool agentGoForward(const UUID&) override { return false; }
    bool agentReload(const UUID&) override { return false; }
    void focusGroup(std::int64_t) override {}
    void setSplitRatio(std::int64_t, double) override {}
    void notifyCaptchaIntervention(const UUID&, const std::string&, const std::optional<URL>&,
                                   const std::string&, const std::string&) override
    {
    }
    std::vector<UUID> refreshArtifactTabs(const std::string&) override { return {}; }
};

} // namespace tavrin::testing
