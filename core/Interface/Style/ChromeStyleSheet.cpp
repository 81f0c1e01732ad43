/*
 * Builds the whole CSS text for one theme. css() opens a SheetWriter with the theme's class as
 * scope and passes it to the write functions in turn; each appends its rules, and take() moves the
 * finished text out. Colours are written in as fixed values, so a theme with changed colours needs
 * a new text. Because the selectors are scoped, the sheets of several themes can be loaded on one
 * display side by side. Order matters: between rules of equal specificity the later one wins, so
 * button resets stand before the looks that override them.
 */
#include "Interface/Style/ChromeStyleSheet.hpp"

#include "Interface/Style/GlassSurface.hpp"
#include "Interface/Style/ToolbarIconButtonStyle.hpp"
#include "Interface/ThemeColor.hpp"
#include "Interface/Window/FindBarAppearance.hpp"

#include <charconv>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

// Lengths in a style sheet: always a full stop, whatever the numeric locale.
std::string px(double value)
{
    // At most six significant digits are written, so 6 gives "6px" and 0.7 gives "0.7px", and
    // rounding noise further back is dropped. Such a number needs far fewer than 32 characters, so
    // to_chars does not run out of room.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ptr) + "px";
}

// Collects the sheet in one growing string. The scope is a class selector such as ".theme-dark";
// rule() puts it with a space before each selector, so a widget matches only inside an ancestor
// that has the class.
class SheetWriter {
public:
    explicit SheetWriter(std::string scope) : scope_(std::move(scope)) {}

    // One rule; every selector is placed inside the theme's scope.
    void rule(std::initializer_list<std::string_view> selectors,
              const std::vector<std::string>& declarations)
    {
        bool first = true;
        for (const std::string_view selector : selectors) {
            // The scope is repeated for each selector, because a comma starts a new one that takes
            // nothing over from the last. With scope .theme-a, the selectors .x and .y become
            // ".theme-a .x" and ".theme-a .y"; without the repetition .y would match in windows of
            // every theme.
            text_ += first ? "" : ",\n";
            text_ += scope_ + " " + std::string(selector);
            first = false;
        }
        text_ += " {\n";
        for (const std::string& declaration : declarations) {
            text_ += "  " + declaration + ";\n";
        }
        text_ += "}\n";
    }

    // A rule for the scoped window itself.
    void windowRule(const std::vector<std::string>& declarations)
    {
        // No space between "window" and the scope: the class is on the window node itself. A
        // selector made by rule() looks for an ancestor with the class and would miss that node.
        text_ += "window" + scope_ + " {\n";
        for (const std::string& declaration : declarations) {
            text_ += "  " + declaration + ";\n";
        }
        text_ += "}\n";
    }

    // The text goes in as it is, so it must not contain the characters that close a CSS comment.
    void comment(std::string_view text) { text_ += "\n/* " + std::string(text) + " */\n"; }

    // Leaves the writer without its text, so this has to be the last call on it.
    std::string take() { return std::move(text_); }

private:
    std::string scope_;
    std::string text_;
};

std::string color(const Color& value)
{
    return value.cssText();
}

std::string insetBorder(double width, const Color& value)
{
    // An inset shadow with no offset and no blur, just spread, is a ring inside the edge. It takes
    // no layout space, so a border can come and go without moving the content. It does occupy the
    // box-shadow property, so a rule that wants a ring and an outer shadow must list both in one
    // declaration.
    return "inset 0 0 0 " + px(width) + " " + color(value);
}

// The faint lines between the shell's columns and under its bars.
Color faintLine(const ThemeSchema& theme)
{
    // Shared by the column dividers, the lower edge of the start notice and the separators in
    // popovers, so a change here shows in all three.
    return theme.isDark ? Color::white(0.13) : Color::black(0.1);
}

// Overrides of what the desktop theme gives every button, so only our rules show.
std::vector<std::string> plainButton()
{
    // Goes in a rule of its own ahead of the button's look with the same selector, so that the
    // later rule can set size and padding again. Neither background-color nor box-shadow is reset
    // here: a button that must be free of them has to say so itself. With "transition: none" its
    // states switch at once.
    return {"background-image: none", "border: none",     "text-shadow: none",
            "-gtk-icon-shadow: none", "transition: none", "min-width: 0",
            "min-height: 0",          "padding: 0",       "margin: 0"};
}

