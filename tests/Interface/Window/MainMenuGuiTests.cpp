// The main menu installed on a real application: its model, its actions reaching the
// coordinator, and the "Main Menu" button that F10 opens.

#include "Interface/Window/MainMenu.hpp"
#include "Interface/Window/MainMenuButton.hpp"

#include "Application/ThemeService.hpp"
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/ThemeColor.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Gives each test its own registered application with the menu installed on it. Members are
// destroyed in reverse order, so the menu goes before the application and the coordinator it was
// installed with; keep `menu` declared last.
class MainMenuGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        // The counter gives each test a new application ID, and NON_UNIQUE lets it register
        // without looking for an instance that already runs.
        application = Gtk::Application::create("app.tavrin.browser.menutest" +
                                                   std::to_string(++instances),
                                               Gio::Application::Flags::NON_UNIQUE);
        // Registering emits startup without entering run(). GTK wants that to have happened before
        // windows are added to the application.
        ASSERT_TRUE(application->register_application());
        menu = MainMenu::install(*application, app.coordinator);
        ASSERT_TRUE(menu);
    }

    // Also fine after a test that has dropped the menu itself, as resetting an empty pointer does
    // nothing.
    void TearDown() override { menu.reset(); }

    // Reads the label of one item, or an empty string when the item has none, so a missing label
    // shows up as a failed comparison.
    static std::string label(const Glib::RefPtr<Gio::MenuModel>& model, int index)
    {
        gchar* text = nullptr;
        // The "s" format hands over a newly allocated string, which is why it is copied and then
        // freed below.
        if (!g_menu_model_get_item_attribute(model->gobj(), index, G_MENU_ATTRIBUTE_LABEL, "s",
                                             &text)) {
            return "";
        }
        std::string result = text;
        g_free(text);
        return result;
    }

    static inline int instances = 0;
    testing::CoordinatorHarness app;
    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<MainMenu> menu;
};

TEST_F(MainMenuGuiTests, TheMenuListsItsSectionsAndItsItemsRunThroughTheCoordinator)
{
    auto model = menu->model();
    EXPECT_EQ(MainMenu::installedModel(), model);
    ASSERT_EQ(model->get_n_items(), 10); // new items, seven submenus, system items, Quit
    const std::vector<std::string> submenus{"Navigation", "Tabs",         "Split View", "Search",
                                            "Bookmarks",  "Browser View", "Terminal"};
    for (int i = 0; i < 7; ++i) {
        // Item 0 is the section of new items, so submenu i sits at i + 1: "Navigation" at 1,
        // "Terminal" at 7.
        EXPECT_EQ(label(model, i + 1), submenus[static_cast<std::size_t>(i)]);
    }
    auto newItems = model->get_item_link(0, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(newItems);
    EXPECT_EQ(label(newItems, 0), "New Window");
    EXPECT_EQ(label(newItems, 1), "New Private Window");
    auto quit = model->get_item_link(9, Gio::MenuModel::Link::SECTION);
    EXPECT_EQ(label(quit, 0), "Quit");
    EXPECT_EQ(application->get_accels_for_action("app.quit"),
              std::vector<Glib::ustring>{"<Control>q"});
    // The action has no accelerator on the application, unlike Quit above.
    EXPECT_EQ(application->get_accels_for_action("app.shortcut-go-back"),
              std::vector<Glib::ustring>{});

    // Only the difference counts, so the test does not depend on how many windows the coordinator
    // starts with.
    const auto windows = app->windows().size();
    application->activate_action("shortcut-new-window");
    EXPECT_EQ(app->windows().size(), windows + 1);

    // A changed binding is the menu's accelerator at once.
    app->shortcutService().setBindingText("Ctrl+Alt+T", "new-tab");
    // The binding text "Ctrl+Alt+T" arrives in GTK's accelerator form, with the letter in lower
    // case.
    EXPECT_EQ(application->get_accels_for_action("app.shortcut-new-tab"),
              std::vector<Glib::ustring>{"<Control><Alt>t"});

    // Gone with the menu: no action runs into a coordinator that may be gone too.
    menu.reset();
    EXPECT_FALSE(application->has_action("shortcut-new-window"));
    EXPECT_FALSE(MainMenu::installedModel());
}

TEST_F(MainMenuGuiTests, TheMainMenuButtonOpensTheMenuOnF10)
{
    // The key and pointer events below are real ones sent by xdotool, so without a display of its
    // own the test returns before sending them.
    if (!testing::onOwnDisplay()) {
        return;
    }
    Gtk::Window window;
    window.set_application(application);
    MainMenuButton button;
    EXPECT_EQ(button.widget().get_menu_model(), menu->model());
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    box->append(*entry);
    box->append(button.widget());
    window.set_child(*box);
    window.set_default_size(400, 200);
    ASSERT_TRUE(testing::presentAndWait(window));
    EXPECT_EQ(testing::findByTooltip(window, "Main Menu"), &button.widget());
    // The keyboard is in the entry, not on the button, so F10 has to open the menu from elsewhere
    // in the window.
    entry->grab_focus();
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 100 100"));
    // The condition is never true, so this simply runs the main loop for 0.1 seconds and lets the
    // pointer move be handled before the key.
    MainQueue::runUntil([] { return false; }, 0.1);
    ASSERT_TRUE(testing::xdotool("key F10"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
            auto* popover = button.widget().get_popover();
            return popover && popover->get_visible();
        },
        5));
    // `button` is declared after `window` and so is destroyed first; its widget is taken out of
    // the window before that. The application outlives the window, so that link is undone too.
    window.unset_child();
    window.set_application({});
}

