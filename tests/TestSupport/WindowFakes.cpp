#include "TestSupport/WindowFakes.hpp"

#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Application/Window/TabRegistry.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::testing {

// ---------------------------------------------------------------------------
// FakeScheduler
// ---------------------------------------------------------------------------

ScheduledTask FakeScheduler::enqueue(Kind kind, std::function<void()> work)
{
    // The caller gets the task and the queue gets the wrapped work made with it, so the queue must
    // hold `wrapped` and not the bare function, or the task would have no tie to what runs.
    auto [task, wrapped] = ScheduledTask::wrap(std::move(work));
    queue_.push_back({kind, std::move(wrapped)});
    return task;
}

ScheduledTask FakeScheduler::post(std::function<void()> work)
{
    return enqueue(Kind::post, std::move(work));
}

ScheduledTask FakeScheduler::postIdle(std::function<void()> work)
{
    return enqueue(Kind::idle, std::move(work));
}

// Timers live apart from the posted queue: runPending() does not touch them, and even a delay of 0
// waits for the next advance().
ScheduledTask FakeScheduler::after(double seconds, std::function<void()> work)
{
    auto [task, wrapped] = ScheduledTask::wrap(std::move(work));
    // Negative, NaN and infinite delays all become 0, so the timer is due at the current fake time
    // and advance(0) is enough to run it.
    const double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    // The running number settles ties: two timers due at the same moment run in the order they
    // were made.
    timers_.push_back({now_ + delay, nextOrder_++, std::move(wrapped)});
    return task;
}

// Runs one round and returns how many items it took from the queue. With idle A, post B and post C
// queued, the order is B, C, A and the result is 3.
std::size_t FakeScheduler::runPending()
{
    // Posted work runs before idle work, as on the real loop.
    std::deque<Item> batch;
    // Taking the whole queue first keeps the loop valid when work posts more work; the new items
    // land in the empty `queue_` and wait for the next round.
    batch.swap(queue_);
    // The partition has to be stable, since items of the same kind must keep the order they were
    // posted in.
    std::stable_partition(batch.begin(), batch.end(),
                          [](const Item& item) { return item.kind == Kind::post; });
    for (auto& item : batch) {
        item.work();
    }
    return batch.size();
}

// Repeats rounds until nothing is queued. The limit ends the loop for work that keeps posting
// itself, in which case the leftover items stay queued. Timers are not run.
void FakeScheduler::runUntilIdle(int limit)
{
    for (int round = 0; round < limit && !queue_.empty(); ++round) {
        runPending();
    }
}

// Moves the fake clock forward and runs the timers that fall due on the way, earliest first. For
// example, from time 0 a timer at 0.4 that arms itself again for 0.4 runs at 0.4 and 0.8 during
// advance(1), and its next turn at 1.2 stays waiting. Posted work is left to runPending().
void FakeScheduler::advance(double seconds)
{
    const double until = now_ + seconds;
    for (;;) {
        // The search starts anew on each pass because the work just run may have added timers that
        // are due before `until`.
        auto next =
            std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        if (next == timers_.end() || next->due > until) {
            break;
        }
        // The clock stands at the timer's own due time while its work runs, so a delay asked for
        // inside the work counts from there and not from the end of the advance.
        now_ = next->due;
        // The work is moved out and its entry erased before the call: the work may call after(),
        // which grows `timers_` and would invalidate `next`.
        auto work = std::move(next->work);
        timers_.erase(next);
        work();
    }
    // The clock ends at the full span even when the last timer was due earlier or there was none.
    now_ = until;
}

// ---------------------------------------------------------------------------
// FakeBrowserEngine
// ---------------------------------------------------------------------------

FakeBrowserEngine::FakeBrowserEngine(Tab tab, bool isPopup)
    : tab_(std::move(tab)), isPopup_(isPopup)
{
    // Like the real engine, a new ordinary tab starts loading its address without a report.
    if (!isPopup_ && tab_.url) {
        // The loading flag is set directly and not through report(), so neither `changed` nor
        // onStateChanged fires. A popup skips this and starts with no recorded load.
        tab_.isLoading = true;
        calls.push_back("load " + tab_.url->absoluteString());
    }
}