// Writes a group of rules for each role. Border and shadow both use box-shadow, where one
// declaration replaces another instead of adding to it. Stroke alone, shadow alone and the two
// together therefore have a rule each, and the selector with all three classes wins over those
// with two by its specificity.
void writeGlassSurfaces(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Glass surfaces: base, tint and top highlight; border inside the edge.");
    for (const GlassSurfaceRole role : allGlassSurfaceRoles) {
        // Must be the name chromeStyle::glassSurface builds for the role, or the widget's class
        // finds no rule.
        const std::string name = "glass-" + std::string(glassSurfaceRoleClassName(role));
        // Resolved once with both flags on, so the border and shadow values are at hand for all
        // variants. Which of them a widget shows is left to its classes.
        const GlassSurfaceAppearance withBoth =
            GlassSurfaceAppearance::resolve(theme, role, true, true);
        const Color& highlight = withBoth.highlight;
        // Three stops without positions are spread evenly: the highlight at the top, 0.16 of its
        // opacity half way down and nothing at the bottom. A highlight of opacity 0.5 thus passes
        // through 0.08 in the middle.
        const std::string gradient = "linear-gradient(to bottom, " + color(highlight) + ", " +
                                     color(highlight.multiplyingOpacity(0.16)) + ", rgba(0,0,0,0))";
        // A gradient between two equal colours is a flat fill. CSS stacks images above the one
        // background colour, not further colours, so the tint has to take this form to lie over
        // the base.
        const std::string tint =
            "linear-gradient(" + color(withBoth.tint) + ", " + color(withBoth.tint) + ")";
        const std::string border = insetBorder(withBoth.borderWidth, withBoth.border);
        const std::string shadow = "0 " + px(withBoth.shadowYOffset) + " " +
                                   px(withBoth.shadowRadius) + " " + color(withBoth.shadowColor);

        const std::string selector = "." + name;
        // The first image lies on top: highlight, then tint, then the base colour. The blend modes
        // are matched to the images in the same order, so swapping the images means swapping the
        // modes too.
        sheet.rule({selector}, {"background-color: " + color(withBoth.base),
                                "background-image: " + gradient + ", " + tint,
                                "background-blend-mode: " +
                                    std::string(withBoth.highlightBlendMode) + ", normal",
                                "border: none", "box-shadow: none"});
        sheet.rule({selector + ".glass-stroke"}, {"box-shadow: " + border});
        sheet.rule({selector + ".glass-shadow"}, {"box-shadow: " + shadow});
        sheet.rule({selector + ".glass-stroke.glass-shadow"},
                   {"box-shadow: " + border + ", " + shadow});
        // A surface whose shadow a layer of its own draws (see GlassShadowLayer.hpp).
        if (withBoth.shadowRadius > 0) {
            // The shadow's colour is passed on as the foreground `color`, which a widget can read
            // from its style when it draws itself. A role with a shadow radius of zero gets no
            // such rule.
            sheet.rule({".glass-shadow-layer-" + std::string(glassSurfaceRoleClassName(role))},
                       {"color: " + color(withBoth.shadowColor)});
        }
    }
}

void writeCornerRadii(SheetWriter& sheet)
{
    sheet.comment("Corner radii a caller gives its surface.");
    // The upper bound is included, as it is in the clamp of chromeStyle::glassSurface: each radius
    // class that function can set has its rule here.
    for (int radius = 0; radius <= ChromeStyleSheet::largestCornerRadiusClass; ++radius) {
        const std::string selector = ".radius-" + std::to_string(radius);
        sheet.rule({selector}, {"border-radius: " + px(radius)});
    }
}

// Two kinds of active meet in these selectors. The class ".active" is put on the button by code
// and stays until it is taken off; the pseudo-class ":active" is GTK's own and holds while the
// button is pressed. The classes no-background and no-border let a button do without the fill or
// the outline, each on its own.
void writeToolbarIconButton(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Square icon buttons of the chrome.");
    const ToolbarIconButtonStyle inactive{};
    const ToolbarIconButtonStyle active{.active = true};
    constexpr std::string_view button = "button.toolbar-icon-button";
    const std::string sel(button);

    sheet.rule({button}, plainButton());
    // Same selector as the reset above, so this rule has to follow it: in the other order the
    // minimum size would fall back to 0.
    sheet.rule({button},
               {"min-width: " + px(ToolbarIconButtonStyle::size),
                "min-height: " + px(ToolbarIconButtonStyle::size),
                "border-radius: " + px(ToolbarIconButtonStyle::cornerRadius),
                "background-color: rgba(0,0,0,0)", "box-shadow: none",
                "color: " + color(inactive.foreground(theme)),
                "font-size: " + px(ToolbarIconButtonStyle::labelFontSize), "font-weight: 500",
                "-gtk-icon-size: " + px(ToolbarIconButtonStyle::iconSize)});
    sheet.rule({sel + ".active"}, {"color: " + color(active.foreground(theme))});
    sheet.rule({sel + ".active:not(.no-background)"},
               {"background-color: " + color(active.fill(theme, false))});
    // As specific as the ".active" fill above and placed after it, so a button that has the class
    // still shows the pressed fill while it is held down.
    sheet.rule({sel + ":active:not(.no-background)"},
               {"background-color: " + color(inactive.fill(theme, true))});
    // Both states take the outline of the active style. It is an inset ring, so the button keeps
    // its size when the outline appears.
    sheet.rule({sel + ".active:not(.no-border)", sel + ":active:not(.no-border)"},
               {"box-shadow: " +
                insetBorder(ToolbarIconButtonStyle::borderWidth, active.border(theme, false))});
}

