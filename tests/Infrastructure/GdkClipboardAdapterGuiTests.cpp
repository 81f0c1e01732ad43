// The desktop clipboard adapter: a copied text, and clearing it only while it is ours.

#include "Infrastructure/GdkClipboardAdapter.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace tavrin;

// A copy is identified by the value setText returns for it, and that value later decides whether
// clearing may go ahead.
TEST(GdkClipboardAdapterGui, ClearsOnlyItsOwnStillCurrentCopy)
{
    gtk_init();
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    GdkClipboardAdapter adapter;

    const auto first = adapter.setText("secret one");
    // GDK returns a content provider here only for content this process owns, so non-null means
    // our text is on the clipboard and null means it is gone.
    ASSERT_NE(gdk_clipboard_get_content(clipboard), nullptr);
    const auto second = adapter.setText("secret two");
    EXPECT_NE(first, second);
    adapter.clearIfStillOurs(first);
    EXPECT_NE(gdk_clipboard_get_content(clipboard), nullptr) << "an older copy clears nothing";
    adapter.clearIfStillOurs(second);
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), nullptr);

    const auto third = adapter.setText("secret three");
    gdk_clipboard_set_text(clipboard, "the person's own copy");
    // The pointer is borrowed and is only compared, so both clearing the clipboard and replacing
    // its content would show.
    GdkContentProvider* theirs = gdk_clipboard_get_content(clipboard);
    adapter.clearIfStillOurs(third);
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), theirs) << "a later copy is never touched";
}
