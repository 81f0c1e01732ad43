/*
 * Shows a native open or save panel and turns its response into a call of the caller's choice.
 * Both choosers build a panel and pass it to show, which allocates a Request, records it in
 * pending and connects onResponse; onResponse extracts the path, and finish tears the request down
 * before it runs the choice. answerPendingPanel goes straight to finish, so a test passes through
 * the same teardown as a real response.
 */
#include "Infrastructure/GtkFilePanels.hpp"

#include <gtk/gtk.h>

namespace tavrin {

namespace {

// Owns the panel reference that gtk_file_chooser_native_new returned; finish releases it and
// deletes the request.
struct Request {
    GtkFileChooserNative* panel = nullptr;
    FilePanels::Choice choice;
};

// At most one panel at a time is tracked for tests; every panel answers its own request.
Request* pending = nullptr;

// Null, when there is no GTK application or it has no active window, leaves the panel without a
// parent.
GtkWindow* activeWindow()
{
    GApplication* application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application)) {
        return nullptr;
    }
    return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// An absent path means nothing was chosen. The request is deleted here, so callers must not touch
// it afterwards.
void finish(Request* request, std::optional<std::filesystem::path> path)
{
    // A panel shown later may have taken the slot; it stays tracked when an earlier one finishes.
    if (pending == request) {
        pending = nullptr;
    }
    // The choice is moved out and run last, with the request already gone, because it may show
    // another panel and set pending anew.
    auto choice = std::move(request->choice);
    g_signal_handlers_disconnect_by_data(request->panel, request);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(request->panel));
    g_object_unref(request->panel);
    delete request;
    if (choice) {
        choice(std::move(path));
    }
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data)
{
    auto* request = static_cast<Request*>(data);
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            // A file without a local path leaves the result empty, which the caller sees just as
            // it sees a cancelled panel.
            if (char* local = g_file_get_path(file)) {
                path = std::filesystem::path(local);
                g_free(local);
            }
            g_object_unref(file);
        }
    }
    finish(request, std::move(path));
}

void show(GtkFileChooserNative* panel, FilePanels::Choice choice)
{
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
    auto* request = new Request{panel, std::move(choice)};
    pending = request;
    g_signal_connect(panel, "response", G_CALLBACK(onResponse), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

} // namespace

void GtkFilePanels::chooseFileToOpen(const std::vector<std::string>& allowedExtensions,
                                     const std::string& message, Choice choice)
{
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        message.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel), FALSE);
    if (!allowedExtensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name;
        for (const auto& extension : allowedExtensions) {
            gtk_file_filter_add_suffix(filter, extension.c_str());
            // Extensions come without their dot: "png" and "jpg" give the name "*.png, *.jpg".
            name += (name.empty() ? "" : ", ") + std::string("*.") + extension;
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(panel), filter);
        g_object_unref(filter);
    }
    show(panel, std::move(choice));
}

void GtkFilePanels::chooseSaveLocation(const std::string& suggestedName,
                                       const std::string& message, Choice choice)
{
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        message.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    if (!suggestedName.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(panel), suggestedName.c_str());
    }
    show(panel, std::move(choice));
}

GtkFileChooser* GtkFilePanels::pendingPanel()
{
    return pending ? GTK_FILE_CHOOSER(pending->panel) : nullptr;
}

void GtkFilePanels::answerPendingPanel(const std::optional<std::filesystem::path>& path)
{
    if (!pending) {
        return;
    }
    Request* request = pending;
    finish(request, path);
}

} // namespace tavrin
