// The clipboard and opener adapters against a real display and session bus.

#include "Infrastructure/GdkClipboardAdapter.hpp"
#include "Infrastructure/GioSystemOpener.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// What the desktop's clipboard holds as text, read the way another application would.
std::optional<std::string> clipboardText()
{
    // Shared with the callback by address, so the function has to stay in its frame until the read
    // is done.
    struct Read {
        bool done = false;
        std::optional<std::string> text;
    } read;
    gdk_clipboard_read_text_async(
        gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* read = static_cast<Read*>(data);
            // Returns a newly allocated string the caller must free, or null when there is no text
            // or the read failed; null leaves the optional empty.
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            if (text) {
                read->text = text;
                g_free(text);
            }
            read->done = true;
        },
        &read);
    // The callback is delivered by the main loop, so nothing arrives unless the loop is run here.
    MainQueue::runUntil([&] { return read.done; }, 10);
    return read.text;
}

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager {
public:
    // Connects, registers the object and only then claims the name, so a caller that finds the
    // name also finds ShowItems. The constructor returns once the name is owned or the wait runs
    // out.
    FakeFileManager()
    {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus the handles stay null or zero and isRunning() stays false, which
        // makes the test skip.
        if (!bus_) {
            return;
        }
        // Declares ShowItems as taking an array of strings and one string. GDBus checks incoming
        // calls against this, so the format read in the handler can rely on it.
        info_ = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
            "<arg type='s' name='StartupId' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeFileManager*>(data);
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                // The array comes as a new iterator that must be freed, while the ampersand makes
                // the strings borrowed from the parameters; emplace_back copies each URI before
                // they go away.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const gchar* uri = nullptr;
                while (g_variant_iter_next(uris, "&s", &uri)) {
                    self->shown.emplace_back(uri);
                }
                g_variant_iter_free(uris);
                // The caller waits for a reply even though the method returns nothing. The URIs
                // are stored before it is sent.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                                          info_->interfaces[0], &vtable, this,
                                                          nullptr, nullptr);
        // The callback runs from the main loop once the bus grants the name. If a real file
        // manager already owns it, the request only queues, owned_ stays false and the test skips.
        owner_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<FakeFileManager*>(data)->owned_ = true;
            },
            nullptr, this, nullptr);
        MainQueue::runUntil([this] { return owned_; }, 10);
    }
    // The name goes first so that no new caller is drawn here, then the object, whose handler
    // holds this pointer, and the connection last because the earlier steps need it. Each check
    // covers a constructor that returned early.
    ~FakeFileManager()
    {
        if (owner_) {
            g_bus_unown_name(owner_);
        }
        if (registration_) {
            g_dbus_connection_unregister_object(bus_, registration_);
        }
        if (info_) {
            g_dbus_node_info_unref(info_);
        }
        if (bus_) {
            g_object_unref(bus_);
        }
    }
    bool isRunning() const { return owned_; }
    std::vector<std::string> shown;

private:
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
};

// Collects every answer instead of the latest one, so comparing the whole list also catches an
// opener that answered twice by then. The callback from record() points back here, so the object
// must outlive the request.
struct Answers {
    std::vector<bool> given;
    SystemOpener::Answer record()
    {
        return [this](bool accepted) { given.push_back(accepted); };
    }
    bool wait()
    {
        return MainQueue::runUntil([this] { return !given.empty(); }, 15);
    }
};

} // namespace

TEST(DesktopAdaptersGui, TheCopiedTextReplacesWhatTheClipboardHeld)
{
    gtk_init();
    GdkClipboardAdapter clipboard;
    clipboard.setString("first");
    // The second write must replace the first; reading back "first" or a mix of both would fail.
    clipboard.setString("https://copied.test/path?q=1");
    EXPECT_EQ(clipboardText(), "https://copied.test/path?q=1");
}

TEST(DesktopAdaptersGui, AnAddressNoApplicationTakesIsRefused)
{
    gtk_init();
    GioSystemOpener opener;
    Answers answers;
    opener.openURI(*URL::parse("tavrin-unhandled-scheme:nothing"), answers.record());
    // An answer given inside openURI would already be in the list here, before the main loop has
    // run.
    EXPECT_TRUE(answers.given.empty()) << "the answer comes from the main loop";
    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(answers.given, std::vector{false});
}

TEST(DesktopAdaptersGui, RevealingAFileAsksTheFileManagerToShowIt)
{
    gtk_init();
    FakeFileManager fileManager;
    if (!fileManager.isRunning()) {
        GTEST_SKIP() << "no session bus";
    }
    TemporaryDirectory folder;
    // The space makes the path differ from its file URI, where it is written as %20, so the
    // comparison below also covers the conversion.
    writeFile(folder.path() / "report one.pdf", "pdf");
    GioSystemOpener opener;
    Answers answers;

    opener.revealInFileManager(folder.path() / "report one.pdf", answers.record());

    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(answers.given, std::vector{true});
    EXPECT_EQ(
        fileManager.shown,
        std::vector<std::string>{URL::fileURL(folder.path() / "report one.pdf").absoluteString()});
}
