#pragma once

// A page's alert, confirmation and prompt as small windows over the browser window, and
// the page's file-open request as the system's file chooser. WebKit keeps the page
// waiting until the person answers.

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

    // Shows the dialog and answers WebKit when it closes. False for the kinds left to
    // WebKit itself (the confirmation before leaving a page).
    static bool present(WebKitWebView* webView, WebKitScriptDialog* dialog);

    // Shows the file chooser and answers WebKit with the chosen files, or cancels.
    static void presentOpenPanel(WebKitWebView* webView, WebKitFileChooserRequest* request);
};

} // namespace tavrin
