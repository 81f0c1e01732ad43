/*
 * Keeps one CSS provider per display and theme class and puts the matching class names on widgets.
 * applyTheme first brings the display up to date (sheet, icon path, dark preference) and then
 * swaps the window's theme class, so the rules are there when the class starts to match.
 * glassSurface works through class names alone; their looks come from the generated sheet.
 */
#include "Interface/Style/ChromeStyle.hpp"

#include "Interface/Style/ChromeStyleSheet.hpp"
#include "Interface/Style/GlassSurface.hpp"
#include "Interface/Style/SymbolIcons.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace tavrin::chromeStyle {

namespace {

// The text last loaded stays beside its provider, so an unchanged sheet is recognised without
// being parsed again.
struct InstalledSheet {
    Glib::RefPtr<Gtk::CssProvider> provider;
    std::string css;
};

// Per display and theme class. Displays live for the whole run, as the providers do.
std::map<std::pair<GdkDisplay*, std::string>, InstalledSheet>& installedSheets()
{
    static std::map<std::pair<GdkDisplay*, std::string>, InstalledSheet> sheets;
    return sheets;
}

void installIcons(const Glib::RefPtr<Gdk::Display>& display)
{
    const auto iconTheme = Gtk::IconTheme::get_for_display(display);
    const std::string path(symbolIconResourcePath);
    const std::vector<std::string> paths = iconTheme->get_resource_path();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        iconTheme->add_resource_path(path);
    }
}

void installSheet(const Glib::RefPtr<Gdk::Display>& display, const ThemeSchema& theme)
{
    const std::string themeClass = ChromeStyleSheet::themeClass(theme);
    std::string css = ChromeStyleSheet::css(theme);
    // A new key gets an empty entry here; its null provider marks a sheet not yet added to the
    // display.
    InstalledSheet& sheet = installedSheets()[{display->gobj(), themeClass}];
    if (sheet.provider && sheet.css == css) {
        return;
    }
    if (!sheet.provider) {
        sheet.provider = Gtk::CssProvider::create();
        Gtk::StyleContext::add_provider_for_display(display, sheet.provider,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Loading replaces the provider's old rules, so changed colours need no second provider.
    sheet.provider->load_from_data(css);
    sheet.css = std::move(css);
}

void removeClassesWithPrefix(Gtk::Widget& widget, std::string_view prefix)
{
    // The class list is a copy, so removing a class does not disturb the loop.
    for (const Glib::ustring& name : widget.get_css_classes()) {
        if (name.raw().starts_with(prefix)) {
            widget.remove_css_class(name);
        }
    }
}

} // namespace

void applyTheme(Gtk::Widget& window, const ThemeSchema& theme)
{
    const auto display = window.get_display();
    installSheet(display, theme);
    installIcons(display);
    // What our sheet does not reach (dialogs, file and print panels, the page's own colour
    // scheme) follows the desktop theme's dark or light variant: the theme shown last
    // sets it for them all.
    const auto settings = Gtk::Settings::get_for_display(display);
    if (settings && settings->property_gtk_application_prefer_dark_theme() != theme.isDark) {
        settings->property_gtk_application_prefer_dark_theme() = theme.isDark;
    }
    const std::string themeClass = ChromeStyleSheet::themeClass(theme);
    if (!window.has_css_class(themeClass)) {
        // Before the new class is added, as that one has the same prefix and would be removed too.
        removeClassesWithPrefix(window, "theme-");
        window.add_css_class(themeClass);
    }
}

void glassSurface(Gtk::Widget& widget, GlassSurfaceRole role, double cornerRadius, bool stroke,
                  bool shadow)
{
    // Takes glass-stroke and glass-shadow away as well, since they share the prefix.
    removeClassesWithPrefix(widget, "glass-");
    removeClassesWithPrefix(widget, "radius-");
    widget.add_css_class("glass-" + std::string(glassSurfaceRoleClassName(role)));
    // A radius of -3 gives radius-0, and one above the largest class gives that class, so the name
    // has a rule in the sheet.
    const long radius = std::clamp(std::lround(cornerRadius), 0L,
                                   static_cast<long>(ChromeStyleSheet::largestCornerRadiusClass));
    widget.add_css_class("radius-" + std::to_string(radius));
    if (stroke) {
        widget.add_css_class("glass-stroke");
    }
    if (shadow) {
        widget.add_css_class("glass-shadow");
    }
}

void keepPopoverSolidWithoutCompositor(Gtk::Popover& popover)
{
    const auto fit = [&popover] {
        // Asked anew at each show, since a compositor may start or stop during the run.
        const bool composited = gdk_display_is_composited(popover.get_display()->gobj());
        popover.set_has_arrow(composited);
        composited ? popover.remove_css_class("solid-popover")
                   : popover.add_css_class("solid-popover");
    };
    // Before it is mapped, so the window it gets is already of the right size.
    popover.signal_show().connect(fit, false);
    fit();
}

} // namespace tavrin::chromeStyle
