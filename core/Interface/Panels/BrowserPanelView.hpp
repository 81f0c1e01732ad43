#pragma once

// One placement of a work panel: the left sidebar's active panel, the right column's
// terminal, or a section inside the settings panel. With `showsHeader`, a 42-point header
// (symbol and title on rowFill) and a divider; then the panel's content container, padded
// 14 on every side (the terminal fills it edge to edge). The header has no close control.
//
// Each time it is shown the panel becomes the window's focus target (without touching the
// focused tab's own memory) and the credential form's origin is pre-filled with the host
// of the focused page when still empty. The five texts below belong to this placement.
// Contents other than the terminal are filled by the panel's own views (`contentBox()`).

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/BrowserPanelViewLayout.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <memory>

namespace tavrin {

class BrowserTerminalPanel;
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
    BrowserTerminalPanel* terminalPanel() { return terminal_.get(); }
    Gtk::Widget* header() { return header_.get(); }

    // This placement's texts, empty at first.
    std::string credentialOrigin;
    std::string credentialUsername;
    std::string credentialPassword;
    std::string shortcutFilter;
    std::string shortcutImportExportText;

private:
    void appeared();

    BrowserPanel panel_;
    std::weak_ptr<BrowserViewModel> model_;
    bool embedded_;
    bool showsHeader_;
    std::unique_ptr<Gtk::Box> header_;
    std::unique_ptr<Gtk::Separator> divider_;
    std::unique_ptr<Gtk::ScrolledWindow> scroll_;
    std::unique_ptr<Gtk::Box> content_;
    std::unique_ptr<BrowserTerminalPanel> terminal_;
};

} // namespace tavrin
