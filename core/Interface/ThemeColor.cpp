/*
 * Turns a theme's colour texts into numeric colours and derives the tints, glass edges and legible
 * glyph colours painted with them. Hex parsing comes first: text is trimmed, read as one number
 * and split into bytes, so malformed text still yields some colour. Neutral tints skip the texts
 * and take white or black by the theme's darkness. The legibility helpers build on both: a
 * translucent tint is flattened onto a background, contrast is measured there, and the foreground
 * is moved until it passes. The functions share no state, so they can be called in any order.
 */
#include "Interface/ThemeColor.hpp"

#include "Support/Hex.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrin {

namespace {

// Drops every code point that is not a letter, mark or number from both ends: the "#"
// and surrounding blanks go, anything inside stays.
std::u32string trimmedToAlphanumerics(std::string_view text)
{
    std::u32string codePoints = text::codePoints(text);
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && !text::isAlphanumeric(codePoints[begin])) {
        ++begin;
    }
    // Stopping at begin keeps text with nothing alphanumeric from running past its start; it comes
    // back empty.
    while (end > begin && !text::isAlphanumeric(codePoints[end - 1])) {
        --end;
    }
    return codePoints.substr(begin, end - begin);
}

// The leading hexadecimal number, after an optional "0x"; saturates at the largest
// value and reads 0 when there are no digits. What follows the digits is ignored.
std::uint64_t leadingHexNumber(std::u32string_view text)
{
    // The prefix is dropped only when a hex digit follows it; a bare "0x" reads as its own zero
    // and stops at the x.
    if (text.size() > 2 && text[0] == U'0' && (text[1] == U'x' || text[1] == U'X') &&
        hex::digitValue(text[2]) >= 0) {
        text.remove_prefix(2);
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char32_t c : text) {
        const int digit = hex::digitValue(c);
        if (digit < 0) {
            break;
        }
        // The test comes before the shift, so no high bits are lost. Once at the largest value,
        // further digits leave it there.
        value = value > (largest >> 4) ? largest : (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Picks one byte of the packed number and scales it to 0 to 1: 0x4f8cff shifted by 16 leaves 0x4f,
// 79, about 0.31.
double channel(std::uint64_t value, int shift)
{
    return static_cast<double>((value >> shift) & 0xFF) / 255.0;
}

Color neutral(const ThemeSchema& theme, double darkOpacity, double lightOpacity)
{
    return theme.isDark ? Color::white(darkOpacity) : Color::black(lightOpacity);
}

// Opacities for one surface role. The rows in glassStrengths fill these by position, so the field
// order must match them.
struct GlassStrengths {
    double darkBorder;
    double lightBorder;
    double darkHighlight;
    double lightHighlight;
};

GlassStrengths glassStrengths(GlassSurfaceRole role)
{
    switch (role) {
    case GlassSurfaceRole::chrome:
    case GlassSurfaceRole::tabBar:
        return {0.12, 0.09, 0.055, 0.14};
    case GlassSurfaceRole::palette:
        return {0.14, 0.1, 0.055, 0.16};
    case GlassSurfaceRole::panel:
    case GlassSurfaceRole::overlay:
        return {0.13, 0.1, 0.05, 0.14};
    case GlassSurfaceRole::control:
        return {0.11, 0.08, 0.045, 0.12};
    }
    // A role value that matches no case gets the same strengths as the chrome.
    return {0.12, 0.09, 0.055, 0.14};
}

} // namespace

// Six digits put red in bits 16 to 23, while eight shift every colour up a byte to make room for
// opacity: "#4f8cff80" has opacity 0x80, about 0.5. Text with no leading hex digit reads as zero,
// so "red" becomes opaque black.
Color Color::fromHex(std::string_view text)
{
    const std::u32string trimmed = trimmedToAlphanumerics(text);
    const std::uint64_t value = leadingHexNumber(trimmed);
    // The form is told by the length of the text, not by how many digits were read.
    if (text::graphemeCount(text::fromCodePoints(trimmed)) == 8) {
        return {channel(value, 24), channel(value, 16), channel(value, 8), channel(value, 0)};
    }
    return {channel(value, 16), channel(value, 8), channel(value, 0), 1.0};
}

std::string Color::cssText() const
{
    // Clamping first keeps an out-of-range component inside 0 to 255; 0.5 gives 127.5, which
    // rounds to 128.
    auto byte = [](double component) {
        return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
    };
    // GTK sets the user's locale at start-up, and printf would then write "0,5" under a
    // comma locale, which no style sheet reads. to_chars always writes a full stop.
    char alpha[32];
    const auto written = std::to_chars(alpha, alpha + sizeof alpha, std::clamp(opacity, 0.0, 1.0),
                                       std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the text must end at written.ptr.
    return "rgba(" + std::to_string(byte(red)) + "," + std::to_string(byte(green)) + "," +
           std::to_string(byte(blue)) + "," + std::string(alpha, written.ptr) + ")";
}

namespace themeColor {

Color backgroundPrimary(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.backgroundPrimary);
}
Color backgroundSecondary(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.backgroundSecondary);
}
Color backgroundTertiary(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.backgroundTertiary);
}
Color surface(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.surface);
}
Color surfaceHover(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.surfaceHover);
}
Color surfaceActive(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.surfaceActive);
}
Color border(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.border);
}
Color textPrimary(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.textPrimary);
}
Color textSecondary(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.textSecondary);
}
Color textMuted(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.textMuted);
}
Color accent(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.accent);
}
Color success(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.success);
}
Color warning(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.warning);
}
Color error(const ThemeSchema& theme)
{
    return Color::fromHex(theme.colors.error);
}

