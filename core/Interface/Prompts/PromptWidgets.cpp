#include "Interface/Prompts/PromptWidgets.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"

#include <gtkmm.h>

namespace tavrin::promptWidgets {

namespace {

// The card's width sets the lines, not the text: the label asks for little. Not less than a
// few characters though: an ellipsized label's minimum is its "…", and a natural width
// below it is a measure GTK warns about.
constexpr int lineLimitedNaturalChars = 12;

// GTK measures a wrapping label's minimum height for a width not yet known on a layout of
// unlimited width, and Pango cuts no layout of unlimited width to its line limit: every
// hard line break of the text is a line there. Its natural height is measured at its
// natural width, where the limit holds. A text with more hard lines than the label shows
// (an agent's detail of seven lines in four) would so ask for a minimum height above its
// natural one, which GTK warns about each time the card is measured. The label never needs
// more than its limited lines: its minimum is at most its natural height.
class LineLimitedLabel final : public Gtk::Label {
public:
    explicit LineLimitedLabel(const Glib::ustring& text)
        : Glib::ObjectBase("TavrinLineLimitedLabel"), Gtk::Label(text)
    {
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline,
                                  naturalBaseline);
        if (orientation == Gtk::Orientation::VERTICAL && minimum > natural) {
            minimum = natural;
            minimumBaseline = naturalBaseline;
        }
    }
};

} // namespace

Gtk::Image* symbolImage(std::string_view symbol, int pixelSize)
{
    auto* image = Gtk::make_managed<Gtk::Image>();
    if (auto name = freedesktopIconName(symbol)) {
        image->set_from_icon_name(std::string(*name));
    } else {
        image->set_from_icon_name("image-missing");
    }
    image->set_pixel_size(pixelSize);
    return image;
}

Gtk::Widget* badge(std::string_view symbol, int side, int pixelSize, double cornerRadius)
{
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(side, side);
    // Exactly its square: the centred image must not make the badge take a row's spare
    // width (a child's expansion would otherwise pass to the box).
    box->set_hexpand(false);
    box->set_vexpand(false);
    box->set_halign(Gtk::Align::CENTER);
    box->set_valign(Gtk::Align::CENTER);
    auto* image = symbolImage(symbol, pixelSize);
    image->set_hexpand(true);
    image->set_halign(Gtk::Align::CENTER);
    image->add_css_class("accent");
    box->append(*image);
    chromeStyle::glassSurface(*box, GlassSurfaceRole::control, cornerRadius, true, false);
    return box;
}

Gtk::Label* oneLineLabel(const std::string& text, const char* cssClass, int maxChars)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    label->set_max_width_chars(maxChars);
    label->add_css_class(cssClass);
    return label;
}

Gtk::Label* lineLimitedLabel(const std::string& text, int lines)
{
    auto* label = Gtk::make_managed<LineLimitedLabel>(text);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_lines(lines);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_max_width_chars(lineLimitedNaturalChars);
    label->set_hexpand(true);
    return label;
}

void fadeIn(Gtk::Widget& card)
{
    card.add_css_class("prompt-fade");
    // A class added before the first frame is not animated: wait for one.
    card.add_tick_callback([&card](const Glib::RefPtr<Gdk::FrameClock>&) {
        card.add_css_class("presented");
        return false;
    });
}

void fadeOut(Gtk::Widget& card)
{
    card.remove_css_class("presented");
}

void clipOnlyWhileSliding(Gtk::Revealer& revealer)
{
    const auto follow = [&revealer] {
        const bool arrived = revealer.get_reveal_child() && revealer.get_child_revealed();
        revealer.set_overflow(arrived ? Gtk::Overflow::VISIBLE : Gtk::Overflow::HIDDEN);
    };
    revealer.property_reveal_child().signal_changed().connect(follow);
    revealer.property_child_revealed().signal_changed().connect(follow);
    follow();
}

} // namespace tavrin::promptWidgets
