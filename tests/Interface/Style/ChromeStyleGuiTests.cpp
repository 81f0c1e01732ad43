/*
 * Applies the chrome's styles to real GTK widgets and checks what GTK makes of them. Some tests
 * inspect parser errors, CSS classes or the icon theme; others present a window, render it and
 * read single pixels. GTK has to be initialised with a display before any of them runs, which the
 * fixture does once for the suite. Style changes reach the drawing through the main loop, so a
 * test that changes a class has to wait before it reads pixels again.
 */
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/ChromeStyleSheet.hpp"
#include "Interface/Style/SymbolIcons.hpp"

#include "Application/ThemeService.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

using testing::Pixel;

class ChromeStyleGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    // A provider of the test's own, colouring a plain box as the page beneath a surface.
    static Glib::RefPtr<Gtk::CssProvider> pageColours()
    {
        // The static local creates and registers the provider on the first call only; later calls
        // return the same one. It is added to the display, so the classes work on any widget there
        // without further setup.
        static const auto provider = [] {
            auto created = Gtk::CssProvider::create();
            created->load_from_data(".page-red { background-color: #ff0000; }\n"
                                    ".page-blue { background-color: #0000ff; }\n"
                                    ".page-text { background-color: #000000; }\n");
            Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), created,
                                                        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            return created;
        }();
        return provider;
    }
};

TEST_F(ChromeStyleGuiTests, EveryThemesStyleSheetLoadsWithoutParsingErrors)
{
    std::vector<ThemeSchema> themes = ThemeService::defaultThemes();
    // A copy of a working theme with awkward values: an id with characters that a CSS class name
    // can't hold unescaped, a colour of eight hex digits and a colour that can't be parsed. The
    // sheet built from it still has to load without errors.
    ThemeSchema custom = themes.front();
    custom.id = "my theme/2";
    custom.colors.surface = "#24242b80";
    custom.colors.accent = "not a colour";
    themes.push_back(custom);

    for (const ThemeSchema& theme : themes) {
        SCOPED_TRACE(theme.id);
        const auto provider = Gtk::CssProvider::create();
        std::vector<std::string> errors;
        // Connected before loading, because the errors are signalled while the data is being
        // parsed.
        provider->signal_parsing_error().connect(
            [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
                errors.push_back(section->to_string() + ": " + error.what());
            });
        provider->load_from_data(ChromeStyleSheet::css(theme));
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
}

// Draws the same surface over a red page and then over a blue one and compares its centre. If the
// surface let even a tenth of the page through, the red component would differ by about 25 between
// the two.
TEST_F(ChromeStyleGuiTests, FloatingGlassHidesWhatLiesBeneath)
{
    pageColours();
    Gtk::Window window;
    window.set_default_size(300, 200);
    chromeStyle::applyTheme(window, ThemeService::defaultThemes().front());
    Gtk::Box page;
    page.add_css_class("page-red");
    window.set_child(page);
    Gtk::Box surface;
    surface.set_size_request(160, 80);
    // Centred at a fixed size, the surface leaves the page's corner uncovered, so that the pixel
    // at 2, 2 shows the page's own colour.
    surface.set_halign(Gtk::Align::CENTER);
    surface.set_valign(Gtk::Align::CENTER);
    surface.set_hexpand(true);
    chromeStyle::glassSurface(surface, GlassSurfaceRole::overlay, 9, true, true);
    page.append(surface);
    ASSERT_TRUE(testing::presentAndWait(window));

    const auto bounds = testing::boundsIn(surface, page);
    ASSERT_TRUE(bounds);
    const int x = static_cast<int>(bounds->x + bounds->width / 2);
    const int y = static_cast<int>(bounds->y + bounds->height / 2);
    const Pixel overRed = testing::pixelAt(testing::renderWidget(page), x, y);
    // Proves that the page really is red; otherwise equal colours at the end would say nothing
    // about the surface.
    EXPECT_EQ(testing::pixelAt(testing::renderWidget(page), 2, 2), (Pixel{255, 0, 0, 255}));

    page.remove_css_class("page-red");
    page.add_css_class("page-blue");
    // The new style applies with the next frame.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // The corner turning blue shows that the new class has been applied, so the next
            // sample is taken over the new page.
            return testing::pixelAt(testing::renderWidget(page), 2, 2) == Pixel{0, 0, 255, 255};
        },
        5));
    const Pixel overBlue = testing::pixelAt(testing::renderWidget(page), x, y);

    EXPECT_EQ(overRed.alpha, 255);
    EXPECT_EQ(overRed, overBlue);
}

