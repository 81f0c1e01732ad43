#pragma once

// The keyboard's way to the cards over the page (the verification and permission cards):
// Tab pressed while the page has the keyboard moves it to the first button of the shown
// cards, where Tab and Shift+Tab go on from button to button; Escape in a card hands the
// keyboard back to the page. The page keeps every key while no card shows.

#include <memory>

namespace Gtk {
class Widget;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;

// Watches the keys of the window `cards` is in, from the first time a card shows; call on
// every change of the cards. `cards` holds the cards and is visible while one shows.
void watchPromptCardKeys(Gtk::Widget& cards, const std::shared_ptr<BrowserViewModel>& model);

} // namespace tavrin
