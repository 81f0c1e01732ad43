/*
 * Turns a failed load into what the person sees. The error's domain and code together decide
 * whether the failure stays silent, and the same pair selects a plain sentence from a table of
 * known domains. The error page then combines that sentence, the engine's own description, the
 * error number and links to the address. A second page, for form answers that were not kept,
 * shares its style and escaping. Both are returned as complete HTML strings, with variable text
 * escaped before it is inserted.
 */
#include "Application/NavigationFailure.hpp"

#include "Support/Text.hpp"

#include <vector>

namespace tavrin {

// Defined outside the struct because a class cannot hold a ready-made object of its own type while
// it is still incomplete.
const NavigationFailurePresentation NavigationFailurePresentation::suppressed{
    .shouldSuppress = true, .title = "", .securityState = SecurityState::secure};

// The target goes into the sentence unescaped; navigationErrorHTML escapes the whole description
// when it builds the page.
NavigationError NavigationError::redirectedToBrowserAddress(const URL& target)
{
    return {.domain = std::string(browserDomain),
            .code = redirectToBrowserAddress,
            .localizedDescription = "The server redirected this page to " +
                                    target.absoluteString() +
                                    ", a browser address that only you can open."};
}

NavigationError NavigationError::refusedByEngine()
{
    return {.domain = std::string(browserDomain),
            .code = refusedAddress,
            .localizedDescription = "The web engine does not load this address; its port may be "
                                    "reserved for other services."};
}

NavigationFailurePresentation NavigationFailurePresentation::forError(const NavigationError& error)
{
    // Codes mean something only within their domain, so each is tested together with its domain's
    // name: 302 is silent as a network error, but the same number from the policy domain is shown
    // as a failure.
    const bool replacedOrHandedOver =
        (error.domain == NavigationError::networkDomain &&
         error.code == NavigationError::networkCancelled) ||
        (error.domain == NavigationError::policyDomain &&
         error.code == NavigationError::frameLoadInterruptedByPolicyChange) ||
        (error.domain == NavigationError::pluginDomain &&
         error.code == NavigationError::pluginWillHandleLoad);
    if (replacedOrHandedOver) {
        return suppressed;
    }
    return {.shouldSuppress = false,
            .title = std::string(failureTitle),
            .securityState = SecurityState::warning};
}

namespace {

struct Reason {
    std::int64_t code;
    std::string_view sentence;
};

// One error domain: `name` is matched against the engine's domain, `kind` starts the line with the
// error number, and `reasons` holds sentences for single codes.
struct Domain {
    std::string_view name;
    std::string_view kind;
    std::vector<Reason> reasons;
    // For a code the table does not name; empty: the engine's description alone.
    std::string_view otherwise;
};

const std::vector<Domain>& knownDomains()
{
    // Built on the first call and then reused. The views inside point at string literals and
    // constexpr names, so they stay valid for the life of the program.
    static const std::vector<Domain> domains{
        {NavigationError::resolverDomain,
         "Address lookup",
         {{0, "The server's address could not be found."},
          {1, "The server's address could not be looked up just now. Check the network "
              "connection and try again."}},
         "The server's address could not be looked up."},
        {NavigationError::ioDomain,
         "Connection",
         {{24, "The server took too long to respond."},
          {28, "The server's address could not be found."},
          {37, "The server could not be reached."},
          {38, "The network could not be reached. Check the network connection."},
          {39, "The server refused the connection."},
          {40, "The proxy server could not be used."},
          {41, "The proxy server refused the sign-in."},
          {42, "The proxy server asks for a sign-in."},
          {43, "The proxy server does not allow this connection."},
          {44, "The server closed the connection before it answered."},
          {45, "The connection to the server was lost."},
          {14, "Access to this address was refused."}},
         "The connection to the server failed."},
        {NavigationError::tlsDomain,
         "Secure connection",
         {{2, "The server's certificate is not valid, so the connection is not secure."},
          {3, "The server does not offer a secure connection."},
          {5, "The server asks for a certificate that this browser does not have."},
          {6, "The server closed the secure connection unexpectedly."}},
         "A secure connection to the server could not be made."},
        {NavigationError::httpSessionDomain,
         "HTTP",
         {{0, "The server's answer could not be read."},
          {1, "The server's answer is in an encoding that could not be read."},
          {2, "The page redirected too many times."},
          {4, "The server redirected the page without saying where to."},
          {5, "The server redirected the page to an address that is not valid."}},
         "The server's answer could not be used."},
        {NavigationError::networkDomain,
         "Network",
         {{300, "The connection to the server failed."},
          {301, "This kind of address cannot be opened."},
          {303, "The file does not exist."}},
         "The page could not be loaded."},
        {NavigationError::policyDomain,
         "Page policy",
         {{100, "This kind of content cannot be shown."},
          {101, "This address cannot be shown."},
          {103, "The address uses a port that browsers do not open."}},
         "The page could not be shown."},
        {NavigationError::pluginDomain, "Plug-in", {}, "The page's plug-in failed."},
        {NavigationError::browserDomain, "Browser", {}, ""},
    };
    return domains;
}

} // namespace

NavigationFailureExplanation NavigationFailureExplanation::forError(const NavigationError& error)
{
    for (const Domain& domain : knownDomains()) {
        if (error.domain != domain.name) {
            continue;
        }
        // Starts with the domain's general sentence, which a matching code replaces below. TLS
        // code 3 gives "The server does not offer a secure connection." and "Secure connection
        // error 3"; TLS code 99 keeps the general sentence with "Secure connection error 99".
        NavigationFailureExplanation explanation{std::string(domain.otherwise),
                                                 std::string(domain.kind) + " error " +
                                                     std::to_string(error.code)};
        // The loop runs on after a match, so if a code were listed twice in a domain, the later
        // sentence would win.
        for (const Reason& reason : domain.reasons) {
            if (reason.code == error.code) {
                explanation.reason = std::string(reason.sentence);
            }
        }
        return explanation;
    }
    // A domain this browser does not know: its number alone, never its internal name.
    return {"", "Error " + std::to_string(error.code)};
}

// Each input character is looked at once, so the "&" of an entity written here is not escaped
// again: "a&b<c" becomes "a&amp;b&lt;c". Text that is already escaped must not be passed in, since
// its "&" would be doubled up. The single quote is left alone, so attribute values made from the
// result need double quotes around them.
std::string htmlEscaped(std::string_view text)
{
    std::string result;
    // A lower bound: each escape makes the result longer than the input, and the string then grows
    // by itself.
    result.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result.push_back(character);
        }
    }
    return result;
}

