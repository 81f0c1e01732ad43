#pragma once

// One tab's page engine over a WebKitGTK web view. The controller owns the view, mirrors
// what the page does into the tab value it publishes (one update step: change, notify,
// report), answers WebKit's navigation questions, keeps the tab's diagnostics for agents,
// tracks editable focus and element fullscreen inside the page, and runs the page
// commands. It reports to its window only through the twelve callbacks of BrowserEngine.
//
// Sources by concern: WebKitTabController.cpp (construction, the update step, focus and
// fullscreen bookkeeping), +Navigation.cpp (policy and the gesture rule, load events,
// failures, crashes, titles, favicon), +PageCommands.cpp (history, zoom, find, print,
// focus, autofill), +AgentAccess.cpp (agent scripts and diagnostics).

#include "Application/BrowserEngine.hpp"
#include "Application/ConfiguredUserAgent.hpp"
#include "Application/ElementFullscreenTracker.hpp"
#include "Application/NavigationFailure.hpp"
#include "Application/NavigationPolicy.hpp"
#include "Application/PageContextMenu.hpp"
#include "Application/RunningDownloads.hpp"
#include "Application/TabDiagnosticsRecorder.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitUserMediaPermissionRequest WebKitUserMediaPermissionRequest;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GError GError;
typedef struct _JSCValue JSCValue;
typedef struct _GtkEventController GtkEventController;