// Hover, selected and pressed fills grow stronger in that order under both themes: 0.09, 0.115,
// 0.145 in dark and 0.06, 0.07, 0.095 in light. Keep that order when tuning one of them.
Color neutralHoverFill(const ThemeSchema& theme)
{
    return neutral(theme, 0.09, 0.06);
}
Color neutralSelectedFill(const ThemeSchema& theme)
{
    return neutral(theme, 0.115, 0.07);
}
Color neutralPressedFill(const ThemeSchema& theme)
{
    return neutral(theme, 0.145, 0.095);
}
Color neutralSelectedBorder(const ThemeSchema& theme)
{
    return neutral(theme, 0.18, 0.11);
}
Color splitFocusBorder(const ThemeSchema& theme)
{
    return neutral(theme, 0.14, 0.1);
}
Color splitFocusAccent(const ThemeSchema& theme)
{
    return neutral(theme, 0.2, 0.14);
}
Color splitResizeTrack(const ThemeSchema& theme)
{
    return neutral(theme, 0.08, 0.065);
}
// Three times the resting track's opacity in a dark theme, 0.24 against 0.08, so the change shows
// on a thin strip.
Color splitResizeHover(const ThemeSchema& theme)
{
    return neutral(theme, 0.24, 0.18);
}
Color rowFill(const ThemeSchema& theme)
{
    return neutral(theme, 0.085, 0.05);
}
Color rowBorder(const ThemeSchema& theme)
{
    return neutral(theme, 0.11, 0.075);
}
Color rowHoverFill(const ThemeSchema& theme)
{
    return neutral(theme, 0.115, 0.075);
}

Color glassBorder(const ThemeSchema& theme, GlassSurfaceRole role)
{
    const GlassStrengths strengths = glassStrengths(role);
    return neutral(theme, strengths.darkBorder, strengths.lightBorder);
}

Color glassHighlight(const ThemeSchema& theme, GlassSurfaceRole role)
{
    const GlassStrengths strengths = glassStrengths(role);
    return Color::white(theme.isDark ? strengths.darkHighlight : strengths.lightHighlight);
}

namespace {

// Undoes the sRGB encoding so light can be summed linearly: 0.5 becomes about 0.21. Inside
// themeColor this hides the byte-picking function of the same name.
double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0. Opacity is ignored, which is why
// translucent fills must go through composited() before being measured.
double luminance(const Color& color)
{
    return 0.2126 * channel(color.red) + 0.7152 * channel(color.green) +
           0.0722 * channel(color.blue);
}

Color mixed(const Color& from, const Color& to, double amount)
{
    auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue),
            mix(from.opacity, to.opacity)};
}

} // namespace

// Taking the larger luminance on top makes the argument order irrelevant, and the 0.05 keeps black
// from dividing by zero. White on black gives 1.05 / 0.05 = 21.
double contrastRatio(const Color& first, const Color& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Color composited(const Color& top, const Color& under)
{
    const double alpha = std::clamp(top.opacity, 0.0, 1.0);
    auto over = [alpha](double t, double u) { return t * alpha + u * (1 - alpha); };
    return {over(top.red, under.red), over(top.green, under.green), over(top.blue, under.blue),
            1};
}

Color readableOn(const Color& foreground, std::initializer_list<Color> backgrounds,
                 const ThemeSchema& theme, double ratio)
{
    // One failing background rejects the colour; with an empty list everything passes and the
    // foreground returns unchanged.
    const auto reads = [&](const Color& color) {
        for (const Color& background : backgrounds) {
            if (contrastRatio(color, background) < ratio) {
                return false;
            }
        }
        return true;
    };
    if (reads(foreground)) {
        return foreground;
    }
    // Toward the theme's text colour, then on to white or black, in small steps so the
    // colour keeps as much of its hue as legibility allows.
    const Color text = textPrimary(theme);
    const Color extreme = theme.isDark ? Color::white() : Color::black();
    // Steps of 2.5 percent, ending on the text colour itself. The first passing step wins, so the
    // search must run upward from the foreground.
    for (int step = 1; step <= 40; ++step) {
        const double amount = step / 40.0;
        const Color candidate = amount <= 1 ? mixed(foreground, text, amount) : text;
        if (reads(candidate)) {
            return candidate;
        }
    }
    // Reached only when the theme's text colour also fails; it continues from there in steps of 5
    // percent.
    for (int step = 1; step <= 20; ++step) {
        const Color candidate = mixed(text, extreme, step / 20.0);
        if (reads(candidate)) {
            return candidate;
        }
    }
    // The best this direction offers, returned even though it misses the ratio, so callers get a
    // colour but no guarantee of contrast.
    return extreme;
}

// The fill is flattened onto both backgrounds, and one accent shade must pass on each, so the
// glyph keeps its colour wherever the toggle sits.
Color panelToggleForeground(const ThemeSchema& theme)
{
    const Color fill = neutralHoverFill(theme);
    return readableOn(accent(theme),
                      {composited(fill, backgroundSecondary(theme)),
                       composited(fill, backgroundPrimary(theme))},
                      theme);
}

// Measured against the selected fill, which is stronger than the hover fill; changing that opacity
// can change this glyph's colour too.
Color tabCloseForeground(const ThemeSchema& theme)
{
    const Color fill = neutralSelectedFill(theme);
    return readableOn(textMuted(theme),
                      {composited(fill, backgroundSecondary(theme)),
                       composited(fill, backgroundPrimary(theme))},
                      theme);
}

} // namespace themeColor
} // namespace tavrin
