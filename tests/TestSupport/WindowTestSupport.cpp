#include "TestSupport/WindowTestSupport.hpp"

#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdint>

namespace tavrin::testing {

namespace {

template <typename Match>
void collect(Gtk::Widget& widget, const Match& match, std::vector<Gtk::Widget*>& found,
             bool firstOnly)
{
    if (match(widget)) {
        found.push_back(&widget);
        if (firstOnly) {
            return;
        }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collect(*child, match, found, firstOnly);
        if (firstOnly && !found.empty()) {
            return;
        }
    }
}

} // namespace

bool initializeGtk()
{
    static const bool initialized = [] {
        if (!gtk_init_check()) {
            return false;
        }
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return initialized;
}

bool presentAndWait(Gtk::Window& window, double timeoutSeconds)
{
    window.present();
    const bool shown = MainQueue::runUntil(
        [&] { return window.get_mapped() && window.get_width() > 0 && window.get_height() > 0; },
        timeoutSeconds);
    // One more turn lets the first frame's layout settle.
    MainQueue::runUntil([] { return false; }, 0.05);
    return shown;
}

Gtk::Widget* findByClass(Gtk::Widget& root, std::string_view cssClass)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root,
        [&](Gtk::Widget& widget) {
            return widget.has_css_class(Glib::ustring(std::string(cssClass)));
        },
        found, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<Gtk::Widget*> findAllByClass(Gtk::Widget& root, std::string_view cssClass)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root,
        [&](Gtk::Widget& widget) {
            return widget.has_css_class(Glib::ustring(std::string(cssClass)));
        },
        found, false);
    return found;
}

Gtk::Widget* findByTooltip(Gtk::Widget& root, std::string_view tooltip)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root, [&](Gtk::Widget& widget) { return widget.get_tooltip_text().raw() == tooltip; },
        found, true);
    return found.empty() ? nullptr : found.front();
}

bool Bounds::intersects(const Bounds& other) const
{
    return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
}

std::optional<Bounds> boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor)
{
    graphene_rect_t rect;
    if (!gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &rect)) {
        return std::nullopt;
    }
    return Bounds{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

Glib::RefPtr<Gdk::Texture> renderWidget(Gtk::Widget& widget)
{
    const int width = widget.get_width();
    const int height = widget.get_height();
    if (width <= 0 || height <= 0 || !widget.get_native()) {
        return {};
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) {
        return {};
    }
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return Glib::wrap(texture);
}

void savePNG(const Glib::RefPtr<Gdk::Texture>& texture, const std::filesystem::path& path)
{
    gdk_texture_save_to_png(texture->gobj(), path.c_str());
}

Pixel pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y)
{
    if (!texture) {
        return {};
    }
    const int width = texture->get_width();
    const int height = texture->get_height();
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {};
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * 4);
    // The default memory format: B, G, R, A, premultiplied.
    gdk_texture_download(texture->gobj(), data.data(), static_cast<gsize>(width) * 4);
    const std::uint8_t* p = data.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    const int alpha = p[3];
    const auto straight = [alpha](int component) {
        return alpha == 0 ? 0 : (component * 255 + alpha / 2) / alpha;
    };
    return {straight(p[2]), straight(p[1]), straight(p[0]), alpha};
}

} // namespace tavrin::testing
