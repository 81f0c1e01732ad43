#pragma once

// The agent method dispatcher: matches a request's method with the methods of protocol
// version 2, runs the matching branch against the live windows and answers through a
// completion, exactly once, on the main thread. Main thread only.

#include "Application/Agent/BrowserAgentModels.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class TavrinArtifactRegistry;

// The outcome of one page script: its text, or a failure with the code and message an
// agent is answered.
struct BrowserAgentJSResponse {
    std::optional<std::string> id;
    bool ok = false;
    std::string text;    // success
    std::string code;    // failure
    std::string message; // failure

    static BrowserAgentJSResponse success(std::optional<std::string> id, std::string text)
    {
        return {std::move(id), true, std::move(text), {}, {}};
    }
    static BrowserAgentJSResponse failure(std::optional<std::string> id, std::string code,
                                          std::string message)
    {
        return {std::move(id), false, {}, std::move(code), std::move(message)};
    }
    // The failure as an answer to the request.
    BrowserAgentResponse failureResponse() const
    {
        return BrowserAgentResponse::failure(id, code, message);
    }

    friend bool operator==(const BrowserAgentJSResponse&, const BrowserAgentJSResponse&) = default;
};

// The outcome of one page observation: the observation, or a failure with the code and
// message an agent is answered.
struct BrowserAgentObservationResponse {
    std::optional<std::string> id;
    bool ok = false;
    BrowserAgentObservation observation; // success
    std::string code;                    // failure
    std::string message;                 // failure

    static BrowserAgentObservationResponse success(std::optional<std::string> id,
                                                   BrowserAgentObservation observation)
    {
        return {std::move(id), true, std::move(observation), {}, {}};
    }
    static BrowserAgentObservationResponse failure(std::optional<std::string> id,
                                                   std::string code, std::string message)
    {
        return {std::move(id), false, {}, std::move(code), std::move(message)};
    }
    BrowserAgentResponse response() const
    {
        return ok ? BrowserAgentResponse::success(id, BrowserAgentValue::observation(observation))
                  : BrowserAgentResponse::failure(id, code, message);
    }

    friend bool operator==(const BrowserAgentObservationResponse&,
                           const BrowserAgentObservationResponse&) = default;
};

class BrowserAgentService {
public:
    using Completion = std::function<void(BrowserAgentResponse)>;

    static constexpr std::int64_t protocolVersion = 2;
    static constexpr std::size_t methodCount = 48;

