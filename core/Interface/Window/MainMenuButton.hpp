#pragma once

// The "Main Menu" button at the end of the navigation bar: opens the main menu (F10 too).

#include <glibmm/refptr.h>

#include <memory>

namespace Gio {
class MenuModel;
}
namespace Gtk {
class MenuButton;
}

namespace tavrin {

class MainMenuButton {
public:
    static constexpr const char* tooltip = "Main Menu";
    static constexpr const char* accelerator = "F10";

    // Without a model, the application's installed main menu (MainMenu::installedModel).
    explicit MainMenuButton(Glib::RefPtr<Gio::MenuModel> model = {});
    ~MainMenuButton();
    MainMenuButton(const MainMenuButton&) = delete;
    MainMenuButton& operator=(const MainMenuButton&) = delete;

    Gtk::MenuButton& widget();
    void popup();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
