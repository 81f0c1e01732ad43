#pragma once

// Whether a tab's web view shows an agent's artifact content: the artifact's page, or a
// document its tab went on to without an address of its own (blob:, data:, about:). Such
// content leaves for the web only on the person's gesture (NavigationPolicy). It is kept on
// the view, beside the document WebKit shows there, and read by the tab controller's
// navigation and window handlers.

#include <webkit/webkit.h>

#include <string_view>

namespace tavrin::webKitArtifactContent {

inline constexpr const char* dataKey = "tavrin-shows-artifact-content";

inline bool isShown(WebKitWebView* view)
{
    return g_object_get_data(G_OBJECT(view), dataKey) != nullptr;
}

// What a document reaches without any request its content security policy is asked
// about: a host named by <link rel=preconnect> or dns-prefetch is connected to (or looked
// up) on its own, and a link with the download attribute goes to the network as a
// download, with no navigation for the tab to decide on. Artifact content gets none of
// them: a preconnect is a connection, and a download link is a link like the others.
inline void allowConnectionHints(WebKitWebView* view, bool allowed)
{
    static constexpr std::string_view hints[] = {"LinkPreconnect", "LinkDNSPrefetch",
                                                 "LinkPreconnectEarlyHints", "DownloadAttribute"};
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        const char* identifier = webkit_feature_get_identifier(feature);
        for (const std::string_view hint : hints) {
            if (identifier && hint == identifier &&
                (webkit_settings_get_feature_enabled(settings, feature) != FALSE) != allowed) {
                webkit_settings_set_feature_enabled(settings, feature, allowed);
            }
        }
    }
    webkit_feature_list_unref(features);
}

inline void setShown(WebKitWebView* view, bool shown)
{
    g_object_set_data(G_OBJECT(view), dataKey, shown ? GINT_TO_POINTER(1) : nullptr);
    allowConnectionHints(view, !shown);
}

} // namespace tavrin::webKitArtifactContent
