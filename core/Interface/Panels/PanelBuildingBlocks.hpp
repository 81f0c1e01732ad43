#pragma once

// The four blocks every work panel is built from, and the rules behind their looks:
//   PanelSectionTitle  a heading in capitals, 10 pt bold monospace, textMuted, 4 pt above
//   EmptyPanelMessage  12 pt textMuted text that wraps, in a rowFill box at least 42 high
//   PanelRow           icon (22 wide), 13 pt semibold title over an 11 pt muted subtitle,
//                      both on one line; padding 10, radius 7, rowFill with rowBorder 0.7
//   PanelActionRow     the row as a button: hover swaps rowHoverFill and the selected
//                      border; an optional trailing 24 x 24 button runs only its own action
//   PanelButtonRow     buttons side by side that wrap onto more lines in a narrow panel
//   OneLineLabel       a one-line text cut with "…" in a narrow panel, whole in its tooltip
// They hold plain values and the theme, never the window model.

#include "Domain/ThemeSchema.hpp"
#include "Interface/Panels/BrowserPanelViewLayout.hpp"
#include "Interface/ThemeColor.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

namespace panelBlocks {

std::string sectionTitleText(std::string_view title);
// The action row's icon: accent for a symbol whose name holds "checkmark" (that case).
Color actionRowIconColor(std::string_view icon, const ThemeSchema& theme);
Color rowIconColor(const ThemeSchema& theme); // PanelRow's icon
bool showsTrailingButton(bool hasSymbol, bool hasAction);
Color actionRowFill(const ThemeSchema& theme, bool hovering);
Color actionRowStroke(const ThemeSchema& theme, bool hovering);

// Gives this one widget its own style rules ("background-color: ...;"), replacing the
// rules given before.
void setWidgetCSS(Gtk::Widget& widget, const std::string& declarations);
// An icon for a symbol name (the generic one when the desktop has none).
void setSymbol(Gtk::Image& image, std::string_view symbol);

} // namespace panelBlocks

// Once `label` has been laid out: `holder`'s tooltip reads the label's whole text while
// the layout shows "…", and is empty while the text shows whole.
void showWholeTextInTooltipWhileCut(Gtk::Label& label, Gtk::Widget& holder);

// A text kept to one line and cut with "…" where the panel is too narrow for it. While it
// is cut its tooltip holds the whole text, so what a row names stays within reach at any
// sidebar width; a text shown whole has no tooltip.
class OneLineLabel : public Gtk::Label {
public:
    explicit OneLineLabel(const std::string& text = {});

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
};

class PanelSectionTitle : public Gtk::Label {
public:
    PanelSectionTitle(const std::string& title, const ThemeSchema& theme);
};

class EmptyPanelMessage : public Gtk::Box {
public:
    EmptyPanelMessage(const std::string& text, const ThemeSchema& theme);
    Gtk::Label& label() { return label_; }

private:
    Gtk::Label label_;
};

class PanelRow : public Gtk::Box {
public:
    PanelRow(const std::string& icon, const std::string& title, const std::string& subtitle,
             const ThemeSchema& theme);

protected:
    PanelRow(const std::string& icon, const std::string& title, const std::string& subtitle,
             const ThemeSchema& theme, const Color& iconColor);
    void paint(const Color& fill, const Color& stroke);

    Gtk::Image icon_;
    Gtk::Box texts_;
    OneLineLabel title_;
    OneLineLabel subtitle_;
};

class PanelActionRow : public PanelRow {
public:
    PanelActionRow(const std::string& icon, const std::string& title, const std::string& subtitle,
                   const ThemeSchema& theme, std::function<void()> primaryAction,
                   std::optional<std::string> trailingSystemImage = std::nullopt,
                   std::function<void()> trailingAction = {});

    bool isHovering() const { return isHovering_; }
    // Null when the row has no trailing button.
    Gtk::Button* trailingButton() { return trailing_.get(); }
    void setHovering(bool hovering);
    // What a click on the row (away from the trailing button) does.
    void activatePrimary();

private:
    ThemeSchema theme_;
    std::function<void()> primaryAction_;
    std::function<void()> trailingAction_;
    std::unique_ptr<Gtk::Button> trailing_;
    bool isHovering_ = false;
};

// Buttons (or any widgets) laid out by panelFlow::place: side by side while they fit,
// wrapping onto further lines when the panel is narrower, so every one keeps its whole label.
class PanelButtonRow : public Gtk::Widget {
public:
    PanelButtonRow(int spacing, bool shareEvenly);
    ~PanelButtonRow() override;

    void append(Gtk::Widget& child);
    // How many lines the last allocation used.
    int lineCount() const { return lineCount_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::vector<Gtk::Widget*> shownChildren() const;
    std::vector<panelFlow::Item> items(const std::vector<Gtk::Widget*>& children) const;
    // Each line's height for the placements, and the total with the line spacing.
    std::vector<int> lineHeights(const std::vector<Gtk::Widget*>& children,
                                 const std::vector<panelFlow::Placement>& placements) const;

    int spacing_;
    bool shareEvenly_;
    int lineCount_ = 0;
};

} // namespace tavrin
