#include "Interface/Tabs/TabFavicon.hpp"

#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/WidgetRemoval.hpp"

#include <gtkmm.h>

#include <optional>
#include <tuple>

namespace tavrin {

TabFaviconContent tabFaviconContent(bool isLoading, bool hasFavicon, bool isPinned)
{
    if (isLoading) {
        return TabFaviconContent::progress;
    }
    if (hasFavicon) {
        return TabFaviconContent::favicon;
    }
    return isPinned ? TabFaviconContent::pinSymbol : TabFaviconContent::globeSymbol;
}

struct TabFavicon::Implementation {
    Gtk::Box frame;
    Gtk::Spinner spinner;
    // An image, not a picture: an image draws its paintable at its pixel size whatever the
    // texture's own size, where a picture asks for the texture's natural size.
    Gtk::Image picture;
    Gtk::Image symbol;
    TabFaviconContent content = TabFaviconContent::globeSymbol;
    // What the icon shows now; none before the first update.
    std::optional<std::tuple<bool, bool, GdkTexture*>> shown;

    ~Implementation() { removeFromParent(frame); }
};

TabFavicon::TabFavicon() : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.frame.add_css_class("tab-favicon");
    parts.frame.set_size_request(size, size);
    parts.frame.set_halign(Gtk::Align::CENTER);
    parts.frame.set_valign(Gtk::Align::CENTER);
    parts.frame.set_overflow(Gtk::Overflow::HIDDEN);

    parts.spinner.set_size_request(progressSize, progressSize);
    parts.picture.set_pixel_size(size);
    parts.picture.add_css_class("tab-favicon-image");
    parts.symbol.set_pixel_size(symbolSize);
    parts.symbol.add_css_class("tab-favicon-fallback");
    for (Gtk::Widget* part :
         {static_cast<Gtk::Widget*>(&parts.spinner), static_cast<Gtk::Widget*>(&parts.picture),
          static_cast<Gtk::Widget*>(&parts.symbol)}) {
        part->set_hexpand(true);
        part->set_halign(Gtk::Align::CENTER);
        part->set_valign(Gtk::Align::CENTER);
        part->set_visible(false);
        parts.frame.append(*part);
    }
    update(false, false, nullptr);
}

TabFavicon::~TabFavicon() = default;

Gtk::Widget& TabFavicon::widget()
{
    return implementation_->frame;
}

void TabFavicon::update(bool isLoading, bool isPinned, GdkTexture* favicon)
{
    Implementation& parts = *implementation_;
    // The same picture again changes nothing: a tab list that follows every change of its
    // window must not make it draw for nothing.
    const auto wanted = std::make_tuple(isLoading, isPinned, favicon);
    if (parts.shown == wanted) {
        return;
    }
    parts.shown = wanted;
    parts.content = tabFaviconContent(isLoading, favicon != nullptr, isPinned);

    const bool progress = parts.content == TabFaviconContent::progress;
    parts.spinner.set_visible(progress);
    parts.spinner.set_spinning(progress);

    const bool showsFavicon = parts.content == TabFaviconContent::favicon;
    gtk_image_set_from_paintable(parts.picture.gobj(),
                                 showsFavicon ? GDK_PAINTABLE(favicon) : nullptr);
    parts.picture.set_visible(showsFavicon);

    const bool showsSymbol = !progress && !showsFavicon;
    if (showsSymbol) {
        const auto name = freedesktopIconName(
            parts.content == TabFaviconContent::pinSymbol ? "pin.fill" : "globe");
        parts.symbol.set_from_icon_name(std::string(name.value_or("")));
    }
    parts.symbol.set_visible(showsSymbol);
}

TabFaviconContent TabFavicon::content() const
{
    return implementation_->content;
}

} // namespace tavrin