void writeShell(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Window, shell columns and their edges.");
    // `color` is inherited, so text and symbolic icons in the window take the theme's primary text
    // colour unless a rule sets another on them or on something between.
    sheet.windowRule({"background-color: " + color(themeColor::backgroundPrimary(theme)),
                      "color: " + color(themeColor::textPrimary(theme))});
    sheet.rule({".browser-workspace", ".split-pane", ".empty-tab-view"},
               {"background-color: " + color(themeColor::backgroundPrimary(theme))});
    // Without a backdrop blur the side columns sit on their own opaque background.
    sheet.rule({".browser-sidebar"},
               {"background-color: " + color(themeColor::backgroundSecondary(theme))});
    sheet.rule({".browser-right-panel"},
               {"background-color: " + color(themeColor::backgroundSecondary(theme))});
    // Both minimums are one pixel so that the class serves upright and level lines alike; the
    // length comes from the space the widget is given.
    sheet.rule({".chrome-divider"}, {"background-color: " + color(faintLine(theme)),
                                     "min-width: 1px", "min-height: 1px"});
    sheet.rule(
        {".nav-bar-divider"},
        {"background-color: " + color(theme.isDark ? Color::white(0.12) : Color::black(0.09)),
         "min-height: 1px"});
    // Transparent at rest but still one pixel wide, so the line has its place before it is seen.
    // The transition lets colour and width change over 80 ms in both directions.
    sheet.rule({".panel-resize-indicator"},
               {"background-color: rgba(0,0,0,0)", "min-width: 1px",
                "transition: background-color 80ms ease-out, min-width 80ms ease-out"});
    // The state classes are on the hit area and the colour goes to the indicator within it, so the
    // line lights up wherever in that area the pointer is.
    sheet.rule({".panel-resize-hit-area.hovering .panel-resize-indicator",
                ".panel-resize-hit-area.dragging .panel-resize-indicator"},
               {"background-color: " + color(themeColor::accent(theme).multiplyingOpacity(0.85))});
    // Adds to the rule above: while dragging, the line keeps the accent colour and grows from one
    // pixel to two. Hovering alone changes just the colour.
    sheet.rule({".panel-resize-hit-area.dragging .panel-resize-indicator"}, {"min-width: 2px"});

    sheet.rule({"button.panel-toggle-button", "button.sidebar-rail-button"}, plainButton());
    sheet.rule({"button.panel-toggle-button"},
               {"min-width: 24px", "min-height: 24px", "border-radius: 7px",
                "background-color: " + color(themeColor::neutralHoverFill(theme)),
                "box-shadow: none", "color: " + color(themeColor::panelToggleForeground(theme)),
                "-gtk-icon-size: 14px", "font-size: 13px", "font-weight: 600"});
    // Sets only what differs when collapsed; size, rounding and icon size still come from the rule
    // above.
    sheet.rule(
        {"button.panel-toggle-button.collapsed"},
        {"background-color: rgba(0,0,0,0)", "color: " + color(themeColor::textSecondary(theme))});
    sheet.rule({"button.sidebar-rail-button"},
               {"min-width: 30px", "min-height: 30px", "border-radius: 8px",
                "background-color: rgba(0,0,0,0)", "box-shadow: none",
                "color: " + color(themeColor::textSecondary(theme)), "-gtk-icon-size: 15px",
                "font-size: 14px", "font-weight: 500"});
    sheet.rule({"button.sidebar-rail-button.selected"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme)),
                "color: " + color(themeColor::textPrimary(theme))});
}

