#pragma once

// The page engine of one tab, as the window sees it. The window view model drives every
// tab through this interface, so its tests run against a fake; WebKitTabController is
// the real engine. An engine reports to its window only through the twelve callbacks (the
// window's TabControllerOwner methods, bound by the tab registry), never directly.
//
// Everything happens on the main thread. Operations return at once; results the page
// computes arrive later through their completions, on the main thread.

#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Application/DownloadEvent.hpp"
#include "Application/WebScriptMessages.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/PrivacyModels.hpp"
#include "Domain/WebEditableFocusDescriptor.hpp"
#include "Support/Result.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

class BrowserEngine;

// What the engine needs to build a popup's page (its opener and request). Opaque above
// the web engine: the window hands it back unchanged when it makes the popup's tab.
class PopupConfiguration {
public:
    virtual ~PopupConfiguration() = default;
};

// A page script that failed: a syntax error, an exception it threw, or a value the
// engine cannot hand back.
class ScriptEvaluationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// What a script asked of a tab whose page process died fails with, until the tab loads
// again.
inline constexpr std::string_view crashedPageScriptMessage =
    "The page's web content process terminated; reload the tab to run scripts again.";

// A picture of the page that could not be taken or encoded.
class PageSnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// The twelve reports of a tab. Each may be empty; an empty one drops its report.
struct TabControllerCallbacks {
    std::function<void(const URL&)> onOpenNewTab;
    // Answered synchronously: the popup's engine, or nothing to refuse the window.
    std::function<std::shared_ptr<BrowserEngine>(const std::optional<URL>& initialURL,
                                                 const std::shared_ptr<PopupConfiguration>&)>
        onCreatePopupTab;
    std::function<void(const URL&, bool didOpen)> onExternalURLOpened;
    std::function<void(const Tab&)> onStateChanged;
    std::function<void(const DownloadEvent&)> onDownloadEvent;
    std::function<void(const PermissionPrompt&, std::function<void(PermissionStatus)> decide)>
        onPermissionRequest;
    std::function<void(const UUID& tabID, bool hasEditableFocus,
                       const std::optional<WebEditableFocusDescriptor>&)>
        onEditableFocusChanged;
    std::function<void(const UUID& tabID, bool isActive)> onElementFullscreenChanged;
    std::function<void(const PasswordFormMessage&)> onPasswordFormMessage;
    std::function<void(const URL&)> onHandleTavrinURL;
    // A window a page opened whose first load became a download: it never had a page to
    // show, and is done.
    std::function<void(const UUID& tabID)> onPopupOnlyDownloaded;
    // The page puts a question to the person ("Leave this page?"): whose text an answer
    // may drop must be on screen while it asks.
    std::function<void(const UUID& tabID)> onAsksPerson;
};

// The window's side of the twelve reports.
class TabControllerOwner {
public:
    virtual ~TabControllerOwner() = default;

