#include "Infrastructure/GdkClipboardAdapter.hpp"

#include <gdk/gdk.h>

namespace tavrin {

namespace {

// Looked up per call: the adapter is made before the application opens its display.
GdkClipboard* desktopClipboard()
{
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}

} // namespace

GdkClipboardAdapter::~GdkClipboardAdapter()
{
    g_clear_object(&currentContent_);
}

Clipboard::Token GdkClipboardAdapter::setText(const std::string& text)
{
    const Token token = ++lastToken_;
    g_clear_object(&currentContent_);
    currentToken_ = 0;
    GdkClipboard* clipboard = desktopClipboard();
    if (!clipboard) {
        return token;
    }
    GdkContentProvider* content = gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str());
    if (gdk_clipboard_set_content(clipboard, content)) {
        currentContent_ = content; // keeps the reference
        currentToken_ = token;
    } else {
        g_object_unref(content);
    }
    return token;
}

void GdkClipboardAdapter::clearIfStillOurs(Token token)
{
    if (token == 0 || token != currentToken_ || !currentContent_) {
        return;
    }
    GdkClipboard* clipboard = desktopClipboard();
    // The clipboard answers our own provider only while it is the content it holds; a
    // copy anywhere since, here or in another application, replaced it.
    if (clipboard && gdk_clipboard_is_local(clipboard) &&
        gdk_clipboard_get_content(clipboard) == currentContent_) {
        gdk_clipboard_set_content(clipboard, nullptr);
    }
    g_clear_object(&currentContent_);
    currentToken_ = 0;
}

} // namespace tavrin
