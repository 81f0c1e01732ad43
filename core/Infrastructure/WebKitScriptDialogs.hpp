#pragma once

// A page's alert, confirmation, prompt and question before it is left as small windows
// over its browser window, and the page's file-open request as the system's file
// chooser. WebKit keeps the page waiting until the person answers. A dialog belongs to
// its page's window alone: the browser's other windows, and the window's own close
// button and tabs, stay usable, and a dialog ends with its page.

#include <functional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tavrin {

struct WebKitScriptDialogs {
    // Widget names, for whoever needs to find the parts of an open dialog.
    static constexpr const char* windowName = "tavrin-script-dialog";
    static constexpr const char* textFieldName = "tavrin-script-dialog-text";
    static constexpr const char* okButtonName = "tavrin-script-dialog-ok";
    static constexpr const char* cancelButtonName = "tavrin-script-dialog-cancel";
    static constexpr const char* messageName = "tavrin-script-dialog-message";
    static constexpr const char* stopDialogsName = "tavrin-script-dialog-stop";
    static constexpr const char* askingTabName = "tavrin-script-dialog-asking-tab";

    // The file chooser's titles, for a page that takes one file or several.
    static constexpr const char* openPanelTitle = "Choose a File to Upload";
    static constexpr const char* openPanelMultipleTitle = "Choose Files to Upload";

    // WebKitGTK does not say which frame opened a dialog. These scripts have an embedded
    // frame tell, from the browser's script world (which its page cannot reach), its own
    // origin and its top page's just before its alert, confirm or prompt opens, so that
    // the dialog names the frame's host. Installed once per content manager; the browser
    // world's name is the same on every call.
    static constexpr const char* frameDialogMessageName = "tavrinFrameDialog";
    static void trackFrameDialogs(WebKitUserContentManager* manager, const char* browserWorld);

    // Shows the dialog and answers WebKit when it closes; `onLeaveAnswer` hears whether
    // the person left the page when it asked before being left. A page whose dialogs
    // the person stopped gets its answer at once, as dismissed, until it navigates.
    // An alert, confirmation or prompt that comes while another page's dialog stands over
    // the same window waits behind it, its page held, and shows once that one ends;
    // `onShown` hears when the dialog comes on screen (never for one answered unshown);
    // `onEnded`, on a later turn, when the page has its answer and runs on.
    static bool present(WebKitWebView* webView, WebKitScriptDialog* dialog,
                        std::function<void(bool leave)> onLeaveAnswer = {},
                        std::function<void()> onShown = {}, std::function<void()> onEnded = {});

    // Makes the view a tab's: a page's alert, confirmation or prompt while the tab is
    // behind another (its view not drawn in a shown window) waits, its page held, until
    // the tab is shown, and never brings the tab to the front. Remembers the window that
    // shows the view, so that a dialog that stands while its tab goes behind another
    // still stands over its own window. Once per view.
    static void followWindowOf(WebKitWebView* webView);

    // Whether a dialog of the page waits for its tab to be shown, and a watch of every
    // change of that (the view it changed for): whoever marks the tab's row follows it.
    // The id returned ends the watch.
    static bool hasDialogWaitingForItsTab(WebKitWebView* webView);
    static unsigned watchDialogsWaitingForTheirTab(std::function<void(WebKitWebView*)> changed);
    static void unwatchDialogsWaitingForTheirTab(unsigned id);

    // Asks whether a reload or history move may send the page's form again; `answer`
    // hears true for Send, false for Cancel or a dialog closed otherwise (its tab going).
    static void askToResendForm(WebKitWebView* webView, std::function<void(bool send)> answer);

    // Asks whether to close a page that has not said whether it may close (its process
    // hangs, or its handler runs on): `answer` hears true for Close, false for Wait or a
    // dialog closed otherwise. Withdrawn, unanswered, once the page answers after all.
    static void askToCloseUnansweringPage(WebKitWebView* webView,
                                          std::function<void(bool close)> answer);
    static void withdrawUnansweringPageQuestion(WebKitWebView* webView);

    // Whether one of the page's own dialogs stands or waits (its script waits on the answer).
    static bool hasOpenDialog(WebKitWebView* webView);
    // Whether the page's script waits on a dialog now, or had its dialogs stopped: a page
    // that opens them in a loop runs on the moment they end.
    static bool isPageHeldInDialogs(WebKitWebView* webView);

    // Ends the page's open and waiting dialogs as dismissed, telling no one: its tab is going.
    static void endDialogsOf(WebKitWebView* webView);

    // Shows the file chooser and answers WebKit with the chosen files, or cancels.
    static void presentOpenPanel(WebKitWebView* webView, WebKitFileChooserRequest* request);
};

} // namespace tavrin
