#pragma once

// What every web view of one browsing profile shares: the network session (cookies,
// caches, storage), one user content manager with the page scripts and their message
// handlers, and the handler of the browser's "tavrin" addresses. The normal windows share
// one environment, the private windows another.
//
// Page scripts post to five message names. Each message carries its tab id and the
// environment routes it to the receiver that tab registered. Every web view gets a
// content manager of its own (the scripts and content filters in it are shared by all),
// so a message is also known to come from its view: a frame of another origin than its
// page, which cannot learn its tab, is attributed to the tab that shows its view. The browser's scripts and their handlers live in script
// worlds of their own, never in the page's: the page cannot redefine what they call
// (WebKit runs every script the browser evaluates as if the person had acted, so a page
// function they called could leave the page with that gesture), cannot read their
// globals (the tab id among them) and cannot post the tab's messages. The focus, context
// menu, fullscreen and diagnostics scripts run in the browser's world; the password
// script in one of its own, and a password message only reaches its tab when it reports
// the origin of the page that tab has committed (a frame of another origin reports its
// own origin and its page's, and the page's must be the committed one). A login form in
// such a frame is filled by the frame itself: it asks the browser for a login, and the
// browser answers when the person picks one. Only the console capture of the
// diagnostics runs in the page's world, handing what it sees to the browser's world.

#include "Application/WebScriptMessages.hpp"
#include "Infrastructure/TavrinURLSchemeHandler.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitFaviconDatabase WebKitFaviconDatabase;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin {

class WebKitEnvironment {
public:
    // The browser's tracking scripts, their message handlers and the scripts the tab runs
    // on its own behalf (tab identity, icon search, match count, blur, focus restoration).
    static constexpr std::string_view browserScriptWorld = "tavrin-browser";
    // The scripts agents run in a tab.
    static constexpr std::string_view agentScriptWorld = "tavrin-agent";
    // The password script, its message handler and autofill.
    static constexpr std::string_view passwordScriptWorld = "tavrin-passwords";
    static constexpr std::string_view tavrinScheme = "tavrin";

    // What one tab hears from its pages. Any of the five may be left empty. They are
    // called synchronously while WebKit delivers the message: a receiver that does real
    // work should move it to a later main-loop turn.
    struct TabMessageReceiver {
        std::function<void(bool hasEditableFocus, std::optional<WebEditableFocusDescriptor>)> focus;
        std::function<void(const PasswordFormMessage&)> passwordForm;
        std::function<void(std::optional<URL> link)> contextMenu;
        std::function<void(const FullscreenMessage&)> fullscreen;
        std::function<void(const BrowserAgentDiagnosticEvent&)> diagnostic;
    };

    // The normal profile: one process-wide persistent session (data in the application
    // folder's "WebKit", caches in the cache folder's "WebKit"), shared by every
    // environment made here, each with a user content manager of its own.
    static std::shared_ptr<WebKitEnvironment> standard();
    // A private profile: a new session that keeps nothing on disk.
    static std::shared_ptr<WebKitEnvironment> incognito();
    // The network session of every normal window (the one standard() uses).
    static WebKitNetworkSession* savedNetworkSession();
    // The session's database of page icons, turned on first when it is not yet (an
    // environment turns on its session's on the main loop's next turn); null only when
    // WebKit gives none.
    static WebKitFaviconDatabase* pageIcons(WebKitNetworkSession* session);

    // Over the given session, and the given content manager or a new one: the one the
    // content blocker installs its filters into, which every web view's own manager
    // follows (Content filters reach every view made before or after an install).
    explicit WebKitEnvironment(GObjectPtr<WebKitNetworkSession> session,
                               GObjectPtr<WebKitUserContentManager> userContentManager = {});
    ~WebKitEnvironment();
    WebKitEnvironment(const WebKitEnvironment&) = delete;
    WebKitEnvironment& operator=(const WebKitEnvironment&) = delete;

    WebKitNetworkSession* networkSession() const { return networkSession_.get(); }
    // Where the content blocker installs its filters; each web view's own manager follows it.
    WebKitUserContentManager* userContentManager() const { return userContentManager_.get(); }
    bool isPersistent() const;

