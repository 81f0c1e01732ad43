/*
 * Wraps raw pixels in a GDK texture and copies out its PNG encoding before the GLib objects are
 * released.
 */
#include "TestSupport/ImageBytes.hpp"

#include <gdk/gdk.h>

namespace tavrin::testing {

std::string pngImage()
{
    const guint8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GBytes* bytes = g_bytes_new(pixels, sizeof pixels);
    // The stride is 8: two pixels of 4 bytes, so two rows use all 16 bytes.
    GdkTexture* texture = gdk_memory_texture_new(2, 2, GDK_MEMORY_R8G8B8A8, bytes, 8);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string result(data, size);
    g_bytes_unref(png);
    g_object_unref(texture);
    g_bytes_unref(bytes);
    return result;
}

} // namespace tavrin::testing
