#include "Infrastructure/WebKitScriptDialogs.hpp"

#include "Infrastructure/PromptWindow.hpp"

#include "Application/ScriptDialog.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

GtkWindow* windowOf(WebKitWebView* webView)
{
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(webView));
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

std::optional<URL> pageURL(WebKitWebView* webView)
{
    const char* uri = webkit_web_view_get_uri(webView);
    return uri && *uri ? URL::parse(uri) : std::nullopt;
}

// Whether a page's next dialog shows, kept on its web view: counted from its last
// navigation, which WebKit reports as the committed load of the main frame.
ScriptDialogGate& gateOf(WebKitWebView* webView)
{
    static constexpr const char* key = "tavrin-script-dialog-gate";
    if (auto* gate = static_cast<ScriptDialogGate*>(g_object_get_data(G_OBJECT(webView), key))) {
        return *gate;
    }
    auto* gate = new ScriptDialogGate();
    g_object_set_data_full(G_OBJECT(webView), key, gate,
                           +[](gpointer data) { delete static_cast<ScriptDialogGate*>(data); });
    g_signal_connect(webView, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<ScriptDialogGate*>(data)->pageNavigated();
                         }
                     }),
                     gate);
    return *gate;
}

// Answers WebKit, inside its signal, for a dialog that is not shown: as dismissed. WebKit
// completes a dialog nobody kept once the signal returns.
void answerDismissed(WebKitScriptDialog* engineDialog)
{
    if (webkit_script_dialog_get_dialog_type(engineDialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(engineDialog, FALSE);
    }
}

// One dialog on screen. Keeps itself alive until it has answered WebKit.
class ScriptDialogWindow {
public:
    static void show(WebKitWebView* webView, WebKitScriptDialog* engineDialog, ScriptDialog dialog,
                     bool offersToStop, std::function<void(bool)> onLeaveAnswer)
    {
        auto* shown = new ScriptDialogWindow(webView, engineDialog, std::move(dialog),
                                             std::move(onLeaveAnswer));
        shown->build(windowOf(webView), offersToStop);
    }

    static void endDialogsOf(WebKitWebView* webView)
    {
        for (ScriptDialogWindow* shown : std::vector<ScriptDialogWindow*>(open())) {
            if (shown->webView_ == webView) {
                shown->onLeaveAnswer_ = nullptr;
                shown->finish(false);
            }
        }
    }

private:
    ScriptDialogWindow(WebKitWebView* webView, WebKitScriptDialog* engineDialog,
                       ScriptDialog dialog, std::function<void(bool)> onLeaveAnswer)
        : webView_(webView), engineDialog_(webkit_script_dialog_ref(engineDialog)),
          dialog_(std::move(dialog)), onLeaveAnswer_(std::move(onLeaveAnswer))
    {
        g_weak_ref_init(&webViewRef_, webView);
        open().push_back(this);
    }
    ~ScriptDialogWindow()
    {
        g_weak_ref_clear(&webViewRef_);
        webkit_script_dialog_unref(engineDialog_);
    }

    // The dialogs not yet answered; the view is compared, never used, once it may be gone.
    static std::vector<ScriptDialogWindow*>& open()
    {
        static std::vector<ScriptDialogWindow*> dialogs;
        return dialogs;
    }

    void build(GtkWindow* parent, bool offersToStop)
    {
        Gtk::init_gtkmm_internals();
        // Not modal: GTK's modality would hold every window of the browser, and the
        // dialog's own window could no longer close its tab or itself. Transient for its
        // window, it stays over that window only; the page waits on it anyway.
        window_ = makePromptWindow(std::string(WebKitScriptDialogs::windowName), dialog_.title, 360,
                                   parent, false);
        window_->set_destroy_with_parent(false);

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        content->set_margin(20);

        auto* heading = Gtk::make_managed<Gtk::Label>(dialog_.title);
        heading->set_wrap(true);
        heading->set_xalign(0);
        heading->add_css_class("title-4");
        content->append(*heading);

        auto* message = Gtk::make_managed<Gtk::Label>(dialog_.message);
        message->set_name(WebKitScriptDialogs::messageName);
        message->set_wrap(true);
        message->set_max_width_chars(50);
        message->set_xalign(0);
        message->set_selectable(true);
        content->append(*message);

        if (dialog_.hasTextField()) {
            field_ = Gtk::make_managed<Gtk::Entry>();
            field_->set_name(WebKitScriptDialogs::textFieldName);
            field_->set_size_request(320, 24);
            field_->set_text(dialog_.defaultText);
            field_->set_activates_default(true);
            content->append(*field_);
        }

        if (offersToStop) {
            stop_ = Gtk::make_managed<Gtk::CheckButton>(ScriptDialogGate::stopOfferText);
            stop_->set_name(WebKitScriptDialogs::stopDialogsName);
            content->append(*stop_);
        }

        // GTK puts the default button last, at the right.
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_homogeneous(true);
        const auto titles = dialog_.buttons();
        Gtk::Button* defaultButton = nullptr;
        for (auto title = titles.rbegin(); title != titles.rend(); ++title) {
            const bool isFirst = std::next(title) == titles.rend();
            auto* button = Gtk::make_managed<Gtk::Button>(*title);
            button->set_name(isFirst ? WebKitScriptDialogs::okButtonName
                                     : WebKitScriptDialogs::cancelButtonName);
            button->signal_clicked().connect([this, isFirst] { finish(isFirst); });
            if (isFirst) {
                button->add_css_class("suggested-action");
                defaultButton = button;
            }
            buttons->append(*button);
        }
        content->append(*buttons);

        window_->set_child(*content);
        window_->set_default_widget(*defaultButton);
        // Released on a later turn, once the answer is given.
        dismissOnCloseOrEscape(*window_, [this] { finish(false); });

        // The focus is placed before the window shows: a selectable message that took the
        // first focus would open with all its text selected.
        if (field_) {
            window_->set_focus(*field_);
        } else {
            window_->set_focus(*defaultButton);
        }
        window_->present();
    }

    void finish(bool pressedFirstButton)
    {
        if (std::exchange(finished_, true)) {
            return;
        }
        std::erase(open(), this);
        if (stop_ && stop_->get_active()) {
            if (auto view = GObjectPtr<WebKitWebView>::adopt(
                    static_cast<WebKitWebView*>(g_weak_ref_get(&webViewRef_)))) {
                gateOf(view.get()).stop();
            }
        }
        const auto answer =
            dialog_.answer(pressedFirstButton, field_ ? field_->get_text().raw() : std::string());
        switch (dialog_.kind) {
        case ScriptDialog::Kind::alert:
            break;
        case ScriptDialog::Kind::confirm:
        case ScriptDialog::Kind::beforeUnload:
            webkit_script_dialog_confirm_set_confirmed(engineDialog_, answer.confirmed);
            break;
        case ScriptDialog::Kind::prompt:
            // Without a text WebKit hands the page null, as a cancelled prompt should.
            if (answer.text) {
                webkit_script_dialog_prompt_set_text(engineDialog_, answer.text->c_str());
            }
            break;
        }
        webkit_script_dialog_close(engineDialog_);
        if (dialog_.kind == ScriptDialog::Kind::beforeUnload && onLeaveAnswer_) {
            onLeaveAnswer_(answer.confirmed);
        }
        // Destroyed on the next turn: this runs inside one of the window's own handlers.
        MainQueue::async([this] { delete this; });
    }

    WebKitWebView* webView_;
    GWeakRef webViewRef_;
    WebKitScriptDialog* engineDialog_;
    ScriptDialog dialog_;
    std::function<void(bool)> onLeaveAnswer_;
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Entry* field_ = nullptr;
    Gtk::CheckButton* stop_ = nullptr;
    bool finished_ = false;
};

} // namespace