    // Later steps (delayed observations, the checks of a wait) run on `scheduler`; their
    // deadlines are read from `clock`.
    explicit BrowserAgentService(std::shared_ptr<Scheduler> scheduler =
                                     std::make_shared<MainQueueScheduler>(),
                                 std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
    BrowserAgentService(const BrowserAgentService&) = delete;
    BrowserAgentService& operator=(const BrowserAgentService&) = delete;

    // Executes one request that passed the token check. `socketPath` is the registry's,
    // reported by "browser.state". `completion` may be called after this returns (a page
    // script, a delay), always on the main thread.
    void handle(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                const std::string& socketPath, Completion completion);

    // Forgets the element references, reference counter and active snapshot of the tab's
    // page, once a navigation made them stale.
    void invalidateDOMReferences(const UUID& tabID);
    // Forgets everything kept for a tab that closed: its references and the attention it
    // was last observed with. A browser that opens and closes tabs all day keeps none.
    void forgetTab(const UUID& tabID);

    // --- Element references (BrowserAgentService+References.cpp). A snapshot starts a
    // new generation of references ("e1", "e2", ...) for its tab; listings continue it.
    struct DOMReference {
        std::string snapshotId; // empty: made before the tab had a snapshot
        std::string selector;
        // The key under which the page script world keeps the element itself; never sent
        // to agents. Empty when the script gave none.
        std::string elementKey;
        friend bool operator==(const DOMReference&, const DOMReference&) = default;
    };
    // What a request's target parameters name: a selector, and the element key when the
    // target was a reference.
    struct Target {
        std::string selector;
        std::string elementKey;
    };
    BrowserAgentPageSnapshot snapshot(std::string_view json, const UUID& tabID);
    static BrowserAgentValue snapshot(std::string_view json);
    // The same through the general decoder alone, which the fast reader of the rows must
    // always agree with (its fuzz target compares the two).
    static BrowserAgentValue snapshotFromTree(std::string_view json);
    std::vector<BrowserAgentDOMNode> nodesWithReferences(std::vector<BrowserAgentDOMNode> nodes,
                                                         const UUID& tabID,
                                                         const std::vector<std::string>& keys = {});
    std::optional<std::string> selector(const BrowserAgentRequest& request, const UUID& tabID) const;
    std::optional<Target> target(const BrowserAgentRequest& request, const UUID& tabID) const;
    std::optional<std::string> selectorForReference(const std::string& reference,
                                                    const UUID& tabID) const;
    std::optional<DOMReference> reference(const std::string& reference, const UUID& tabID) const;
    static std::string snapshotScript();
    static std::string queryScript(std::string_view selectorLiteral);
    std::vector<BrowserAgentDOMNode> nodes(std::string_view json, const UUID& tabID);
    static std::vector<BrowserAgentDOMNode> nodes(std::string_view json);
    // The page expression that finds a target's element: the kept element while it is
    // still in the document, else nothing; for a selector, its first match.
    static std::string elementExpression(const Target& target);
    static std::string typeScript(const Target& target, std::string_view text);
    static std::string highlightScript(const Target& target);

    // The method names in dispatch order, which is also the order "browser.capabilities"
    // advertises.
    static std::array<std::string_view, methodCount> methodNames();
    // Whether the method has its branch; every other method answers "not_implemented".
    static bool isBuilt(std::string_view method);
    static BrowserAgentCapabilities capabilities();

    // Parameter rules every branch follows. A parameter is its key's value; an absent key
    // is absent and the empty text is present.
    static std::optional<std::string> parameter(const BrowserAgentRequest& request,
                                                std::string_view key);
    // The whole text as a decimal integer: an optional sign and digits, nothing else, in
    // the signed 64-bit range.
    static std::optional<std::int64_t> wholeNumber(std::string_view text);
    // The whole text as a finite double ("0.5", "+2", "1e-3", "0x1p-2"); surrounding space,
    // "nan" and "inf" do not read.
    static std::optional<double> fractionalNumber(std::string_view text);

    // --- Tab addressing (BrowserAgentService+State.cpp). "id" missing or exactly
    // "active": the focused tab of the first window; otherwise a tab's UUID, searched
    // window by window, group by group.
    struct AddressedTab {
        std::shared_ptr<BrowserAgentWindowModel> window;
        Tab tab;
    };
    // The windows a request may act in, "active" addressing the first. A client started
    // outside the browser's terminals (no window id) has all of them. One started in a
    // window's terminal has that window first: a private window's agent has its own
    // window alone, so nothing it opens or reads crosses into the normal profile; a normal
    // window's agent has the normal windows, and a private window only for a request
    // whose "id" names one of that window's tabs. A window id that names no live window
    // (the terminal's window closed) leaves no window.
    static BrowserAgentWindows windowsInScope(const BrowserAgentRequest& request,
                                              const BrowserAgentWindows& windows);
    static std::shared_ptr<BrowserAgentWindowModel>
    viewModel(const std::optional<std::string>& identifier, const BrowserAgentWindows& windows);
    static std::optional<AddressedTab> tab(const std::optional<std::string>& identifier,
                                           const BrowserAgentWindows& windows);
    static BrowserAgentTab agentTab(const Tab& tab, const TabGroup& group,
                                    std::int64_t groupIndex,
                                    const BrowserAgentWindowModel& window);
    static std::vector<BrowserAgentTab> agentTabs(const BrowserAgentWindowModel& window);
    static std::optional<BrowserAgentTab> activeAgentTab(const BrowserAgentWindows& windows);
    static BrowserAgentBrowserState browserState(const BrowserAgentWindows& windows,
                                                 const std::string& socketPath);
    static BrowserAgentUserAgent userAgent(const std::string& effectiveUserAgent);

    // --- Page scripts (BrowserAgentService+PageReading.cpp)
    using JSCompletion = std::function<void(BrowserAgentJSResponse, std::optional<UUID> tabID)>;
    // Addresses the tab from the request's "id" and runs the script there ("tab_not_found"
    // when nothing is addressed; nothing runs then). A script that only reads the page says
    // so with `effect`, and leaves the person's presses standing.
    using ScriptEffect = BrowserEngine::AgentScriptEffect;
    static void evaluateJavaScript(const std::string& script, const BrowserAgentRequest& request,
                                   const BrowserAgentWindows& windows, JSCompletion completion,
                                   ScriptEffect effect = ScriptEffect::acts);
    // Runs the script in a tab already addressed; "js_failed" with the engine's
    // description when the script fails.
    static void evaluateJavaScript(const std::string& script, const BrowserAgentRequest& request,
                                   BrowserAgentWindowModel& window, const Tab& tab,
                                   std::function<void(BrowserAgentJSResponse)> completion,
                                   ScriptEffect effect = ScriptEffect::acts);
    // The agent's page helpers (snapshot, listings, target probe, actions) live in the
    // agent's script world of each document, under a symbol. A helper call is a short
    // script that runs one of them by name; the runner above sends the helpers with it
    // when the document may not hold them yet, and again when the call answers
    // `helpersMissing` (the document changed), so no call fails for it. `call` is an
    // expression over `helpers`, e.g. "helpers.snapshot()".
    static std::string agentHelpersInstallScript();
    static std::string helperCallScript(std::string_view call);
    // What the tab last showed: the navigation's phase and last event. While it stands
    // the page's document is most likely the same one.
    static std::string documentMark(const BrowserEngine& engine);
    // The statement that defines `dom`, the DOM built-ins every page script of the agent
    // calls (taken from their prototypes: a page's markup can name the document's and its
    // forms' own away). A helper call has them as `helpers.dom`; any other page script
    // begins its function with this.
    static std::string_view domBuiltInsScript();
    static bool isHelperCall(std::string_view script);
    static constexpr std::string_view helpersMissing = "tavrin-agent-helpers-missing";
    // The failure of a page script asked of a tab whose first page has not arrived yet.
    static constexpr std::string_view pageNotLoadedCode = "page_not_loaded";
    static constexpr std::string_view pageNotLoadedMessage =
        "The tab's page has not loaded yet; wait for the tab and try again.";
    // The text as a JavaScript string literal (JSON), `""` when it cannot be encoded.
    static std::string javascriptString(std::string_view text);
    struct LimitedText {
        std::string value;
        bool truncated = false;
        friend bool operator==(const LimitedText&, const LimitedText&) = default;
    };
    // At most `maxBytes` bytes of UTF-8, cut between whole characters.
    static LimitedText limit(std::string_view value, std::int64_t maxBytes);
    static constexpr std::int64_t defaultMaxBytes = 50'000;
    static constexpr std::int64_t largestMaxBytes = 1'000'000;
    static constexpr std::int64_t pageTextLimit = 200'000;
    // "maxBytes": missing, empty or not a whole number reads as 50,000; a whole number
    // outside 1...1,000,000 reads as nothing (the method answers "payload_too_large").
    static std::optional<std::int64_t> maxBytes(const BrowserAgentRequest& request);
    static BrowserAgentResponse maxBytesFailure(const BrowserAgentRequest& request);
    // An HTML read's answer: the script's failure, or its text cut at `maxBytes`.
    static BrowserAgentResponse htmlAnswer(BrowserAgentJSResponse response, std::int64_t maxBytes);
    // The reader script's JSON; text that does not decode becomes the reader's text.
    static BrowserAgentReaderResult reader(std::string_view json);
    // The scripts as they are sent to the page.
    static std::string pageTextScript();
    static std::string pageHTMLScript(std::int64_t maxBytes);
    static std::string readerScript();

    // --- Artifacts, research groups and browser links
    // (BrowserAgentService+Artifacts.cpp, BrowserAgentService+Research.cpp)
    // The registry the artifact methods use; the process-wide one unless a test hands
    // another (kept by reference: it must outlive the service).
    void useArtifactRegistry(TavrinArtifactRegistry& registry) { artifactRegistry_ = &registry; }
    static constexpr std::size_t maximumResearchLinks = 50;
    static constexpr double researchObservationDelay = 0.6;
    // The addresses of a links file: an array of URL strings, or an array of objects
    // whose "url" is one. Entries that do not parse or that agents may not open are
    // skipped; none for a document of neither form (a mixed array included).
    static std::optional<std::vector<URL>> researchURLs(std::string_view bytes);
    // "tavrin://open?url=<url>&disposition=<disposition>", each value percent-encoded.
    static std::string tavrinOpenLink(std::string_view url, std::string_view disposition);

    // --- Page mutations (BrowserAgentService+Mutations.cpp): what an agent adds to or
    // rewrites in a page, marked so that observations count it. Every builder answers
    // none when an input is missing.
    // For "replaceText", "annotate" and "highlight": addresses the tab, resolves the
    // target and builds the script.
    std::optional<std::string> mutationScript(std::string_view kind,
                                              const BrowserAgentRequest& request,
                                              const BrowserAgentWindows& windows) const;
    static std::optional<std::string> replaceTextScript(const Target& target,
                                                        const BrowserAgentRequest& request);
    static std::optional<std::string> annotateScript(const Target& target,
                                                     const BrowserAgentRequest& request);
    static std::string highlightScript(const Target& target, std::string_view label);
    // The agent's HTML goes into a sandboxed frame (no scripts, an origin of its own) in a
    // closed shadow root, never into the page's own document.
    static std::optional<std::string> overlayScript(const BrowserAgentRequest& request);
    // The UTF-8 text of the file a parameter names, read by the agent-file rules (a
    // regular file of bounded size); none when the name is missing or empty or the file
    // cannot be read as text.
    static std::optional<std::string> textFromFileParameter(const BrowserAgentRequest& request,
                                                            std::string_view key);
    static std::optional<std::string> textFromFileParameter(const BrowserAgentRequest& request,
                                                            std::string_view key,
                                                            const std::filesystem::path& home);

    // --- Inspection and goal verification (BrowserAgentService+Inspection.cpp)
    static std::string inspectionScript();
    // The inspection keys of the script's JSON around an observation built from the same
    // JSON; keys that do not decode leave their defaults.
    static BrowserAgentPageInspection inspection(std::string_view json,
                                                 const BrowserAgentObservation& observation);
    static std::vector<std::string>
    inspectionRecoveryPlan(const BrowserAgentObservation& observation,
                           const std::vector<std::string>& blockingSignals);
    // Whether the inspected page shows that the goal was reached; never fails.
    static BrowserAgentVerificationResult verification(const std::optional<std::string>& goal,
                                                       const std::optional<std::string>& target,
                                                       const BrowserAgentPageInspection& inspection);
    // --- Page inspection (BrowserAgentService+Inspection.cpp)
    struct InspectionResponse {
        std::optional<std::string> id;
        bool ok = false;
        BrowserAgentPageInspection inspection; // success
        std::string code;                      // failure
        std::string message;                   // failure
        BrowserAgentResponse response() const
        {
            return ok ? BrowserAgentResponse::success(id, BrowserAgentValue::inspection(inspection))
                      : BrowserAgentResponse::failure(id, code, message);
        }
    };
    // Inspects the tab the request's "id" addresses and tells the user when its page
    // needs attention. The completion runs exactly once.
    void inspectPage(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                     std::function<void(InspectionResponse)> completion);

    // --- Graded page actions (BrowserAgentService+Actions.cpp)
    // What the target of an action looked like at one moment.
    struct TargetProbe {
        bool exists = false;
        bool visible = false;
        std::string text; // never a password or credential field's value
        // The whole label as the person sees it drawn (the text above is cut short for
        // showing); what the sensitive-word test reads. Empty from an older helper.
        std::string label;
        std::optional<std::string> tag;
        std::optional<std::string> role;
        bool disabled = false;
        std::vector<double> rect;
        friend bool operator==(const TargetProbe&, const TargetProbe&) = default;
    };
    static std::string targetProbeScript(const Target& target);
    // None for no result or one that does not decode.
    static std::optional<TargetProbe> targetProbe(const std::optional<std::string>& result);
    // The target probe and then the action, in one evaluation: its value is the JSON
    // object {"probe": the probe's JSON text or null when the probe threw, "status": the
    // action's word, "navigates": whether a click goes on to load a document in the tab};
    // a failing action fails the evaluation.
    static std::string probedActionScript(std::string_view action, const Target& target,
                                          const BrowserAgentRequest& request);
    static BrowserAgentActionConfidence
    actionConfidence(std::string_view status, bool navigated,
                     const std::optional<BrowserAgentObservation>& observation,
                     const std::optional<TargetProbe>& before,
                     const std::optional<TargetProbe>& after);
    // The event that shows an action to the person at the browser, none when it needs none.
    static std::optional<BrowserAgentActivityEvent>
    activityForAction(std::string_view action, const BrowserAgentActionResult& result,
                      const std::optional<TargetProbe>& before, const UUID& tabID);
    // What the answer of a click says when the link it goes on to follow is one the browser
    // follows only on a person's press (another program's address, the browser's own
    // pages, the web from an artifact's page): none when the link is followed, or there is
    // none. `pageURL` is the address of the page clicked in.
    static std::optional<std::string> linkNotFollowedMessage(std::string_view link,
                                                             const std::optional<URL>& pageURL);
    // Probes the target, acts, waits as asked, observes and probes again, all in the tab
    // the request addresses, then grades; the completion runs exactly once.
    void performAction(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                       std::string action, Completion completion);

    // --- Page observation and health (BrowserAgentService+Observation.cpp)
    // What the page probe script reports of a page.
    struct PageProbe {
        std::string title;
        std::optional<std::string> url;
        std::string text;             // trimmed body text, its first 2,000 units
        std::int64_t textLength = 0;  // of the whole trimmed text
        std::int64_t domNodeCount = 0;
        bool meaningfulContent = false;
        bool blockedSource = false;
        std::optional<std::string> blockReason;
        std::optional<std::string> visibleErrorText;
        std::int64_t visibleInteractiveCount = 0;
        std::int64_t modalCount = 0;
        std::int64_t overlayCount = 0;
        std::optional<std::string> focusedElement;
        friend bool operator==(const PageProbe&, const PageProbe&) = default;
    };
    using ObservationCompletion = std::function<void(BrowserAgentObservationResponse)>;
    static std::string pageProbeScript();
    // The probe script's JSON; anything else stands for a page whose text is the result
    // (meaningful when more than 40 characters are left after trimming).
    static PageProbe pageProbe(std::string_view result);
    // The observation of the tab (the value as it was when the request arrived) from the
    // probe's result; never fails.
    static BrowserAgentObservation observation(std::string_view result,
                                               BrowserAgentWindowModel& window, const Tab& tab);
    static BrowserAgentPageHealth health(const PageProbe& probe, const Tab& tab,
                                         const BrowserAgentNavigationState& navigation);
    static std::vector<std::string> suggestedNextActions(const BrowserAgentPageHealth& health);
    static std::string activityTitle(std::string_view healthStatus);
    // What the user can copy about a page that needs attention.
    static std::string diagnosticText(const BrowserAgentObservation& observation);
    // For every status but "ok" and "loading": a page that needs a person raises the
    // window's verification prompt; then one attention event is published, once per tab,
    // address and status (a repeat of the last one for the tab publishes nothing).
    void notifyUserIfNeeded(const BrowserAgentObservation& observation,
                            BrowserAgentWindowModel& window);
    // Probes the tab the request's "id" addresses, classifies it and tells the user when
    // it needs attention. The completion runs exactly once: at once when no tab is
    // addressed, else when the page answers.
    void observePage(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                     ObservationCompletion completion);
    // observePage after `delay` seconds; a failed observation completes with none.
    void observePageAfterDelay(const BrowserAgentRequest& request,
                               const BrowserAgentWindows& windows, double delay,
                               std::function<void(std::optional<BrowserAgentObservation>)> completion);
    // After `delay` seconds, follows the tab until the load it was just given has ended
    // (at most until loadedPageWaitLimit after the call), then observes it: the answer
    // describes the page asked for, not the one it replaces. A failed observation
    // completes with none.
    void observeLoadedPageAfterDelay(
        const UUID& tabID, const std::optional<std::string>& requestID,
        const BrowserAgentWindows& windows, double delay,
        std::function<void(std::optional<BrowserAgentObservation>)> completion);
    // How long the last look at a page still loading may be put off.
    static constexpr double loadedPageWaitLimit = 8.5;

    // --- Waiting for a tab (BrowserAgentService+Wait.cpp)
    static constexpr double shortestWait = 0.1;
    static constexpr double longestWait = 9.5;
    // The time a request spends waiting by design before it looks at its page: a
    // "tab.wait"'s own time, or the load a "wait": "meaningful" of "tab.open",
    // "tab.navigate" or "research.open" follows; none for other requests. The listener
    // gives such a request that much longer than any other, so the look at the page
    // after its wait is as sure of an answer as any request, and the wait answers itself
    // (with what the page reads) rather than the listener's bare time-out.
    static double waitingSeconds(const BrowserAgentRequest& request);
    static constexpr double waitCheckInterval = 0.1;
    static constexpr double meaningfulCheckInterval = 0.2;
    // How long a wait holds the page probed as its load finished for a tab that has not
    // yet taken in what that page shows (its title, an address it moved to): the tab
    // reports a title within about a second of the page's.
    static constexpr double tabCatchUpLimit = 2.0;
    // Checks at once and then on timers until the tab has loaded (state "meaningful":
    // until its page counts as meaningful) or the deadline passes; `timeout` is kept
    // within shortestWait ... longestWait. The completion runs exactly once.
    void waitForTab(const UUID& tabID, const std::string& state, double timeout,
                    const BrowserAgentWindows& windows, const std::optional<std::string>& id,
                    Completion completion);

    // --- Tab and split methods (BrowserAgentService+Tabs.cpp)
    static constexpr double meaningfulWaitDelay = 0.6;
    // What an agent's answer says became of a load it asked for that the page put to
    // the person: not done, or done only on the person's word.
    struct ActWords {
        std::string_view notDone;   // "the tab was not reloaded"
        std::string_view onlyIfLet; // "the tab reloads only if they let it"
    };

private:
    // One request on its way through a branch. A branch that answers later copies what it
    // keeps (the request, the windows, the completion): the references end with the call.
    struct Call {
        const BrowserAgentRequest& request;
        const BrowserAgentWindows& windows;
        const std::string& socketPath;
        const Completion& completion;
    };
    using Branch = void (BrowserAgentService::*)(const Call& call);
    struct Method {
        std::string_view name;
        Branch branch; // null until the method is built: it answers "not_implemented"
    };
    static const std::array<Method, methodCount>& methodTable();

    void browserCapabilities(const Call& call);
    // Browser state and tab addressing (BrowserAgentService+State.cpp).
    void browserUserAgent(const Call& call);
    void browserStateMethod(const Call& call);
    void tabsList(const Call& call);
    void tabsSearch(const Call& call);
    void tabActive(const Call& call);
    void pageErrors(const Call& call);
    // Page reading (BrowserAgentService+PageReading.cpp).
    void pageText(const Call& call);
    void pageHTML(const Call& call);
    void pageReader(const Call& call);
    // Screenshots (BrowserAgentService+Screenshots.cpp).
    void takeScreenshot(const Call& call);
    // Snapshots, listings and element methods (BrowserAgentService+References.cpp).
    void pageSnapshot(const Call& call);
    void listing(const Call& call, std::string selector);
    void domQuery(const Call& call);
    void pageLinks(const Call& call);
    void pageOutline(const Call& call);
    void domHTML(const Call& call);
    void domClick(const Call& call);
    void domType(const Call& call);
    // Artifacts (BrowserAgentService+Artifacts.cpp).
    void createArtifact(const Call& call);
    void updateArtifact(const Call& call);
    // Research groups and links (BrowserAgentService+Research.cpp).
    void openResearch(const Call& call);
    void openManyResearch(const Call& call);
    void linkOpen(const Call& call);
    void linkArtifact(const Call& call);
    void answerResearchWait(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                            BrowserAgentTab opened, const Completion& completion);


    // Page mutations (BrowserAgentService+Mutations.cpp).
    void pageMutation(const Call& call);
    void pageOverlay(const Call& call);
    void applyPageMutation(const std::optional<std::string>& script, const Call& call);
    // Inspection and verification (BrowserAgentService+Inspection.cpp).
    void pageInspect(const Call& call);
    void pageVerify(const Call& call);
    // Graded actions (BrowserAgentService+Actions.cpp).
    struct ActionChain {
        BrowserAgentRequest request;
        BrowserAgentWindows windows;
        std::string action;
        Target target;
        std::shared_ptr<BrowserAgentWindowModel> window;
        UUID tabID;
        BrowserAgentPageReference before;
        Completion completion;
        std::optional<TargetProbe> targetBefore;
        std::string status;
        BrowserAgentPageReference after;
        bool navigated = false;
        // The page said the click goes on to load a document in the tab.
        bool navigates = false;
        // The acted-on engine's last navigation event before the action.
        std::string navigationBefore;
        Date navigationDeadline;
    };
    // How long an action waits for the navigation its click started to reach the tab's
    // address, and how often it looks.
    static constexpr double navigationStartWait = 8.0;
    static constexpr double navigationStartPoll = 0.02;
    void act(const Call& call);
    void runAction(const std::shared_ptr<ActionChain>& chain);
    std::string navigationMark(const std::shared_ptr<ActionChain>& chain);
    void awaitNavigationStart(const std::shared_ptr<ActionChain>& chain,
                              std::function<void()> then);
    void observeAfterAction(const std::shared_ptr<ActionChain>& chain);
    void readPageAfter(const std::shared_ptr<ActionChain>& chain);
    void finishAction(const std::shared_ptr<ActionChain>& chain,
                      const std::optional<BrowserAgentObservation>& observation,
                      const std::optional<TargetProbe>& targetAfter,
                      const std::optional<std::string>& message);
    // Page observation (BrowserAgentService+Observation.cpp).
    void pageObserve(const Call& call);
    using ProbeCompletion = std::function<void(BrowserAgentObservationResponse,
                                               std::shared_ptr<BrowserAgentWindowModel>)>;
    // observePage without telling the user: the completion gets the window as well.
    void probePage(const BrowserAgentRequest& request, const BrowserAgentWindows& windows,
                   ProbeCompletion completion);
    // The observation of `tab` from the page probe's answer.
    static BrowserAgentObservationResponse probedObservation(const BrowserAgentJSResponse& response,
                                                             BrowserAgentWindowModel& window,
                                                             const Tab& tab);
    // Tab and split methods (BrowserAgentService+Tabs.cpp).
    void tabOpen(const Call& call);
    void tabSelect(const Call& call);
    void tabClose(const Call& call);
    void tabNavigate(const Call& call);
    void tabBack(const Call& call);
    void tabForward(const Call& call);
    void tabReload(const Call& call);
    void splitOpen(const Call& call);
    void splitFocus(const Call& call);
    void splitResize(const Call& call);
    // After a "wait" of "meaningful": the observation of the tab (none: the focused tab)
    // after the delay, else the ok word.
    void answerAfterMeaningfulWait(const Call& call, const std::optional<UUID>& tabID,
                                   const std::string& okWord);
    // What an open or a navigation answers once its load goes on: `plainAnswer`, or, when
    // the agent asked to wait for a meaningful page, the page the tab came to.
    std::function<void()> answerPlainOrAfterMeaningfulWait(const Call& call,
                                                           std::optional<UUID> tabID,
                                                           std::string word,
                                                           BrowserAgentResponse plainAnswer);
    // What the page asks the person stands in the way of a load an agent asks for. One
    // standing already refuses the act, with nothing done (true: answered). One the act
    // itself raises ("Leave this page?", "Send the form again?") is the answer: the load
    // goes on only if the person lets it. Otherwise `goesOn` answers, once the load has
    // begun (or the engine has not said within `askedLoadDecisionWait`).
    struct AskedLoad;
    bool refusesWhilePersonIsAsked(const Call& call, const std::shared_ptr<BrowserEngine>& engine,
                                   const ActWords& words);
    void answerOnceLoadGoesOn(const Call& call, const std::shared_ptr<BrowserAgentWindowModel>& window,
                              const std::shared_ptr<BrowserEngine>& engine, const ActWords& words,
                              std::function<void()> goesOn);
    void checkAskedLoad(const std::shared_ptr<AskedLoad>& load);
    static constexpr double askedLoadDecisionWait = 5.0;
    static constexpr double askedLoadPoll = 0.05;
    // Waiting (BrowserAgentService+Wait.cpp).
    void tabWait(const Call& call);
    struct Wait;
    void check(const std::shared_ptr<Wait>& wait);
    static void endWaitWhenTabCloses(const std::shared_ptr<Wait>& wait);
    // The page probed as the engine finishes its load; the wait answered with that probe
    // when it still reads the document the tab shows (false: it does not).
    void probeEarly(const std::shared_ptr<Wait>& wait);
    bool answerWithEarlyProbe(const std::shared_ptr<Wait>& wait,
                              const std::shared_ptr<BrowserEngine>& engine);
    // The loaded page observed, and the wait answered with the observation (or checked
    // again, for a page not yet meaningful).
    void observeForWait(const std::shared_ptr<Wait>& wait);
    void answerWait(const std::shared_ptr<Wait>& wait, BrowserAgentObservationResponse response,
                    const std::shared_ptr<BrowserAgentWindowModel>& window);
    // Checks the wait again after `seconds`, or answers "agent_unavailable" when the
    // service has gone by then.
    void checkAfter(const std::shared_ptr<Wait>& wait, double seconds);
    // Checks the wait again once the window has taken in the engine's next report.
    void checkWhenReported(const std::shared_ptr<Wait>& wait,
                           const std::shared_ptr<BrowserEngine>& engine);

    // A tab's references: "e1", "e2", ... in the order they were handed out, and the
    // snapshot they belong to (none for those listed before the tab had one). A snapshot
    // starts them again; listings add to them.
    struct TabReferences {
        std::optional<std::string> snapshotId;
        struct Element {
            std::string selector;
            std::string elementKey;
        };
        std::vector<Element> elements; // reference "e<n>" is place n - 1
    };
    std::map<UUID, TabReferences> domReferences_;
    TavrinArtifactRegistry* artifactRegistry_ = nullptr; // null: the shared registry

    // The last (address, health status) each tab was observed with: the attention event
    // is published again only when one of them changed.
    std::map<UUID, std::pair<std::optional<std::string>, std::string>> lastAttention_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<Clock> clock_;
    // Expires with the service: a page answer arriving later decodes without references.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
