#pragma once

// Whether a tab's web view shows an agent's artifact content: the artifact's page, or a
// document its tab went on to without an address of its own (blob:, data:, about:). Such
// content leaves for the web only on the person's gesture (NavigationPolicy). It is kept on
// the view, beside the document WebKit shows there, and read by the tab controller's
// navigation and window handlers.

#include <webkit/webkit.h>

namespace tavrin::webKitArtifactContent {

inline constexpr const char* dataKey = "tavrin-shows-artifact-content";

inline bool isShown(WebKitWebView* view)
{
    return g_object_get_data(G_OBJECT(view), dataKey) != nullptr;
}

inline void setShown(WebKitWebView* view, bool shown)
{
    g_object_set_data(G_OBJECT(view), dataKey, shown ? GINT_TO_POINTER(1) : nullptr);
}

} // namespace tavrin::webKitArtifactContent