bool WebKitScriptDialogs::present(WebKitWebView* webView, WebKitScriptDialog* dialog,
                                  std::function<void(bool leave)> onLeaveAnswer)
{
    ScriptDialog::Kind kind = ScriptDialog::Kind::alert;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        kind = ScriptDialog::Kind::alert;
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        kind = ScriptDialog::Kind::confirm;
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        kind = ScriptDialog::Kind::prompt;
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        kind = ScriptDialog::Kind::beforeUnload;
        break;
    }
    // The question before leaving is one per leave the person started, never stopped.
    bool offersToStop = false;
    if (kind != ScriptDialog::Kind::beforeUnload) {
        ScriptDialogGate& gate = gateOf(webView);
        if (!gate.admit()) {
            answerDismissed(dialog);
            return true;
        }
        offersToStop = gate.offersToStop();
    }
    const char* message = webkit_script_dialog_get_message(dialog);
    std::optional<std::string> defaultText;
    if (kind == ScriptDialog::Kind::prompt) {
        if (const char* text = webkit_script_dialog_prompt_get_default_text(dialog)) {
            defaultText = text;
        }
    }
    // WebKitGTK does not say which frame asked, so the title names the page's host.
    ScriptDialogWindow::show(
        webView, dialog,
        ScriptDialog::make(kind, pageURL(webView), message ? message : "", defaultText),
        offersToStop, std::move(onLeaveAnswer));
    return true;
}

void WebKitScriptDialogs::endDialogsOf(WebKitWebView* webView)
{
    ScriptDialogWindow::endDialogsOf(webView);
}

void WebKitScriptDialogs::presentOpenPanel(WebKitWebView* webView,
                                           WebKitFileChooserRequest* request)
{
    // GTK 4.8 has no GtkFileDialog; the native chooser goes through the desktop portal
    // when there is one. Its open action picks files only: WebKitGTK never asks for folders.
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        multiple ? openPanelMultipleTitle : openPanelTitle, windowOf(webView),
        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    g_object_set_data_full(G_OBJECT(chooser), "tavrin-file-chooser-request", g_object_ref(request),
                           g_object_unref);
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
            auto* request = static_cast<WebKitFileChooserRequest*>(
                g_object_get_data(G_OBJECT(dialog), "tavrin-file-chooser-request"));
            GListModel* files = response == GTK_RESPONSE_ACCEPT
                                    ? gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog))
                                    : nullptr;
            std::vector<std::string> paths;
            for (guint index = 0; files && index < g_list_model_get_n_items(files); ++index) {
                auto* file = static_cast<GFile*>(g_list_model_get_item(files, index));
                if (char* path = g_file_get_path(file)) {
                    paths.emplace_back(path);
                    g_free(path);
                }
                g_object_unref(file);
            }
            if (files) {
                g_object_unref(files);
            }
            if (paths.empty()) {
                webkit_file_chooser_request_cancel(request);
            } else {
                std::vector<const char*> list;
                for (const auto& path : paths) {
                    list.push_back(path.c_str());
                }
                list.push_back(nullptr);
                webkit_file_chooser_request_select_files(request, list.data());
            }
            g_object_unref(dialog); // the reference taken when it was shown
        }),
        nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace tavrin
