#pragma once

// The mark on a tab's row (a chip of the top strip, a row of the tab list) while its page
// asks something the person has not seen: an alert, confirmation or prompt of a tab behind
// another waits until the tab is shown, and the row says so meanwhile. It follows the
// tab's own web view; a tab without one asks nothing.

#include "Domain/BrowserModels.hpp"

#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;

class TabDialogMark {
public:
    // The text of the mark's tooltip, and the widget's name, for whoever looks for it.
    static constexpr const char* tooltip = "This page asks something; open the tab to answer";
    static constexpr const char* widgetName = "tavrin-tab-dialog-mark";

    TabDialogMark();
    ~TabDialogMark();
    TabDialogMark(const TabDialogMark&) = delete;
    TabDialogMark& operator=(const TabDialogMark&) = delete;

    // Hidden while the tab's page asks nothing.
    Gtk::Widget& widget();

    // Follows the tab as the window shows it now; repeating it changes nothing.
    void follow(const BrowserViewModel& model, const Tab& tab);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
