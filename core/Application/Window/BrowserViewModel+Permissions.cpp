// Site permissions: a page's requests for the camera or the microphone, the window's
// remembered decisions and the queue of prompts that wait for the person.

#include "Application/MediaCapturePermissions.hpp"
#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tavrin {

namespace {

// "screenCapture" reads "Screencapture": the first letter of each word upper-cased, every
// other letter lower-cased.
std::string capitalized(std::string_view text)
{
    // Each character goes through on its own: a character after whitespace, and the first, is
    // upper-cased and the rest lower-cased. A hyphen starts no word, so "a-b c" gives "A-b C".
    // Empty text gives empty text.
    std::string result;
    bool startsWord = true;
    for (const char c : text) {
        // toupper, tolower and isspace are undefined for negative values, and a plain char above
        // 127 may be negative, so the byte is widened as unsigned first.
        const auto byte = static_cast<unsigned char>(c);
        result.push_back(static_cast<char>(startsWord ? std::toupper(byte) : std::tolower(byte)));
        startsWord = std::isspace(byte) != 0;
    }
    return result;
}

bool isSameOrigin(const URL& a, const URL& b)
{
    // The whole address text is compared, so both sides must already be reduced to an origin: two
    // pages of one site that differ in path would not match here.
    return a.absoluteString() == b.absoluteString();
}

// Whether the page at `address` is on `origin`, origins read as the engine reads a
// request's.
bool isOnOrigin(const std::optional<URL>& address, const URL& origin)
{
    // Only the address is reduced through originURL; `origin` has to come in already in that form.
    // A tab without an address is on no origin.
    return address && isSameOrigin(MediaCapturePermissions::originURL(address), origin);
}

} // namespace

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

std::optional<PermissionGrant> BrowserViewModel::permissionGrant(const URL& origin,
                                                                 PermissionKind kind) const
{
    // The first entry for the pair of origin and kind wins. A result only says that a record
    // exists: its status may still be `requested`, so callers have to look at the status before
    // they treat it as a decision.
    for (const PermissionGrant& grant : permissionGrants()) {
        if (grant.kind == kind && isSameOrigin(grant.origin, origin)) {
            return grant;
        }
    }
    return std::nullopt;
}

// Writes the record for one pair of origin and kind and returns it as stored. A known pair is
// replaced where it stands, with a new status and date; a new pair goes to the front of the list.
// No tab is marked and no waiting prompt is answered here; callers do both.
PermissionGrant BrowserViewModel::upsertPermissionGrant(const URL& origin, PermissionKind kind,
                                                        PermissionStatus status)
{
    ChangeBatch::Scope operation(changeBatch_);
    PermissionGrant grant{UUID(), origin, kind, status, clock_->now()};
    permissionGrants.modify([&](std::vector<PermissionGrant>& grants) {
        const auto existing = std::find_if(grants.begin(), grants.end(), [&](const auto& g) {
            return g.kind == kind && isSameOrigin(g.origin, origin);
        });
        if (existing != grants.end()) {
            // The old id is taken over before the entry is overwritten, so the record keeps its
            // identity through a change of status, and the grant returned carries that same id.
            grant.id = existing->id;
            *existing = grant;
        } else {
            grants.insert(grants.begin(), grant);
        }
    });
    return grant;
}

// Despite the name, this marks each tab of the window state whose address is on the origin,
// focused or not. markActiveTabPermissions instead marks the one tab that a prompt came from.
void BrowserViewModel::updateActiveTabPermission(const URL& origin, PermissionKind kind,
                                                 PermissionStatus status)
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([&](BrowserWindowState& state) {
        for (Tab tab : state.allTabs()) {
            if (isOnOrigin(tab.url, origin)) {
                // `tab` is the loop's own copy, so the new status reaches the window state only
                // through updateTab.
                tab.activePermissions[kind] = status;
                state.updateTab(tab);
            }
        }
    });
}

