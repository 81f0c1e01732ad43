/*
 * Hands addresses and files to the desktop over GIO and reports success or failure through the
 * caller's answer. An address goes straight to launchDefault; a reveal first gets the session bus,
 * then calls ShowItems there, and falls back to launching the parent folder when either step
 * fails. The state of a request lives on the heap: a step releases it into the data pointer of its
 * callback, and the callback takes it back in its first statement, so it has one owner at a time
 * and is freed however the callback returns.
 */
#include "Infrastructure/GioSystemOpener.hpp"

#include "Support/GObjectPtr.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace tavrin {

namespace {

// A file manager that is slow to start is still waited for; one that never answers is
// not.
constexpr int showItemsTimeoutMilliseconds = 5000;

std::string fileURI(const std::filesystem::path& path)
{
    GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    gchar* uri = g_file_get_uri(file.get());
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// The stored function is emptied before it is called, so a second call with the same answer does
// nothing. An answer that is empty from the start is skipped.
void answerOnce(SystemOpener::Answer& answer, bool accepted)
{
    if (answer) {
        std::exchange(answer, nullptr)(accepted);
    }
}

void launchDefault(const std::string& uri, SystemOpener::Answer answer)
{
    // The display's launch context lets the desktop show startup feedback and raise the
    // application that opens.
    GObjectPtr<GAppLaunchContext> context;
    // Without a display the context stays null and the launch goes ahead without it.
    if (GdkDisplay* display = gdk_display_get_default()) {
        context = GObjectPtr<GAppLaunchContext>::adopt(
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    }
    // The C callback carries a single pointer, so the answer is boxed on the heap until the launch
    // finishes.
    auto pending = std::make_unique<SystemOpener::Answer>(std::move(answer));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SystemOpener::Answer> answer(static_cast<SystemOpener::Answer*>(data));
            GError* error = nullptr;
            const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
            g_clear_error(&error);
            answerOnce(*answer, launched);
        },
        pending.release());
}

// One reveal on its way through the session bus, then (when the file manager does not
// answer) through the folder.
struct RevealRequest {
    std::filesystem::path path;
    SystemOpener::Answer answer;

    // Moves the answer out, so a request can take this way once, and only while its answer has not
    // been given. For "/home/u/a.pdf" it opens "/home/u".
    void openFolder() { launchDefault(fileURI(path.parent_path()), std::move(answer)); }
};

void showItems(GDBusConnection* connection, std::unique_ptr<RevealRequest> request)
{
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", fileURI(request->path).c_str());
    g_dbus_connection_call(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, showItemsTimeoutMilliseconds, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            g_clear_error(&error);
            // A timeout, a missing file manager and a refused call end alike: without a reply the
            // folder is opened instead.
            if (reply) {
                g_variant_unref(reply);
                answerOnce(request->answer, true);
            } else {
                request->openFolder();
            }
        },
        request.release());
}

} // namespace

void GioSystemOpener::openURI(const URL& url, Answer answer)
{
    launchDefault(url.absoluteString(), std::move(answer));
}

void GioSystemOpener::revealInFileManager(const std::filesystem::path& path, Answer answer)
{
    auto request = std::make_unique<RevealRequest>(RevealRequest{path, std::move(answer)});
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
            GError* error = nullptr;
            GDBusConnection* connection = g_bus_get_finish(result, &error);
            g_clear_error(&error);
            if (!connection) {
                request->openFolder();
                return;
            }
            showItems(connection, std::move(request));
            // The call under way holds its own reference to the connection, so this one can go.
            g_object_unref(connection);
        },
        request.release());
}

} // namespace tavrin