    static constexpr std::string_view focusMessageName = WebScriptMessageNames::focus;
    static constexpr std::string_view passwordMessageName = WebScriptMessageNames::passwords;
    static constexpr std::string_view contextMenuMessageName = WebScriptMessageNames::contextMenu;
    static constexpr std::string_view fullscreenMessageName = WebScriptMessageNames::fullscreen;
    static constexpr std::string_view diagnosticsMessageName = WebScriptMessageNames::diagnostics;
    // A frame of another origin asks, with a reply, for the login the person picks for it.
    static constexpr std::string_view passwordFillMessageName = "tavrinPasswordFill";

    WebKitFocusMessageRouter& focusMessageRouter() { return focusMessageRouter_; }
    WebKitPasswordMessageRouter& passwordMessageRouter() { return passwordMessageRouter_; }
    WebKitContextMenuMessageRouter& contextMenuMessageRouter() { return contextMenuMessageRouter_; }
    WebKitFullscreenMessageRouter& fullscreenMessageRouter() { return fullscreenMessageRouter_; }
    WebKitDiagnosticsMessageRouter& diagnosticsMessageRouter() { return diagnosticsMessageRouter_; }
    TavrinURLSchemeHandler& tavrinSchemeHandler() { return *tavrinSchemeHandler_; }

    // A new web view of this profile (its session and content manager, "tavrin"
    // addresses answered by this environment's handler) with the page settings every tab
    // needs: JavaScript on and allowed to open windows, element fullscreen, media
    // without a user gesture, camera and microphone requests. The user agent and the
    // inspector are the tab's to set. The reference returned is the caller's.
    GObjectPtr<WebKitWebView> createWebView() const;
    // The web view a page's window.open() gets: WebKit requires it to be related to the
    // opener, whose process, session, content manager and settings it shares.
    GObjectPtr<WebKitWebView> createRelatedWebView(WebKitWebView* opener) const;
    // A view made ahead, whose web process is already running, for the next tab that
    // loads an address: a tab made with a view of its own waits for WebKit to start its
    // process (a second or more on a loaded machine) before its first load can begin.
    // The spare shows an empty "about:blank" given as HTML, which WebKit keeps out of the
    // view's history, and the page loaded next stays in its process. One spare in the
    // whole browser: making one here drops another environment's. A spare whose process
    // ended is dropped too.
    void prepareSpareWebView();
    // Makes the spare once `loading` has loaded its page (or has gone), not beside its load.
    void prepareSpareWebViewOnceLoaded(WebKitWebView* loading);
    // This environment's spare, for a tab to load its address in at once (null when there
    // is none); another is made once that tab has loaded its page.
    GObjectPtr<WebKitWebView> takeSpareWebView();
    // Until the first spare is made, the next tab that would take one shares `starting`'s
    // web process instead (a view related to it): at start that process is already
    // starting for the first page, and a process of the tab's own would start beside it.
    // `shared` is told of that tab's view as it is made.
    void shareStartingWebProcess(WebKitWebView* starting,
                                 std::function<void(WebKitWebView*)> shared = nullptr);
    // Whether `webView` was handed out as the spare before its blank page was heard to have
    // loaded: WebKit may still report that load to whoever took it, after the taker's own
    // load was asked for, as a start, a commit or failure at "about:blank", and a finish.
    static bool isSpareBlankPageUnderway(WebKitWebView* webView);
    // The spare, if this environment has it (not a reference of the caller's).
    WebKitWebView* spareWebView() const;
    // Whether another view that has not gone yet runs in the view's web process: a
    // window it opened, the page that opened it, or the tab that shares the starting
    // page's process (either of the two). Its process is then never ended for it alone.
    static bool sharesWebProcess(WebKitWebView* webView);
    // Ends the view's web process, with every page it holds, as the browser quits; each
    // view of that process knows afterwards that the browser ended it (no crash).
    static void endWebProcess(WebKitWebView* webView);
    static bool wasWebProcessEnded(WebKitWebView* webView);

    // Routes the tab's messages to `receiver`, replacing what the tab registered before,
    // and follows `webView`'s committed address for the password origin check. The web
    // view is not kept alive by this.
    void registerTab(const UUID& tabID, WebKitWebView* webView, TabMessageReceiver receiver);
    // Stops routing the tab's messages. Unknown tabs are ignored.
    void unregisterTab(const UUID& tabID);
    bool isTabRegistered(const UUID& tabID) const;
    // The address the tab's web view last committed (not one still loading).
    std::optional<URL> committedURL(const UUID& tabID) const;

    // Tells the scripts of the page in `webView`'s main frame which tab they belong to,
    // in the browser's world and in the password world; run after every finished
    // navigation. Until then the scripts stay silent (diagnostics are queued).
    static void installTabIdentity(WebKitWebView* webView, const UUID& tabID);