namespace tavrin {

class WebKitEnvironment;
class WebKitTabDownloads;
struct FullscreenMessage;

// The opener of a page's window.open(): the popup's view must be related to it.
class WebKitPopupConfiguration : public PopupConfiguration {
public:
    explicit WebKitPopupConfiguration(WebKitWebView* opener);
    WebKitWebView* opener() const { return opener_.get(); }

private:
    GObjectPtr<WebKitWebView> opener_;
};

class WebKitTabController final : public BrowserEngine,
                                  public RunningDownloadsSource,
                                  public std::enable_shared_from_this<WebKitTabController> {
public:
    // Every view sends it, normal or private, popup or not; agents are told it too.
    static constexpr std::string_view configuredUserAgent = tavrin::configuredUserAgent;
    // How long a page may take to say whether it may close, unless it asks the person,
    // before the person is asked whether to close it anyway.
    static constexpr double closeAnswerSeconds = 3;
    // How long a page WebKit found silent may still answer before the person is asked.
    static constexpr double silentPageGraceSeconds = 1;
    // How long a first page at start waits, at most, while another tab's page loads first
    // in its web process.
    static inline double firstLoadYieldSeconds = 3.0;
    // How long a finished load waits for its page's title before it is reported without
    // one (a page whose scripts keep it busy answers no question meanwhile).
    static inline double finishTitleWaitSeconds = 1.0;

    // An ordinary tab: a new view of the environment; the tab's address, when it has one,
    // starts loading on the next turn of the main loop, once the caller has bound the
    // callbacks that report it (the tab reads as loading from the start).
    static std::shared_ptr<WebKitTabController>
    create(Tab tab, std::shared_ptr<WebKitEnvironment> environment);
    // A popup: a view related to the opener. It loads nothing itself; WebKit loads the
    // popup's first page into it.
    static std::shared_ptr<WebKitTabController>
    createPopup(Tab tab, std::shared_ptr<WebKitEnvironment> environment,
                const WebKitPopupConfiguration& configuration);

    // Starts now the first loads that are still waiting for their turn of the main loop.
    // Start-up calls it once the windows' models have bound their callbacks and before the
    // first window is realized, so that the web process starts and loads the page while
    // GTK realizes and draws the window, rather than after.
    static void startPendingInitialLoads();

    // The web view of a WebKit engine; nothing for any other engine.
    static WebKitWebView* webViewOf(const BrowserEngine& engine);

    ~WebKitTabController() override;
    WebKitTabController(const WebKitTabController&) = delete;
    WebKitTabController& operator=(const WebKitTabController&) = delete;

    WebKitWebView* webView() const { return webView_.get(); }
    const std::shared_ptr<WebKitEnvironment>& environment() const { return environment_; }
    // The link under the pointer when the page's context menu last opened.
    const std::optional<URL>& contextMenuLinkURL() const { return contextMenuLinkURL_; }
    // WebKit's own fullscreen state of the view, as its enter and leave signals left it.
    ElementFullscreenTracker::EngineState webKitFullscreenState() const
    {
        return webKitFullscreenState_;
    }
    NavigationPhase navigationPhase() const { return diagnostics_.phase(); }
    bool hasCrashed() const { return diagnostics_.hasCrashed(); }
    // Whether the page shown is the error page of a failed load (until the next load).
    bool isShowingErrorPage() const { return isShowingErrorPage_; }

    // Editable focus inside the page. The same state is reported again whenever it comes
    // with a descriptor; a loss of focus is reported once, always without one.
    void setEditableFocus(bool hasEditableFocus,
                          const std::optional<WebEditableFocusDescriptor>& descriptor);
    void setElementFullscreenActive(bool isActive) { fullscreen_.setActive(isActive); }

    // --- BrowserEngine
    const Tab& tab() const override { return tab_; }

    void navigate(const URL& url) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void forceReload() override;
    void stop() override;
    bool canGoBack() const override;
    bool canGoForward() const override;

    double zoomFactor() const override;
    void zoomIn(double step) override;
    void zoomOut(double step) override;
    void resetZoom() override;

    void printPage() override;
    void requestPictureInPictureIfPlaying() override;
    void requestPictureInPictureForActiveVideo() override;
    void openDeveloperTools() override;

    void find(const std::string& text, bool backwards,
              std::function<void(bool)> completion) override;
    void countMatches(const std::string& text,
                      std::function<void(std::int64_t)> completion) override;
    void finishFind() override;

    bool hasEditableFocus() const override { return hasEditableFocus_; }
    bool isEditableFocusFromAgent() const override
    {
        return hasEditableFocus_ && editableFocusFromAgent_;
    }
    bool isElementFullscreenActive() const override { return fullscreen_.isActive(); }
    void focusPage() override;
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
    BrowserAgentDiagnostics agentDiagnostics() const override;
    void snapshotPNG(Completion<std::string> completion) override;
    BrowserAgentNavigationState agentNavigationState() const override;
    bool hasLoadedPage() const override;
    PersonQuestion personQuestion() const override;
    bool isAskedLoadUndecided() const override;

    void releaseFocusTracking() override;
    // WebKit runs the page's beforeunload handler, however long it takes; the page's
    // "Leave this page?" question answers it, and the view's close signal gives the page's
    // consent once the handler is known to have run. A page that does not answer at all
    // has the person choose: "The page is not answering" (Close, Wait).
    void askToClose(std::function<void(bool mayClose)> answer) override;
    // The page's process ends, shared with a popup or not: the browser is going.
    void endPage() override;

    bool cancelDownload(const UUID& id) override;
    bool retryDownload(const DownloadItem& item) override;
    std::shared_ptr<RunningDownloads> releaseRunningDownloads() override;

    // What the page menu's entries do; the link is the one the entry was built with.
    void performPageMenuAction(PageContextMenuEntry::Action action, const std::optional<URL>& link);

private:
    struct Private {};

public:
    WebKitTabController(Private, Tab tab, std::shared_ptr<WebKitEnvironment> environment,
                        GObjectPtr<WebKitWebView> webView);

private:
    // WebKitTabController.cpp
    void configureWebView(const std::optional<URL>& initialURL);
    void registerPageMessages();
    void handleFullscreenMessage(const FullscreenMessage& message);
    void setWebKitFullscreenState(ElementFullscreenTracker::EngineState state);
    // Applies `change` to the tab, notifies observers once, then reports the new value.
    template <typename Change> void update(Change&& change)
    {
        // An ended page reads as it was when it ended: what WebKit says of its view
        // afterwards (no title, no address) is no change of the page's.
        if (isEndingPage_) {
            return;
        }
        change(tab_);
        changed.emit();
        if (callbacks.onStateChanged) {
            callbacks.onStateChanged(tab_);
        }
    }
    // What a load the browser asks for writes into the tab before WebKit starts it; while
    // the person is asked about an earlier one, the tab keeps reading the page shown and
    // the change waits with that load's reading.
    template <typename Change> void updateForRequestedLoad(Change&& change)
    {
        if (isPersonAskedAboutLoad_) {
            Tab asked = tabOfAskedLoad_.value_or(tab_);
            change(asked);
            tabOfAskedLoad_ = std::move(asked);
            return;
        }
        update(std::forward<Change>(change));
    }
    std::optional<URL> webViewURL() const;
    // Runs `work` on a later main-loop turn while this controller still exists.
    void later(std::function<void(WebKitTabController&)> work);
    // The first load of the tab's address, once: on its turn, or earlier on request.
    void startInitialLoad(const URL& url);
    // Another tab's view, `taker`, shares this tab's web process at start: this tab's first
    // page waits for it while not shown (see yieldsFirstLoad_).
    void yieldFirstLoadTo(WebKitWebView* taker);
    // Keeps the answer to this tab's first page's navigation while it yields.
    bool holdsFirstLoad(WebKitPolicyDecision* decision);
    // Ends the yield: the held first load goes on (`load`) or is dropped with the tab.
    void endFirstLoadHold(bool load);

    // +Navigation.cpp
    void connectNavigationSignals();
    void noteUserInput();
    // An agent's script runs, or was answered a moment ago with no press since.
    bool isAgentScriptAtWork() const;
    // The view's title is the shown page's own: a finished page, an error page, or the
    // committed page of a load still running.
    bool showsPageTitle() const;
    void noteAgentScriptFinished();
    // The engine's gesture flag of a navigation, held against the last real press and
    // the agent's scripts.
    // Whether the person's press started the navigation `action` asks for.
    bool isUserInitiated(WebKitNavigationAction* action) const;
    // What the engine says the person activated for `action`.
    static NavigationPolicy::Activation activationOf(WebKitNavigationAction* action);
    // Runs one of the browser's own scripts that acts on the page (see browserActsRunning_).
    void evaluateBrowserAct(const std::string& script, const char* world,
                            std::function<void(JSCValue*, const GError*)> answer = {});
    void noteBrowserActFinished();
    // Whether the person's own key or button press reached this tab's web view within
    // the last few seconds, and no agent script has run since: what a form submission
    // needs to be offered for saving. WebKit marks a submit that a page's script starts
    // (requestSubmit(), a scripted click on its button) as trusted too; a sign-in sent
    // from a script is reported once the page has its answer, seconds after the press.
    bool hasRecentUserInput() const;
    // Called right after the controller asked WebKit for a load: its navigation, and the
    // server redirects of it, are the browser's own.
    void expectBrowserLoad();
    bool isBrowserLoad(std::string_view requested, bool isRedirect);
    bool decideNavigationAction(WebKitPolicyDecision* decision, bool opensNewWindow);
    void decideNavigationResponse(WebKitPolicyDecision* decision);
    // Follows which address the page last sent a form to, from each allowed navigation.
    void noteFormPost(std::string_view requested, bool isRedirect, const char* method);
    // Whether the response of a response decision was sent as an attachment.
    static bool isAttachmentResponse(WebKitPolicyDecision* decision);
    bool handleTavrinNavigation(const URL& url);
    void openExternalURL(const URL& url);
    void didStartProvisionalNavigation();
    void endErrorPageTurn();
    void didCommitNavigation();
    void didFinishNavigation();
    void reportFinishedNavigation(std::string pageTitle);
    // Reports now the finish that still waits for its page's title, as the page that
    // finished, before anything else moves the view on.
    void settlePendingFinish();
    // Marks the start of a load the controller asked for: until WebKit starts it, what
    // WebKit reports ends the load before it.
    void noteRequestedLoad();
    void didChangeTitle();
    void reportTitleChange();
    void didFailNavigation(bool provisional, std::string_view failingURI, const GError* error);
    // Whether the load event (a WebKitLoadEvent) is the blank page's of the spare view this
    // tab took (see spareBlankPageUnderway_), which the tab passes over.
    bool passesOverSpareBlankPage(int event);
    // The load the tab asked for is still to come: a start read as its own was another's.
    void awaitRequestedLoadAgain();
    // The tab asked for the blank page itself.
    bool asksForBlankPage() const;
    void failLoad(const NavigationError& error, const std::optional<URL>& failingURL);
    // Shows at `url`, without asking its server, a page saying that the form's answer
    // the tab showed there is not kept, with a link that loads the address.
    void showFormAnswerNotice(const URL& url);
    // The page shown is no site's own (an error page, a form answer's stand-in).
    bool isShowingBrowserPage() const { return isShowingErrorPage_ || isShowingFormAnswerNotice_; }
    // The load WebKit ended because its answer became a download.
    void didBecomeDownload(std::string_view downloadURI);
    // A load that ended without a page of its own: the tab reads the page the view still
    // shows, done loading.
    void showPageAsItStands();
    // A load that ended without a page of its own (stopped, or became a download) leaves
    // the title of the page that stands, not the stand-in the request put up.
    void showStandingPageTitle();
    // The title of the page the view shows (its host when it has none; empty before any).
    std::string standingPageTitle() const;
    // The load became a download before the tab showed any page: the file's address is
    // no page of the tab's.
    void becameDownloadBeforeAnyPage();
    // Tells the window that a page-opened window had only a download to show, once its
    // download has started.
    void reportPopupOnlyDownloadOnceStarted();
    void webProcessDidTerminate();
    // Moves inside the document: read on a later turn, once WebKit's step is over.
    void scheduleSameDocumentCheck();
    void followSameDocumentMove();
    void refreshFavicon();
    void recordNavigationEvent(std::string_view level, std::string_view message,
                               const std::optional<URL>& url);

    // +PageCommands.cpp
    void connectFindSignals();
    // What a load of `url` would be for the page shown: a load of another document, a
    // move to another fragment of it, or to the very address it stands at.
    enum class FragmentMove { none, withinDocument, toAddressShown };
    FragmentMove fragmentMoveTo(const URL& url) const;
    // Scrolls the page shown to the fragment of `url`, as the move to it would.
    void scrollToFragment(const URL& url);
    void completeFind(bool found);

    // +Downloads.cpp
    void connectDownloads();

    // +Interface.cpp
    void connectInterfaceSignals();
    WebKitWebView* createPopup(WebKitNavigationAction* action);
    void requestMediaCapturePermission(WebKitUserMediaPermissionRequest* request);
    // The page asked before being left, and the person answered.
    void pageLeaveAnswered(bool leave);
    // The load the browser asked for will not happen (the person stayed on the page, or
    // would not send its form again): the tab reads the page as it stood before.
    void keepPageAsItStood();
    // A reload or history move would send the page's form again: the person decides.
    void askToResendForm(WebKitPolicyDecision* decision);
    // The person is asked whether the load the browser asked for may go on ("Leave this
    // page?", "Send the form again?"): until they let it, the tab reads the page it shows.
    void showPageShownWhileAsked();
    // They let it: the tab reads that load again, until WebKit reports it.
    void showAskedLoadGoingOn();
    // Hands the page's answer to everyone who asked it to close, on a later turn.
    void answerCloseQuestions(bool mayClose);
    // WebKit's close signal: the page's consent once the page is known to have answered.
    void confirmPageMayClose();
    // The page's answer is awaited for a while more; then WebKit is asked whether the
    // page's process answers at all, and only when it does not does the person decide.
    void awaitCloseAnswer();
    void closeAnswerOverdue();
    // The page's answer to this round is overdue, and neither the page nor the person has
    // been asked about it yet: WebKit's word on the page's process decides.
    bool isCloseAnswerOverdue() const;
    // WebKit's word on whether the page's process answers changed.
    void webProcessResponsivenessChanged();
    // "The page is not answering": Close ends the page, Wait waits on.
    void askWhetherToCloseUnansweringPage();
    // Nothing of a page closed unanswered runs on: its process ends, unless it holds other
    // pages as well.
    void endUnansweringPage();
    void buildPageContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    // While the page's own alert, confirmation or prompt, or "Send the form again?", stands,
    // a load asked for (an address, a reload, a history move) waits until it ends, as a
    // second leave waits on "Leave this page?": the tab reads the page it shows, and the
    // person answers one question of the tab at a time. Whether `load` waits.
    bool waitsWhilePageAsks(std::function<void(WebKitTabController&)> load);
    void runLoadsAskedWhilePageAsked();

    // The GObject signal handlers of each source file.
    friend struct WebKitTabControllerNavigationSignals;
    friend struct WebKitTabControllerFindSignals;
    friend struct WebKitTabControllerInterfaceSignals;

    Tab tab_;
    std::shared_ptr<WebKitEnvironment> environment_;
    GObjectPtr<WebKitWebView> webView_;
    bool hasEditableFocus_ = false;
    // The field focused last took the focus from an agent's script; the person's next
    // press in the view makes it theirs.
    bool editableFocusFromAgent_ = false;
    ElementFullscreenTracker::EngineState webKitFullscreenState_ =
        ElementFullscreenTracker::EngineState::notInFullscreen;
    ElementFullscreenTracker fullscreen_;
    std::optional<URL> contextMenuLinkURL_;
    TabDiagnosticsRecorder diagnostics_;

    // Who asked the page whether it may close, until it answers; and what asks the person
    // whether to close the tab if the page does not answer (its web process hangs) and is
    // not asking the person itself. Each time the page is asked anew is a round of its own.
    std::vector<std::function<void(bool)>> closeQuestions_;
    MainQueue::Timer closeFallback_;
    std::uint64_t closeRound_ = 0;
    // The page's "Leave this page?" stands: its answer, not WebKit's, decides.
    bool isLeaveQuestionStanding_ = false;
    // "Send the form again?" stands, and the loads asked for while the page asks.
    bool isResendQuestionStanding_ = false;
    std::vector<std::function<void(WebKitTabController&)>> loadsAskedWhilePageAsked_;
    // The round whose answer came overdue: the page was stopped once then, so that WebKit
    // checks whether its process answers at all.
    std::uint64_t overdueCloseRound_ = 0;
    // "The page is not answering" stands for this page.
    bool isNotAnsweringQuestionStanding_ = false;
    // The page's process was ended by the browser, when the page closed unanswered or the
    // browser quits: that end is no crash to report.
    bool isEndingPage_ = false;
    // The tab as it stood before a load the browser asked for: when the page asks before
    // being left and the person stays, the tab reads the page that stayed again.
    std::optional<Tab> tabBeforeRequestedLoad_;
    // While the person is asked whether the page may be left (or its form sent again),
    // and the tab as the load waiting on that answer reads: a load asked for meanwhile
    // reads so there too, not in the tab, which goes on reading the page shown.
    bool isPersonAskedAboutLoad_ = false;
    std::optional<Tab> tabOfAskedLoad_;

    // A page opened this tab's window (window.open, a link to a new window).
    bool isOpenedByPage_ = false;
    // That window's first load became a download, which the window hears of only once
    // the download has started (its row stands); and whether one has started.
    bool isPopupOnlyDownloading_ = false;
    bool hasStartedDownload_ = false;
    // A load became a download before the tab ever showed a page: it has no page to read
    // or reload until one arrives.
    bool downloadedBeforeAnyPage_ = false;
    // The first load of a new tab, until it starts on the turn after the engine was made;
    // any other load or a stop asked for meanwhile replaces it.
    bool initialLoadPending_ = false;
    // At start, another tab's first page loads in this tab's process before this tab's
    // first page has committed: while this tab is not shown, its page's load waits (its
    // navigation's policy answer held) until the other page has loaded, this tab is shown,
    // a load or a stop is asked for here, or `firstLoadYieldSeconds` have passed.
    bool yieldsFirstLoad_ = false;
    GObjectPtr<WebKitPolicyDecision> heldFirstLoad_;
    MainQueue::Timer firstLoadYieldEnd_;
    gulong firstLoadShownHandler_ = 0;
    // The tab took the spare view before its blank page was heard to have loaded: WebKit
    // may still report that load (its start, commit, failure and finish), begun in the
    // web process before the tab's own. Those reports are no load of the tab's; the first
    // commit or failure of the tab's own ends this.
    bool spareBlankPageUnderway_ = false;
    // WebKit reports a failed load as finished too; that finish is not a page.
    bool currentLoadFailed_ = false;
    // The main frame's answer of the load now running became a download, and where the
    // navigation stood before that load (what it returns to then).
    bool loadBecameDownload_ = false;
    NavigationPhase phaseBeforeLoad_ = NavigationPhase::idle;

    // A load the controller asked for that WebKit has not started yet, with the address it
    // goes to: a finish or a failure reported meanwhile belongs to the load it replaces.
    bool isAwaitingRequestedLoad_ = false;
    std::optional<std::string> requestedLoadURI_;
    // The address the load now running was asked for by the controller (none: the page
    // started it), and the address the view last committed.
    std::optional<std::string> runningRequestedLoadURI_;
    std::optional<URL> committedURL_;
    // The load now running has committed its page: the title the view reports is its own.
    bool isCurrentLoadCommitted_ = false;
    // A load of another document is provisional (started, not yet committed or ended):
    // the view's address is that load's, not a move inside the page shown.
    bool isProvisionalLoad_ = false;
    bool isSameDocumentCheckPending_ = false;
    // The load asked for may turn out a move inside the document (an address or a history
    // entry of it); a reload never does.
    bool mayRequestedLoadStayInDocument_ = false;

    // Watches the web view for the person's own button and key presses.
    GtkEventController* userInputMonitor_ = nullptr;
    // When the last of them reached the view (g_get_monotonic_time microseconds).
    std::optional<std::int64_t> lastUserInputAt_;
    // The agent's scripts that WebKit has not answered yet, and when the last one was
    // answered: WebKit grants each a gesture, which must not borrow the person's press.
    int agentScriptsRunning_ = 0;
    std::optional<std::int64_t> lastAgentScriptFinishedAt_;
    // The same for the browser's own scripts that act on the page (a fill, a focus put
    // back or taken away, a move to a fragment): the page's listeners run inside them.
    int browserActsRunning_ = 0;
    std::optional<std::int64_t> lastBrowserActFinishedAt_;

    // The address of a load the controller asked WebKit for, until WebKit decides on its
    // navigation.
    std::optional<std::string> expectedBrowserLoadURI_;
    // That load while its main frame is provisional: the address asked for, and the one
    // it now stands at after the redirects so far.
    struct BrowserLoad {
        std::string requested;
        std::string current;
    };
    std::optional<BrowserLoad> browserLoad_;
    // A browser load that a server redirected to a browser address: when WebKit reports
    // it failed, the tab shows the error page at the address asked for.
    struct RefusedRedirect {
        URL target;
        std::string requested;
    };
    std::optional<RefusedRedirect> refusedRedirect_;

    // A page may change its title many times a second; the window saves the session on
    // each report, so later changes are reported at most once a second.
    std::optional<std::int64_t> lastTitleChangeReportAt_;
    MainQueue::Timer pendingTitleChangeReport_;
    // A finish waiting for the document's title (WebKit had none yet): counts the loads,
    // so that an answer for an earlier one is dropped, and gives up after a while.
    std::uint64_t finishTitleQuery_ = 0;
    MainQueue::Timer finishTitleDeadline_;
    // The page whose finish waits for its title: the finish is reported for it, whatever
    // the view shows by then.
    std::optional<URL> finishingPageURL_;
    bool isFinishPending_ = false;
    // The error page load that failLoad started, and whether the load now running is it.
    // The mark stays while the error page stands, until a load is asked for or a page's
    // navigation is let go: a start at its address meanwhile is a late report, not a load.
    std::optional<std::string> pendingErrorPageURI_;
    bool isShowingErrorPage_ = false;
    bool errorPageStands_ = false;
    // The address the page last sent a form to (a POST, the main frame's or a frame's),
    // until a load commits: the page committed there is that form's answer.
    std::optional<std::string> formPostURI_;
    // The local page that stands in for a form's answer that was not kept (the tab came
    // back from the session or the closed tabs), and whether the load now running is it.
    std::optional<std::string> pendingFormAnswerNoticeURI_;
    bool isShowingFormAnswerNotice_ = false;

    std::deque<std::function<void(bool)>> findCompletions_;
    std::optional<std::string> lastFindText_;
    bool lastFindBackwards_ = false;

    std::unique_ptr<WebKitTabDownloads> downloads_;
};

} // namespace tavrin