// Applying a theme or a surface style a second time has to take away the classes of the first, or
// rules of both would match the same widget.
TEST_F(ChromeStyleGuiTests, ThemeClassReplacesTheEarlierTheme)
{
    Gtk::Window window;
    // The order of the default themes matters here: the second one has to be the light theme.
    const auto& themes = ThemeService::defaultThemes();
    chromeStyle::applyTheme(window, themes.at(0));
    chromeStyle::applyTheme(window, themes.at(1));
    EXPECT_TRUE(window.has_css_class("theme-light"));
    EXPECT_FALSE(window.has_css_class("theme-dark"));

    Gtk::Box surface;
    chromeStyle::glassSurface(surface, GlassSurfaceRole::palette, 14, true, true);
    // Differs from the first call in every argument. The radius of 9.4 has to end up as the whole
    // number in radius-9.
    chromeStyle::glassSurface(surface, GlassSurfaceRole::control, 9.4, false, false);
    std::vector<Glib::ustring> classes;
    for (const Glib::ustring& name : surface.get_css_classes()) {
        // Collects everything with either prefix, so the exact comparison below also fails on a
        // leftover role, radius, or glass-stroke or glass-shadow class.
        if (name.raw().starts_with("glass-") || name.raw().starts_with("radius-")) {
            classes.push_back(name);
        }
    }
    // Sorted so that the comparison doesn't depend on the order in which the classes were added.
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<Glib::ustring>{"glass-control", "radius-9"}));
}

TEST_F(ChromeStyleGuiTests, EverySymbolHasAnIconInTheDisplaysTheme)
{
    Gtk::Window window;
    // The theme is applied before the lookup, and the icon theme is taken from the same display as
    // the window.
    chromeStyle::applyTheme(window, ThemeService::defaultThemes().front());
    const auto iconTheme = Gtk::IconTheme::get_for_display(window.get_display());
    for (const SymbolIcon& icon : symbolIcons()) {
        EXPECT_TRUE(iconTheme->has_icon(Glib::ustring(std::string(icon.iconName))))
            << icon.symbol << " -> " << icon.iconName;
    }
    EXPECT_EQ(freedesktopIconName("bookmark.fill"), "tavrin-bookmark-fill-symbolic");
    // An unknown symbol gives no name at all, not a substitute icon, so callers have to handle the
    // empty result.
    EXPECT_EQ(freedesktopIconName("no.such.symbol"), std::nullopt);
}

// A symbolic icon is recoloured by GTK with the widget's foreground colour. Reading the middle of
// the drawn shield shows that the icon was found, is filled there and took the colour of the CSS
// class.
TEST_F(ChromeStyleGuiTests, OwnIconIsDrawnInTheForegroundColour)
{
    Gtk::Window window;
    chromeStyle::applyTheme(window, ThemeService::defaultThemes().front());
    Gtk::Image image;
    image.set_from_icon_name("tavrin-shield-fill-symbolic");
    image.set_pixel_size(32);
    image.add_css_class("security-secure"); // the theme's success colour
    window.set_child(image);
    ASSERT_TRUE(testing::presentAndWait(window));
    const auto texture = testing::renderWidget(image);
    ASSERT_TRUE(texture);
    const Pixel centre =
        testing::pixelAt(texture, texture->get_width() / 2, texture->get_height() / 2);
    // #22c55e
    EXPECT_NEAR(centre.red, 0x22, 3);
    EXPECT_NEAR(centre.green, 0xc5, 3);
    EXPECT_NEAR(centre.blue, 0x5e, 3);
    EXPECT_EQ(centre.alpha, 255);
}

} // namespace
} // namespace tavrin
