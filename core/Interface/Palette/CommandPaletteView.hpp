#pragma once

// The command palette as the window shows it: `CommandPaletteView`, the root's top layer,
// a full-size shield that takes every press outside the palette, with the palette's body,
// `CommandPaletteSurface`, placed by CommandPaletteLayout::resolve over the address pill
// (or centred); and the surface itself: the search header, the grouped suggestion rows,
// the empty state and the quick-action grid. Everything shown is read from the window
// model on its `changed` signal; every key, click and edit is one model call.

#include "Interface/Palette/CommandPaletteLayout.hpp"

#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Entry;
class FlowBox;
class Overlay;
class ScrolledWindow;
} // namespace Gtk

namespace tavrin {

class BrowserRootView;
class BrowserViewModel;

class CommandPaletteSurface final : public Gtk::Box {
public:
    explicit CommandPaletteSurface(const std::shared_ptr<BrowserViewModel>& model);
    ~CommandPaletteSurface() override;

    // Reads the model again; called on each of its changes while the palette shows.
    void update();
    // Puts the caret in the field with its text selected.
    void focusField();
    // True while the search field holds the keyboard focus.
    bool focused() const;

    Gtk::Entry& searchField();
    Gtk::ScrolledWindow& list();
    Gtk::FlowBox& quickActionGrid();
    // The row of the suggestion at `index` once it is built (rows are built as the list
    // scrolls to them), else null.
    Gtk::Widget* row(std::int64_t index) const;
    std::size_t builtRowCount() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class CommandPaletteView final : public Gtk::Revealer {
public:
    using AnchorSource = std::function<std::optional<PaletteAnchorRect>()>;

    // `toolbarAnchor` answers the address pill's frame in this view's coordinates, or
    // none (zen mode, no pill laid out yet).
    CommandPaletteView(const std::shared_ptr<BrowserViewModel>& model, AnchorSource toolbarAnchor);
    ~CommandPaletteView() override;

    CommandPaletteSurface& surface();
    // The placement of the last allocation.
    const std::optional<CommandPaletteLayout>& currentLayout() const;

    void update();

private:
    struct Parts;
    void watchWindowKeys();
    bool holdEarlyKey(guint keyval, Gdk::ModifierType state);
    void takeFocusAndTypeHeldKeys();
    std::unique_ptr<Parts> parts_;
};

// Puts the palette in the root's palette layer, anchored to the root's address pill.
void installCommandPalette(BrowserRootView& root, const std::shared_ptr<BrowserViewModel>& model);

} // namespace tavrin
