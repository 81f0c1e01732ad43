#include "Application/NavigationPolicy.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrin {

namespace {

// The first segment of the path, decoded: "/artifact/x" and "//artifact" give "artifact".
std::optional<std::string> firstPathSegment(const URL& url)
{
    for (const std::string& segment : text::split(url.path(), '/')) {
        if (!segment.empty()) {
            return percentDecode(segment).value_or(segment);
        }
    }
    return std::nullopt;
}

bool isWebOrFileURL(const URL& url)
{
    const std::string scheme = text::lowercased(url.scheme());
    return scheme == "http" || scheme == "https" || scheme == "file";
}

// The scheme of an address as the engine spells it, lower-cased ("" when it has none).
std::string schemeOf(std::string_view address)
{
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    const std::string_view scheme = address.substr(0, colon);
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return valid ? text::lowercased(scheme) : std::string();
}

} // namespace

bool NavigationPolicy::isArtifactContent(std::string_view committedAddress,
                                         bool wasArtifactContent)
{
    const std::string scheme = schemeOf(committedAddress);
    if (scheme == "tavrin") {
        const auto url = URL::parse(committedAddress);
        // An artifact address that does not read as one is not let out either.
        return !url || isArtifactPageURL(*url);
    }
    // These documents carry no address of their own: whoever made them wrote them. A
    // data address need not even parse, so only its scheme is read.
    const bool madeByTheOneBefore = scheme == "about" || scheme == "blob" || scheme == "data";
    return wasArtifactContent && (madeByTheOneBefore || scheme.empty());
}

bool NavigationPolicy::opensNewTabFromArtifact(const NavigationAction& action)
{
    return action.isUserGesture && action.activation == Activation::linkClicked && action.url &&
           (isWebOrFileURL(*action.url) || isArtifactPageURL(*action.url));
}

bool NavigationPolicy::isRoutedBrowserSchemeURL(const URL& url)
{
    if (url.scheme() != "tavrin") {
        return false;
    }
    const auto host = url.host();
    if (host && text::lowercased(*host) == "artifact") {
        return false;
    }
    // The folder form "tavrin://<anything>/artifact/..." serves artifacts too; the
    // segment is compared as written.
    return firstPathSegment(url) != "artifact";
}

bool NavigationPolicy::isArtifactPageURL(const URL& url)
{
    return url.scheme() == "tavrin" && !isRoutedBrowserSchemeURL(url);
}

bool NavigationPolicy::shouldRouteExternally(std::string_view scheme)
{
    if (scheme.empty()) {
        return false;
    }
    static constexpr std::array<std::string_view, 8> loadedHere{
        "http", "https", "file", "about", "blob", "data", "javascript", "tavrin"};
    const std::string lowered = text::lowercased(scheme);
    for (std::string_view candidate : loadedHere) {
        if (lowered == candidate) {
            return false;
        }
    }
    return true;
}

bool NavigationPolicy::shouldRouteExternally(const URL& url)
{
    return shouldRouteExternally(url.scheme());
}

NavigationPolicy::ActionDecision NavigationPolicy::decide(const NavigationAction& action)
{
    const bool fromArtifact = action.isArtifactContent ||
                              (action.pageURL && isArtifactPageURL(*action.pageURL));
    // An artifact's content leaves only for the link the person activated.
    const bool isPersonsAct =
        action.isUserGesture && (!fromArtifact || action.activation == Activation::linkClicked);
    const bool mayLeaveThePage = action.isBrowserInitiated || isPersonsAct;
    if (!action.url) {
        // What cannot be read is let nowhere it would have to be judged: out of an
        // artifact, into the router, to another application. A page's own move to a web
        // address WebKit reads is WebKit's to load (the tab then names that address).
        const std::string scheme = schemeOf(action.address);
        if ((fromArtifact && !action.isBrowserInitiated) || scheme.empty() ||
            scheme == "tavrin" || shouldRouteExternally(scheme)) {
            return ActionDecision::ignore;
        }
        return action.isDownloadRequested ? ActionDecision::download : ActionDecision::allow;
    }
    if (isRoutedBrowserSchemeURL(*action.url)) {
        if (action.isRedirect) {
            return action.isBrowserInitiated ? ActionDecision::refuse : ActionDecision::ignore;
        }
        return mayLeaveThePage ? ActionDecision::routeToOwner : ActionDecision::ignore;
    }
    if (shouldRouteExternally(*action.url)) {
        return mayLeaveThePage ? ActionDecision::openExternally : ActionDecision::ignore;
    }
    if (isWebOrFileURL(*action.url) && !mayLeaveThePage && fromArtifact) {
        return ActionDecision::ignore;
    }
    return action.isDownloadRequested ? ActionDecision::download : ActionDecision::allow;
}

bool NavigationPolicy::isUserInitiated(bool engineFlagsGesture, Activation activation,
                                       std::optional<double> secondsSinceUserInput)
{
    const double window = activation == Activation::none ? scriptedMoveWindowSeconds
                                                         : userInputWindowSeconds;
    return engineFlagsGesture && secondsSinceUserInput && *secondsSinceUserInput >= 0 &&
           *secondsSinceUserInput <= window;
}

NavigationPolicy::ResponseDecision NavigationPolicy::decideResponse(bool canShowMIMEType,
                                                                   bool isAttachment)
{
    return canShowMIMEType && !isAttachment ? ResponseDecision::allow
                                            : ResponseDecision::download;
}

bool NavigationPolicy::isAttachment(std::string_view contentDisposition)
{
    // The disposition type is the token before the first parameter.
    const std::string_view type = contentDisposition.substr(0, contentDisposition.find(';'));
    return text::lowercased(text::trimmed(type)) == "attachment";
}

} // namespace tavrin
