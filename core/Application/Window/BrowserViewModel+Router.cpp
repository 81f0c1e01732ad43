// The router of the browser's own "tavrin:" addresses: what the desktop hands the
// application, what a page navigates to (its tab controller cancels the load and reports
// it) and what the activity feed opens. Every address that does not fit is ignored
// without a message.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

constexpr std::string_view tavrinScheme = "tavrin";
constexpr std::string_view artifactPrefix = "tavrin://artifact/";

// The value of the first query item with the name (compared exactly); nothing when there
// is no such item or that item has no value.
std::optional<std::string> firstQueryValue(const std::vector<URLQueryItem>& items,
                                           std::string_view name)
{
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const URLQueryItem& each) { return each.name == name; });
    if (item == items.end()) {
        return std::nullopt;
    }
    return item->value;
}

// The path split at "/", decoded: the root "/" first for an absolute path, then each
// non-empty segment, so "/a/b/" reads as "/", "a", "b".
std::vector<std::string> pathComponents(const URL& url)
{
    const std::string path = url.path();
    std::vector<std::string> components;
    if (path.starts_with('/')) {
        components.emplace_back("/");
    }
    for (const std::string& segment : text::split(path, '/')) {
        if (!segment.empty()) {
            components.push_back(percentDecode(segment).value_or(segment));
        }
    }
    return components;
}

std::optional<std::string> pathComponent(const URL& url, std::size_t index)
{
    const std::vector<std::string> components = pathComponents(url);
    if (index >= components.size()) {
        return std::nullopt;
    }
    return components[index];
}

// Only web addresses may be opened through "open": a file, data or script address handed
// in by any program (or any page, through the desktop's handler of the scheme) would
// otherwise read local files or run in whatever page the focused tab shows.
bool isOpenableWebAddress(const URL& url)
{
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    const std::optional<std::string> host = url.host();
    return host && !host->empty();
}

} // namespace

std::string BrowserViewModel::artifactAddress(std::string_view artifactID)
{
    return std::string(artifactPrefix) + std::string(artifactID);
}

void BrowserViewModel::handleTavrinURL(const URL& url)
{
    // An address with a '%' that begins no escape cannot be read the same way twice: it
    // is no address of the browser's.
    if (url.scheme() != tavrinScheme || url.hasStrayPercent()) {
        return;
    }
    const std::optional<std::string> host = url.host();
    if (!host || host->empty()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const std::string action = text::lowercased(*host);
    if (action == "open") {
        routeOpenURL(url);
    } else if (action == "tab") {
        routeTabURL(url);
    } else if (action == "artifact") {
        openArtifactURL(url, "split");
    } else if (action == "panel") {
        routePanelURL(url);
    } else if (action == "highlight") {
        routeHighlightURL(url);
    }
}

void BrowserViewModel::routeOpenURL(const URL& url)
{
    const std::vector<URLQueryItem> items = url.queryItems();
    const std::optional<std::string> address = firstQueryValue(items, "url");
    if (!address) {
        return;
    }
    const std::optional<URL> target = URL::parse(*address);
    if (!target || !isOpenableWebAddress(*target)) {
        return;
    }
    const std::string disposition = firstQueryValue(items, "disposition").value_or("split");
    if (disposition == "active") {
        navigateActiveTab(*target);
    } else if (disposition == "new-tab") {
        newTab(*target);
    } else if (disposition == "research-group") {
        openResearchTab(*target, firstQueryValue(items, "group").value_or("Research"), true);
    } else {
        split(*target);
    }
}

void BrowserViewModel::routeTabURL(const URL& url)
{
    const std::optional<std::string> component = pathComponent(url, 1);
    if (!component) {
        return;
    }
    if (const std::optional<UUID> tabID = UUID::parse(*component)) {
        select(*tabID);
    }
}

void BrowserViewModel::routePanelURL(const URL& url)
{
    if (pathComponent(url, 1) == "terminal") {
        openPanel(BrowserPanel::terminal);
    }
}

void BrowserViewModel::routeHighlightURL(const URL& url)
{
    const std::optional<std::string> ref = firstQueryValue(url.queryItems(), "ref");
    if (!ref || !agentEndpoint_) {
        return;
    }
    const std::optional<Tab> focused = focusedTab();
    agentEndpoint_->highlight(*ref, focused ? std::optional<UUID>(focused->id) : std::nullopt);
}

void BrowserViewModel::tabControllerDidRequestTavrinURL(const URL& url)
{
    ChangeBatch::Scope operation(changeBatch_);
    handleTavrinURL(url);
}

void BrowserViewModel::openArtifactURL(const URL& url, const std::string& disposition)
{
    ChangeBatch::Scope operation(changeBatch_);
    for (const Tab& tab : windowState().allTabs()) {
        if (tab.url && tab.url->absoluteString() == url.absoluteString()) {
            selectLocal(tab.id, true);
            return;
        }
    }
    if (disposition == "tab") {
        newTab(url);
    } else {
        split(url);
    }
}

BrowserViewModel::ArtifactOpenState
BrowserViewModel::artifactOpenState(const std::string& artifactID) const
{
    // A tab's address is kept as parsed; the same text parsed compares like with like.
    const std::string raw = artifactAddress(artifactID);
    const std::optional<URL> parsed = URL::parse(raw);
    const std::string& address = parsed ? parsed->absoluteString() : raw;
    ArtifactOpenState state;
    for (const Tab& tab : windowState().allTabs()) {
        if (tab.url && tab.url->absoluteString() == address) {
            state.tabIDs.push_back(tab.id);
        }
    }
    state.isOpen = !state.tabIDs.empty();
    return state;
}

} // namespace tavrin
