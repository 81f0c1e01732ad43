// Every text and glyph of the chrome reads against what lies behind it, in both themes:
// the window's own buttons, the menu buttons, the Tab Layout menu, the close-window
// question and the palette field's selected text, measured on the drawn pixels.

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/ThemeColor.hpp"
#include "Interface/Window/WindowCloseConfirmation.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::Pixel;
using testing::WindowHarness;

// The WCAG AA minimum for text of normal size, applied here to glyphs as well.
constexpr double readableContrast = 4.5;

// Undoes the sRGB encoding of one 0 to 255 component. Values up to 10 take the straight-line
// branch; 128 becomes about 0.216, well under half, which is why contrast can't be computed from
// the raw components.
double linear(int component)
{
    const double c = component / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored: a translucent
// pixel has to be flattened with over() first.
double luminance(const Pixel& p)
{
    return 0.2126 * linear(p.red) + 0.7152 * linear(p.green) + 0.0722 * linear(p.blue);
}

// The lighter colour goes on top of the fraction, so the order of the arguments doesn't matter.
// Equal colours give 1, black and white give 1.05 / 0.05 = 21.
double contrast(const Pixel& a, const Pixel& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Scales components from the 0 to 1 range to 0 to 255. The theme colour's own alpha is dropped, as
// the result serves as the bottom layer for blending.
Pixel opaque(const Color& color)
{
    return {static_cast<int>(std::lround(color.red * 255)),
            static_cast<int>(std::lround(color.green * 255)),
            static_cast<int>(std::lround(color.blue * 255)), 255};
}

// A drawn pixel over what lies under the drawing.
Pixel over(const Pixel& top, const Pixel& under)
{
    // Weights each component by the top pixel's alpha and treats the lower pixel as opaque. White
    // with alpha 128 over black gives 128 in each component.
    const double a = top.alpha / 255.0;
    auto mix = [a](int t, int u) { return static_cast<int>(std::lround(t * a + u * (1 - a))); };
    return {mix(top.red, under.red), mix(top.green, under.green), mix(top.blue, under.blue), 255};
}

// The ratio stays 0 when there was nothing to measure, which is below any real contrast and so
// fails the readability checks.
struct Measure {
    double ratio = 0;
    Pixel background;
    Pixel foreground;
};

// Within the bounds: the commonest colour is what the control lies on, and the pixel that
// stands out most from it is its text or glyph.
Measure drawnContrast(const testing::PixelMap& map, const Bounds& bounds, const Pixel& under)
{
    std::vector<Pixel> pixels;
    std::map<std::tuple<int, int, int>, int> counts;
    // Leaves out the outermost pixels, where a neighbour or the control's edge could be counted.
    // Bounds from 10 to 20 are read from 11 to 18, so a box has to be at least 3 pixels in each
    // direction to yield anything.
    for (int y = static_cast<int>(bounds.y) + 1; y < static_cast<int>(bounds.maxY()) - 1; ++y) {
        for (int x = static_cast<int>(bounds.x) + 1; x < static_cast<int>(bounds.maxX()) - 1;
             ++x) {
            // Flattened before counting, so that the counts and the contrast both work on the
            // colours as seen.
            const Pixel p = over(map.at(x, y), under);
            pixels.push_back(p);
            ++counts[{p.red, p.green, p.blue}];
        }
    }
    Measure measure;
    // Without pixels the map is empty too, and the search below would return its end, which must
    // not be dereferenced.
    if (pixels.empty()) {
        return measure;
    }
    // On a tie the first entry in map order wins, which is the one with the lowest red, then
    // green, then blue.
    const auto commonest = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    measure.background = {std::get<0>(commonest->first), std::get<1>(commonest->first),
                          std::get<2>(commonest->first), 255};
    for (const Pixel& p : pixels) {
        // The background is among the pixels and gives 1 against itself, so a box of one flat
        // colour ends with a ratio of 1 and not 0.
        const double ratio = contrast(p, measure.background);
        if (ratio > measure.ratio) {
            measure.ratio = ratio;
            measure.foreground = p;
        }
    }
    return measure;
}

// Gives text such as "#ffffff on #000000: 21.000000" for failure messages, the foreground first.
std::string describe(const Measure& m)
{
    auto hex = [](const Pixel& p) {
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p.red, p.green, p.blue);
        return std::string(text);
    };
    return hex(m.foreground) + " on " + hex(m.background) + ": " + std::to_string(m.ratio);
}

// Walks the tree depth first, starting with the widget itself. The type check accepts derived
// types, so a toggle button is found as a button. Widgets of 2 pixels or less are passed over
// because drawnContrast would have no pixels left after trimming the edges. Children are visited
// even when their parent doesn't qualify.
void collect(Gtk::Widget& widget, GType type, std::vector<Gtk::Widget*>& found)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget.gobj(), type) && widget.get_mapped() &&
        widget.get_width() > 2 && widget.get_height() > 2) {
        found.push_back(&widget);
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collect(*child, type, found);
    }
}

