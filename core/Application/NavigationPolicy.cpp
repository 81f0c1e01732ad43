#include "Application/NavigationPolicy.hpp"

#include "Support/Text.hpp"

#include <array>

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

} // namespace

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
    const bool mayLeaveThePage = action.isBrowserInitiated || action.isUserGesture;
    if (action.url) {
        if (isRoutedBrowserSchemeURL(*action.url)) {
            if (action.isRedirect) {
                return action.isBrowserInitiated ? ActionDecision::refuse : ActionDecision::ignore;
            }
            return mayLeaveThePage ? ActionDecision::routeToOwner : ActionDecision::ignore;
        }
        if (shouldRouteExternally(*action.url)) {
            return mayLeaveThePage ? ActionDecision::openExternally : ActionDecision::ignore;
        }
        const std::string scheme = text::lowercased(action.url->scheme());
        const bool leavesForTheWeb = scheme == "http" || scheme == "https" || scheme == "file";
        if (leavesForTheWeb && !mayLeaveThePage && action.pageURL &&
            isArtifactPageURL(*action.pageURL)) {
            return ActionDecision::ignore;
        }
    }
    return action.isDownloadRequested ? ActionDecision::download : ActionDecision::allow;
}

bool NavigationPolicy::isUserInitiated(bool engineFlagsGesture,
                                       std::optional<double> secondsSinceUserInput)
{
    return engineFlagsGesture && secondsSinceUserInput && *secondsSinceUserInput >= 0 &&
           *secondsSinceUserInput <= userInputWindowSeconds;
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
