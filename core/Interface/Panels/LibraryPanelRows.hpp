#pragma once

// One download and one remembered site permission, as the downloads and permissions
// panels list them. The texts come from LibraryPanelRules; every button calls one
// operation of the window model.

#include "Domain/LibraryModels.hpp"
#include "Domain/PrivacyModels.hpp"
#include "Domain/ThemeSchema.hpp"

#include <gtkmm/box.h>

#include <memory>

namespace Gtk {
class Button;
class Label;
class ProgressBar;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;

// State symbol, file name and subtitle; a progress bar while running; the progress line;
// Cancel / Retry / Open, Reveal (finished only) and remove.
class DownloadPanelRow : public Gtk::Box {
public:
    DownloadPanelRow(const DownloadItem& item, const ThemeSchema& theme,
                     const std::shared_ptr<BrowserViewModel>& model);

    const DownloadItem& item() const { return item_; }
    Gtk::Button& primaryButton() { return *primary_; }
    Gtk::Button& revealButton() { return *reveal_; }
    Gtk::Button& removeButton() { return *remove_; }
    Gtk::ProgressBar* progressBar() { return progress_; }

private:
    DownloadItem item_;
    Gtk::Button* primary_ = nullptr;
    Gtk::Button* reveal_ = nullptr;
    Gtk::Button* remove_ = nullptr;
    Gtk::ProgressBar* progress_ = nullptr;
};

// "Camera: Granted" over the origin, with Allow and Deny. A decision is recorded for the
// row's own origin and marks only this window's tabs showing that origin.
class PermissionPanelRow : public Gtk::Box {
public:
    PermissionPanelRow(const PermissionGrant& grant, const ThemeSchema& theme,
                       const std::shared_ptr<BrowserViewModel>& model);

    Gtk::Button& allowButton() { return *allow_; }
    Gtk::Button& denyButton() { return *deny_; }

private:
    Gtk::Button* allow_ = nullptr;
    Gtk::Button* deny_ = nullptr;
};

} // namespace tavrin
