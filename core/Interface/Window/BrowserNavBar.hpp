#pragma once

// The 42-point bar at the top of the centre column: back, forward and reload (or stop);
// the address cluster (bookmark button and address pill), centred over the whole bar when
// it is wide and right after the navigation buttons otherwise (WindowChromeLayout); and
// the trailing actions: the update button's slot first, the private-window badge, the
// ad-block switch and, at the bar's very end, the slot of the main menu button. Empty
// bar area moves the window; a double click maximizes it.

#include "Interface/Window/WindowChromeLayout.hpp"

#include <gtkmm/widget.h>

#include <memory>
#include <optional>

namespace Gtk {
class Box;
}

namespace tavrin {

class BrowserViewModel;

// The pill: the focused tab's address with its security or loading state, read-only; a
// click on it opens the palette to search.
class AddressPill {
public:
    explicit AddressPill(const std::shared_ptr<BrowserViewModel>& model);
    ~AddressPill();
    AddressPill(const AddressPill&) = delete;
    AddressPill& operator=(const AddressPill&) = delete;

    Gtk::Widget& widget();
    void update();

    // "Search or enter URL" without a focused tab address.
    static constexpr const char* placeholder = "Search or enter URL";

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

class BrowserNavBar final : public Gtk::Widget {
public:
    explicit BrowserNavBar(const std::shared_ptr<BrowserViewModel>& model);
    ~BrowserNavBar() override;

    // What lies over the bar's ends: the window buttons and sidebar toggle (sidebar
    // collapsed), the right-panel toggle (no right panel beside the bar), and the measured
    // widths of the desktop's window buttons.
    void setReservations(bool reservesNativeWindowControls, bool reservesRightPanelToggle,
                         const NativeWindowControls& controls);

    // Where other work puts its buttons: the update button, and the main menu button.
    Gtk::Box& updateButtonSlot();
    Gtk::Box& mainMenuSlot();

    AddressPill& addressPill();
    // The layout of the last allocation.
    const std::optional<WindowChromeLayout>& layout() const { return layout_; }

    void update();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Parts;
    void unparentChildren();

    std::unique_ptr<Parts> parts_;
    bool reservesNativeWindowControls_ = false;
    bool reservesRightPanelToggle_ = true;
    NativeWindowControls controls_;
    std::optional<WindowChromeLayout> layout_;
};

} // namespace tavrin
