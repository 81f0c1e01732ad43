/*
 * Routes each agent request to the member function that carries it out, and holds the parsing
 * rules for its parameters. One fixed table pairs method names with member functions; dispatch,
 * the advertised command list and the built check all read it, so a new row reaches all three
 * together. A request is matched by name first, then the windows are narrowed to those it may use,
 * and only then does its branch run. Requests that fail before a branch is reached are answered
 * here with an error code. The number readers accept a text only as a whole, so a malformed
 * parameter reads as absent instead of half parsed.
 */
#include "Application/Agent/BrowserAgentService.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>

namespace tavrin {

BrowserAgentService::BrowserAgentService(std::shared_ptr<Scheduler> scheduler,
                                         std::shared_ptr<Clock> clock)
    : scheduler_(std::move(scheduler)), clock_(std::move(clock))
{
}

// Built once, on first use, and shared by every service. Several names share a branch: the six
// "act." rows lead to act, and "page.replaceText", "page.annotate" and "page.highlight" to
// pageMutation, so the request's method name is what tells them apart there. The row count must
// equal methodCount: extra rows do not compile, but missing ones would leave rows with an empty
// name and a null branch.
const std::array<BrowserAgentService::Method, BrowserAgentService::methodCount>&
BrowserAgentService::methodTable()
{
    // Dispatch order. A method whose branch is not built yet answers "not_implemented",
    // never a made-up success; its branch takes the place of the null when it lands.
    static const std::array<Method, methodCount> table{{
        {"browser.capabilities", &BrowserAgentService::browserCapabilities},
        {"browser.userAgent", &BrowserAgentService::browserUserAgent},
        {"browser.state", &BrowserAgentService::browserStateMethod},
        {"tabs.list", &BrowserAgentService::tabsList},
        {"tabs.search", &BrowserAgentService::tabsSearch},
        {"tab.active", &BrowserAgentService::tabActive},
        {"tab.open", &BrowserAgentService::tabOpen},
        {"tab.select", &BrowserAgentService::tabSelect},
        {"tab.close", &BrowserAgentService::tabClose},
        {"tab.navigate", &BrowserAgentService::tabNavigate},
        {"tab.back", &BrowserAgentService::tabBack},
        {"tab.forward", &BrowserAgentService::tabForward},
        {"tab.reload", &BrowserAgentService::tabReload},
        {"tab.wait", &BrowserAgentService::tabWait},
        {"split.open", &BrowserAgentService::splitOpen},
        {"split.focus", &BrowserAgentService::splitFocus},
        {"split.resize", &BrowserAgentService::splitResize},
        {"research.open", &BrowserAgentService::openResearch},
        {"research.openMany", &BrowserAgentService::openManyResearch},
        {"page.text", &BrowserAgentService::pageText},
        {"page.html", &BrowserAgentService::pageHTML},
        {"page.snapshot", &BrowserAgentService::pageSnapshot},
        {"page.reader", &BrowserAgentService::pageReader},
        {"page.observe", &BrowserAgentService::pageObserve},
        {"page.inspect", &BrowserAgentService::pageInspect},
        {"page.verify", &BrowserAgentService::pageVerify},
        {"page.errors", &BrowserAgentService::pageErrors},
        {"page.links", &BrowserAgentService::pageLinks},
        {"page.outline", &BrowserAgentService::pageOutline},
        {"page.screenshot", &BrowserAgentService::takeScreenshot},
        {"page.replaceText", &BrowserAgentService::pageMutation},
        {"page.annotate", &BrowserAgentService::pageMutation},
        {"page.highlight", &BrowserAgentService::pageMutation},
        {"page.overlay", &BrowserAgentService::pageOverlay},
        {"dom.query", &BrowserAgentService::domQuery},
        {"dom.html", &BrowserAgentService::domHTML},
        {"dom.click", &BrowserAgentService::domClick},
        {"dom.type", &BrowserAgentService::domType},
        {"act.click", &BrowserAgentService::act},
        {"act.type", &BrowserAgentService::act},
        {"act.fill", &BrowserAgentService::act},
        {"act.press", &BrowserAgentService::act},
        {"act.scroll", &BrowserAgentService::act},
        {"act.select", &BrowserAgentService::act},
        {"artifact.create", &BrowserAgentService::createArtifact},
        {"artifact.update", &BrowserAgentService::updateArtifact},
        {"link.open", &BrowserAgentService::linkOpen},
        {"link.artifact", &BrowserAgentService::linkArtifact},
    }};
    return table;
}

std::array<std::string_view, BrowserAgentService::methodCount> BrowserAgentService::methodNames()
{
    std::array<std::string_view, methodCount> names;
    for (std::size_t index = 0; index < methodCount; ++index) {
        // The views point at string literals in the table, so they stay valid after the local
        // array is copied out.
        names[index] = methodTable()[index].name;
    }
    return names;
}

// False covers two cases, a listed name with a null branch and a name that is not in the table at
// all.
bool BrowserAgentService::isBuilt(std::string_view method)
{
    for (const Method& candidate : methodTable()) {
        if (candidate.name == method) {
            return candidate.branch != nullptr;
        }
    }
    return false;
}

// Lists every row, whether or not its branch is null, so an advertised command may still answer
// "not_implemented".
BrowserAgentCapabilities BrowserAgentService::capabilities()
{
    BrowserAgentCapabilities capabilities;
    capabilities.protocolVersion = protocolVersion;
    for (const Method& method : methodTable()) {
        capabilities.commands.emplace_back(method.name);
    }
    capabilities.snapshotFormats = {"a11y-json", "compact-json", "compact-markdown"};
    capabilities.artifactTypes = {"markdown", "html"};
    capabilities.tavrinURLActions = {"open", "tab", "artifact", "panel", "highlight"};
    return capabilities;
}

// Every path either calls the completion once and returns, or hands it to exactly one branch,
// which then owes the answer.
void BrowserAgentService::handle(const BrowserAgentRequest& request,
                                 const BrowserAgentWindows& windows, const std::string& socketPath,
                                 Completion completion)
{
    for (const Method& method : methodTable()) {
        // The comparison is exact, including case: "Tabs.list" ends as "unknown_method".
        if (method.name != request.method) {
            continue;
        }
        // Tested before the windows are looked at, so an unbuilt method gives the same answer
        // whether or not a window is open.
        if (!method.branch) {
            completion(BrowserAgentResponse::failure(request.id, "not_implemented",
                                                     "Method '" + request.method +
                                                         "' is not available yet."));
            return;
        }
        // A window that has started to close is gone for agents at once, though its
        // model may live on for a while: it has no engines left to act with.
        BrowserAgentWindows open;
        // Null entries are dropped too, and the null test must come first because it guards the
        // call after it. The copy keeps the windows' order, which decides the one "active"
        // addresses.
        std::copy_if(windows.begin(), windows.end(), std::back_inserter(open),
                     [](const auto& window) { return window && !window->agentIsClosing(); });
        const BrowserAgentWindows scoped = windowsInScope(request, open);
        // The terminal that started the agent belongs to a window that has closed (or is
        // closing): whatever the method, it has no window to act in or read, and says so
        // in one way.
        if (scoped.empty() && request.windowID && !request.windowID->empty() &&
            request.method != "browser.capabilities") {
            // Only a request that names a window ends here. With no windows left, "tabs.list" with
            // a window id fails, while the same request without one, or with an empty one, still
            // reaches its branch, which must cope with an empty list.
            completion(BrowserAgentResponse::failure(request.id, "window_not_found",
                                                     "No Tavrin window is available."));
            return;
        }
        (this->*method.branch)(Call{request, scoped, socketPath, completion});
        // Without this return the loop would run out and the request would get a second answer,
        // "unknown_method".
        return;
    }
    completion(BrowserAgentResponse::failure(request.id, "unknown_method",
                                             "Unknown method '" + request.method + "'."));
}

// Reads nothing from the windows, which is why dispatch lets it through when none are in scope.
void BrowserAgentService::browserCapabilities(const Call& call)
{
    call.completion(BrowserAgentResponse::success(call.request.id,
                                                  BrowserAgentValue::capabilities(capabilities())));
}

// The result is a copy, so a branch that answers later can keep it after the request is gone.
std::optional<std::string> BrowserAgentService::parameter(const BrowserAgentRequest& request,
                                                          std::string_view key)
{
    const auto found = request.params.find(std::string(key));
    if (found == request.params.end()) {
        return std::nullopt;
    }
    return found->second;
}

// "+5" loses its sign and reads as 5, and "-5" goes straight to from_chars. "+-5" is refused
// below, and "++5" fails because from_chars rejects the second plus.
std::optional<std::int64_t> BrowserAgentService::wholeNumber(std::string_view text)
{
    // from_chars takes "-" but not "+"; a "+" followed by another sign must still fail.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // Catches a lone "+" as well as the empty text.
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Both tests are needed: "12px" parses without an error but stops at "p", while
    // 9223372036854775808, one past the largest value, is consumed whole and reports an error.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The empty text has to be refused up front: strtod would consume nothing, its end would equal the
// end of the text, and it would read as 0.
std::optional<double> BrowserAgentService::fractionalNumber(std::string_view text)
{
    // g_ascii_strtod reads like strtod in the C locale, whatever the user's locale; it also
    // skips leading space, which the whole-text rule refuses.
    if (text.empty() || g_ascii_isspace(text.front()) ||
        text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = g_ascii_strtod(copy.c_str(), &end);
    // The end test refuses "0.5x" and trailing space. The finite test refuses "nan" and "inf", and
    // also "1e999", which overflows to infinity.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace tavrin