// Needs the whole recorded text, arguments included: "navigate" alone does not match an entry that
// also holds the address.
bool FakeBrowserEngine::wasCalled(const std::string& call) const
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Plays a change coming from the page: alters the tab, then tells the signal's listeners, then the
// bound callback. An empty mutation still sends both reports with the tab as it is.
void FakeBrowserEngine::report(const std::function<void(Tab&)>& mutation)
{
    if (mutation) {
        mutation(tab_);
    }
    changed.emit();
    if (callbacks.onStateChanged) {
        callbacks.onStateChanged(tab_);
    }
}

void FakeBrowserEngine::reportEditableFocus(
    bool hasFocus, const std::optional<WebEditableFocusDescriptor>& descriptor)
{
    // The flag changes before the callback runs, so code that asks the engine from inside the
    // callback sees the new focus.
    hasEditableFocus_ = hasFocus;
    if (callbacks.onEditableFocusChanged) {
        callbacks.onEditableFocusChanged(tab_.id, hasFocus, descriptor);
    }
}

void FakeBrowserEngine::reportElementFullscreen(bool isActive)
{
    isFullscreen_ = isActive;
    if (callbacks.onElementFullscreenChanged) {
        callbacks.onElementFullscreenChanged(tab_.id, isActive);
    }
}

int FakeBrowserEngine::boundCallbackCount() const
{
    // Lets a test check that callbacks were bound or let go. The slots are listed by hand, so a
    // new slot in `callbacks` is counted only once it has a term here.
    return int(bool(callbacks.onOpenNewTab)) + int(bool(callbacks.onCreatePopupTab)) +
           int(bool(callbacks.onExternalURLOpened)) + int(bool(callbacks.onStateChanged)) +
           int(bool(callbacks.onDownloadEvent)) + int(bool(callbacks.onPermissionRequest)) +
           int(bool(callbacks.onEditableFocusChanged)) +
           int(bool(callbacks.onElementFullscreenChanged)) +
           int(bool(callbacks.onPasswordFormMessage)) + int(bool(callbacks.onHandleTavrinURL)) +
           int(bool(callbacks.onPopupOnlyDownloaded)) + int(bool(callbacks.onAsksPerson));
}

// The tab stays loading after this until stop() or a report() from the test clears the flag; no
// load finishes by itself.
void FakeBrowserEngine::navigate(const URL& url)
{
    calls.push_back("navigate " + url.absoluteString());
    report([&](Tab& tab) {
        tab.url = url;
        tab.isLoading = true;
    });
}

void FakeBrowserEngine::goBack()
{
    calls.push_back("goBack");
}

void FakeBrowserEngine::goForward()
{
    calls.push_back("goForward");
}

void FakeBrowserEngine::reload()
{
    // Only the call is recorded and the hook run; the loading flag is left alone, so a test that
    // needs a loading tab has to report it.
    calls.push_back("reload");
    if (onReload) {
        onReload();
    }
}

void FakeBrowserEngine::forceReload()
{
    calls.push_back("forceReload");
}

void FakeBrowserEngine::stop()
{
    calls.push_back("stop");
    report([](Tab& tab) { tab.isLoading = false; });
}

// With `asksBeforeClosing` the answer is kept, as when a page asks the person first, and the test
// gives it later. Otherwise the answer is yes and arrives before this method returns, so callers
// must cope with being answered inside their own call.
void FakeBrowserEngine::askToClose(std::function<void(bool)> answer)
{
    calls.push_back("askToClose");
    if (asksBeforeClosing) {
        pendingCloseQuestions.push_back(std::move(answer));
    } else {
        answer(true);
    }
}

void FakeBrowserEngine::zoomIn(double step)
{
    calls.push_back("zoomIn");
    // Zoom is held to 0.5 through 3.0 by this method and zoomOut(): at 2.9 a step of 0.25 gives
    // 3.0, not 3.15.
    zoom_ = std::min(3.0, zoom_ + step);
}

void FakeBrowserEngine::zoomOut(double step)
{
    calls.push_back("zoomOut");
    zoom_ = std::max(0.5, zoom_ - step);
}

