// "page.screenshot": a PNG of what a tab's view shows, written where the agent names,
// and a note of it in the feed of the window that holds the tab.

#include "Application/Agent/BrowserAgentFiles.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/Result.hpp"

#include <algorithm>

namespace tavrin {

namespace {

std::string describe(const std::exception_ptr& error)
{
    return errorDescription(error, "Unable to encode screenshot.");
}

// Whether one of the window's panes shows the tab: only a shown page is drawn, and so only
// it can be pictured.
bool isShown(const BrowserWindowState& state, const UUID& tabID)
{
    return std::any_of(state.groups.begin(), state.groups.end(), [&](const TabGroup& group) {
        const auto active = group.activeTab();
        return active && active->id == tabID;
    });
}

constexpr const char* notShownMessage =
    "The tab is behind another one, so its page is not drawn and cannot be pictured: show "
    "it first (tab.select with its id), then take the screenshot again.";

} // namespace

void BrowserAgentService::takeScreenshot(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    const auto output = parameter(call.request, "output");
    const auto engine = addressed ? addressed->window->controller(addressed->tab) : nullptr;
    const auto resolved = output ? agentfiles::resolve(*output, call.request) : std::nullopt;
    if (!engine || !output || output->empty() || !resolved) {
        call.completion(BrowserAgentResponse::failure(call.request.id, "invalid_screenshot",
                                                      "Missing tab or output path."));
        return;
    }
    // Before its first page the view holds only its empty starting document.
    if (!engine->hasLoadedPage()) {
        call.completion(BrowserAgentResponse::failure(call.request.id,
                                                      std::string(pageNotLoadedCode),
                                                      std::string(pageNotLoadedMessage)));
        return;
    }
    if (!isShown(addressed->window->agentWindowState(), addressed->tab.id)) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "screenshot_failed", notShownMessage));
        return;
    }
    // The output is resolved like every file an agent names, never against the browser's
    // own working folder.
    const std::filesystem::path target = *resolved;
    engine->snapshotPNG([id = call.request.id, completion = call.completion,
                         window = std::weak_ptr(addressed->window), tabID = addressed->tab.id,
                         output = *output, target](Result<std::string> png) {
        if (!png) {
            completion(
                BrowserAgentResponse::failure(id, "screenshot_failed", describe(png.error())));
            return;
        }
        if (png.value().empty()) {
            completion(BrowserAgentResponse::failure(id, "screenshot_failed",
                                                     "Unable to encode screenshot."));
            return;
        }
        if (const auto error = agentfiles::write(target, png.value())) {
            completion(BrowserAgentResponse::failure(id, "screenshot_failed", *error));
            return;
        }
        BrowserAgentActivityEvent event;
        event.category = BrowserAgentActivityCategory::artifact;
        event.visibility = BrowserAgentActivityVisibility::hint;
        event.title = "Screenshot captured";
        event.message = std::filesystem::path(output).filename().string();
        event.suggestedActions = {{.id = "copy", .title = "Copy Path", .systemImage = "doc.on.doc"}};
        event.tabId = tabID;
        event.relatedURL = URL::fileURL(target).absoluteString();
        event.detail = output;
        // The window that holds the tab, not the first one; a window closed meanwhile
        // misses the note, the agent still gets it.
        if (const auto holder = window.lock()) {
            holder->publishAgentActivity(event);
        }
        completion(BrowserAgentResponse::success(id, BrowserAgentValue::ok(output), event));
    });
}

} // namespace tavrin
