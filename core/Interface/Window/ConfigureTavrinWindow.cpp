#include "Interface/Window/ConfigureTavrinWindow.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"

#include <algorithm>

#include <gtkmm.h>

namespace tavrin {

void configureTavrinWindow(Gtk::Window& window, ViewMode viewMode, const ThemeSchema& theme)
{
    // An empty, hidden title bar: the window keeps the desktop's client-side frame (resize
    // edges, shadow) without a header of its own. Only before the window is realized: GTK
    // replaces a shown window's title bar by destroying and making again its native window,
    // which can lose the keyboard focus the desktop gave it: the window stayed inactive and
    // none of its shortcuts were taken.
    if (!window.get_titlebar() && !window.get_realized()) {
        auto* titlebar = Gtk::make_managed<Gtk::Box>();
        titlebar->set_visible(false);
        window.set_titlebar(*titlebar);
    }
    // The title stays: the title bar is hidden anyway, and the desktop's window list and
    // switcher name the window by it.
    // The content's minimum, not the window's: the window's own size takes in the frame.
    // A small or scaled screen lowers it to the monitor's work area, so that the whole
    // window and its buttons stay on screen.
    const auto [areaWidth, areaHeight] = NativeBrowserWindowPresenter::firstMonitorWorkArea();
    const int width =
        NativeBrowserWindowPresenter::fittingContent(minimumWindowContentWidth, areaWidth);
    const int height =
        NativeBrowserWindowPresenter::fittingContent(minimumWindowContentHeight, areaHeight);
    if (Gtk::Widget* content = window.get_child()) {
        content->set_size_request(width, height);
    } else {
        window.set_size_request(width, height);
    }
    window.add_css_class("tavrin-window");
    viewMode == ViewMode::zen ? window.add_css_class("zen") : window.remove_css_class("zen");
    chromeStyle::applyTheme(window, theme);
}

} // namespace tavrin