void BrowserViewModel::markActiveTabPermissions(const PermissionPrompt& prompt,
                                                const std::vector<PermissionKind>& kinds,
                                                PermissionStatus status)
{
    std::optional<TabLocation> location = tabLocation(prompt.tabID);
    if (!location || kinds.empty()) {
        // A tab that moved to another window is that window's to mark.
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    Tab tab = location->tab;
    for (const PermissionKind kind : kinds) {
        tab.activePermissions[kind] = status;
    }
    windowState.modify([&](BrowserWindowState& state) { state.updateTab(tab); });
}

PermissionGrant BrowserViewModel::setPermission(const URL& origin, PermissionKind kind,
                                                PermissionStatus status)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The grant has to be stored before the prompts are looked at:
    // answerPermissionPromptsDecidedBy takes no status and reads the stored grants back. With the
    // status `requested` it finds nothing newly decided by this call.
    PermissionGrant grant = upsertPermissionGrant(origin, kind, status);
    updateActiveTabPermission(origin, kind, status);
    answerPermissionPromptsDecidedBy(origin);
    statusMessage.set(capitalized(rawValue(kind)) + " " + std::string(rawValue(status)));
    return grant;
}

void BrowserViewModel::answerPermissionPromptsDecidedBy(const URL& origin)
{
    // A decision made in the settings is the person's answer to the site's prompts that
    // wait for it: a page must not keep waiting while the panel says "Granted". A prompt
    // is answered once every kind it asks for is decided (denied as soon as one is).
    std::vector<std::pair<PermissionPrompt, PermissionStatus>> answered;
    // Decided prompts are only collected here and removed further down, since removal changes the
    // very queue that is being walked.
    const auto decide = [&](const PermissionPrompt& prompt) {
        // A prompt without kinds would pass the loop below untouched and count as granted, because
        // `allGranted` starts as true.
        if (!isSameOrigin(prompt.origin, origin) || prompt.kinds.empty()) {
            return;
        }
        bool allGranted = true;
        for (const PermissionKind kind : prompt.kinds) {
            const auto grant = permissionGrant(prompt.origin, kind);
            // One denial settles the prompt whatever the other kinds say. With one kind granted
            // and the other denied the answer is denied; with one granted and the other still
            // `requested`, nothing is collected and the prompt goes on waiting.
            if (grant && grant->status == PermissionStatus::denied) {
                answered.emplace_back(prompt, PermissionStatus::denied);
                return;
            }
            allGranted = allGranted && grant && grant->status == PermissionStatus::granted;
        }
        if (allGranted) {
            answered.emplace_back(prompt, PermissionStatus::granted);
        }
    };
    if (currentPermissionPrompt()) {
        decide(*currentPermissionPrompt());
    }
    for (const PermissionPrompt& prompt : permissionPromptQueue()) {
        decide(prompt);
    }
    if (answered.empty()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    std::vector<std::pair<std::function<void(PermissionStatus)>, PermissionStatus>> completions;
    for (const auto& [prompt, status] : answered) {
        markActiveTabPermissions(prompt, prompt.kinds, status);
        if (auto found = permissionPromptCompletions_.find(prompt.id);
            found != permissionPromptCompletions_.end()) {
            // The completion is moved out before its map entry is erased, which would destroy it.
            // With the entry gone, no later answer can call it a second time.
            completions.emplace_back(std::move(found->second), status);
            permissionPromptCompletions_.erase(found);
        }
        removePermissionPrompt(prompt.id);
    }
    // Last, with the queue consistent: a completion may reach back into the window.
    for (auto& [completion, status] : completions) {
        if (completion) {
            completion(status);
        }
    }
}

void BrowserViewModel::openPermissionsPanelFromPrompt()
{
    openPanel(BrowserPanel::permissions);
}

// ---------------------------------------------------------------------------
// Requests and the prompt queue
// ---------------------------------------------------------------------------

void BrowserViewModel::tabControllerDidRequestPermission(
    const PermissionPrompt& prompt, std::function<void(PermissionStatus)> decide)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (permissionPrompt(prompt.id)) {
        // The same request again: the first one keeps its completion and its place.
        if (decide) {
            decide(PermissionStatus::denied);
        }
        return;
    }
    // Holds one status for each kind that has a record, `requested` included. Kinds without a
    // record add nothing, so a size below the number of kinds means that something was never
    // asked.
    std::vector<PermissionStatus> known;
    for (const PermissionKind kind : prompt.kinds) {
        if (const auto grant = permissionGrant(prompt.origin, kind)) {
            known.push_back(grant->status);
        }
    }
    const auto isDenied = [](PermissionStatus s) { return s == PermissionStatus::denied; };
    const auto isGranted = [](PermissionStatus s) { return s == PermissionStatus::granted; };
    // Denial is tested first, so a single denied kind refuses the whole request without a prompt.
    if (std::any_of(known.begin(), known.end(), isDenied)) {
        markActiveTabPermissions(prompt, prompt.kinds, PermissionStatus::denied);
        statusMessage.set("Media permission denied");
        if (decide) {
            decide(PermissionStatus::denied);
        }
        return;
    }
    // Both halves are needed. Of two kinds with only one on record, granted, `known` has size 1
    // and the person is asked; with granted and `requested` the sizes match, but the second test
    // fails and the person is asked too.
    if (known.size() == prompt.kinds.size() && std::all_of(known.begin(), known.end(), isGranted)) {
        markActiveTabPermissions(prompt, prompt.kinds, PermissionStatus::granted);
        statusMessage.set("Media permission granted");
        if (decide) {
            decide(PermissionStatus::granted);
        }
        return;
    }
    std::vector<PermissionKind> undecided;
    for (const PermissionKind kind : prompt.kinds) {
        // Only kinds without a record become `requested`. A kind granted earlier keeps its grant
        // while the prompt waits for the others.
        if (!permissionGrant(prompt.origin, kind)) {
            upsertPermissionGrant(prompt.origin, kind, PermissionStatus::requested);
            undecided.push_back(kind);
        }
    }
    markActiveTabPermissions(prompt, undecided, PermissionStatus::requested);
    if (decide) {
        // Stored before the prompt is queued, so whoever answers the prompt finds its completion
        // under the prompt's id. A request without a callback is still queued and simply has no
        // entry here.
        permissionPromptCompletions_[prompt.id] = std::move(decide);
    }
    enqueuePermissionPrompt(prompt);
    statusMessage.set("Media permission requested");
}