std::vector<Gtk::Widget*> mapped(Gtk::Widget& root, GType type)
{
    std::vector<Gtk::Widget*> found;
    collect(root, type, found);
    return found;
}

// Shows a whole window in the theme named by the test parameter. The tests find widgets by CSS
// class or type, wait until they are mapped, render the surrounding widget and measure the pixels.
// Bounds and the rendering must share one coordinate space, so the widget that is rendered is also
// the one passed to boundsIn.
class ChromeContrastGuiTests : public testing::RootViewGuiTest,
                               public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        harness = std::make_unique<WindowHarness>();
        (*harness)->changeTheme(GetParam());
        // The theme is chosen before the window is presented, so its first frames are already
        // drawn in it.
        presentRoot(*harness, 1180, 760, true);
        settle();
    }

    void TearDown() override
    {
        // The base class tears down first, while the harness that was handed to presentRoot still
        // exists.
        RootViewGuiTest::TearDown();
        harness.reset();
    }

    // The condition never holds, so this always runs the main loop for the full time limit,
    // letting pending style changes and redraws happen before anything is measured.
    static void settle() { MainQueue::runUntil([] { return false; }, 0.3); }

    ThemeSchema theme() const { return (*harness)->activeTheme(); }

    // Each widget as drawn in `drawn`, whose coordinates are `space`'s.
    void expectReadable(Gtk::Widget& space, const std::vector<Gtk::Widget*>& widgets,
                        const Pixel& under, const std::string& what)
    {
        // One rendering serves all the widgets, so they are measured in the same state. A failed
        // ASSERT here leaves only this helper; the calling test goes on.
        const testing::PixelMap map(testing::renderWidget(space));
        ASSERT_GT(map.width(), 0) << what;
        for (Gtk::Widget* widget : widgets) {
            const auto bounds = testing::boundsIn(*widget, space);
            ASSERT_TRUE(bounds);
            const Measure measure = drawnContrast(map, *bounds, under);
            // Not fatal, so one run reports every unreadable widget. The message carries the
            // theme, type, tooltip and sensitivity, since a greyed-out widget is a likely reason
            // for low contrast.
            EXPECT_GE(measure.ratio, readableContrast)
                << GetParam() << ": " << what << " " << G_OBJECT_TYPE_NAME(widget->gobj()) << " " << widget->get_tooltip_text().raw() << " sensitive " << widget->is_sensitive() << " "
                << describe(measure);
        }
    }

    std::unique_ptr<WindowHarness> harness;
};