namespace {

// Placed inline in both pages, so neither needs a stylesheet request. The system colours Canvas,
// CanvasText and AccentColor, with the light and dark scheme declared on the root, let the page
// follow the desktop's appearance. It is inserted unescaped and so must never contain a closing
// style tag.
constexpr std::string_view errorPageStyle = R"css(
:root { color-scheme: light dark; }
body {
  margin: 0;
  min-height: 100vh;
  display: grid;
  place-items: center;
  font: 15px system-ui, sans-serif;
  background: Canvas;
  color: CanvasText;
}
main {
  box-sizing: border-box;
  width: min(620px, calc(100vw - 48px));
  padding: 28px;
  border: 1px solid color-mix(in srgb, CanvasText 16%, transparent);
  border-radius: 14px;
  background: color-mix(in srgb, Canvas 88%, CanvasText 4%);
}
h1 { margin: 0 0 10px; font-size: 24px; letter-spacing: 0; }
p { margin: 8px 0; color: color-mix(in srgb, CanvasText 72%, transparent); }
p.reason { color: CanvasText; font-weight: 600; }
code {
  display: block;
  overflow-wrap: anywhere;
  margin-top: 12px;
  padding: 10px;
  border-radius: 8px;
  background: color-mix(in srgb, CanvasText 8%, transparent);
  color: CanvasText;
}
.actions { display: flex; gap: 10px; margin-top: 18px; flex-wrap: wrap; }
a {
  display: inline-flex;
  align-items: center;
  min-height: 30px;
  padding: 0 12px;
  border-radius: 8px;
  color: CanvasText;
  text-decoration: none;
  background: color-mix(in srgb, AccentColor 22%, transparent);
  border: 1px solid color-mix(in srgb, AccentColor 42%, transparent);
}
)css";

} // namespace

