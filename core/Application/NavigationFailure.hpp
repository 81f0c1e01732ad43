#pragma once

// What a tab shows when a load fails: which failures stay silent (a load replaced by a
// newer one, or turned into a download), the tab's title and security state for the
// others, and the built-in error page.

#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// A failed load as the web engine reports it: the error domain's name, its numeric code
// and the engine's sentence for people.
struct NavigationError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    // The web engine's error domains and the codes that end a load without a failure
    // the user should see.
    static constexpr std::string_view networkDomain = "WebKitNetworkError";
    static constexpr std::string_view policyDomain = "WebKitPolicyError";
    static constexpr std::string_view pluginDomain = "WebKitPluginError";
    static constexpr std::int64_t networkCancelled = 302;
    static constexpr std::int64_t frameLoadInterruptedByPolicyChange = 102;
    static constexpr std::int64_t pluginWillHandleLoad = 204;

    // The platform's own error domains, as the engine passes them on.
    static constexpr std::string_view resolverDomain = "g-resolver-error-quark";
    static constexpr std::string_view ioDomain = "g-io-error-quark";
    static constexpr std::string_view tlsDomain = "g-tls-error-quark";
    static constexpr std::string_view httpSessionDomain = "soup-session-error-quark";

    // The browser's own refusals.
    static constexpr std::string_view browserDomain = "TavrinNavigationError";
    static constexpr std::int64_t redirectToBrowserAddress = 1;
    static constexpr std::int64_t refusedAddress = 2;
    // A server answered a load the person asked for with a browser address: it is not
    // followed, since the server chose it.
    static NavigationError redirectedToBrowserAddress(const URL& target);
    // The web engine gave up an address it was asked for without naming a failure (it
    // does so for ports reserved for other services).
    static NavigationError refusedByEngine();

    friend bool operator==(const NavigationError&, const NavigationError&) = default;
};

struct NavigationFailurePresentation {
    bool shouldSuppress = false;
    std::string title;
    SecurityState securityState = SecurityState::unknown;

    static const NavigationFailurePresentation suppressed;
    static constexpr std::string_view failureTitle = "Can\u2019t Open Page";

    static NavigationFailurePresentation forError(const NavigationError& error);

    friend bool operator==(const NavigationFailurePresentation&,
                           const NavigationFailurePresentation&) = default;
};

// A failed load in words a person reads: what went wrong ("The server's address could
// not be found.") and the kind of error with its number ("Address lookup error 0"). The
// engine names its error domains after internal identifiers ("g-resolver-error-quark"),
// which never reach the page. `reason` is empty for a failure with no plain sentence of
// its own; the engine's description then stands alone.
struct NavigationFailureExplanation {
    std::string reason;
    std::string kind;

    static NavigationFailureExplanation forError(const NavigationError& error);

    friend bool operator==(const NavigationFailureExplanation&,
                           const NavigationFailureExplanation&) = default;
};

// "&", "<", ">" and the double quote, in that order; everything else stays.
std::string htmlEscaped(std::string_view text);

// The error page for a failed address. The shown address and the Retry link carry the
// address HTML-escaped; the "Open in Tavrin" link carries it as a query value.
std::string navigationErrorHTML(const URL& url, const NavigationError& error);

// The page that stands in for a form's answer the browser did not keep: it says so, names
// the address (HTML-escaped) and links to it, so that the person loads it only by choice.
// Its title is `title` (the answer's own, kept with the tab), else "Form Not Sent Again".
std::string formAnswerNoticeHTML(const URL& url, std::string_view title);

} // namespace tavrin