TEST_P(ChromeContrastGuiTests, WindowButtonsAndMenuGlyphsStandOutFromTheBar)
{
    std::vector<Gtk::Widget*> buttons;
    for (const char* controls : {"window-controls-start", "window-controls-end"}) {
        // Either side may be missing, as the controls can sit at one end of the bar only. The
        // check below needs at least one button from the two together.
        if (Gtk::Widget* found = testing::findByClass(*root, controls)) {
            for (Gtk::Widget* button : mapped(*found, GTK_TYPE_BUTTON)) {
                buttons.push_back(button);
            }
        }
    }
    ASSERT_FALSE(buttons.empty()) << "the window shows its own buttons";
    for (const char* menu : {"tab-layout-menu", "main-menu-button"}) {
        auto* found = dynamic_cast<Gtk::MenuButton*>(testing::findByClass(*root, menu));
        ASSERT_NE(found, nullptr) << menu;
        // The application installs the main menu; a window on its own has none, and a menu
        // button without a menu is greyed out.
        if (!found->get_menu_model()) {
            auto model = Gio::Menu::create();
            model->append("Item", "win.item");
            found->set_menu_model(model);
        }
        buttons.push_back(found);
    }
    // Rendering the window and not just the bar puts the buttons' bounds and the pixels in window
    // coordinates.
    expectReadable(*window, buttons, opaque(themeColor::backgroundPrimary(theme())),
                   "window button");
}

TEST_P(ChromeContrastGuiTests, TabLayoutMenuTakesTheWindowsTheme)
{
    // A popover takes the pointer of its display: beside another test's popover on a shared
    // display it closes again at once.
    if (!testing::onOwnDisplay()) {
        return;
    }
    auto* menu = dynamic_cast<Gtk::MenuButton*>(testing::findByClass(*root, "tab-layout-menu"));
    ASSERT_NE(menu, nullptr);
    menu->popup();
    Gtk::Popover* popover = menu->get_popover();
    ASSERT_NE(popover, nullptr);
    // Being mapped isn't enough: the labels must have been mapped and given a size as well,
    // because the first one is measured separately further down.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return popover->get_mapped() && !mapped(*popover, GTK_TYPE_LABEL).empty(); }, 30));
    settle();
    const std::vector<Gtk::Widget*> labels = mapped(*popover, GTK_TYPE_LABEL);
    expectReadable(*popover, labels, opaque(themeColor::backgroundPrimary(theme())), "menu item");

    // In the window's own colours: dark in the dark theme, light in the light one.
    const testing::PixelMap map(testing::renderWidget(*popover));
    const auto bounds = testing::boundsIn(*labels.front(), *popover);
    const Measure item = drawnContrast(map, *bounds, opaque(themeColor::backgroundPrimary(theme())));
    // The limit of 0.2 separates dark from light: a neutral grey up to #7b7b7b falls below it.
    // This catches a popover that is readable in itself but drawn in the opposite theme.
    EXPECT_EQ(luminance(item.background) < 0.2, theme().isDark) << describe(item);
    menu->popdown();
}

TEST_P(ChromeContrastGuiTests, CloseWindowQuestionTakesTheWindowsTheme)
{
    // The answer is ignored; the test only looks at the question and closes it itself at the end.
    askToCloseWindow(harness->model, nullptr, [](bool) {});
    Gtk::Window* dialog = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            GtkWindow* shown =
                testing::visibleToplevelNamed(WindowCloseConfirmationNames::window);
            // The dialog isn't returned by the call that opens it, so it is looked up by name on
            // each pass. The lookup gives a plain GTK window, which has to be wrapped before the
            // gtkmm methods can be used.
            dialog = shown ? dynamic_cast<Gtk::Window*>(Glib::wrap(GTK_WIDGET(shown))) : nullptr;
            return dialog && dialog->get_mapped() && dialog->get_width() > 0;
        },
        10));
    settle();
    std::vector<Gtk::Widget*> parts = mapped(*dialog, GTK_TYPE_LABEL);
    for (Gtk::Widget* button : mapped(*dialog, GTK_TYPE_BUTTON)) {
        parts.push_back(button);
    }
    // A text button counts twice, once as a button and once through the label inside it.
    ASSERT_GE(parts.size(), 4u);
    const Pixel under = opaque(themeColor::backgroundPrimary(theme()));
    expectReadable(*dialog, parts, under, "close question");

    const testing::PixelMap map(testing::renderWidget(*dialog));
    // A point near the top edge, halfway across, taken as the dialog's own background.
    const Pixel middle = over(map.at(map.width() / 2, 8), under);
    EXPECT_EQ(luminance(middle) < 0.2, theme().isDark);
    dialog->close();
}

