#pragma once

// One placement of a work panel: the left sidebar's active panel, the right column's
// terminal, or a section inside the settings panel. With `showsHeader`, a 42-point header
// (symbol and title on rowFill) and a divider; then the panel's content container, padded
// 14 on every side (the terminal fills it edge to edge). The header has no close control.
//
// Each time it is shown the panel becomes the window's focus target (without touching the
// focused tab's own memory) and the credential form's origin is pre-filled with the host
// of the focused page when still empty. The five texts below belong to this placement.
// The content (PanelContents) redraws from the model once per burst of changes, on the
// main loop after the change, never inside the operation a control called.

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/BrowserPanelViewLayout.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <memory>
#include <optional>

namespace tavrin {

class BrowserTerminalPanel;
class PanelContents;
class TerminalPTYRegistry;

class BrowserPanelView : public Gtk::Box {
public:
    BrowserPanelView(BrowserPanel panel, const std::shared_ptr<BrowserViewModel>& model,
                     bool embedded, bool showsHeader = true,
                     std::shared_ptr<TerminalPTYRegistry> terminalRegistry = nullptr);
    ~BrowserPanelView() override;

    BrowserPanel panel() const { return panel_; }
    bool showsHeader() const { return showsHeader_; }
    std::string_view title() const { return panelFrame::title(panel_); }
    std::string_view icon() const { return panelFrame::icon(panel_); }

    // Where the panel's content goes; null for the terminal, which is its own content.
    Gtk::Box* contentBox() { return content_.get(); }
    // The scrolled window around the content, for panels that scroll as a whole; else null.
    Gtk::ScrolledWindow* contentScroll() { return scroll_.get(); }
    BrowserTerminalPanel* terminalPanel() { return terminal_.get(); }
    Gtk::Widget* header() { return header_.get(); }

    // This placement's texts, empty at first.
    std::string credentialOrigin;
    std::string credentialUsername;
    std::string credentialPassword;
    std::string shortcutFilter;
    std::string shortcutImportExportText;
    // How far the settings section picker is scrolled; the window hands it from the old
    // view to the new one when a theme change rebuilds the panel, so the row stays put.
    double settingsPickerOffset = 0;
    // How far the shown settings section's list is scrolled, and which section that is.
    // Kept while the section is drawn again; handed on like the picker's offset, to a new
    // view only when it shows the same section.
    double settingsSectionOffset = 0;
    std::optional<BrowserSettingsSection> settingsScrolledSection;

    // Redraws the content from the model now (the view does this by itself after changes).
    void refreshContents();

private:
    void appeared();
    void scheduleRefresh();

    BrowserPanel panel_;
    std::weak_ptr<BrowserViewModel> model_;
    bool embedded_;
    bool showsHeader_;
    std::unique_ptr<Gtk::Box> header_;
    std::unique_ptr<Gtk::Separator> divider_;
    std::unique_ptr<Gtk::ScrolledWindow> scroll_;
    std::unique_ptr<Gtk::Box> content_;
    std::unique_ptr<BrowserTerminalPanel> terminal_;
    std::unique_ptr<PanelContents> contents_;
    sigc::connection pendingRefresh_;
};

} // namespace tavrin