void writeNavigationBar(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Navigation bar and address pill.");
    sheet.rule({".address-pill"}, {"min-height: 28px", "padding: 0 11px"});
    sheet.rule({".address-pill-text"}, {"font-size: 12px", "font-weight: 400",
                                        "color: " + color(themeColor::textPrimary(theme))});
    // A radius of 1px is half of the bar's 2px height, which rounds its ends fully.
    sheet.rule({".address-loading-bar"},
               {"background-color: " + color(themeColor::accent(theme)), "min-height: 2px",
                "min-width: 86px", "border-radius: 1px"});
    sheet.rule({".security-secure"}, {"color: " + color(themeColor::success(theme))});
    sheet.rule({".security-local"}, {"color: " + color(themeColor::accent(theme))});
    // Insecure pages, warnings and the private badge share one colour; to change it for one of
    // them, take its selector out of this list.
    sheet.rule({".security-insecure", ".security-warning", ".private-badge"},
               {"color: " + color(themeColor::warning(theme))});
    sheet.rule({".security-unknown"}, {"color: " + color(themeColor::textMuted(theme))});
}

void writeTabs(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Vertical tab list.");
    sheet.rule({".vertical-tabs-header"},
               {"min-height: 42px", "padding: 0 12px", "font-size: 13px", "font-weight: 600",
                "color: " + color(themeColor::textPrimary(theme))});
    sheet.rule({".split-caption"}, {"font-size: 10px", "font-weight: 600", "padding: 0 8px",
                                    "color: " + color(themeColor::textMuted(theme))});
    sheet.rule({".vertical-tab-row"}, {"min-height: 32px", "padding: 0 8px", "border-radius: 7px",
                                       "background-color: rgba(0,0,0,0)", "box-shadow: none"});
    // The border is an inset ring, so a selected row keeps its height and its title does not
    // shift. Size, padding and rounding stay with the base rule.
    sheet.rule({".vertical-tab-row.selected"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme)),
                "box-shadow: " + insetBorder(0.7, themeColor::neutralSelectedBorder(theme))});
    sheet.rule({".tab-title"},
               {"font-size: 12px", "color: " + color(themeColor::textPrimary(theme))});
    sheet.rule({"button.tab-close-button"}, plainButton());
    // As specific as the reset before it, so by order the 16px minimums here win over the reset's
    // zeros.
    sheet.rule({"button.tab-close-button"},
               {"min-width: 16px", "min-height: 16px", "background-color: rgba(0,0,0,0)",
                "box-shadow: none", "color: " + color(themeColor::tabCloseForeground(theme)),
                "-gtk-icon-size: 10px", "font-size: 10px", "font-weight: 600"});
    sheet.rule({".tab-favicon-fallback"}, {"color: " + color(themeColor::textSecondary(theme))});
}

void writeTabStrip(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Top tab strip.");
    sheet.rule({".tab-strip-line"},
               {"min-height: 1px",
                "background-color: " +
                    color(theme.isDark ? Color::white(0.12) : Color::black(0.09))});
    sheet.rule({".tab-chip-surface"}, {"border-radius: 7px", "background-color: rgba(0,0,0,0)",
                                       "box-shadow: none"});
    // The class "selected" belongs to the chip, while fill and ring go to the surface inside it.
    // The extra classes in the selector make it win over the transparent base rule wherever it
    // stands.
    sheet.rule({".tab-chip.selected .tab-chip-surface"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme)),
                "box-shadow: " + insetBorder(0.7, themeColor::neutralSelectedBorder(theme))});
    sheet.rule({".tab-group-focus-bar"},
               {"min-width: 2px", "background-color: " + color(themeColor::accent(theme))});
    // No offset, so the glow spreads evenly to all sides. The dot and the bar below use the same
    // text and so look like one kind of marker.
    const std::string glow = "0 0 3px " + color(themeColor::accent(theme).multiplyingOpacity(0.35));
    // A radius of 3px on a box of 6 by 6 makes it a circle.
    sheet.rule({".tab-insertion-dot"},
               {"min-width: 6px", "min-height: 6px", "border-radius: 3px",
                "background-color: " + color(themeColor::accent(theme)), "box-shadow: " + glow});
    sheet.rule({".tab-insertion-bar"},
               {"min-width: 2px", "min-height: 24px", "border-radius: 1px",
                "background-color: " + color(themeColor::accent(theme)), "box-shadow: " + glow});
    // The outline is present from the start but transparent, so the targeted state has only a
    // colour to change, which the transition can animate. An outline takes no layout space, and
    // the offset of -1px draws its one pixel inside the edge.
    sheet.rule({".new-window-drop-target"},
               {"padding: 0 10px", "min-height: 24px", "border-radius: 7px", "font-size: 11px",
                "font-weight: 600", "color: " + color(themeColor::textPrimary(theme)),
                "outline: 1px solid rgba(0,0,0,0)", "outline-offset: -1px",
                "transition: transform 120ms ease-out, outline-color 120ms ease-out"});
    sheet.rule({".new-window-drop-target image"}, {"-gtk-icon-size: 11px"});
    // A transform changes how the target is drawn, not the space it was given, so growing by 4
    // percent pushes no neighbour aside.
    sheet.rule({".new-window-drop-target.targeted"},
               {"outline-color: " + color(themeColor::accent(theme).multiplyingOpacity(0.8)),
                "transform: scale(1.04)"});
}