// The open menu is one surface in each theme. On a display without a compositor (as here)
// whatever the menu's window leaves unpainted reaches the screen black: every pixel of the
// window is painted, and the commonest colour of the menu is the theme's surface.
TEST_F(MainMenuGuiTests, TheOpenMenuIsOneSurfaceInEachTheme)
{
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        if (theme.id != "dark" && theme.id != "light") {
            continue;
        }
        SCOPED_TRACE(theme.id);
        Gtk::Window window;
        window.set_application(application);
        chromeStyle::applyTheme(window, theme);
        MainMenuButton button;
        window.set_child(button.widget());
        window.set_default_size(400, 300);
        ASSERT_TRUE(testing::presentAndWait(window));
        // The skip returns from the whole test, not just from this theme's round.
        if (gdk_display_is_composited(window.get_display()->gobj())) {
            GTEST_SKIP() << "a compositor draws what the menu leaves unpainted";
        }
        button.popup();
        Gtk::Popover* popover = nullptr;
        // Being mapped is not enough: the height check waits until the menu has been given a real
        // size.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                popover = button.widget().get_popover();
                return popover && popover->get_mapped() && popover->get_height() > 100;
            },
            10));
        const Color surface = themeColor::surface(theme);
        // The three channels are added and scaled to 0 to 765, the same measure the pixel counts
        // below use. Channels of 0.1, 0.1 and 0.12 give 0.32 * 255 = 81.6, rounded to 82.
        const int surfaceLevel =
            static_cast<int>(std::lround((surface.red + surface.green + surface.blue) * 255));
        int unpainted = 0;
        int commonestLevel = -1;
        int surfaceWidth = 0;
        int surfaceHeight = 0;
        int textureWidth = 0;
        int textureHeight = 0;
        // Draws and measures again until no pixel is unpainted or 3 seconds are over. The results
        // live outside the lambda, so the checks below judge the last pass and can report its
        // sizes.
        MainQueue::runUntil(
            [&] {
                // This is the popover's own surface, and the name hides the outer `window` inside
                // the lambda.
                GdkSurface* window = gtk_native_get_surface(GTK_NATIVE(popover->gobj()));
                const auto texture = testing::renderWidget(*popover);
                if (!window || !texture) {
                    return false;
                }
                // Optional: with the variable set, each pass overwrites one picture per theme in
                // that folder.
                if (const char* folder = std::getenv("TAVRIN_PANEL_SHOTS")) {
                    testing::savePNG(texture, std::filesystem::path(folder) /
                                                  ("main-menu-" + theme.id + ".png"));
                }
                surfaceWidth = gdk_surface_get_width(window);
                surfaceHeight = gdk_surface_get_height(window);
                textureWidth = texture->get_width();
                textureHeight = texture->get_height();
                const testing::PixelMap map(texture);
                std::map<int, int> counts;
                unpainted = 0;
                // The bounds are those of the surface, not of the texture, because the whole
                // surface is what reaches the screen.
                for (int y = 0; y < surfaceHeight; ++y) {
                    for (int x = 0; x < surfaceWidth; ++x) {
                        const testing::Pixel p = map.at(x, y);
                        // Alpha from 250 up counts as painted, which leaves a little room below
                        // fully opaque.
                        if (p.alpha < 250) {
                            ++unpainted;
                        }
                        // Counts pixels by channel sum: a pixel of 30, 30, 34 goes under 94.
                        ++counts[p.red + p.green + p.blue];
                    }
                }
                // Compares how often a sum occurs, not the sum itself. On a tie the lower sum
                // wins, since the map is ordered and max_element returns the first largest.
                commonestLevel = std::max_element(counts.begin(), counts.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second < b.second;
                                                  })->first;
                return unpainted == 0;
            },
            3);
        EXPECT_EQ(unpainted, 0) << "pixels of the menu's " << surfaceWidth << "x" << surfaceHeight
                                << " window left unpainted (black on the screen); drawn "
                                << textureWidth << "x" << textureHeight;
        // The tolerance is on the sum of three channels, so it allows about 4 steps in each.
        EXPECT_NEAR(commonestLevel, surfaceLevel, 12) << "the menu's commonest colour";
        popover->popdown();
        window.unset_child();
        window.set_application({});
    }
}

} // namespace
} // namespace tavrin
