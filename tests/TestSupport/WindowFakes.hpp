#pragma once

// Fakes of everything a browser window is built from, for tests that drive the real
// window model headless (see WindowHarness.hpp, which wires them together).

#include "Application/BrowserEngine.hpp"
#include "Application/DeviceAuthenticator.hpp"
#include "Application/PasswordVault.hpp"
#include "Application/SearchSuggestionFetching.hpp"
#include "Application/SessionService.hpp"
#include "Application/ShortcutService.hpp"
#include "Application/Window/WindowPorts.hpp"

namespace tavrin {
class TabRegistry;
}

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::testing {

// ---------------------------------------------------------------------------
// Main loop and time
// ---------------------------------------------------------------------------

// Keeps scheduled work until the test runs it.
class FakeScheduler final : public Scheduler {
public:
    enum class Kind { post, idle, after };

    ScheduledTask post(std::function<void()> work) override;
    ScheduledTask postIdle(std::function<void()> work) override;
    ScheduledTask after(double seconds, std::function<void()> work) override;

    // Posted and idle work not yet run (cancelled work included until it is reached).
    std::size_t pendingCount() const { return queue_.size(); }
    std::size_t timerCount() const { return timers_.size(); }
    // Seconds moved on by advance() since the scheduler was made.
    double now() const { return now_; }
    // Runs what is queued now, in order, not what that work queues; answers how many ran.
    std::size_t runPending();
    // Runs posted and idle work until none is left (at most `limit` rounds).
    void runUntilIdle(int limit = 100);
    // Moves time on: runs the timers that fall due, in order of their time.
    void advance(double seconds);

private:
    struct Item {
        Kind kind;
        std::function<void()> work;
    };
    struct Timer {
        double due;
        std::uint64_t order;
        std::function<void()> work;
    };
    ScheduledTask enqueue(Kind kind, std::function<void()> work);

    std::deque<Item> queue_;
    std::vector<Timer> timers_;
    double now_ = 0;
    std::uint64_t nextOrder_ = 0;
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(Date date = Date::fromSecondsSince1970(1'700'000'000)) : date_(date) {}
    Date now() const override { return date_; }
    void set(Date date) { date_ = date; }
    void advance(double seconds) { date_ = date_.addingSeconds(seconds); }

private:
    Date date_;
};

// ---------------------------------------------------------------------------
// Engines and the profile
// ---------------------------------------------------------------------------

// An engine without a page. It records every call, keeps find and count completions for
// the test to answer, and reports like the real one: `report` changes the tab, emits
// `changed` and calls `onStateChanged`.
class FakeBrowserEngine final : public BrowserEngine {
public:
    explicit FakeBrowserEngine(Tab tab, bool isPopup = false);

    bool isPopup() const { return isPopup_; }
    // Every call, in order: "navigate https://a.test/", "stop", "find next", ...
    std::vector<std::string> calls;
    bool wasCalled(const std::string& call) const;

    // The update step: mutate, notify, report.
    void report(const std::function<void(Tab&)>& mutation = {});
    // Page-side events, delivered through the bound callbacks (nothing when unbound).
    void reportEditableFocus(bool hasFocus,
                             const std::optional<WebEditableFocusDescriptor>& descriptor = {});
    void reportElementFullscreen(bool isActive);
    // How many of the twelve callbacks are set.
    int boundCallbackCount() const;

    struct PendingFind {
        std::string text;
        bool backwards;
        std::function<void(bool)> completion;
    };
    struct PendingCount {
        std::string text;
        std::function<void(std::int64_t)> completion;
    };
    std::vector<PendingFind> pendingFinds;
    std::vector<PendingCount> pendingCounts;
    std::set<UUID> activeDownloads; // cancelDownload answers true for these
    // What the page's history answers now, apart from the reported tab flags.
    bool liveCanGoBack = false;
    bool liveCanGoForward = false;
    void setZoomFactor(double factor) { zoom_ = factor; }
    bool retryAnswer = true;
    // Agent page access: every script run, and how each is answered (none: "").
    std::vector<std::string> agentScripts;
    // What each script of `agentScripts` was sent to do (read the page or act on it).
    std::vector<AgentScriptEffect> agentScriptEffects;
    std::function<Result<std::string>(const std::string& script)> agentScriptAnswer;
    // With `agentScriptsAnswerLater`, scripts wait in `pendingAgentScripts` for the test
    // to answer them.
    bool agentScriptsAnswerLater = false;
    std::vector<Completion<std::string>> pendingAgentScripts;
    // What the agent reads of the page's navigation and diagnostics (empty records).
    BrowserAgentNavigationState agentNavigationAnswer;
    BrowserAgentDiagnostics agentDiagnosticsAnswer;
    // Whether the view holds the tab's own page yet (false: its first load has not
    // committed), and whether its focused field is one an agent's script focused.
    bool hasLoadedPageAnswer = true;
    bool editableFocusFromAgent = false;
    // Whether a fill finds its form (false: the page refuses it, as one whose frame is
    // no longer drawn does); with `autofillAnswersLater` the answer waits in
    // `pendingAutofills` for the test.
    bool autofillFills = true;
    bool autofillAnswersLater = false;
    std::vector<std::function<void(bool filled)>> pendingAutofills;
    // What snapshotPNG answers (none: the default engine's failure).
    std::optional<Result<std::string>> snapshotAnswer;
    // Runs after each reload is recorded (a page that reports back during it).
    std::function<void()> onReload;
    // What the page asks the person now, and whether a load asked of the engine still
    // waits for its decision (neither begun nor put to the person): the test sets both as
    // the page would.
    PersonQuestion personQuestionAnswer = PersonQuestion::none;
    bool askedLoadUndecided = false;
    // A page that asks before it closes: each question waits here for the test's answer.
    bool asksBeforeClosing = false;
    std::vector<std::function<void(bool)>> pendingCloseQuestions;

    // --- BrowserEngine
    const Tab& tab() const override { return tab_; }
    void navigate(const URL& url) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void forceReload() override;
    void stop() override;
    void askToClose(std::function<void(bool)> answer) override;
    bool canGoBack() const override { return liveCanGoBack; }
    bool canGoForward() const override { return liveCanGoForward; }
    double zoomFactor() const override { return zoom_; }
    void zoomIn(double step) override;
    void zoomOut(double step) override;
    void resetZoom() override;
    void printPage() override { calls.push_back("printPage"); }
    void requestPictureInPictureIfPlaying() override
    {
        calls.push_back("pictureInPictureIfPlaying");
    }
    void requestPictureInPictureForActiveVideo() override { calls.push_back("pictureInPicture"); }
    void openDeveloperTools() override { calls.push_back("openDeveloperTools"); }
    void find(const std::string& text, bool backwards,
              std::function<void(bool found)> completion) override;
    void countMatches(const std::string& text,
                      std::function<void(std::int64_t)> completion) override;
    void finishFind() override { calls.push_back("finishFind"); }
    bool hasEditableFocus() const override { return hasEditableFocus_; }
    bool isEditableFocusFromAgent() const override
    {
        return hasEditableFocus_ && editableFocusFromAgent;
    }
    bool hasLoadedPage() const override { return hasLoadedPageAnswer; }
    PersonQuestion personQuestion() const override { return personQuestionAnswer; }
    bool isAskedLoadUndecided() const override { return askedLoadUndecided; }
    bool isElementFullscreenActive() const override { return isFullscreen_; }
    void focusPage() override { calls.push_back("focusPage"); }
    void blurEditableFocus() override;
    void restoreEditableFocus(const std::optional<WebEditableFocusDescriptor>& descriptor,
                              std::function<void(bool)> completion) override;
    void autofillPasswordForm(const std::string& username, const std::string& password,
                              std::string_view origin,
                              std::function<void(bool filled)> completion = {}) override;
    void evaluateAgentJavaScript(const std::string& script,
                                 Completion<std::string> completion) override;
    void evaluateAgentJavaScript(const std::string& script, AgentScriptEffect effect,
                                 Completion<std::string> completion) override;
    BrowserAgentDiagnostics agentDiagnostics() const override { return agentDiagnosticsAnswer; }
    BrowserAgentNavigationState agentNavigationState() const override
    {
        return agentNavigationAnswer;
    }
    void snapshotPNG(Completion<std::string> completion) override;
    void releaseFocusTracking() override;
    bool cancelDownload(const UUID& id) override;
    bool retryDownload(const DownloadItem& item) override;

private:
    Tab tab_;
    bool isPopup_;
    bool hasEditableFocus_ = false;
    bool isFullscreen_ = false;
    double zoom_ = 1.0;
};

// Makes FakeBrowserEngines and records what is asked of the profile.
class FakeBrowserProfile final : public BrowserProfile {
public:
    explicit FakeBrowserProfile(bool isPrivate = false) : isPrivate_(isPrivate) {}

    bool isPrivate() const override { return isPrivate_; }
    std::shared_ptr<BrowserEngine> makeEngine(const Tab& tab) override;
    std::shared_ptr<BrowserEngine>
    makePopupEngine(const Tab& tab,
                    const std::shared_ptr<PopupConfiguration>& configuration) override;
    void installContentRules(const std::vector<std::string>& exemptDomains,
                             ContentRulesCompletion completion) override;
    void removeContentRules() override { ++removeContentRulesCount; }
    std::vector<std::string> builtInExemptDomains() const override { return builtInExempt; }
    void clearWebsiteData() override { ++clearWebsiteDataCount; }
    void clearPageIcons() override { ++clearPageIconsCount; }

    // Every engine made, in order, with the id of its tab.
    std::vector<std::shared_ptr<FakeBrowserEngine>> madeEngines;
    std::size_t engineCount() const { return madeEngines.size(); }
    bool failsToMakeEngines = false; // makeEngine throws
    bool refusesPopups = false;      // makePopupEngine answers nothing

    struct Install {
        std::vector<std::string> exemptDomains;
        ContentRulesCompletion completion;
    };
    // Installs wait here until the test completes them.
    std::vector<Install> installs;
    int removeContentRulesCount = 0;
    std::vector<std::string> builtInExempt{"signin.builtin.test", "media.builtin.test"};
    int clearWebsiteDataCount = 0;
    int clearPageIconsCount = 0;

private:
    bool isPrivate_;
};

// The fake engine of a tab in a registry, or null.
FakeBrowserEngine* fakeEngine(const TabRegistry& registry, const UUID& tabID);

// ---------------------------------------------------------------------------
// Recorders of the other ports
// ---------------------------------------------------------------------------

class RecordingCoordinator final : public WindowCoordinating {
public:
    std::vector<std::string> calls; // "markFocused <id>", "noteWindowStateChanged <id>", ...
    std::size_t count(const std::string& prefix) const;
    std::size_t windows = 1;
    std::vector<Tab> tabsByLastVisited;
    std::function<std::shared_ptr<BrowserViewModel>(const std::optional<Tab>&, bool isPrivate)>
        windowFactory;

    void markFocused(const UUID& windowID) override;
    void noteWindowStateChanged(const UUID& windowID) override;
    std::size_t windowCount() const override { return windows; }
    void closeWindow(const UUID& windowID) override;
    void selectTab(const UUID& tabID) override;
    // Records the call, then closes the tab in the window `closeTabHandler` names.
    void closeTab(const UUID& tabID) override;
    std::function<void(const UUID& tabID)> closeTabHandler;
    void detachTabToNewWindow(const UUID& tabID) override;
    void dropTabToNewWindow(const UUID& tabID) override;
    void moveTabToWindow(const UUID& tabID, const UUID& targetWindowID,
                         const std::optional<UUID>& targetGroupID,
                         std::optional<std::int64_t> index) override;
    std::vector<Tab> allTabsSortedByLastVisited(bool isPrivate) const override;
    std::shared_ptr<BrowserViewModel> openWindow(const std::optional<Tab>& tab,
                                                 std::optional<bool> present) override;
    std::shared_ptr<BrowserViewModel> openPrivateWindow(std::optional<bool> present) override;
};

class RecordingAgentEndpoint final : public AgentEndpoint {
public:
    std::string socketPath() const override { return "/tmp/tavrin-test/agent.sock"; }
    std::string token() const override { return "TEST-TOKEN"; }
    std::string tcpHost() const override { return "127.0.0.1"; }
    std::uint16_t tcpPort() const override { return 17654; }
    void registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window) override;
    void forgetWindow(const UUID& windowID) override { forgottenWindows.push_back(windowID); }
    void invalidateDOMReferences(const UUID& tabID) override { invalidatedTabs.push_back(tabID); }
    void forgetTab(const UUID& tabID) override { forgottenTabs.push_back(tabID); }
    void highlight(const std::string& ref, const std::optional<UUID>& tabID) override
    {
        highlights.emplace_back(ref, tabID);
    }
    std::optional<std::string> tokenFileProblem() const override { return tokenProblem; }

    std::vector<UUID> registeredWindows;
    std::vector<UUID> forgottenWindows;
    std::vector<UUID> invalidatedTabs;
    std::vector<UUID> forgottenTabs;
    std::vector<std::pair<std::string, std::optional<UUID>>> highlights;
    std::optional<std::string> tokenProblem;
};

class FakeNativeWindow final : public NativeWindow {
public:
    bool isKeyWindow() const override { return isKey; }
    void present() override { ++presentCount; }
    void close() override
    {
        ++closeCount;
        if (onClose) {
            onClose();
        }
    }
    bool isKey = true;
    int presentCount = 0;
    int closeCount = 0;
    std::function<void()> onClose; // what the system would report

};

// A clipboard in memory: `contents` is what it holds now (none: empty), `strings` every
// text set through the port. `copyByAnotherApplication` stands for a copy elsewhere.
class RecordingClipboard final : public Clipboard {
public:
    Token setText(const std::string& text) override
    {
        strings.push_back(text);
        contents = text;
        currentToken = ++lastToken;
        return currentToken;
    }
    void clearIfStillOurs(Token token) override
    {
        clearRequests.push_back(token);
        if (token != 0 && token == currentToken) {
            contents.reset();
            currentToken = 0;
        }
    }
    void copyByAnotherApplication(const std::string& text)
    {
        contents = text;
        currentToken = 0;
    }
    std::vector<std::string> strings;
    std::optional<std::string> contents;
    std::vector<Token> clearRequests;
    Token currentToken = 0;
    Token lastToken = 0;
};

// Answers each request at once with `opens` (`reveals`), or keeps the answers for the
// test to give when `answersLater` is set.
class RecordingSystemOpener final : public SystemOpener {
public:
    void openURI(const URL& url, Answer answer) override
    {
        openedURLs.push_back(url);
        give(std::move(answer), opens);
    }
    void revealInFileManager(const std::filesystem::path& path, Answer answer) override
    {
        revealed.push_back(path);
        give(std::move(answer), reveals);
    }
    bool opens = true;
    bool reveals = true;
    bool answersLater = false;
    std::vector<URL> openedURLs;
    std::vector<std::filesystem::path> revealed;
    std::vector<Answer> pendingAnswers;

private:
    void give(Answer answer, bool accepted)
    {
        if (answersLater) {
            pendingAnswers.push_back(std::move(answer));
        } else if (answer) {
            answer(accepted);
        }
    }
};

// Keeps each request's choice callback for the test to answer.
class RecordingFilePanels final : public FilePanels {
public:
    void chooseFileToOpen(const std::vector<std::string>& allowedExtensions,
                          const std::string& message, Choice choice) override
    {
        openRequests.push_back({allowedExtensions, "", message, std::move(choice)});
    }
    void chooseSaveLocation(const std::string& suggestedName, const std::string& message,
                            Choice choice) override
    {
        saveRequests.push_back({{}, suggestedName, message, std::move(choice)});
    }
    struct Request {
        std::vector<std::string> allowedExtensions;
        std::string suggestedName;
        std::string message;
        Choice choice;
    };
    std::vector<Request> openRequests;
    std::vector<Request> saveRequests;
};

class RecordingTerminalSessions final : public TerminalSessions {
public:
    bool hasSession(const std::string& id) const override { return sessions.contains(id); }
    void terminate(const std::string& id) override
    {
        if (sessions.erase(id) > 0) {
            terminated.push_back(id);
        }
    }
    std::set<std::string> sessions;
    std::vector<std::string> terminated;
};

// ---------------------------------------------------------------------------
// Passwords and suggestions
// ---------------------------------------------------------------------------

class FakeDeviceAuthenticator;

// Passwords in memory, one item per credential id (`passwords.size()` counts the items).
// Answers at once through the completion unless `defersSaves` holds the saves for the
// test to finish with `finishPendingSaves()`. With an `authenticator`, a reveal asks it
// first, as the keyring vault does. The fail switches make the next calls throw.
class FakePasswordVault final : public PasswordVault {
public:
    void save(const std::string& password, const PasswordCredential& credential,
              Completion<void> completion) override;
    void revealPassword(const PasswordCredential& credential, const std::string& reason,
                        Completion<std::string> completion) override;
    void deletePassword(const PasswordCredential& credential) override;
    // Answers at once, unless `comparesUnchanged` is off (a vault that cannot tell).
    void findUnchangedPasswords(std::vector<StoredPasswordCandidate> candidates,
                                Completion<std::vector<bool>> completion) override;
    void readKeyringState(Completion<PasswordKeyringState> completion) override
    {
        completion(keyringState);
    }
    void finishPendingSaves();
    std::map<UUID, std::string> passwords;
    PasswordKeyringState keyringState = PasswordKeyringState::unlocked;
    int saveCount = 0; // saves asked for, refused ones included
    bool comparesUnchanged = true;
    std::vector<std::string> revealReasons;
    std::shared_ptr<FakeDeviceAuthenticator> authenticator;
    bool savesFail = false;
    std::set<std::string> refusedPasswords; // saves of these fail
    bool deletesFail = false;
    bool defersSaves = false;
    std::vector<std::function<void()>> pendingSaves;
};

// Answers `answer` at once, or throws `error` when set; with `defers`, keeps each request
// for the test to answer with `answerPending`.
class FakeDeviceAuthenticator final : public DeviceAuthenticator {
public:
    void authenticate(const std::string& reason, Completion<bool> completion) override
    {
        reasons.push_back(reason);
        if (defers) {
            pending.push_back(std::move(completion));
        } else if (error) {
            completion(Result<bool>::failure(*error));
        } else {
            completion(answer);
        }
    }
    // Answers the oldest waiting request.
    void answerPending(Result<bool> result)
    {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(std::move(result));
    }
    bool answer = true;
    std::optional<DeviceAuthenticationError> error;
    bool defers = false;
    std::vector<Completion<bool>> pending;
    std::vector<std::string> reasons;
};

// Keeps each request for the test to answer.
class FakeSearchSuggestionFetcher final : public SearchSuggestionFetching {
public:
    void suggestions(const std::string& query, const SearchEngine& searchEngine,
                     GCancellable* cancellable, Completion completion) override;
    struct Request {
        std::string query;
        SearchEngine searchEngine;
        Completion completion;
    };
    std::vector<Request> requests;
};

// ---------------------------------------------------------------------------
// Stores
// ---------------------------------------------------------------------------

// Shortcut overrides in memory.
class MemoryShortcutRepository final : public ShortcutOverrideStoring {
public:
    explicit MemoryShortcutRepository(ShortcutOverrideMap stored = {}) : overrides_(std::move(stored)) {}
    ShortcutOverrideMap loadShortcutOverrides() override { return overrides_; }
    void saveShortcutOverrides(const ShortcutOverrideMap& overrides) override { overrides_ = overrides; }

private:
    ShortcutOverrideMap overrides_;
};

// A session store in memory that counts its reads and writes.
class CountingSessionStore final : public SessionStore {
public:
    std::optional<BrowserWindowState> loadWindowState() override;
    void saveWindowState(const BrowserWindowState& window) override;
    std::optional<BrowserWorkspace> loadWorkspace() override;
    void saveWorkspace(const BrowserWorkspace& workspace) override;

    std::optional<BrowserWorkspace> workspace;
    int loadCount = 0;
    int saveCount = 0;
    bool failsToSave = false;
};

// What the throwing decorators throw.
class StoreFailure : public std::runtime_error {
public:
    StoreFailure() : std::runtime_error("store failed") {}
    std::string description() const { return what(); }
};

// Each decorator passes every call to the store it wraps (none: answers empty) until
// `fails` is set; then every call throws StoreFailure.
struct ThrowingHistoryStore final : HistoryReadable, HistoryRecording, HistoryListing {
    ThrowingHistoryStore(std::shared_ptr<HistoryReadable> reader,
                         std::shared_ptr<HistoryRecording> recorder,
                         std::shared_ptr<HistoryListing> lister);
    std::vector<HistoryRecord> searchHistory(const std::string& query, int limit) override;
    void recordVisit(const URL& url, const std::string& title, Date visitedAt) override;
    void updateTitle(const URL& url, const std::string& title) override;
    std::vector<HistoryRecord> recentHistory(int limit) override;
    void clearHistory() override;
    bool fails = false;
    std::shared_ptr<HistoryReadable> reader;
    std::shared_ptr<HistoryRecording> recorder;
    std::shared_ptr<HistoryListing> lister;
};

struct ThrowingBookmarkStore final : BookmarkStoring {
    explicit ThrowingBookmarkStore(std::shared_ptr<BookmarkStoring> inner) : inner(std::move(inner))
    {
    }
    std::vector<BookmarkRecord> allBookmarks(int limit) override;
    BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                       const std::optional<std::string>& folder) override;
    void deleteBookmark(std::int64_t id) override;
    void deleteBookmark(const URL& url) override;
    bool isBookmarked(const URL& url) override;
    bool fails = false;
    std::shared_ptr<BookmarkStoring> inner;
};

struct ThrowingSearchEngineStore final : SearchEngineStoring {
    explicit ThrowingSearchEngineStore(std::shared_ptr<SearchEngineStoring> inner)
        : inner(std::move(inner))
    {
    }
    void seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines) override;
    std::vector<SearchEngine> all() override;
    void setDefault(const UUID& id) override;
    bool fails = false;
    int seedCount = 0;
    std::shared_ptr<SearchEngineStoring> inner;
};