void writePaneOverlays(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Find bar, empty tab and zen badge.");
    // The four paddings are top, right, bottom and left, so the trailing value comes before the
    // leading one.
    sheet.rule({".find-bar"}, {"min-height: " + px(FindBarAppearance::height),
                               "padding: 0 " + px(FindBarAppearance::trailingPadding) + " 0 " +
                                   px(FindBarAppearance::leadingPadding)});
    sheet.rule({".find-bar-icon"},
               {"color: " + color(themeColor::textMuted(theme)), "-gtk-icon-size: 12px"});
    // Takes the entry's own frame, background and minimum height away, so the bar's surface shows
    // behind the typed text and the bar's height is set by its own rule. GTK places a `text` node
    // inside an entry, and that node needs the same treatment.
    sheet.rule({".find-bar entry", ".find-bar text"},
               {"background: none", "border: none", "box-shadow: none", "outline: none",
                "min-height: 0", "padding: 0", "font-size: 12px",
                "color: " + color(themeColor::textPrimary(theme))});
    // The "tnum" feature asks the font for digits of equal width, so the counter does not jitter
    // as its numbers change.
    sheet.rule({".find-counter"},
               {"font-size: 10px", "font-weight: 500", "font-feature-settings: \"tnum\"",
                "color: " + color(themeColor::textMuted(theme))});
    sheet.rule({".find-counter.warning"}, {"color: " + color(themeColor::warning(theme))});
    sheet.rule({".empty-tab-icon"},
               {"color: " + color(themeColor::textMuted(theme)), "-gtk-icon-size: 34px"});
    sheet.rule({"button.update-button"}, plainButton());
    // Equal digit widths and a minimum of 28px keep the button's layout steady while the
    // percentage goes up.
    sheet.rule({".update-button-percent"},
               {"font-size: 11pt", "font-weight: 600", "font-feature-settings: \"tnum\"",
                "min-width: 28px"});
    // A fixed CSS colour, the same in each theme, unlike the neighbouring rules that ask the
    // theme.
    sheet.rule({".update-failed"}, {"color: orange"});
    sheet.rule({".update-available"}, {"color: " + color(themeColor::accent(theme))});
    // Opaque, so its text reads the same over any page.
    sheet.rule({".status-bubble"},
               {"padding: 5px 10px", "border-radius: 8px", "font-size: 12px",
                "color: " + color(themeColor::textPrimary(theme)),
                "background-color: " + color(themeColor::backgroundSecondary(theme)),
                "box-shadow: " + insetBorder(1, themeColor::border(theme)) + ", 0 2px 8px " +
                    color(Color::black(theme.isDark ? 0.45 : 0.18))});
    // A warning's tint over the workspace, opaque so that the page never shows through.
    sheet.rule({".start-notice"},
               {"padding: 6px 10px 6px 14px", "font-size: 12px",
                "color: " + color(themeColor::textPrimary(theme)),
                "background-color: " +
                    color(themeColor::composited(
                        themeColor::warning(theme).multiplyingOpacity(theme.isDark ? 0.18 : 0.14),
                        themeColor::backgroundPrimary(theme))),
                "box-shadow: inset 0 -1px " + color(faintLine(theme))});
    sheet.rule({".start-notice-icon"},
               {"color: " + color(themeColor::warning(theme)), "-gtk-icon-size: 14px"});
    sheet.rule({".zen-badge"},
               {"padding: 4px 8px", "font-family: monospace", "font-size: 10px", "font-weight: 700",
                "color: " + color(themeColor::textMuted(theme))});
}

