#include "Infrastructure/GdkClipboardAdapter.hpp"

#include <gdk/gdk.h>

namespace tavrin {

void GdkClipboardAdapter::setString(const std::string& text)
{
    // Looked up per call: the adapter is made before the application opens its display.
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return;
    }
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

} // namespace tavrin