struct ThrowingCredentialStore final : CredentialMetadataStoring {
    explicit ThrowingCredentialStore(std::shared_ptr<CredentialMetadataStoring> inner)
        : inner(std::move(inner))
    {
    }
    std::vector<PasswordCredential> allCredentials(int limit) override;
    void upsertCredential(const PasswordCredential& credential) override;
    void deleteCredential(const PasswordCredential& credential) override;
    std::optional<PasswordCredential> credential(const std::string& origin,
                                                 const std::string& username) override;
    bool fails = false;
    // Only writes (upsert and delete) throw.
    bool writesFail = false;
    std::shared_ptr<CredentialMetadataStoring> inner;
};

struct ThrowingExemptionStore final : AdBlockDomainExemptionStoring {
    explicit ThrowingExemptionStore(std::shared_ptr<AdBlockDomainExemptionStoring> inner)
        : inner(std::move(inner))
    {
    }
    std::vector<AdBlockDomainExemption> allExemptions() override;
    bool isExempt(const std::string& domain) override;
    AdBlockDomainExemption addExemption(const std::string& domain) override;
    void removeExemption(const std::string& domain) override;
    bool fails = false;
    std::shared_ptr<AdBlockDomainExemptionStoring> inner;
};

struct ThrowingDownloadStore final : DownloadStoring {
    explicit ThrowingDownloadStore(std::shared_ptr<DownloadStoring> inner) : inner(std::move(inner))
    {
    }
    std::vector<DownloadItem> allDownloads(int limit) override;
    void upsertDownload(const DownloadItem& item) override;
    void deleteDownload(const UUID& id) override;
    void clearDownloads() override;
    bool fails = false;
    std::shared_ptr<DownloadStoring> inner;
};

// The six decorators over one library (any store of it may be absent).
struct ThrowingLibrary {
    explicit ThrowingLibrary(const LibraryStores& inner);
    LibraryStores stores() const;
    void setFails(bool fails);

    std::shared_ptr<ThrowingHistoryStore> history;
    std::shared_ptr<ThrowingBookmarkStore> bookmarks;
    std::shared_ptr<ThrowingSearchEngineStore> searchEngines;
    std::shared_ptr<ThrowingCredentialStore> credentials;
    std::shared_ptr<ThrowingExemptionStore> exemptions;
    std::shared_ptr<ThrowingDownloadStore> downloads;
};

} // namespace tavrin::testing