void writePrompts(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Prompt cards, agent activity and the tab switcher.");
    // The cards fade with their slide: GTK's revealer cannot slide and crossfade at once.
    sheet.rule({".prompt-fade"}, {"opacity: 0", "transition: opacity 160ms ease-in-out"});
    // promptWidgets::fadeIn adds "presented" and fadeOut removes it. The transition is on the base
    // class, which stays, so the opacity is animated both ways.
    sheet.rule({".prompt-fade.presented"}, {"opacity: 1"});
    // This class and "text-muted" are not tied to prompts: a widget in a themed window that bears
    // one takes its colour, as the image in promptWidgets::badge does. A change here reaches well
    // beyond the cards.
    sheet.rule({".accent"}, {"color: " + color(themeColor::accent(theme))});
    sheet.rule({".text-muted"}, {"color: " + color(themeColor::textMuted(theme))});
    sheet.rule({".prompt-title", ".activity-title"},
               {"font-size: 13px", "font-weight: 600",
                "color: " + color(themeColor::textPrimary(theme))});
    sheet.rule({".prompt-subtitle"},
               {"font-size: 12px", "color: " + color(themeColor::textSecondary(theme))});
    sheet.rule({".activity-section"}, {"font-size: 11px", "font-weight: 500",
                                       "color: " + color(themeColor::textMuted(theme))});
    sheet.rule({".activity-message"},
               {"font-size: 12px", "color: " + color(themeColor::textSecondary(theme))});
    sheet.rule({".activity-detail"}, {"font-family: monospace", "font-size: 11px",
                                      "color: " + color(themeColor::textMuted(theme))});
    sheet.rule({".activity-divider"},
               {"min-height: 1px", "background-color: " +
                                       color(themeColor::border(theme).multiplyingOpacity(0.55))});
    sheet.rule({".activity-hint image"}, {"-gtk-icon-size: 13px"});
    sheet.rule({".autofill-username"}, {"font-size: 12px", "font-weight: 500",
                                        "color: " + color(themeColor::textPrimary(theme))});
    sheet.rule({".switcher-row"},
               {"border-radius: 7px", "background-color: rgba(0,0,0,0)"});
    sheet.rule({".switcher-row.marked"},
               {"background-color: " + color(themeColor::surfaceActive(theme))});
    sheet.rule({".switcher-title"}, {"font-size: 12px", "font-weight: 600",
                                     "color: " + color(themeColor::textPrimary(theme))});
    // Sets the size alone; the colour still comes from the general "text-muted" rule.
    sheet.rule({".switcher-row .text-muted"}, {"font-size: 10px"});
}