void FakeBrowserEngine::resetZoom()
{
    calls.push_back("resetZoom");
    zoom_ = 1.0;
}

// The search is recorded with its direction, as in "find next word", and its completion is held.
// The test decides when and in which order searches are answered, so it can deliver a stale result
// after a newer search.
void FakeBrowserEngine::find(const std::string& text, bool backwards,
                             std::function<void(bool found)> completion)
{
    calls.push_back(std::string(backwards ? "find previous " : "find next ") + text);
    pendingFinds.push_back({text, backwards, std::move(completion)});
}

void FakeBrowserEngine::countMatches(const std::string& text,
                                     std::function<void(std::int64_t)> completion)
{
    calls.push_back("countMatches " + text);
    pendingCounts.push_back({text, std::move(completion)});
}

void FakeBrowserEngine::blurEditableFocus()
{
    calls.push_back("blurEditableFocus");
    // Clears the flag without calling onEditableFocusChanged, unlike reportEditableFocus(); a test
    // that expects the callback must report the change itself.
    hasEditableFocus_ = false;
}

void FakeBrowserEngine::restoreEditableFocus(const std::optional<WebEditableFocusDescriptor>&,
                                             std::function<void(bool)> completion)
{
    // Success is answered at once, but `hasEditableFocus_` is not set back to true by it.
    calls.push_back("restoreEditableFocus");
    if (completion) {
        completion(true);
    }
}

void FakeBrowserEngine::autofillPasswordForm(const std::string& username, const std::string&,
                                             std::string_view origin,
                                             std::function<void(bool filled)> completion)
{
    // The record holds the user name and origin but leaves the password out, so a test cannot
    // check the password through `calls`.
    calls.push_back("autofill " + username + " " + std::string(origin));
    if (autofillAnswersLater) {
        pendingAutofills.push_back(std::move(completion));
    } else if (completion) {
        completion(autofillFills);
    }
}

void FakeBrowserEngine::evaluateAgentJavaScript(const std::string& script,
                                                Completion<std::string> completion)
{
    // A script given without an effect is recorded as one that acts.
    evaluateAgentJavaScript(script, AgentScriptEffect::acts, std::move(completion));
}

void FakeBrowserEngine::evaluateAgentJavaScript(const std::string& script,
                                                AgentScriptEffect effect,
                                                Completion<std::string> completion)
{
    calls.push_back("evaluateAgentJavaScript");
    // The script and its effect go into two lists pushed together, so the same index in both
    // belongs to one call. `calls` gets only the method name.
    agentScripts.push_back(script);
    agentScriptEffects.push_back(effect);
    if (agentScriptsAnswerLater) {
        pendingAgentScripts.push_back(std::move(completion));
        return;
    }
    if (completion) {
        // With no answer function set, a script succeeds with an empty string.
        completion(agentScriptAnswer ? agentScriptAnswer(script)
                                     : Result<std::string>(std::string()));
    }
}

void FakeBrowserEngine::snapshotPNG(Completion<std::string> completion)
{
    calls.push_back("snapshotPNG");
    // Unless a test sets an answer, the base class decides the outcome, so its default behaviour
    // stays under test.
    if (!snapshotAnswer) {
        BrowserEngine::snapshotPNG(std::move(completion));
        return;
    }
    completion(*snapshotAnswer);
}

void FakeBrowserEngine::releaseFocusTracking()
{
    calls.push_back("releaseFocusTracking");
}

bool FakeBrowserEngine::cancelDownload(const UUID& id)
{
    calls.push_back("cancelDownload");
    // True only when the id was among the active downloads. It is removed in the same step, so
    // cancelling twice gives true, then false.
    return activeDownloads.erase(id) > 0;
}

bool FakeBrowserEngine::retryDownload(const DownloadItem&)
{
    calls.push_back("retryDownload");
    return retryAnswer;
}

// ---------------------------------------------------------------------------
// FakeBrowserProfile
// ---------------------------------------------------------------------------

