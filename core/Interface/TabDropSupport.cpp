/*
 * Turns a pointer position over a row of tabs into the slot and marker for a drop, and turns a
 * drag payload back into a tab id. The calculator first takes the slot from the pointer alone,
 * then pulls it to the pinned or the regular side of the row if the dragged tab's state is known.
 * The loader picks one provider, lets it answer, and hands the parsed id on through the main
 * queue.
 */
#include "Interface/TabDropSupport.hpp"

#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

using Placement = TabDropIndicatorPlacement;

TabDropDestination makeDestination(std::int64_t groupIndex, std::int64_t insertionIndex,
                                   std::optional<UUID> target, double x, Placement placement)
{
    return {groupIndex, insertionIndex, target, {groupIndex, x, std::move(placement)}};
}

// Where the pointer alone would put the tab.
TabDropDestination proposal(double locationX, const std::vector<Tab>& tabs, std::int64_t groupIndex,
                            const TabDropMetrics& metrics)
{
    const auto count = static_cast<std::int64_t>(tabs.size());
    double x = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const Tab& tab = tabs[static_cast<std::size_t>(i)];
        const double width = metrics.width(tab);
        // The nearer edge of the tab wins. With two tabs 100 wide, x 40 gives slot 0, x 70 gives
        // slot 1 after the first tab, and x 120 gives slot 1 before the second; the marker is at
        // 100 for both of the latter.
        if (locationX < x + width * 0.5) {
            return makeDestination(groupIndex, i, tab.id, x, Placement::beforeTab(tab.id));
        }
        x += width;
        if (locationX <= x) {
            std::optional<UUID> next;
            if (i + 1 < count) {
                next = tabs[static_cast<std::size_t>(i + 1)].id;
            }
            return makeDestination(groupIndex, i + 1, next, x, Placement::afterTab(tab.id));
        }
    }
    return makeDestination(groupIndex, count, std::nullopt, x, Placement::endOfGroup());
}

} // namespace

TabDropDestination TabDropCalculator::destination(double locationX, const TabGroup& group,
                                                  std::int64_t groupIndex,
                                                  const TabDropMetrics& metrics,
                                                  std::optional<bool> draggedTabIsPinned)
{
    const std::vector<Tab>& tabs = group.tabs;
    if (tabs.empty()) {
        return makeDestination(groupIndex, 0, std::nullopt, 0, Placement::emptyGroup());
    }
    TabDropDestination proposed = proposal(locationX, tabs, groupIndex, metrics);
    if (!draggedTabIsPinned) {
        return proposed;
    }
    // Pinned tabs are taken to stand first, so the boundary is the first regular index, or the
    // count if all are pinned. With 2 pinned of 5, a pinned tab wanting slot 4 gets 2, and a
    // regular tab wanting 1 also gets 2.
    const auto pinnedBoundary = static_cast<std::int64_t>(
        std::ranges::find_if(tabs, [](const Tab& tab) { return !tab.isPinned; }) - tabs.begin());
    const std::int64_t wanted = proposed.insertionIndex;
    const std::int64_t allowed =
        *draggedTabIsPinned ? std::min(pinnedBoundary, wanted) : std::max(pinnedBoundary, wanted);
    if (allowed == wanted) {
        return proposed;
    }
    // Moved across the pinned boundary: the marker goes to the left edge of the tab now
    // at the allowed slot, or to the end of the row.
    double x = 0;
    for (std::int64_t i = 0; i < allowed; ++i) {
        x += metrics.width(tabs[static_cast<std::size_t>(i)]);
    }
    const auto count = static_cast<std::int64_t>(tabs.size());
    if (allowed < count) {
        const UUID& target = tabs[static_cast<std::size_t>(allowed)].id;
        return makeDestination(groupIndex, allowed, target, x, Placement::beforeTab(target));
    }
    return makeDestination(groupIndex, count, std::nullopt, x, Placement::endOfGroup());
}

const std::vector<std::string>& TabDragPayload::acceptedContentTypes()
{
    static const std::vector<std::string> types{std::string(tabIDContentType),
                                                std::string(plainTextContentType)};
    return types;
}

bool TabDragPayload::loadTabID(const std::vector<std::shared_ptr<ItemProvider>>& providers,
                               TabIDCompletion completion)
{
    const auto provider = std::ranges::find_if(providers, [](const auto& candidate) {
        return candidate &&
               (candidate->hasItemConforming(tabIDContentType) || candidate->canLoadString());
    });
    if (provider == providers.end()) {
        return false;
    }
    // Providers may answer on any thread and, if faulty, more than once: the first answer
    // alone reaches the caller, on the main context.
    auto pending = std::make_shared<TabIDCompletion>(std::move(completion));
    // Copies of this closure share one completion through pending. It is read and emptied only in
    // the queued part, so duplicates are sorted out on the main context without a lock.
    auto deliver = [pending](std::optional<std::string> text) {
        MainQueue::async([pending, text = std::move(text)] {
            if (!*pending) {
                return;
            }
            // Emptied before the call, so an answer handled while the completion runs finds
            // nothing left to call.
            const TabIDCompletion completion = std::exchange(*pending, nullptr);
            std::optional<UUID> tabID;
            // Missing or badly encoded text leaves the id empty, and the completion still runs.
            if (text && text::isValidUTF8(*text)) {
                tabID = UUID::parse(*text);
            }
            completion(tabID);
        });
    };
    if ((*provider)->hasItemConforming(tabIDContentType)) {
        (*provider)->loadData(tabIDContentType, deliver);
    } else {
        (*provider)->loadString(deliver);
    }
    return true;
}

} // namespace tavrin