void writePalette(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Command palette: surface, header, rows, empty state and quick actions.");
    // Made into text once, since many of the rules below repeat them.
    const std::string muted = color(themeColor::textMuted(theme));
    const std::string secondary = color(themeColor::textSecondary(theme));
    const std::string primary = color(themeColor::textPrimary(theme));
    const std::string rowFill = color(themeColor::rowFill(theme));
    const std::string rowBorder = insetBorder(0.7, themeColor::rowBorder(theme));
    sheet.rule({".palette-shield"}, {"background: none"});
    // The surface grows from 0.98 about its centre as the layer fades in, and shrinks back
    // as it fades out (the view toggles "entering").
    sheet.rule({".command-palette-surface"},
               {"transform-origin: 50% 50%", "transition: transform 160ms ease-in-out",
                "transform: none"});
    // Two classes outweigh the single one above, so 0.98 holds for as long as "entering" is set.
    // The transition stays on the base rule and so serves growing and shrinking.
    sheet.rule({".command-palette-surface.entering"}, {"transform: scale(0.98)"});
    sheet.rule({".palette-header"},
               {"min-height: 38px", "padding: 0 13px", "background-color: " + rowFill});
    sheet.rule({".palette-mode-icon"}, {"color: " + muted, "-gtk-icon-size: 15px"});
    sheet.rule({"entry.palette-search-field"},
               {"background: none", "border: none", "box-shadow: none", "outline: none",
                "min-height: 0", "padding: 0", "font-size: 14px", "color: " + primary});
    sheet.rule({".palette-action-indicator"},
               {"font-size: 10px", "font-weight: 600", "color: " + secondary, "padding: 4px 8px",
                "background-color: " + rowFill, "border-radius: 6px"});
    sheet.rule({".palette-divider"},
               {"min-height: 1px",
                "background-color: " + color(themeColor::glassBorder(theme, GlassSurfaceRole::palette))});
    // The scrolled window and the viewport within it can each paint a background. Both are
    // cleared, or the list would cover the palette's surface with a plain block.
    sheet.rule({"scrolledwindow.palette-list", ".palette-list > viewport"}, {"background: none"});
    sheet.rule({".palette-group-title"}, {"font-size: 10px", "font-weight: 700", "color: " + muted,
                                          "padding: 6px 13px 2px 13px"});
    sheet.rule({".palette-row"}, {"min-height: 44px", "padding: 0 10px", "border-radius: 8px",
                                  "background-color: rgba(0,0,0,0)", "box-shadow: none"});
    // The mark is a class set by code and not ":hover", so it need not follow the pointer and can
    // move with the keyboard as well.
    sheet.rule({".palette-row.highlighted"},
               {"background-color: " + color(themeColor::rowHoverFill(theme)),
                "box-shadow: " + rowBorder});
    sheet.rule({".palette-row-icon"}, {"min-width: 24px", "min-height: 24px", "border-radius: 6px",
                                       "color: " + secondary, "-gtk-icon-size: 12px"});
    // Icon and title are restyled through the row's class, so setting "highlighted" on the row
    // alone changes all its parts together.
    sheet.rule({".palette-row.highlighted .palette-row-icon"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme)),
                "color: " + primary});
    sheet.rule({".palette-row-title"},
               {"font-size: 12px", "font-weight: 600", "color: " + secondary});
    sheet.rule({".palette-row.highlighted .palette-row-title"}, {"color: " + primary});
    sheet.rule({".palette-row-subtitle"}, {"font-size: 10px", "color: " + muted});
    // A radius far above half the height is scaled down to what fits, so the capsule has round
    // ends at whatever height its text gives it. Its fill is the text's own colour at 0.12 of the
    // opacity.
    sheet.rule({".palette-active-capsule"},
               {"font-size: 10px", "font-weight: 600",
                "color: " + color(themeColor::success(theme)), "padding: 3px 7px",
                "background-color: " + color(themeColor::success(theme).multiplyingOpacity(0.12)),
                "border-radius: 999px"});
    sheet.rule({".palette-chip"},
               {"font-size: 10px", "font-weight: 600", "color: " + muted, "padding: 4px 7px",
                "background-color: " + rowFill, "border-radius: 6px"});
    sheet.rule({".palette-empty-icon"},
               {"min-width: 46px", "min-height: 46px", "border-radius: 9px",
                "background-color: " + rowFill, "box-shadow: " + rowBorder,
                "color: " + color(themeColor::textMuted(theme).multiplyingOpacity(0.7)),
                "-gtk-icon-size: 24px"});
    sheet.rule({".palette-empty-message"}, {"font-size: 13px", "color: " + muted});
    sheet.rule({".palette-actions-heading"},
               {"font-size: 10px", "font-weight: 700", "color: " + muted, "padding: 8px 16px 0 16px"});
    // A flow box wraps each of its items in a `flowboxchild` node with padding and selection looks
    // of its own. These are cleared so that only the button inside is seen and the grid's spacing
    // is not widened.
    sheet.rule({"flowbox.palette-actions-grid > flowboxchild"},
               {"padding: 0", "margin: 0", "background: none", "outline: none", "border: none"});
    sheet.rule({"button.palette-action-button"}, plainButton());
    sheet.rule({"button.palette-action-button"},
               {"min-height: 30px", "padding: 0 9px", "border-radius: 7px",
                "background-color: " + rowFill, "box-shadow: " + rowBorder,
                "color: " + secondary, "-gtk-icon-size: 12px"});
    sheet.rule({".palette-action-title"}, {"font-size: 11px", "font-weight: 600"});
}

