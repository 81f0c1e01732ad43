// The main menu installed on a real application: its model, its actions reaching the
// coordinator, and the "Main Menu" button that F10 opens.

#include "Interface/Window/MainMenu.hpp"
#include "Interface/Window/MainMenuButton.hpp"

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

class MainMenuGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        application = Gtk::Application::create("app.tavrin.browser.menutest" +
                                                   std::to_string(++instances),
                                               Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(application->register_application());
        menu = MainMenu::install(*application, app.coordinator);
        ASSERT_TRUE(menu);
    }

    void TearDown() override { menu.reset(); }

    static std::string label(const Glib::RefPtr<Gio::MenuModel>& model, int index)
    {
        gchar* text = nullptr;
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
    EXPECT_EQ(application->get_accels_for_action("app.shortcut-go-back"),
              std::vector<Glib::ustring>{});

    const auto windows = app->windows().size();
    application->activate_action("shortcut-new-window");
    EXPECT_EQ(app->windows().size(), windows + 1);

    // A changed binding is the menu's accelerator at once.
    app->shortcutService().setBindingText("Ctrl+Alt+T", "new-tab");
    EXPECT_EQ(application->get_accels_for_action("app.shortcut-new-tab"),
              std::vector<Glib::ustring>{"<Control><Alt>t"});

    // Gone with the menu: no action runs into a coordinator that may be gone too.
    menu.reset();
    EXPECT_FALSE(application->has_action("shortcut-new-window"));
    EXPECT_FALSE(MainMenu::installedModel());
}

TEST_F(MainMenuGuiTests, TheMainMenuButtonOpensTheMenuOnF10)
{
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
    entry->grab_focus();
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 100 100"));
    MainQueue::runUntil([] { return false; }, 0.1);
    ASSERT_TRUE(testing::xdotool("key F10"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
            auto* popover = button.widget().get_popover();
            return popover && popover->get_visible();
        },
        5));
    window.unset_child();
    window.set_application({});
}

} // namespace
} // namespace tavrin
