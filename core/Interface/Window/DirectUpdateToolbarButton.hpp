#pragma once

// The navigation bar's update button: hidden while nothing is happening, a spinner while
// an update is looked for or installed, the download's percentage, an arrow when an update
// can be installed, a warning triangle with the reason when something failed. A click
// asks the update driver to install. Each button starts from the last status posted, so
// a window opened later shows what the others show.

#include "Application/Updates/DirectUpdateStatus.hpp"

#include <gtkmm/button.h>

namespace Gtk {
class Image;
class Label;
class Spinner;
class Stack;
} // namespace Gtk

namespace tavrin {

class DirectUpdateToolbarButton final : public Gtk::Button {
public:
    static constexpr const char* widgetName = "tavrin-update-button";

    explicit DirectUpdateToolbarButton(DirectUpdateStatusBus& bus = DirectUpdateStatusBus::shared());

    const DirectUpdateStatus& status() const { return status_; }
    const DirectUpdateButtonAppearance& appearance() const { return appearance_; }

private:
    void show(const DirectUpdateStatus& status);

    DirectUpdateStatusBus& bus_;
    NotificationCenter::Observation observation_;
    DirectUpdateStatus status_;
    DirectUpdateButtonAppearance appearance_;
    Gtk::Stack* stack_ = nullptr;
    Gtk::Spinner* spinner_ = nullptr;
    Gtk::Label* percent_ = nullptr;
    Gtk::Image* failed_ = nullptr;
    Gtk::Image* available_ = nullptr;
};

} // namespace tavrin