    // Hands a page script's message (already JSON) to its router. Tests may call this.
    void receiveScriptMessage(std::string_view messageName, const Json& body);
    // A message that came in on `webView`'s own content manager (WebKit's handlers call
    // this): a password message without a tab id is a frame's of another origin, and
    // goes to the tab that shows the view.
    void receiveScriptMessageFromView(std::string_view messageName, const Json& body,
                                      WebKitWebView* webView);
    // A frame's request for a login, from `webView`: held (with `reply`) for the tab
    // showing the view while it stays on the page, when the frame's page is that page.
    // Each frame document (by the key it names itself with) keeps its latest request.
    // Whether it was held; one not held is answered by WebKit with nothing.
    bool holdFrameFillRequest(const Json& body, WebKitWebView* webView,
                              WebKitScriptMessageReply* reply, JSCContext* context);
    // Hands the login to the one frame of `origin` whose report the tab took last, once
    // the page's top frame has judged that frame again and finds it still drawn over its
    // form (later, on the main loop); otherwise the frame is told there is nothing.
    // Whether that frame was waiting for a login. `completion` (when given) hears whether
    // the frame was handed the login, once the page has judged it (at once when no frame
    // waits).
    bool fillFrameLogin(const UUID& tabID, std::string_view origin, const std::string& username,
                        const std::string& password,
                        std::function<void(bool filled)> completion = {});
    bool hasFrameFillRequest(const UUID& tabID, std::string_view origin) const;

    // How long after a frame's report the browser asks the page's top frame whether that
    // frame is drawn, and how long a frame handed a login has to say it filled its form.
    static constexpr unsigned frameJudgeDelayMilliseconds = 150;
    static constexpr unsigned fillConfirmationMilliseconds = 5000;

private:
    struct TabRecord;
    struct FrameFillRequest;
    struct FillConfirmation;

    // Asks the top frame of the tab's page, in the password world and a moment after a
    // frame's report came in, whether the frame that posted `token` is drawn; its answer
    // lets the report held for that token go to the tab, or drops it.
    void judgeFrameSoon(const UUID& tabID, const std::string& token, const std::string& frameOrigin);
    void receiveFrameJudgement(const UUID& tabID, const std::string& token,
                               const std::string& frameOrigin, const std::optional<Json>& answer);
    // `completion` hears whether the frame of `origin` and `frameKey`, handed a login,
    // filled its form: false when it does not say so in time, or the tab's page goes.
    void awaitFillConfirmation(const UUID& tabID, const std::string& origin,
                               const std::string& frameKey, std::function<void(bool)> completion);
    void endFillConfirmation(const UUID& tabID, std::uint64_t id, bool filled,
                             bool timedOut = false);

    void makeScripts();
    // A content manager for one new web view: the handlers, the shared scripts and the
    // content filters in force.
    GObjectPtr<WebKitUserContentManager> newViewManager() const;
    const TabRecord* tabShowing(WebKitWebView* webView, UUID* tabID) const;
    // Drops the browser's spare view when it is this environment's.
    void dropSpareWebView();
    // A view in `other`'s web process and session that is no popup of it: the two share
    // the process as a page and its popup do (neither's process is ended for it alone, and
    // an end as the browser quits marks both).
    GObjectPtr<WebKitWebView> createWebViewInProcessOf(WebKitWebView* other) const;
    GObjectPtr<WebKitWebView> createRelatedWebViewAlone(WebKitWebView* opener) const;

    GObjectPtr<WebKitNetworkSession> networkSession_;
    GObjectPtr<WebKitUserContentManager> userContentManager_;
    WebKitFocusMessageRouter focusMessageRouter_;
    WebKitPasswordMessageRouter passwordMessageRouter_;
    WebKitContextMenuMessageRouter contextMenuMessageRouter_;
    WebKitFullscreenMessageRouter fullscreenMessageRouter_;
    WebKitDiagnosticsMessageRouter diagnosticsMessageRouter_;
    std::shared_ptr<TavrinURLSchemeHandler> tavrinSchemeHandler_;
    std::unordered_map<UUID, std::unique_ptr<TabRecord>> tabs_;
    std::vector<WebKitUserScript*> scripts_;
    std::list<GWeakRef> viewManagers_;
    // Cleared as the environment goes, for the spare's later remaking.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