std::string navigationErrorHTML(const URL& url, const NavigationError& error)
{
    // The inserted texts are escaped here, once, and the markup below uses only these copies. A
    // new value from the address or the error needs the same step before it is appended.
    const std::string address = htmlEscaped(url.absoluteString());
    const NavigationFailureExplanation explanation = NavigationFailureExplanation::forError(error);
    const std::string reason = htmlEscaped(explanation.reason);
    const std::string description = htmlEscaped(error.localizedDescription);
    const std::string code = htmlEscaped(explanation.kind);
    // The address becomes one query value of the browser link: left as it is, its own
    // "&" and "#" would cut it short or add parameters the router would obey.
    const std::string openTarget =
        "tavrin://open?url=" +
        htmlEscaped(percentEncode(url.absoluteString(), PercentEncodingSet::queryValue)) +
        "&disposition=active";

    std::string html;
    html += "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<title>Can't Open Page</title>\n<style>";
    html += errorPageStyle;
    html += "</style>\n</head>\n<body>\n<main>\n<h1>Can't Open Page</h1>\n";
    html += "<p>Tavrin could not load this page. Retry it or inspect diagnostics from the "
            "terminal agent.</p>\n";
    html += "<code>" + address + "</code>\n";
    // Empty for the browser's own refusals and for unknown domains; the description below then
    // carries the explanation.
    if (!reason.empty()) {
        html += "<p class=\"reason\">" + reason + "</p>\n";
    }
    // Both sides are already escaped, so equal sentences still compare equal and are printed once.
    if (!description.empty() && description != reason) {
        html += "<p>" + description + "</p>\n";
    }
    html += "<p>" + code + "</p>\n";
    // The same escaped address serves as visible text and as a link target; with its double quotes
    // turned into entities, it cannot end the attribute early.
    html += "<div class=\"actions\"><a href=\"" + address + "\">Retry</a><a href=\"" + openTarget +
            "\">Open in Tavrin</a></div>\n";
    html += "</main>\n</body>\n</html>\n";
    return html;
}

std::string formAnswerNoticeHTML(const URL& url, std::string_view title)
{
    const std::string address = htmlEscaped(url.absoluteString());
    // Trimming only tests whether the title is blank. "   " gives the default, while " Receipt "
    // is used with its spaces kept.
    const std::string shownTitle =
        htmlEscaped(text::trimmed(title).empty() ? "Form Not Sent Again" : std::string(title));
    std::string html;
    html += "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // An icon of its own: WebKit would otherwise ask the site for /favicon.ico.
    html += "<link rel=\"icon\" href=\"data:,\">\n";
    html += "<title>" + shownTitle + "</title>\n<style>";
    html += errorPageStyle;
    // The heading is fixed, whatever the title: the tab can go on showing the answer's name while
    // the page itself says what happened.
    html += "</style>\n</head>\n<body>\n<main>\n<h1>Form Not Sent Again</h1>\n";
    html += "<p>This tab showed a site's answer to a form. That answer is not kept, and "
            "Tavrin does not send the form again on its own.</p>\n";
    html += "<code>" + address + "</code>\n";
    html += "<p>Loading the address asks the site for the page without the form; the site may "
            "show something else or an error.</p>\n";
    // An ordinary link, so the address is requested only when the person follows it, and nothing
    // on this page loads it by itself.
    html += "<div class=\"actions\"><a href=\"" + address + "\">Load Address</a></div>\n";
    html += "</main>\n</body>\n</html>\n";
    return html;
}

} // namespace tavrin
