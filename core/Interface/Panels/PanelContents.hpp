#pragma once

// What a work panel shows inside its frame, one kind per panel: bookmarks with history,
// passwords, downloads, permissions, ad block and settings (with the shortcut editor).
// Each reads the window model when told to refresh and redraws only what changed, so a
// field being typed into keeps its text and focus while the window changes around it.

#include <memory>
#include <string>
#include <string_view>

namespace Gtk {
class Box;
class Button;
class Widget;
} // namespace Gtk

namespace tavrin {

class BrowserPanelView;
class BrowserViewModel;

class PanelContents {
public:
    virtual ~PanelContents() = default;
    // Reads the model again; called on every change the model publishes.
    virtual void refresh() = 0;
};

// Fills the panel's content box; null for the terminal, which is its own content.
std::unique_ptr<PanelContents> makePanelContents(BrowserPanelView& view,
                                                 const std::shared_ptr<BrowserViewModel>& model);

namespace panelContent {

// Each of these fills `box` with one panel's content.
std::unique_ptr<PanelContents> makeBookmarks(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makePasswords(Gtk::Box& box, BrowserPanelView& view,
                                             const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makeDownloads(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makePermissions(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makeAdBlock(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makeSettings(Gtk::Box& box, BrowserPanelView& view,
                                            const std::shared_ptr<BrowserViewModel>& model);
std::unique_ptr<PanelContents> makeShortcutEditor(Gtk::Box& box, BrowserPanelView& view,
                                                  const std::shared_ptr<BrowserViewModel>& model);

// A bordered button with a symbol and a text (either may be empty), full width when
// `stretched`; `cssClass` names it for styling and tests. Managed.
enum class ButtonStyle { bordered, prominent, destructive };
Gtk::Button* labeledButton(std::string_view text, std::string_view symbol, ButtonStyle style,
                           const std::string& cssClass, bool stretched = true);
// Removes (and so destroys) every child of the box.
void removeAll(Gtk::Box& box);

} // namespace panelContent

} // namespace tavrin
