#pragma once

// The agent method dispatcher: matches a request's method with the methods of protocol
// version 2, runs the matching branch against the live windows and answers through a
// completion, exactly once, on the main thread. Main thread only.

#include "Application/Agent/BrowserAgentModels.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class BrowserAgentService {
public:
    using Completion = std::function<void(BrowserAgentResponse)>;

    static constexpr std::int64_t protocolVersion = 2;
    static constexpr std::size_t methodCount = 48;

    BrowserAgentService() = default;
    BrowserAgentService(const BrowserAgentService&) = delete;
    BrowserAgentService& operator=(const BrowserAgentService&) = delete;

    // Executes one request that passed the token check. `socketPath` is the registry's,
    // reported by "browser.state". `completion` may be called after this returns (a page
    // script, a delay), always on the main thread.
    void handle(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                const std::string& socketPath, Completion completion);

    // Forgets the element references, reference counter and active snapshot of the tab's
    // page, once a navigation made them stale. Nothing is kept yet, so nothing is dropped.
    void invalidateDOMReferences(const UUID& tabID);

    // The method names in dispatch order, which is also the order "browser.capabilities"
    // advertises.
    static std::array<std::string_view, methodCount> methodNames();
    // Whether the method has its branch; every other method answers "not_implemented".
    static bool isBuilt(std::string_view method);
    static BrowserAgentCapabilities capabilities();

    // Parameter rules every branch follows. A parameter is its key's value; an absent key
    // is absent and the empty text is present.
    static std::optional<std::string> parameter(const BrowserAgentRequest& request,
                                                std::string_view key);
    // The whole text as a decimal integer: an optional sign and digits, nothing else, in
    // the signed 64-bit range.
    static std::optional<std::int64_t> wholeNumber(std::string_view text);
    // The whole text as a finite double ("0.5", "+2", "1e-3", "0x1p-2"); surrounding space,
    // "nan" and "inf" do not read.
    static std::optional<double> fractionalNumber(std::string_view text);

private:
    // One request on its way through a branch. A branch that answers later copies what it
    // keeps (the request, the windows, the completion): the references end with the call.
    struct Call {
        const BrowserAgentRequest& request;
        const BrowserAgentWindows& windows;
        const std::string& socketPath;
        const Completion& completion;
    };
    using Branch = void (BrowserAgentService::*)(const Call& call);
    struct Method {
        std::string_view name;
        Branch branch; // null until the method is built: it answers "not_implemented"
    };
    static const std::array<Method, methodCount>& methodTable();

    void browserCapabilities(const Call& call);
};

} // namespace tavrin