    virtual void tabControllerDidChange(const Tab& tab) = 0;
    virtual void tabControllerDidChangeEditableFocus(
        const UUID& tabID, bool hasEditableFocus,
        const std::optional<WebEditableFocusDescriptor>& descriptor) = 0;
    virtual void tabControllerDidChangeElementFullscreen(const UUID& tabID, bool isActive) = 0;
    virtual void tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage& message) = 0;
    virtual void tabControllerDidRequestNewTab(const URL& url) = 0;
    virtual std::shared_ptr<BrowserEngine>
    tabControllerDidRequestPopup(const std::optional<URL>& initialURL,
                                 const std::shared_ptr<PopupConfiguration>& configuration) = 0;
    virtual void tabControllerDidRouteExternalURL(const URL& url, bool didOpen) = 0;
    virtual void tabControllerDidEmitDownload(const DownloadEvent& event) = 0;
    virtual void
    tabControllerDidRequestPermission(const PermissionPrompt& prompt,
                                      std::function<void(PermissionStatus)> decide) = 0;
    virtual void tabControllerDidRequestTavrinURL(const URL& url) = 0;
    virtual void tabControllerDidOnlyDownload(const UUID& tabID) = 0;
    virtual void tabControllerDidAskPerson(const UUID& tabID) = 0;
};

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    // Emitted once per change of `tab()`, before `onStateChanged` reports the new value.
    sigc::signal<void()> changed;
    // Emitted as the engine finishes loading the page it shows (after the page's load
    // event), which may come a moment before the tab reports the finish: the tab waits
    // for the page's title first.
    sigc::signal<void()> pageLoadFinished;
    TabControllerCallbacks callbacks;

    // --- The tab as its page stands. The engine writes url, title, faviconURL,
    // isLoading, canGoBack, canGoForward, lastVisited and securityState; never id,
    // isPinned, isDiscarded or activePermissions.
    virtual const Tab& tab() const = 0;

    // --- Navigation. Each updates and reports the tab before the engine starts work.
    virtual void navigate(const URL& url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void forceReload() = 0; // bypasses caches
    virtual void stop() = 0;
    // Whether the page's own history can step back (forward) now: asked of the page,
    // not of the tab's last reported flags, which may lag behind.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    // --- What the page asks the person now, if anything: its own alert, confirmation or
    // prompt (on screen, or held until its tab is shown), "Leave this page?" before a load
    // or a close, or "Send the form again?" before a reload or history move. A load asked
    // for while one stands waits on the person's answer.
    enum class PersonQuestion { none, pageDialog, leavePage, resendForm };
    virtual PersonQuestion personQuestion() const { return PersonQuestion::none; }
    // Whether the load last asked of the engine has neither begun nor been put to the
    // person yet: the page's leave handler, or the engine's decision, is still to come.
    virtual bool isAskedLoadUndecided() const { return false; }

    // --- Page zoom: a factor between 0.5 and 3.0, kept by the page, not by the tab.
    virtual double zoomFactor() const = 0;
    virtual void zoomIn(double step) = 0;
    virtual void zoomOut(double step) = 0;
    virtual void resetZoom() = 0;

    // --- Page utilities.
    virtual void printPage() = 0;
    virtual void requestPictureInPictureIfPlaying() = 0;
    virtual void requestPictureInPictureForActiveVideo() = 0;
    virtual void openDeveloperTools() = 0;

    // --- Find in page. `find` moves to and highlights the next match (wrapping) and
    // tells whether there is one; `countMatches` counts the page's visible text matches
    // (0 at once for blank text); `finishFind` removes the highlighting.
    virtual void find(const std::string& text, bool backwards,
                      std::function<void(bool found)> completion) = 0;
    virtual void countMatches(const std::string& text,
                              std::function<void(std::int64_t)> completion) = 0;
    virtual void finishFind() = 0;

    // --- Keyboard focus inside the page.
    virtual bool hasEditableFocus() const = 0;
    // Whether that field took the focus from an agent's script, with no press of the
    // person's in the page since: the person is not typing there.
    virtual bool isEditableFocusFromAgent() const { return false; }
    virtual bool isElementFullscreenActive() const = 0;
    virtual void focusPage() = 0;
    virtual void blurEditableFocus() = 0;
    // Focuses the remembered field again; completes with whether focus landed there.
    virtual void restoreEditableFocus(const std::optional<WebEditableFocusDescriptor>& descriptor,
                                      std::function<void(bool)> completion) = 0;

    // --- Fills the page's password form, but only while the page is still at `origin`
    // (scheme, host and port): the user may have navigated while authenticating. Completes
    // with whether a form took the login: a page gone elsewhere, a form no longer there or
    // a frame of another site no longer drawn as it was reported takes nothing.
    virtual void autofillPasswordForm(const std::string& username, const std::string& password,
                                      std::string_view origin,
                                      std::function<void(bool filled)> completion = {}) = 0;

    // --- Agent page access.
    // What an agent's script does to the page. WebKit counts every script the browser runs
    // as a gesture of the person's: a script that acts (clicks, types, focuses, changes the
    // page) may set off what the page does on a press, so the person's press before it no
    // longer counts as theirs; one that only reads leaves their press standing.
    enum class AgentScriptEffect { reads, acts };
    // Runs the script in the page's own world; a string value comes back as it is,
    // undefined as "", other values as their text; failures as ScriptEvaluationError.
    // Without a stated effect the script is taken to act.
    virtual void evaluateAgentJavaScript(const std::string& script,
                                         Completion<std::string> completion) = 0;
    virtual void evaluateAgentJavaScript(const std::string& script, AgentScriptEffect effect,
                                         Completion<std::string> completion)
    {
        (void)effect;
        evaluateAgentJavaScript(script, std::move(completion));
    }
    virtual BrowserAgentDiagnostics agentDiagnostics() const = 0;
    virtual BrowserAgentNavigationState agentNavigationState() const = 0;
    // Whether the view holds a page of the tab's own: false from the engine's making until
    // its first load commits, fails or its page process ends. Before that a script reads
    // the view's empty starting document, which is no page the tab ever showed.
    virtual bool hasLoadedPage() const { return true; }
    // A PNG of what the page's view shows now (its visible area, at the view's size).
    // Fails with PageSnapshotError: the engine's description when the view cannot be
    // pictured (one that is not on screen), "Unable to encode screenshot." when the image
    // does not encode. An engine without a view fails at once.
    virtual void snapshotPNG(Completion<std::string> completion)
    {
        completion(Result<std::string>::failure(
            PageSnapshotError("This page cannot be pictured.")));
    }

    // Stops the page's script messages from reaching this engine. Idempotent.
    virtual void releaseFocusTracking() = 0;

    // --- Closing. Asks the page whether it may go, as leaving it by a navigation does:
    // a page that asks ("Leave this page?") has the person answer. `answer` runs once,
    // true when the page may close, false when the person keeps it. Without a page that
    // can ask, true at once.
    virtual void askToClose(std::function<void(bool mayClose)> answer) { answer(true); }
    // Ends the page for good once it agreed to go as the browser quits: nothing of it runs
    // or reaches the network afterwards, while the tab goes on reading the page it showed
    // (the workspace saved at quit brings it back). Without a page of its own, nothing.
    virtual void endPage() {}

    // --- Downloads started in this tab's page, reported through `onDownloadEvent`.
    // True when this engine has a running download with that identity and asked for it
    // to stop; `cancelled` follows.
    virtual bool cancelDownload(const UUID& id) = 0;
    // Starts the item's download again (false when there is nothing to start it from);
    // it reports `started` again under the item's identity.
    virtual bool retryDownload(const DownloadItem& item) = 0;
};

} // namespace tavrin