TEST_P(ChromeContrastGuiTests, SelectedAddressInThePaletteFieldReads)
{
    (*harness)->openCommandPalette(CommandPaletteMode::search);
    // Waiting for the width as well ensures that the field has been laid out, since its bounds
    // decide which pixels are read.
    Gtk::Entry* field = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            field = dynamic_cast<Gtk::Entry*>(testing::findByClass(*root, "palette-search-field"));
            return field && field->get_mapped() && field->get_width() > 100;
        },
        10));
    field->set_text("https://www.example.com/a/long/address/that/fills/the/whole/field/and/more");
    field->grab_focus();
    // An end of -1 means the end of the text, so all of it is selected. The long address keeps the
    // selection running across the measured area.
    field->select_region(0, -1);
    settle();
    // The field's text, a little inside its edges, is all selection.
    const auto bounds = testing::boundsIn(*field, *window);
    ASSERT_TRUE(bounds);
    // Starts 4 pixels in and is at most 300 wide; a field of 250 gives 242. With the selection
    // filling this box, its colour is the commonest one and the selected text is what stands out.
    const Bounds text{bounds->x + 4, bounds->y, std::min(bounds->width - 8, 300.0),
                      bounds->height};
    const testing::PixelMap map(testing::renderWidget(*window));
    const Measure measure =
        drawnContrast(map, text, opaque(themeColor::backgroundPrimary(theme())));
    EXPECT_GE(measure.ratio, readableContrast) << GetParam() << ": " << describe(measure);
}

// The sidebar toggle's glyph and the close button of the selected tab row: the colour the
// style gives each, against what is drawn behind it (the commonest pixel of its box).
TEST_P(ChromeContrastGuiTests, SidebarToggleAndSelectedRowsCloseButtonRead)
{
    Gtk::Widget* toggle = testing::findByClass(*root, "left-panel-toggle");
    ASSERT_NE(toggle, nullptr);
    Gtk::Widget* close = nullptr;
    for (Gtk::Widget* row : testing::findAllByClass(*root, "vertical-tab-row")) {
        if (row->has_css_class("selected")) {
            close = testing::findByClass(*row, "tab-close-button");
        }
    }
    ASSERT_NE(close, nullptr) << "the selected row has a close button";
    // Both widgets need a place in the window before their bounds and the rendering mean anything.
    ASSERT_TRUE(MainQueue::runUntil([&] { return toggle->get_mapped() && close->get_mapped(); }, 5));
    settle();
    const testing::PixelMap map(testing::renderWidget(*window));
    const Pixel under = opaque(themeColor::backgroundPrimary(theme()));
    for (Gtk::Widget* widget : {toggle, close}) {
        // The style context functions are deprecated in GTK 4, so the macros silence the compiler
        // warnings for this one call.
        GdkRGBA rgba;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_get_color(gtk_widget_get_style_context(widget->gobj()), &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const auto bounds = testing::boundsIn(*widget, *window);
        ASSERT_TRUE(bounds);
        // Only the background comes from the drawn pixels here; the foreground is the style's
        // colour.
        const Pixel background = drawnContrast(map, *bounds, under).background;
        // A muted glyph may get its look from a translucent colour. Blending it over the
        // background first matters because contrast() ignores alpha.
        const Pixel glyph = over({static_cast<int>(std::lround(rgba.red * 255)),
                                  static_cast<int>(std::lround(rgba.green * 255)),
                                  static_cast<int>(std::lround(rgba.blue * 255)),
                                  static_cast<int>(std::lround(rgba.alpha * 255))},
                                 background);
        EXPECT_GE(contrast(glyph, background), readableContrast)
            << GetParam() << ": " << widget->get_css_classes().back() << " "
            << describe({contrast(glyph, background), background, glyph});
    }
}

// Runs every test of the fixture once per theme. The strings are passed to changeTheme and also
// label the failures.
INSTANTIATE_TEST_SUITE_P(BothThemes, ChromeContrastGuiTests, ::testing::Values("dark", "light"));

} // namespace
} // namespace tavrin