void BrowserViewModel::enqueuePermissionPrompt(const PermissionPrompt& prompt)
{
    if (permissionPrompt(prompt.id)) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // The queue fills only while a prompt is current, and removePermissionPrompt moves the next
    // one up when the current one goes. Prompts are therefore shown in the order in which they
    // arrived.
    if (!currentPermissionPrompt()) {
        currentPermissionPrompt.set(prompt);
    } else {
        permissionPromptQueue.modify(
            [&](std::vector<PermissionPrompt>& queue) { queue.push_back(prompt); });
    }
}

// Searches the current prompt and then the queue, and returns a copy. Callers also use it to test
// whether an id is still waiting, which is how a repeated request or a late answer is recognized.
std::optional<PermissionPrompt> BrowserViewModel::permissionPrompt(const UUID& id) const
{
    if (currentPermissionPrompt() && currentPermissionPrompt()->id == id) {
        return currentPermissionPrompt();
    }
    for (const PermissionPrompt& prompt : permissionPromptQueue()) {
        if (prompt.id == id) {
            return prompt;
        }
    }
    return std::nullopt;
}

void BrowserViewModel::removePermissionPrompt(const UUID& id)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (currentPermissionPrompt() && currentPermissionPrompt()->id == id) {
        if (permissionPromptQueue().empty()) {
            currentPermissionPrompt.set(std::nullopt);
            return;
        }
        // Copied before the erase, which would leave a reference to the front element dangling.
        // With A current and B, C queued, removing A makes B current and leaves C in the queue.
        const PermissionPrompt next = permissionPromptQueue().front();
        permissionPromptQueue.modify(
            [](std::vector<PermissionPrompt>& queue) { queue.erase(queue.begin()); });
        currentPermissionPrompt.set(next);
        return;
    }
    const auto& queue = permissionPromptQueue();
    // An id that is not waiting, such as one already answered, leaves the queue unmodified.
    if (std::none_of(queue.begin(), queue.end(), [&](const auto& p) { return p.id == id; })) {
        return;
    }
    permissionPromptQueue.modify([&](std::vector<PermissionPrompt>& prompts) {
        std::erase_if(prompts, [&](const PermissionPrompt& p) { return p.id == id; });
    });
}

