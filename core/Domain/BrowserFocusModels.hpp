#pragma once

// Where a window's keyboard focus belongs, remembered per window, per split group and per
// tab, and the work panels it may rest in.

#include "Domain/WebEditableFocusDescriptor.hpp"
#include "Support/JSON.hpp"
#include "Support/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

// The window's work panels, in their declared order. Stored by case name.
enum class BrowserPanel {
    bookmarks,
    settings,
    passwords,
    downloads,
    permissions,
    adblock,
    terminal
};

inline constexpr EnumNames<BrowserPanel, 7> browserPanelNames{{
    {BrowserPanel::bookmarks, "bookmarks"},
    {BrowserPanel::settings, "settings"},
    {BrowserPanel::passwords, "passwords"},
    {BrowserPanel::downloads, "downloads"},
    {BrowserPanel::permissions, "permissions"},
    {BrowserPanel::adblock, "adblock"},
    {BrowserPanel::terminal, "terminal"},
}};

inline constexpr std::array<BrowserPanel, 7> allBrowserPanels{
    BrowserPanel::bookmarks, BrowserPanel::settings,    BrowserPanel::passwords,
    BrowserPanel::downloads, BrowserPanel::permissions, BrowserPanel::adblock,
    BrowserPanel::terminal};

std::string_view rawValue(BrowserPanel panel);
std::optional<BrowserPanel> browserPanelFromRawValue(std::string_view text);

// One of six places; only `panel` carries a value (which panel).
class BrowserFocusTarget {
public:
    enum class Kind { panel, page, webEditableInput, addressSearch, commandPalette, findBar };

    BrowserFocusTarget() = default; // the page

    static BrowserFocusTarget panel(BrowserPanel panel) { return {Kind::panel, panel}; }
    static BrowserFocusTarget page() { return {Kind::page, std::nullopt}; }
    static BrowserFocusTarget webEditableInput() { return {Kind::webEditableInput, std::nullopt}; }
    static BrowserFocusTarget addressSearch() { return {Kind::addressSearch, std::nullopt}; }
    static BrowserFocusTarget commandPalette() { return {Kind::commandPalette, std::nullopt}; }
    static BrowserFocusTarget findBar() { return {Kind::findBar, std::nullopt}; }

    Kind kind() const { return kind_; }
    // The panel of a `panel` target; nothing for the other kinds.
    std::optional<BrowserPanel> panelValue() const { return panel_; }

    bool isPage() const { return kind_ == Kind::page; }
    bool isWebEditableInput() const { return kind_ == Kind::webEditableInput; }

    friend bool operator==(const BrowserFocusTarget&, const BrowserFocusTarget&) = default;

private:
    BrowserFocusTarget(Kind kind, std::optional<BrowserPanel> panel) : kind_(kind), panel_(panel) {}
    Kind kind_ = Kind::page;
    std::optional<BrowserPanel> panel_;
};

// The window's ask to put the keyboard focus back into a page. Each request takes a
// larger generation than the one before, so a web view host acts on it exactly once.
struct BrowserFocusRestorationRequest {
    std::int64_t generation = 0;
    std::optional<UUID> tabID;
    BrowserFocusTarget target;
    std::optional<WebEditableFocusDescriptor> editableDescriptor; // the field to focus again

    friend bool operator==(const BrowserFocusRestorationRequest&,
                           const BrowserFocusRestorationRequest&) = default;
};

} // namespace tavrin
