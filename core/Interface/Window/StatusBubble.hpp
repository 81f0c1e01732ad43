#pragma once

// The small bubble at the bottom of the focused pane that shows each new status message
// of the window model for a few seconds (a failure longer), so that nothing the model
// reports goes unseen. It takes neither focus nor clicks, and lies under the window's
// layers (the palette, the cards).

#include <memory>
#include <string>

namespace Gtk {
class Overlay;
class Widget;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;

class StatusBubble {
public:
    // Holds the model weakly: the window owns it.
    explicit StatusBubble(const std::shared_ptr<BrowserViewModel>& model);
    ~StatusBubble();
    StatusBubble(const StatusBubble&) = delete;
    StatusBubble& operator=(const StatusBubble&) = delete;

    // Lays the bubble over this pane (the focused one); null takes it away. Call with null
    // before the pane that holds it goes.
    void placeIn(Gtk::Overlay* pane);
    Gtk::Overlay* pane() const;

    Gtk::Widget& widget();
    // The text on show; empty when the bubble is hidden.
    std::string shownText() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace tavrin