std::shared_ptr<BrowserEngine> FakeBrowserProfile::makeEngine(const Tab& tab)
{
    // Failure here is an exception, while makePopupEngine() refuses by returning null; callers
    // meet both kinds.
    if (failsToMakeEngines) {
        throw std::runtime_error("no engine");
    }
    auto engine = std::make_shared<FakeBrowserEngine>(tab);
    madeEngines.push_back(engine);
    return engine;
}

std::shared_ptr<BrowserEngine>
FakeBrowserProfile::makePopupEngine(const Tab& tab, const std::shared_ptr<PopupConfiguration>&)
{
    if (refusesPopups) {
        return nullptr;
    }
    // The popup flag keeps the constructor from recording a load and marking the tab as loading.
    auto engine = std::make_shared<FakeBrowserEngine>(tab, true);
    madeEngines.push_back(engine);
    return engine;
}

void FakeBrowserProfile::installContentRules(const std::vector<std::string>& exemptDomains,
                                             ContentRulesCompletion completion)
{
    // The completion is held with the domains it was asked for, so a test can finish overlapping
    // installs in an order of its choice.
    installs.push_back({exemptDomains, std::move(completion)});
}

FakeBrowserEngine* fakeEngine(const TabRegistry& registry, const UUID& tabID)
{
    // Null when the tab has no controller or its controller is of another type. The pointer owns
    // nothing and is good only as long as something else keeps the engine alive.
    return dynamic_cast<FakeBrowserEngine*>(registry.controller(tabID).get());
}

// ---------------------------------------------------------------------------
// Recorders
// ---------------------------------------------------------------------------