// The desktop's own widgets inside our windows (window buttons, menu buttons, their
// popovers, selected text) take the window's theme, not the desktop's light default: each
// reads at full contrast on the surface behind it.
void writeDesktopWidgets(SheetWriter& sheet, const ThemeSchema& theme)
{
    sheet.comment("Desktop widgets in the chrome: window buttons, menus, selection.");
    const std::string primary = color(themeColor::textPrimary(theme));
    const std::string secondary = color(themeColor::textSecondary(theme));
    // These selectors name GTK's own nodes, so the scope in front is what keeps them to themed
    // windows. They prevail over the desktop theme because installSheet adds the provider at
    // application priority, which counts before specificity.
    sheet.rule({"windowcontrols > button"},
               {"color: " + secondary, "background: none", "box-shadow: none",
                "text-shadow: none", "-gtk-icon-shadow: none"});
    // The button's own background is cleared above; its fill is on the image inside, in one
    // strength each for rest, hover and press.
    sheet.rule({"windowcontrols > button > image"},
               {"background-color: " + color(themeColor::neutralHoverFill(theme))});
    sheet.rule({"windowcontrols > button:hover", "windowcontrols > button:active"},
               {"color: " + primary});
    sheet.rule({"windowcontrols > button:hover > image"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme))});
    // After the hover rule, because a pressed button is usually hovered too: with equal
    // specificity the later fill is the one that shows.
    sheet.rule({"windowcontrols > button:active > image"},
               {"background-color: " + color(themeColor::neutralPressedFill(theme))});

    // At the symbols' own 16 px their one-pixel strokes land on whole pixels; scaled down
    // they blur into a dim grey.
    sheet.rule({"menubutton.toolbar-icon-button > button", "menubutton.tab-layout-menu > button"},
               {"color: " + primary, "background: none", "box-shadow: none",
                "text-shadow: none", "-gtk-icon-shadow: none", "border: none",
                "-gtk-icon-size: 16px"});
    // The bar is a filled box and not an icon, so the text colour goes in as its background.
    sheet.rule({".main-menu-glyph-bar"},
               {"background-color: " + primary, "min-width: 14px", "min-height: 2px"});
    // A menu button wraps an inner button, and hover and checked are states of that inner node. It
    // stays checked while its menu is open, so the fill remains when the pointer moves on into the
    // popover.
    sheet.rule({"menubutton.toolbar-icon-button > button:hover",
                "menubutton.tab-layout-menu > button:hover",
                "menubutton.toolbar-icon-button > button:checked",
                "menubutton.tab-layout-menu > button:checked"},
               {"color: " + primary,
                "background-color: " + color(themeColor::neutralHoverFill(theme))});

    // A popover has a surface of its own but is still a descendant of the window in the CSS tree,
    // so the window's scope reaches it. Contents and arrow are separate nodes and take the same
    // colours, or the arrow would stand out from the body.
    sheet.rule({"popover > contents", "popover > arrow"},
               {"background-color: " + color(themeColor::surface(theme)),
                "border-color: " + color(themeColor::border(theme)), "color: " + primary});
    // Without a compositor the popover's window shows black wherever it is not painted.
    sheet.rule({"popover.solid-popover > contents"},
               {"box-shadow: none", "border-radius: 0", "margin: 0"});
    sheet.rule({"popover modelbutton", "popover label"}, {"color: " + primary});
    sheet.rule({"popover modelbutton:hover", "popover modelbutton:selected"},
               {"background-color: " + color(themeColor::neutralSelectedFill(theme))});
    // The label is named as well, because "popover label" above sets a colour directly on it and
    // that would win over one inherited from the disabled button. The added ":disabled" makes this
    // selector the more specific one.
    sheet.rule({"popover modelbutton:disabled", "popover modelbutton:disabled label"},
               {"color: " + color(themeColor::textMuted(theme))});
    sheet.rule({"popover separator"}, {"background-color: " + color(faintLine(theme))});

    // The accent at a strength that keeps the theme's text readable over it.
    const Color selection = themeColor::accent(theme).multiplyingOpacity(theme.isDark ? 0.45 : 0.25);
    // GTK gives selected text a `selection` node inside an entry's text or a label. The text keeps
    // the theme's primary colour there, so the background alone marks the selection.
    sheet.rule({"selection", "text > selection", "text > selection:focus-within",
                "label > selection"},
               {"background-color: " + color(selection), "color: " + primary});
}

} // namespace

// Makes a class name from the theme's id: an id of "my theme.2" gives "theme-my-theme-2". It works
// byte by byte, so a letter of two UTF-8 bytes becomes two hyphens. The "theme-" prefix lets the
// name start with a letter even when the id starts with a digit, and applyTheme finds a window's
// old theme class by it. An empty id gives the prefix alone.
std::string ChromeStyleSheet::themeClass(const ThemeSchema& theme)
{
    std::string result = "theme-";
    for (const char c : theme.id) {
        // The ranges are written out because std::isalnum depends on the locale and is undefined
        // for negative char values.
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        result += plain ? c : '-';
    }
    return result;
}

// The text depends on the theme alone, so equal themes give equal texts; installSheet relies on
// this to leave a loaded sheet as it is.
std::string ChromeStyleSheet::css(const ThemeSchema& theme)
{
    SheetWriter sheet("." + themeClass(theme));
    writeShell(sheet, theme);
    writeGlassSurfaces(sheet, theme);
    // The order of these calls decides when one widget has classes from two sections with equal
    // specificity. The radius classes come before the pane overlays, so a "status-bubble" that
    // also had "radius-4" would keep its own 8px.
    writeCornerRadii(sheet);
    writeToolbarIconButton(sheet, theme);
    writeNavigationBar(sheet, theme);
    writeTabs(sheet, theme);
    writeTabStrip(sheet, theme);
    writePaneOverlays(sheet, theme);
    writePrompts(sheet, theme);
    writePalette(sheet, theme);
    writeDesktopWidgets(sheet, theme);
    // The header shows the cleaned class name and not the raw id, so no character of an id can
    // close the CSS comment early.
    return "/* Tavrin chrome, theme \"" + themeClass(theme) + "\" */\n" + sheet.take();
}

} // namespace tavrin
