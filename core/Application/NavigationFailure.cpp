#include "Application/NavigationFailure.hpp"

namespace tavrin {

const NavigationFailurePresentation NavigationFailurePresentation::suppressed{
    .shouldSuppress = true, .title = "", .securityState = SecurityState::secure};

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

std::string htmlEscaped(std::string_view text)
{
    std::string result;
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
    const std::string address = htmlEscaped(url.absoluteString());
    const std::string description = htmlEscaped(error.localizedDescription);
    const std::string code = htmlEscaped(error.domain + " " + std::to_string(error.code));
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
    html += "<p>" + description + "</p>\n";
    html += "<p>" + code + "</p>\n";
    html += "<div class=\"actions\"><a href=\"" + address + "\">Retry</a><a href=\"" + openTarget +
            "\">Open in Tavrin</a></div>\n";
    html += "</main>\n</body>\n</html>\n";
    return html;
}

} // namespace tavrin