std::size_t RecordingCoordinator::count(const std::string& prefix) const
{
    // A match at position 0 makes this a prefix test: "close" counts both closeWindow and closeTab
    // entries, while "closeTab " with its space counts the latter alone.
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(),
                      [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

void RecordingCoordinator::markFocused(const UUID& windowID)
{
    calls.push_back("markFocused " + windowID.uuidString());
}

void RecordingCoordinator::noteWindowStateChanged(const UUID& windowID)
{
    calls.push_back("noteWindowStateChanged " + windowID.uuidString());
}

void RecordingCoordinator::closeWindow(const UUID& windowID)
{
    calls.push_back("closeWindow " + windowID.uuidString());
}

void RecordingCoordinator::selectTab(const UUID& tabID)
{
    calls.push_back("selectTab " + tabID.uuidString());
}

void RecordingCoordinator::closeTab(const UUID& tabID)
{
    calls.push_back("closeTab " + tabID.uuidString());
    // The record comes first, so the handler, which may really close the tab, already finds its
    // own call in the list.
    if (closeTabHandler) {
        closeTabHandler(tabID);
    }
}

void RecordingCoordinator::detachTabToNewWindow(const UUID& tabID)
{
    calls.push_back("detachTabToNewWindow " + tabID.uuidString());
}

void RecordingCoordinator::dropTabToNewWindow(const UUID& tabID)
{
    calls.push_back("dropTabToNewWindow " + tabID.uuidString());
}

void RecordingCoordinator::moveTabToWindow(const UUID& tabID, const UUID& targetWindowID,
                                           const std::optional<UUID>& targetGroupID,
                                           std::optional<std::int64_t> index)
{
    // A missing group or index is written as "-", so the text keeps the same number of fields:
    // tab, window, group, index, as in "T W - 2".
    calls.push_back("moveTabToWindow " + tabID.uuidString() + " " + targetWindowID.uuidString() +
                    " " + (targetGroupID ? targetGroupID->uuidString() : "-") + " " +
                    (index ? std::to_string(*index) : "-"));
}

std::vector<Tab> RecordingCoordinator::allTabsSortedByLastVisited(bool) const
{
    return tabsByLastVisited;
}

std::shared_ptr<BrowserViewModel> RecordingCoordinator::openWindow(const std::optional<Tab>& tab,
                                                                   std::optional<bool>)
{
    calls.push_back("openWindow");
    // The factory's second argument tells a private window (true) from an ordinary one (false).
    // Without a factory the call is still recorded and the caller gets null.
    return windowFactory ? windowFactory(tab, false) : nullptr;
}

std::shared_ptr<BrowserViewModel> RecordingCoordinator::openPrivateWindow(std::optional<bool>)
{
    calls.push_back("openPrivateWindow");
    return windowFactory ? windowFactory(std::nullopt, true) : nullptr;
}

void RecordingAgentEndpoint::registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window)
{
    // Only the id is kept, so this record does not prolong the window's life.
    registeredWindows.push_back(window->windowID());
}

// ---------------------------------------------------------------------------
// Passwords and suggestions
// ---------------------------------------------------------------------------

void FakePasswordVault::save(const std::string& password, const PasswordCredential& credential,
                             Completion<void> completion)
{
    // Counts attempts, so refused and still pending saves are included.
    ++saveCount;
    // The outcome is worked out when `finish` runs and not when save() is called: setting
    // `savesFail` after a deferred save still makes that save fail. The password and credential
    // are copied in for that reason, and the vault must outlive its pending saves because `this`
    // is captured.
    auto finish = [this, password, credential, completion = std::move(completion)] {
        Result<void> result;
        if (savesFail || refusedPasswords.contains(password)) {
            result = Result<void>::failure(std::runtime_error("keyring refused"));
        } else {
            passwords[credential.id] = password;
        }
        if (completion) {
            completion(std::move(result));
        }
    };
    if (defersSaves) {
        pendingSaves.push_back(std::move(finish));
    } else {
        finish();
    }
}

// Gives one answer per candidate in the same order. A credential with no stored password counts as
// changed, and with `comparesUnchanged` off every answer is false.
void FakePasswordVault::findUnchangedPasswords(std::vector<StoredPasswordCandidate> candidates,
                                               Completion<std::vector<bool>> completion)
{
    std::vector<bool> unchanged;
    for (const auto& candidate : candidates) {
        const auto found = passwords.find(candidate.credential.id);
        unchanged.push_back(comparesUnchanged && found != passwords.end() &&
                            found->second == candidate.password);
    }
    completion(std::move(unchanged));
}

void FakePasswordVault::finishPendingSaves()
{
    // The list is taken out before any save runs, because a completion may start another deferred
    // save. That one goes into the emptied list and waits for the next call.
    auto saves = std::move(pendingSaves);
    pendingSaves.clear();
    for (auto& save : saves) {
        save();
    }
}

void FakePasswordVault::revealPassword(const PasswordCredential& credential,
                                       const std::string& reason,
                                       Completion<std::string> completion)
{
    revealReasons.push_back(reason);
    // Turns the result of the authentication into the caller's answer. A failed result and a plain
    // "no" both end in the catch block, so the caller gets an error through its completion and no
    // exception. The password is looked up only afterwards, so a change made during the prompt is
    // seen.
    auto read = [this, credential, completion](Result<bool> authenticated) {
        try {
            if (!authenticated.value()) {
                throw DeviceAuthenticationError::cancelled();
            }
        } catch (...) {
            completion(Result<std::string>::failure(std::current_exception()));
            return;
        }
        const auto found = passwords.find(credential.id);
        if (found == passwords.end()) {
            completion(Result<std::string>::failure(std::runtime_error("item not found")));
        } else {
            completion(found->second);
        }
    };
    if (authenticator) {
        authenticator->authenticate(reason, read);
    } else {
        // Without an authenticator the person counts as confirmed and the answer arrives before
        // this method returns.
        read(true);
    }
}

void FakePasswordVault::deletePassword(const PasswordCredential& credential)
{
    // Throws to the caller, unlike save(), which hands its failure to the completion.
    if (deletesFail) {
        throw std::runtime_error("keyring locked");
    }
    passwords.erase(credential.id);
}

void FakeSearchSuggestionFetcher::suggestions(const std::string& query,
                                              const SearchEngine& searchEngine, GCancellable*,
                                              Completion completion)
{
    // The cancellable is ignored, so a request the caller has given up stays listed and a test can
    // still answer it late.
    requests.push_back({query, searchEngine, std::move(completion)});
}

// ---------------------------------------------------------------------------
// Stores
// ---------------------------------------------------------------------------

std::optional<BrowserWindowState> CountingSessionStore::loadWindowState()
{
    // Goes through loadWorkspace(), so it raises `loadCount` too.
    auto loaded = loadWorkspace();
    if (!loaded || loaded->windows.empty()) {
        return std::nullopt;
    }
    return loaded->windows.front();
}

void CountingSessionStore::saveWindowState(const BrowserWindowState& window)
{
    // Replaces the whole workspace with one that holds just this window; other windows saved
    // before are gone.
    saveWorkspace(BrowserWorkspace{UUID(), {window}});
}

std::optional<BrowserWorkspace> CountingSessionStore::loadWorkspace()
{
    ++loadCount;
    return workspace;
}

void CountingSessionStore::saveWorkspace(const BrowserWorkspace& saved)
{
    // Counted before the failure check, so failed saves count as well. A failed save leaves the
    // earlier workspace in place.
    ++saveCount;
    if (failsToSave) {
        throw StoreFailure();
    }
    workspace = saved;
}

namespace {

// The throwing stores call this ahead of the wrapped store, so a failing call changes nothing in
// it.
void failIf(bool fails)
{
    if (fails) {
        throw StoreFailure();
    }
}

} // namespace

// The three parts may be missing independently: reads without one give an empty list and writes do
// nothing.
ThrowingHistoryStore::ThrowingHistoryStore(std::shared_ptr<HistoryReadable> reader,
                                           std::shared_ptr<HistoryRecording> recorder,
                                           std::shared_ptr<HistoryListing> lister)
    : reader(std::move(reader)), recorder(std::move(recorder)), lister(std::move(lister))
{
}

std::vector<HistoryRecord> ThrowingHistoryStore::searchHistory(const std::string& query, int limit)
{
    failIf(fails);
    return reader ? reader->searchHistory(query, limit) : std::vector<HistoryRecord>{};
}

void ThrowingHistoryStore::recordVisit(const URL& url, const std::string& title, Date visitedAt)
{
    failIf(fails);
    if (recorder) {
        recorder->recordVisit(url, title, visitedAt);
    }
}

void ThrowingHistoryStore::updateTitle(const URL& url, const std::string& title)
{
    failIf(fails);
    if (recorder) {
        recorder->updateTitle(url, title);
    }
}

std::vector<HistoryRecord> ThrowingHistoryStore::recentHistory(int limit)
{
    failIf(fails);
    return lister ? lister->recentHistory(limit) : std::vector<HistoryRecord>{};
}

void ThrowingHistoryStore::clearHistory()
{
    failIf(fails);
    if (lister) {
        lister->clearHistory();
    }
}

std::vector<BookmarkRecord> ThrowingBookmarkStore::allBookmarks(int limit)
{
    failIf(fails);
    return inner ? inner->allBookmarks(limit) : std::vector<BookmarkRecord>{};
}

BookmarkRecord ThrowingBookmarkStore::addOrUpdateBookmark(const URL& url, const std::string& title,
                                                          const std::optional<std::string>& folder)
{
    // A record must be returned and there is no neutral one to invent, so a missing inner store is
    // a failure here, where the other methods answer with nothing. The check also guards the
    // dereference below.
    failIf(fails || !inner);
    return inner->addOrUpdateBookmark(url, title, folder);
}

void ThrowingBookmarkStore::deleteBookmark(std::int64_t id)
{
    failIf(fails);
    if (inner) {
        inner->deleteBookmark(id);
    }
}

void ThrowingBookmarkStore::deleteBookmark(const URL& url)
{
    failIf(fails);
    if (inner) {
        inner->deleteBookmark(url);
    }
}

bool ThrowingBookmarkStore::isBookmarked(const URL& url)
{
    failIf(fails);
    return inner && inner->isBookmarked(url);
}

void ThrowingSearchEngineStore::seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines)
{
    // Raised before the check so that a test can count seeding attempts that failed.
    ++seedCount;
    failIf(fails);
    if (inner) {
        inner->seedDefaultsIfNeeded(engines);
    }
}

