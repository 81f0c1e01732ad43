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

namespace tavrin {

struct WebKitScriptDialogs {
    // Widget names, for whoever needs to find the parts of an open dialog.
    static constexpr const char* windowName = "tavrin-script-dialog";
    static constexpr const char* textFieldName = "tavrin-script-dialog-text";
    static constexpr const char* okButtonName = "tavrin-script-dialog-ok";
    static constexpr const char* cancelButtonName = "tavrin-script-dialog-cancel";
    static constexpr const char* messageName = "tavrin-script-dialog-message";
    static constexpr const char* stopDialogsName = "tavrin-script-dialog-stop";

    // The file chooser's titles, for a page that takes one file or several.
    static constexpr const char* openPanelTitle = "Choose a File to Upload";
    static constexpr const char* openPanelMultipleTitle = "Choose Files to Upload";

    // Shows the dialog and answers WebKit when it closes; `onLeaveAnswer` hears whether
    // the person left the page when it asked before being left. A page whose dialogs
    // the person stopped gets its answer at once, as dismissed, until it navigates.
    static bool present(WebKitWebView* webView, WebKitScriptDialog* dialog,
                        std::function<void(bool leave)> onLeaveAnswer = {});

    // Ends the page's open dialogs as dismissed, telling no one: its tab is going.
    static void endDialogsOf(WebKitWebView* webView);

    // Shows the file chooser and answers WebKit with the chosen files, or cancels.
    static void presentOpenPanel(WebKitWebView* webView, WebKitFileChooserRequest* request);
};

} // namespace tavrin
