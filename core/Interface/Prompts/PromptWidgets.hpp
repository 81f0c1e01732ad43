#pragma once

// Small pieces the prompt cards and overlays share: symbols, badges, one-line labels and
// the cards' fade.

#include <string>
#include <string_view>

namespace Gtk {
class Image;
class Label;
class Revealer;
class Widget;
} // namespace Gtk

namespace tavrin::promptWidgets {

// The symbol's desktop icon at the size, or the missing-icon image.
Gtk::Image* symbolImage(std::string_view symbol, int pixelSize);
// The symbol in the accent colour, centred on a square of control glass (stroke, no shadow).
Gtk::Widget* badge(std::string_view symbol, int side, int pixelSize, double cornerRadius);
// A label cut to one line with an ellipsis, at most `maxChars` wide.
Gtk::Label* oneLineLabel(const std::string& text, const char* cssClass, int maxChars);
// A label that wraps to the width it is given and shows at most `lines` lines, the last
// cut with an ellipsis; it asks for little width of its own (the card sets the lines).
Gtk::Label* lineLimitedLabel(const std::string& text, int lines);
// Fades the card in through its CSS opacity transition (class "prompt-fade", then
// "presented" one frame after it is mapped, so the change is animated), and out when
// `presented` is cleared.
void fadeIn(Gtk::Widget& card);
void fadeOut(Gtk::Widget& card);
// A revealer clips its child to slide it; once the card has arrived it draws whole again,
// shadow and rounded corners outside its edges included.
void clipOnlyWhileSliding(Gtk::Revealer& revealer);

} // namespace tavrin::promptWidgets