std::vector<SearchEngine> ThrowingSearchEngineStore::all()
{
    failIf(fails);
    return inner ? inner->all() : std::vector<SearchEngine>{};
}

void ThrowingSearchEngineStore::setDefault(const UUID& id)
{
    failIf(fails);
    if (inner) {
        inner->setDefault(id);
    }
}

std::vector<PasswordCredential> ThrowingCredentialStore::allCredentials(int limit)
{
    failIf(fails);
    return inner ? inner->allCredentials(limit) : std::vector<PasswordCredential>{};
}

void ThrowingCredentialStore::upsertCredential(const PasswordCredential& credential)
{
    // `writesFail` breaks only the two writing methods, so a test can have credentials that load
    // but cannot be saved or deleted.
    failIf(fails || writesFail);
    if (inner) {
        inner->upsertCredential(credential);
    }
}

void ThrowingCredentialStore::deleteCredential(const PasswordCredential& credential)
{
    failIf(fails || writesFail);
    if (inner) {
        inner->deleteCredential(credential);
    }
}

std::optional<PasswordCredential> ThrowingCredentialStore::credential(const std::string& origin,
                                                                      const std::string& username)
{
    failIf(fails);
    return inner ? inner->credential(origin, username) : std::nullopt;
}

std::vector<AdBlockDomainExemption> ThrowingExemptionStore::allExemptions()
{
    failIf(fails);
    return inner ? inner->allExemptions() : std::vector<AdBlockDomainExemption>{};
}

