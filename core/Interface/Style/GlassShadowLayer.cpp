/*
 * Paints a drop shadow under a floating surface by stacking the two in an overlay: the painting
 * widget is the main child and the surface lies on top of it, yet the surface alone settles the
 * size. Blur and offset are fixed by the role at construction, while the colour is read from the
 * style on each snapshot. Which of two ways the shadow is painted depends on the renderer in use
 * at that moment.
 */
#include "Interface/Style/GlassShadowLayer.hpp"

#include "Interface/Style/GlassSurface.hpp"

#include <gsk/gl/gskglrenderer.h>
#include <gtkmm.h>

#include <string>

namespace tavrin::chromeStyle {

namespace {

class ShadowLayer final : public Gtk::Widget {
public:
    ShadowLayer(GlassSurfaceRole role, double cornerRadius)
        : shape_(glassShadowShape(role)), cornerRadius_(static_cast<float>(cornerRadius))
    {
        set_name("glass-shadow-layer");
        add_css_class("glass-shadow-layer");
        add_css_class("glass-shadow-layer-" + std::string(glassSurfaceRoleClassName(role)));
        set_can_target(false);
        set_can_focus(false);
        set_focusable(false);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override
    {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }

    // Asks for no space, so the surface alone decides how large the holder wants to be; -1 tells
    // GTK there is no baseline.
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override
    {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override
    {
        const float width = static_cast<float>(get_width());
        const float height = static_cast<float>(get_height());
        const Gdk::RGBA color = get_style_context()->get_color();
        // Roles without a shadow have radius 0, so they leave here before any render node is made,
        // as do an empty allocation and a fully clear colour.
        if (width <= 0 || height <= 0 || color.get_alpha() <= 0 || shape_.radius <= 0)
            return;
        const float blur = static_cast<float>(shape_.radius);
        const float dy = static_cast<float>(shape_.yOffset);
        GtkSnapshot* target = snapshot->gobj();
        GskRoundedRect outline;
        const graphene_rect_t box = GRAPHENE_RECT_INIT(0, 0, width, height);
        gsk_rounded_rect_init_from_rect(&outline, &box, cornerRadius_);
        // Without a native there is no renderer to ask, and the ordinary outset shadow is drawn.
        GtkNative* native = gtk_widget_get_native(GTK_WIDGET(gobj()));
        GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
        if (renderer && GSK_IS_GL_RENDERER(renderer)) {
            // The shape itself, shifted and blurred: beneath an opaque surface this is the
            // same shadow, drawn whole.
            GskRoundedRect shifted = outline;
            shifted.bounds.origin.y += dy;
            // The clip is pushed inside the blur, so the rounded shape is cut first and softened
            // afterwards. Nested the other way, the clip would trim the blur back to a hard edge.
            // Each push needs its own pop.
            gtk_snapshot_push_blur(target, blur);
            gtk_snapshot_push_rounded_clip(target, &shifted);
            gtk_snapshot_append_color(target, color.gobj(), &shifted.bounds);
            gtk_snapshot_pop(target);
            gtk_snapshot_pop(target);
        } else {
            // The two zeros are the horizontal offset and the spread.
            gtk_snapshot_append_outset_shadow(target, &outline, color.gobj(), 0, dy, 0, blur);
        }
    }

private:
    GlassShadowShape shape_;
    float cornerRadius_;
};

} // namespace

Gtk::Widget* withGlassShadowLayer(Gtk::Widget& surface, GlassSurfaceRole role, double cornerRadius)
{
    auto* holder = Gtk::make_managed<Gtk::Overlay>();
    holder->set_child(*Gtk::make_managed<ShadowLayer>(role, cornerRadius));
    holder->add_overlay(surface);
    // The holder takes the surface's size; the layer fills it.
    holder->set_measure_overlay(surface, true);
    return holder;
}

} // namespace tavrin::chromeStyle
