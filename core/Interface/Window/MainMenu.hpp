#pragma once

// The browser's main menu: one menu model of the shortcuts' items (see MainMenuLayout)
// whose application actions run each item's command, and the accelerators that go with
// them. The "Main Menu" button of every window shows this model.

#include "Domain/Command.hpp"
#include "Interface/Window/MainMenuAccelerators.hpp"

#include <glibmm/refptr.h>

#include <memory>
#include <vector>

namespace Gio {
class MenuModel;
class SimpleAction;
} // namespace Gio
namespace Gtk {
class Application;
}

namespace tavrin {

class BrowserAppCoordinator;

// A menu command: a new window or private window through the coordinator, anything else
// through the focused window's commands; without a focused window nothing happens. A
// command the window cannot run (none registered yet, disabled) is dropped: the window
// reports its own failures.
void executeMenuCommand(BrowserAppCoordinator& coordinator, BrowserCommandID commandID);

class MainMenu {
public:
    // Adds the actions ("app.shortcut-<id>", "app.quit") and their accelerators to the
    // application. The actions act while the returned menu lives.
    static std::unique_ptr<MainMenu> install(Gtk::Application& application,
                                             std::weak_ptr<BrowserAppCoordinator> coordinator);
    ~MainMenu();
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    Glib::RefPtr<Gio::MenuModel> model() const;
    MainMenuAccelerators& accelerators() { return *accelerators_; }

    // The menu of the last install still alive, for the windows' menu buttons; none before.
    static Glib::RefPtr<Gio::MenuModel> installedModel();
    // That menu itself, or null.
    static MainMenu* installed();

    // While a terminal has the keyboard, its plain Ctrl chords are the shell's: the menu's
    // accelerators of Ctrl alone step aside (Ctrl+Shift, Ctrl+Alt and Super stay).
    void setTerminalHasFocus(bool hasFocus);

private:
    MainMenu();

    // Keeps the shortcut service the accelerators follow.
    std::shared_ptr<BrowserAppCoordinator> coordinator_;
    Glib::RefPtr<Gio::MenuModel> model_;
    std::unique_ptr<MainMenuAccelerators> accelerators_;
    std::vector<Glib::RefPtr<Gio::SimpleAction>> actions_;
    Gtk::Application* application_ = nullptr;
};

} // namespace tavrin
