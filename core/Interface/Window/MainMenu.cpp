/*
 * Builds the main menu and its application actions from the shortcut layout, then ties
 * accelerators to them. Choosing an item activates its action, which reaches the coordinator
 * through a weak pointer and goes on to executeMenuCommand. Quit takes its own route and waits for
 * the pages' answer. One file-wide pointer names the menu installed last, and the destructor takes
 * the actions back out of the application.
 */
#include "Interface/Window/MainMenu.hpp"

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/MainMenuLayout.hpp"

#include <gtkmm.h>

#include <exception>

namespace tavrin {

namespace {

// Not owning: install sets it, and the destructor of that same menu clears it.
MainMenu* installedMenu = nullptr;

} // namespace

void executeMenuCommand(BrowserAppCoordinator& coordinator, BrowserCommandID commandID)
{
    // These two are handled before the focused window is looked up, so they need no window.
    switch (commandID) {
    case BrowserCommandID::newWindow:
        coordinator.openWindow(std::nullopt, std::nullopt);
        return;
    case BrowserCommandID::newPrivateWindow:
        coordinator.openPrivateWindow(std::nullopt);
        return;
    default:
        break;
    }
    auto window = coordinator.focusedWindow();
    if (!window) {
        return;
    }
    // The shortcut path: refused while text input has the keyboard (unless the command
    // acts there), failures become the window's status.
    window->executeShortcut(commandID);
}

MainMenu::MainMenu() = default;

MainMenu::~MainMenu()
{
    if (application_) {
        // The application holds its own references to the actions, so dropping actions_ alone
        // would leave them there to be activated.
        for (const auto& action : actions_) {
            application_->remove_action(action->get_name());
        }
        application_->set_accels_for_action(
            "app." + std::string(MainMenuLayout::quitActionName), {});
    }
    // A later install may have taken the pointer over; an older menu that goes must leave it
    // alone.
    if (installedMenu == this) {
        installedMenu = nullptr;
    }
}

std::unique_ptr<MainMenu> MainMenu::install(Gtk::Application& application,
                                            std::weak_ptr<BrowserAppCoordinator> coordinator)
{
    // With the coordinator gone, nothing has been added to the application yet, so returning null
    // leaves nothing to undo.
    auto coordinatorNow = coordinator.lock();
    if (!coordinatorNow) {
        return nullptr;
    }
    std::unique_ptr<MainMenu> menu(new MainMenu());
    menu->application_ = &application;
    auto root = Gio::Menu::create();
    for (const MainMenuSection& section :
         MainMenuLayout::sections(coordinatorNow->shortcutService())) {
        auto items = Gio::Menu::create();
        for (const MainMenuItem& item : section.items) {
            // MainMenuAccelerators::table builds its keys with the same function, so the
            // accelerators find their action by this name.
            const std::string name = MainMenuLayout::actionName(item.shortcutID);
            auto action = Gio::SimpleAction::create(name);
            action->signal_activate().connect(
                [coordinator, commandID = item.commandID](const Glib::VariantBase&) {
                    if (auto owner = coordinator.lock()) {
                        executeMenuCommand(*owner, commandID);
                    }
                });
            application.add_action(action);
            menu->actions_.push_back(action);
            items->append(item.title, "app." + name);
        }
        if (section.title.empty()) {
            // An untitled section stays inline in the top menu; a titled one opens as a submenu.
            root->append_section(items);
        } else {
            root->append_submenu(section.title, items);
        }
    }
    auto quit = Gio::SimpleAction::create(std::string(MainMenuLayout::quitActionName));
    quit->signal_activate().connect([&application, coordinator](const Glib::VariantBase&) {
        // The pages are asked first, as closing their windows asks them, and end once they
        // agreed (nothing of them runs through the shutdown); then closing goes through the
        // application's shutdown, which saves the workspace.
        auto owner = coordinator.lock();
        if (!owner) {
            application.quit();
            return;
        }
        // The callback holds the coordinator weakly and looks it up again; quitting goes ahead
        // even if it is gone by then.
        owner->askPagesToQuit([&application, coordinator](bool mayQuit) {
            // A refusal leaves the application running, with no page ended here.
            if (!mayQuit) {
                return;
            }
            if (auto quitting = coordinator.lock()) {
                quitting->endPagesForQuit();
            }
            application.quit();
        });
    });
    application.add_action(quit);
    menu->actions_.push_back(quit);
    auto quitSection = Gio::Menu::create();
    quitSection->append(std::string(MainMenuLayout::quitTitle),
                        "app." + std::string(MainMenuLayout::quitActionName));
    root->append_section(quitSection);
    application.set_accels_for_action("app." + std::string(MainMenuLayout::quitActionName),
                                      {std::string(MainMenuLayout::quitAccelerator)});

    // Declared before accelerators_, so it is released after them: their destructor still
    // disconnects from a living shortcut service.
    menu->coordinator_ = coordinatorNow;
    menu->model_ = root;
    // The constructor applies the table at once, so the setter already runs here, after the
    // actions were added. It puts "app." before the names, which the table leaves out.
    menu->accelerators_ = std::make_unique<MainMenuAccelerators>(
        coordinatorNow->shortcutService(),
        [&application](const std::string& action, const std::vector<std::string>& accels) {
            application.set_accels_for_action("app." + action,
                                              std::vector<Glib::ustring>(accels.begin(),
                                                                         accels.end()));
        });
    installedMenu = menu.get();
    return menu;
}

Glib::RefPtr<Gio::MenuModel> MainMenu::model() const
{
    return model_;
}

Glib::RefPtr<Gio::MenuModel> MainMenu::installedModel()
{
    return installedMenu ? installedMenu->model_ : Glib::RefPtr<Gio::MenuModel>();
}

MainMenu* MainMenu::installed()
{
    return installedMenu;
}

void MainMenu::setTerminalHasFocus(bool hasFocus)
{
    accelerators_->setLiftsPlainControl(hasFocus);
}

} // namespace tavrin
