/*
 * Sends tab drag content through the real GDK clipboard and reads it back, so that the content
 * provider and the item provider are tested together with GTK's own transfer. Each test first
 * replaces the clipboard content, then loads asynchronously while the main queue runs. The
 * clipboard belongs to the display and is shared by the tests, so none may rely on what it held
 * before.
 */
#include "Interface/TabDropSupport.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tavrin {
namespace {

class TabDropSupportGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }

    GdkClipboard* clipboard() const { return gdk_display_get_clipboard(gdk_display_get_default()); }

    // An empty tabID can mean either that no completion has run or that one ran with nothing
    // usable; the completions count tells the two apart.
    struct Outcome {
        bool started = false;
        int completions = 0;
        std::optional<UUID> tabID;
    };

    // Reads the tab id back from what the clipboard holds, through the GTK item provider.
    Outcome loadFromClipboard() const
    {
        // Shared with the completion, so one that arrives after the wait has timed out still
        // writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        outcome->started = TabDragPayload::loadTabID({TabDragPayload::itemProvider(clipboard())},
                                                     [outcome](std::optional<UUID> id) {
                                                         ++outcome->completions;
                                                         outcome->tabID = id;
                                                     });
        // A load that did not start calls no completion, so waiting for one would only use up the
        // ten seconds.
        if (outcome->started) {
            MainQueue::runUntil([&] { return outcome->completions > 0; }, 10);
        }
        // Runs whatever is still queued, so a second completion would show up in the count.
        MainQueue::drain();
        return *outcome;
    }

    void offer(const char* mimeType, const std::string& bytes) const
    {
        // The bytes are copied here. The provider then takes its own reference to them and the
        // clipboard its own to the provider, which is why both local references are dropped.
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, data);
        g_bytes_unref(data);
        gdk_clipboard_set_content(clipboard(), provider);
        g_object_unref(provider);
    }
};

std::vector<std::string> mimeTypes(GdkContentFormats* formats)
{
    gsize count = 0;
    const char* const* types = gdk_content_formats_get_mime_types(formats, &count);
    // The braces take the two pointers as a range, and the strings are copied, so the result stays
    // valid after the formats are released.
    return {types, types + count};
}

TEST_F(TabDropSupportGuiTests, DragContentOffersTheTabIDTypeThenPlainText)
{
    const UUID id;
    const auto provider = TabDragPayload::contentProvider(id);
    // This returns a new reference, which has to be released below.
    GdkContentFormats* formats = gdk_content_provider_ref_formats(provider.get());
    EXPECT_EQ(mimeTypes(formats),
              (std::vector<std::string>{"app.tavrin.tab-id", "text/plain;charset=utf-8"}));
    gdk_content_formats_unref(formats);

    gdk_clipboard_set_content(clipboard(), provider.get());
    const Outcome outcome = loadFromClipboard();
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.tabID, id);
}

TEST_F(TabDropSupportGuiTests, DragContentReadsAsTheUpperCaseIDText)
{
    const UUID id;
    // The temporary provider is gone at the end of this statement; the clipboard keeps the content
    // alive through its own reference.
    gdk_clipboard_set_content(clipboard(), TabDragPayload::contentProvider(id).get());
    std::optional<std::string> text;
    // The callback has to be a plain C function, so it captures nothing and gets the address of
    // text as its data. A failed read is stored as an empty string, which ends the wait at once
    // and fails the comparison instead of timing out.
    gdk_clipboard_read_text_async(
        clipboard(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            char* read = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            *static_cast<std::optional<std::string>*>(data) = read ? read : "";
            g_free(read);
        },
        &text);
    ASSERT_TRUE(MainQueue::runUntil([&] { return text.has_value(); }, 10));
    EXPECT_EQ(*text, id.uuidString());
}

TEST_F(TabDropSupportGuiTests, PlainTextAndBrokenOffers)
{
    const UUID id;
    std::string lower = id.uuidString();
    for (char& c : lower) {
        c = static_cast<char>(g_ascii_tolower(c));
    }
    struct Case {
        const char* name;
        const char* mimeType;
        std::string bytes;
        bool started;
        std::optional<UUID> tabID;
    };
    // The offered type alone decides whether a load starts, and the bytes decide what it yields:
    // "tab 7" under the tab id type starts and completes with no id, while the image type never
    // starts. The 100000 byte case is far beyond the 36 characters of a UUID.
    const Case cases[] = {
        {"plain text", "text/plain;charset=utf-8", lower, true, id},
        {"text under another spelling", "text/plain", id.uuidString(), true, id},
        {"tab id that is not one", "app.tavrin.tab-id", "tab 7", true, std::nullopt},
        {"tab id too long to be one", "app.tavrin.tab-id", std::string(100000, 'A'), true,
         std::nullopt},
        {"nothing usable", "image/png", "\x89PNG", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.mimeType, c.bytes);
        const Outcome outcome = loadFromClipboard();
        EXPECT_EQ(outcome.started, c.started);
        EXPECT_EQ(outcome.completions, c.started ? 1 : 0);
        EXPECT_EQ(outcome.tabID, c.tabID);
    }
}

TEST_F(TabDropSupportGuiTests, DropTargetsAcceptTheTabIDAndAnyText)
{
    const auto formats = TabDragPayload::acceptedContentFormats();
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats.get(), "app.tavrin.tab-id"));
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats.get(), "text/plain;charset=utf-8"));
    // Bare text/plain is accepted although the drag content does not offer that spelling itself,
    // which lets in text from other sources.
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats.get(), "text/plain"));
    EXPECT_TRUE(gdk_content_formats_contain_gtype(formats.get(), G_TYPE_STRING));
    // Formats are listed in order of preference, so the tab id has to come before the text types.
    EXPECT_EQ(mimeTypes(formats.get()).front(), "app.tavrin.tab-id");
}

} // namespace
} // namespace tavrin