bool ThrowingExemptionStore::isExempt(const std::string& domain)
{
    failIf(fails);
    return inner && inner->isExempt(domain);
}

AdBlockDomainExemption ThrowingExemptionStore::addExemption(const std::string& domain)
{
    // As with adding a bookmark, there is no exemption to return without an inner store, so that
    // case throws too.
    failIf(fails || !inner);
    return inner->addExemption(domain);
}

void ThrowingExemptionStore::removeExemption(const std::string& domain)
{
    failIf(fails);
    if (inner) {
        inner->removeExemption(domain);
    }
}

std::vector<DownloadItem> ThrowingDownloadStore::allDownloads(int limit)
{
    failIf(fails);
    return inner ? inner->allDownloads(limit) : std::vector<DownloadItem>{};
}

void ThrowingDownloadStore::upsertDownload(const DownloadItem& item)
{
    failIf(fails);
    if (inner) {
        inner->upsertDownload(item);
    }
}

void ThrowingDownloadStore::deleteDownload(const UUID& id)
{
    failIf(fails);
    if (inner) {
        inner->deleteDownload(id);
    }
}

void ThrowingDownloadStore::clearDownloads()
{
    failIf(fails);
    if (inner) {
        inner->clearDownloads();
    }
}

// Wraps the stores one by one. A null store in `inner` is allowed and leaves its wrapper acting as
// an empty store, apart from the two add methods that throw.
ThrowingLibrary::ThrowingLibrary(const LibraryStores& inner)
    : history(std::make_shared<ThrowingHistoryStore>(inner.historyReader, inner.historyRecorder,
                                                     inner.historyLister)),
      bookmarks(std::make_shared<ThrowingBookmarkStore>(inner.bookmarkStore)),
      searchEngines(std::make_shared<ThrowingSearchEngineStore>(inner.searchEngineStore)),
      credentials(std::make_shared<ThrowingCredentialStore>(inner.credentialStore)),
      exemptions(std::make_shared<ThrowingExemptionStore>(inner.adBlockExemptionStore)),
      downloads(std::make_shared<ThrowingDownloadStore>(inner.downloadStore))
{
}

LibraryStores ThrowingLibrary::stores() const
{
    // The values go in by position: the one history wrapper fills the reader, recorder and lister
    // places, and the rest must keep the order of the fields.
    return {history,       history,     history,    bookmarks,
            searchEngines, credentials, exemptions, downloads};
}

// Takes effect at once for code already holding the result of stores(), since the wrappers are
// shared. It leaves the separate `writesFail` switch of the credentials as it was.
void ThrowingLibrary::setFails(bool fails)
{
    history->fails = fails;
    bookmarks->fails = fails;
    searchEngines->fails = fails;
    credentials->fails = fails;
    exemptions->fails = fails;
    downloads->fails = fails;
}

} // namespace tavrin::testing