void BrowserViewModel::respondToPermissionPrompt(const UUID& id, PermissionStatus status)
{
    // `requested` is the state of waiting and no answer, so the prompt stays where it is and its
    // completion is kept.
    if (status == PermissionStatus::requested) {
        return;
    }
    // A copy, so origin, kinds and tab remain readable after the prompt is removed below. An id
    // that no longer waits ends the call before any grant is written.
    const std::optional<PermissionPrompt> prompt = permissionPrompt(id);
    if (!prompt) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // One answer covers every kind of the prompt, including a kind that was already granted when
    // the prompt was queued.
    for (const PermissionKind kind : prompt->kinds) {
        upsertPermissionGrant(prompt->origin, kind, status);
    }
    markActiveTabPermissions(*prompt, prompt->kinds, status);
    std::function<void(PermissionStatus)> completion;
    if (auto found = permissionPromptCompletions_.find(id);
        found != permissionPromptCompletions_.end()) {
        completion = std::move(found->second);
        permissionPromptCompletions_.erase(found);
    }
    removePermissionPrompt(id);
    statusMessage.set("Media permission " + std::string(rawValue(status)));
    // Called last, after the grants, the tab and the queue are settled: a page's callback may ask
    // again, and that request must meet the new decision and not the old prompt.
    if (completion) {
        completion(status);
    }
}

// ---------------------------------------------------------------------------
// Prompts whose page is gone
// ---------------------------------------------------------------------------

void BrowserViewModel::denyPermissionPrompts(const UUID& tabID)
{
    denyPermissionPromptsWhere([&](const PermissionPrompt& p) { return p.tabID == tabID; });
}

void BrowserViewModel::denyPermissionPromptsLeftBehind(const UUID& tabID,
                                                       const std::optional<URL>& address)
{
    if (!address) {
        // No address yet says nothing about where the page went.
        return;
    }
    denyPermissionPromptsWhere([&](const PermissionPrompt& p) {
        // Both conditions count: prompts of other tabs stay, and so does a prompt of this tab when
        // its page moved within the same origin.
        return p.tabID == tabID && !isOnOrigin(address, p.origin);
    });
}

void BrowserViewModel::denyPermissionPromptsWhere(
    const std::function<bool(const PermissionPrompt&)>& isStale)
{
    // Copies are gathered first because each removal shifts the current prompt and the queue. No
    // grant is written on this path: the record stays as it was, so a kind left at `requested`
    // leads to a new prompt when the site asks again.
    std::vector<PermissionPrompt> stale;
    if (currentPermissionPrompt() && isStale(*currentPermissionPrompt())) {
        stale.push_back(*currentPermissionPrompt());
    }
    std::copy_if(permissionPromptQueue().begin(), permissionPromptQueue().end(),
                 std::back_inserter(stale), isStale);
    if (stale.empty()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    std::vector<std::function<void(PermissionStatus)>> completions;
    for (const PermissionPrompt& prompt : stale) {
        if (auto found = permissionPromptCompletions_.find(prompt.id);
            found != permissionPromptCompletions_.end()) {
            completions.push_back(std::move(found->second));
            permissionPromptCompletions_.erase(found);
        }
        // Removal goes by id and finds the prompt wherever it stands by then. With A current, B
        // and C queued, and A and B stale, removing A makes B current, and the next round removes
        // B and brings up C.
        removePermissionPrompt(prompt.id);
    }
    // Last, with the queue consistent: a completion may reach back into the window.
    for (auto& completion : completions) {
        if (completion) {
            completion(PermissionStatus::denied);
        }
    }
}

} // namespace tavrin
