#include "Interface/Prompts/PasswordPromptViews.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Prompts/PromptWidgets.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/GlassShadowLayer.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tavrin {

using namespace promptWidgets;

namespace {

Gtk::Box* titleAndLine(const std::string& title, const std::string& line, const char* lineName,
                       Gtk::Label*& headingOut,
                       const std::optional<std::string>& frameNote = std::nullopt)
{
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    texts->set_valign(Gtk::Align::START);
    texts->set_hexpand(true);
    // In a narrow pane the title breaks between its words rather than pushing the card's
    // buttons out of the pane.
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->set_xalign(0);
    heading->set_wrap(true);
    // In the narrowest panes a word wider than the card breaks too.
    heading->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    heading->add_css_class("prompt-title");
    texts->append(*heading);
    headingOut = heading;
    // Asks for little width; cut with "…" where narrow, the whole line in its tooltip.
    auto* detail = Gtk::make_managed<OneLineLabel>(line);
    detail->add_css_class("prompt-subtitle");
    detail->set_max_width_chars(1);
    detail->set_name(lineName);
    detail->set_hexpand(true);
    texts->append(*detail);
    // Whose login it is, when the form is in a frame of another site than the page: never
    // cut, broken over lines instead.
    if (frameNote) {
        auto* note = Gtk::make_managed<Gtk::Label>(*frameNote);
        note->set_xalign(0);
        note->set_wrap(true);
        note->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        note->set_max_width_chars(1);
        note->set_hexpand(true);
        note->add_css_class("prompt-subtitle");
        note->set_name("password-frame-note");
        texts->append(*note);
    }
    return texts;
}

// The width of the label's longest word in its own font: the least at which it wraps
// without breaking a word.
int longestWordWidth(Gtk::Label& label)
{
    int widest = 0;
    const Glib::ustring text = label.get_text();
    Glib::ustring::size_type start = 0;
    while (start < text.size()) {
        Glib::ustring::size_type end = text.find(' ', start);
        if (end == Glib::ustring::npos)
            end = text.size();
        if (end > start) {
            int width = 0, height = 0;
            label.create_pango_layout(text.substr(start, end - start))
                ->get_pixel_size(width, height);
            widest = std::max(widest, width);
        }
        start = end + 1;
    }
    return widest;
}

// Its natural width with its margins (a measure counts them).
int naturalWidth(Gtk::Widget& widget)
{
    int minimum = 0, natural = 0, ignored = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    return natural;
}

// How much of a user name a Fill row asks room for before its button moves under it.
constexpr int autofillNameNaturalChars = 14;

// Buttons that keep together: side by side at their natural widths while the line has room,
// one under another when it has not. Never wider than they ask, so beside the texts they
// stand at the card's trailing edge.
Gtk::Widget* controlGroup(const std::vector<Gtk::Widget*>& controls, int spacing)
{
    auto* group = Gtk::make_managed<PanelButtonRow>(spacing, false);
    group->set_hexpand(false);
    group->set_valign(Gtk::Align::START);
    for (Gtk::Widget* control : controls)
        group->append(*control);
    return group;
}

// A button whose title ends in "…" where the card is narrower than the whole title (in
// the narrowest panes), its tooltip then reading the title whole; wherever the title fits
// it shows whole and has no tooltip.
class ShorteningButton final : public Gtk::Button {
public:
    explicit ShorteningButton(const std::string& title) : Gtk::Button(title)
    {
        if (auto* label = dynamic_cast<Gtk::Label*>(get_child()))
            label->set_ellipsize(Pango::EllipsizeMode::END);
        // The button lays its title out itself (as its usual layout would) so that it learns
        // each time whether the title is cut.
        gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        if (Gtk::Widget* child = const_cast<ShorteningButton*>(this)->get_child())
            child->measure(orientation, forSize, minimum, natural, minimumBaseline,
                           naturalBaseline);
    }

    void size_allocate_vfunc(int width, int height, int baseline) override
    {
        if (Gtk::Widget* child = get_child())
            child->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
        // The title has just been laid out in this width: whether it shows "…" is known now.
        if (auto* label = dynamic_cast<Gtk::Label*>(get_child()))
            showWholeTextInTooltipWhileCut(*label, *this);
    }
};

Gtk::Button* shorteningButton(const std::string& title)
{
    return Gtk::make_managed<ShorteningButton>(title);
}

Gtk::Button* textButton(const std::string& title, bool prominent)
{
    auto* button = shorteningButton(title);
    button->set_valign(Gtk::Align::START);
    if (prominent)
        button->add_css_class("suggested-action");
    return button;
}

// The room around a card, which gives way before the card does: `room` on each side while
// the width allows, less where the pane is narrower than the card and that room, none at
// the narrowest; `room` above and below always. So the card itself never asks its pane for
// more than its own least width.
class CardRoom final : public Gtk::Widget {
public:
    // `wholeWidth` gives the card's least width at which every title shows whole; the room
    // at the sides gives way before that, the titles only after it.
    CardRoom(Gtk::Widget& card, int room, std::function<int()> wholeWidth)
        : room_(room), wholeWidth_(std::move(wholeWidth))
    {
        set_hexpand(true);
        card.set_parent(*this);
        signal_destroy().connect([this] {
            while (Gtk::Widget* child = get_first_child())
                child->unparent();
        });
    }

    ~CardRoom() override
    {
        if (!gobj())
            return;
        while (Gtk::Widget* child = get_first_child())
            child->unparent();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override
    {
        return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
    }

    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        minimumBaseline = -1;
        naturalBaseline = -1;
        minimum = 0;
        natural = 0;
        Gtk::Widget* card = this->card();
        if (!card)
            return;
        int ignored = 0;
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            card->measure(orientation, -1, minimum, natural, ignored, ignored);
            natural += 2 * room_;
            return;
        }
        const int width = forSize < 0 ? -1 : std::max(forSize - 2 * sideRoom(forSize), 0);
        card->measure(orientation, width, minimum, natural, ignored, ignored);
        minimum += 2 * room_;
        natural += 2 * room_;
    }

    void size_allocate_vfunc(int width, int height, int) override
    {
        Gtk::Widget* card = this->card();
        if (!card)
            return;
        const int side = sideRoom(width);
        card->size_allocate(Gtk::Allocation(side, room_, std::max(width - 2 * side, 0),
                                            std::max(height - 2 * room_, 0)),
                            -1);
    }

private:
    Gtk::Widget* card() const { return const_cast<CardRoom*>(this)->get_first_child(); }

    // The room on each side in the given width: all of it while the card keeps its titles
    // whole beside it, then less, down to none.
    int sideRoom(int width) const
    {
        int minimum = 0, natural = 0, ignored = 0;
        card()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        const int whole = std::min(std::max(minimum, wholeWidth_ ? wholeWidth_() : 0), natural);
        return std::clamp((width - whole) / 2, 0, room_);
    }

    int room_;
    std::function<int()> wholeWidth_;
};

} // namespace

Gtk::Widget* passwordPromptShell(const std::vector<Gtk::Widget*>& items,
                                 std::function<int()> wholeItemsWidth)
{
    // The items stand side by side while the card is wide enough for them and go onto
    // further lines when it is not, so no control is ever cut at the card's edge.
    auto* row = Gtk::make_managed<PanelButtonRow>(12, false);
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(10);
    row->set_margin_bottom(10);
    auto* key = badge("key.fill", 28, 16, 7);
    key->set_valign(Gtk::Align::START);
    row->append(*key);
    for (Gtk::Widget* item : items)
        row->append(*item);

    auto* glass = Gtk::make_managed<Gtk::Box>();
    glass->set_name("password-prompt-card");
    glass->add_css_class("prompt-card");
    glass->append(*row);
    chromeStyle::glassSurface(*glass, GlassSurfaceRole::overlay, 10, true, false);
    // A one-line card is just the height at which GTK's GL renderer draws a box-shadow
    // with a dark band beside it; a layer beneath draws the shadow instead.
    auto* shadowed = chromeStyle::withGlassShadowLayer(*glass, GlassSurfaceRole::overlay, 10);
    // The card wraps, so its height depends on its width. An overlay gives a child at least
    // the height it needs at its narrowest, which is far taller than a wide card is: the
    // card takes exactly the holder's area, which is measured for the width it is given.
    if (auto* holder = dynamic_cast<Gtk::Overlay*>(shadowed)) {
        holder->signal_get_child_position().connect(
            [holder, glass](Gtk::Widget* child, Gdk::Rectangle& allocation) {
                if (child != glass)
                    return false;
                allocation = Gdk::Rectangle(0, 0, holder->get_width(), holder->get_height());
                return true;
            },
            false);
    }
    fadeIn(*shadowed);

    // Takes the width the container gives the card (at most 440 with the room around it).
    // Whole, the items stand at least one to a line beside the badge's column (the row's
    // least width is its widest item's), inside the card's padding and stroke.
    std::function<int()> wholeWidth;
    if (wholeItemsWidth) {
        wholeWidth = [wholeItemsWidth, key, row, glass] {
            const int items = std::max(naturalWidth(*key), wholeItemsWidth());
            const int card = naturalWidth(*glass) - naturalWidth(*row);
            return items + row->get_margin_start() + row->get_margin_end() + card;
        };
    }
    auto* shell = Gtk::make_managed<CardRoom>(*shadowed, 12, std::move(wholeWidth));
    shell->set_halign(Gtk::Align::FILL);
    return shell;
}

PasswordPromptView::PasswordPromptView() : Gtk::Box(Gtk::Orientation::VERTICAL)
{
    set_halign(Gtk::Align::FILL);
}

PasswordPromptView::~PasswordPromptView()
{
    // A click on one of these buttons may be what removes the card: release them on the
    // next turn, once the click has run.
    if (!buttons_.empty())
        MainQueue::async([buttons = std::move(buttons_)] {});
}

PasswordSavePromptView::PasswordSavePromptView(const PasswordSavePrompt& prompt,
                                               const std::shared_ptr<BrowserViewModel>& model)
{
    set_name("password-save-prompt");
    const auto texts = passwordSavePromptTexts(prompt.kind);
    std::weak_ptr<BrowserViewModel> weak = model;
    auto* dismiss = textButton(texts.dismissTitle, false);
    dismiss->signal_clicked().connect([weak] {
        if (auto window = weak.lock())
            window->dismissCurrentPasswordSavePrompt();
    });
    // Starts the save and returns; the model clears the offer when it is done.
    auto* confirm = textButton(texts.confirmTitle, true);
    confirm->signal_clicked().connect([weak] {
        if (auto window = weak.lock())
            window->allowCurrentPasswordSavePrompt();
    });
    Gtk::Label* heading = nullptr;
    Gtk::Box* lines = titleAndLine(texts.title, passwordSavePromptDetail(prompt),
                                   "password-save-detail", heading,
                                   passwordSavePromptFrameNote(prompt));
    append(*passwordPromptShell(
        {lines, controlGroup({dismiss, confirm}, 12)}, [heading, dismiss, confirm] {
            return std::max(
                {longestWordWidth(*heading), naturalWidth(*dismiss), naturalWidth(*confirm)});
        }));
}

PasswordAutofillPromptView::PasswordAutofillPromptView(
    const std::vector<AutofillCandidate>& candidates, const std::shared_ptr<BrowserViewModel>& model)
{
    set_name("password-autofill-prompt");
    std::weak_ptr<BrowserViewModel> weak = model;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    column->set_hexpand(true);

    auto* header = Gtk::make_managed<PanelButtonRow>(8, false);
    Gtk::Label* heading = nullptr;
    header->append(*titleAndLine(passwordAutofillTitle(candidates),
                                 passwordAutofillOriginText(candidates), "password-autofill-origin",
                                 heading, passwordAutofillFrameNote(candidates)));
    auto passwords = std::make_shared<ToolbarIconButton>("key", "Passwords");
    passwords->setAction([weak] {
        if (auto window = weak.lock())
            window->openPanel(BrowserPanel::passwords);
    });
    auto notNow = std::make_shared<ToolbarIconButton>("xmark", "Not now");
    notNow->setAction([weak] {
        if (auto window = weak.lock())
            window->dismissAutofillCandidates();
    });
    for (const auto& button : {passwords, notNow}) {
        button->widget().set_valign(Gtk::Align::CENTER);
        buttons_.push_back(button);
    }
    Gtk::Widget* headerButtons = controlGroup({&passwords->widget(), &notNow->widget()}, 8);
    headerButtons->set_valign(Gtk::Align::CENTER);
    header->append(*headerButtons);
    column->append(*header);

    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    // Each row's Fill button with the row's padding, for the width at which it reads whole.
    std::vector<std::pair<Gtk::Widget*, Gtk::Widget*>> fills;
    const std::size_t shown = std::min(candidates.size(), passwordAutofillMaximumRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const AutofillCandidate& candidate = candidates[i];
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->add_css_class("autofill-row");
        // The user name beside its Fill button; in a narrow card the button goes under the
        // name rather than leave it only "…".
        auto* inner = Gtk::make_managed<PanelButtonRow>(8, false);
        inner->set_margin_start(8);
        inner->set_margin_end(8);
        inner->set_margin_top(6);
        inner->set_margin_bottom(6);
        auto* who = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        who->set_hexpand(true);
        who->set_valign(Gtk::Align::CENTER);
        auto* icon = symbolImage("person.crop.circle", 12);
        icon->add_css_class("text-muted");
        icon->set_size_request(18, -1);
        who->append(*icon);
        auto* name = Gtk::make_managed<OneLineLabel>(candidate.credential.username);
        name->add_css_class("autofill-username");
        name->set_max_width_chars(autofillNameNaturalChars);
        name->set_hexpand(true);
        who->append(*name);
        inner->append(*who);
        auto* fill = shorteningButton("Fill");
        fill->add_css_class("suggested-action");
        fill->add_css_class("small");
        fill->set_hexpand(false);
        fill->set_valign(Gtk::Align::CENTER);
        // Starts the fill and returns.
        fill->signal_clicked().connect([weak, candidate] {
            if (auto window = weak.lock())
                window->autofill(candidate);
        });
        inner->append(*fill);
        row->append(*inner);
        fills.emplace_back(row, fill);
        chromeStyle::glassSurface(*row, GlassSurfaceRole::control, 7, true, false);
        rows->append(*row);
    }
    column->append(*rows);
    append(*passwordPromptShell({column}, [heading, fills] {
        int whole = longestWordWidth(*heading);
        for (const auto& [row, fill] : fills) {
            // The row's own room around its items: its padding, margins and stroke.
            const int inner = naturalWidth(*row) - naturalWidth(*row->get_first_child()) +
                              row->get_first_child()->get_margin_start() +
                              row->get_first_child()->get_margin_end();
            whole = std::max(whole, inner + naturalWidth(*fill));
        }
        return whole;
    }));
}

PasswordPromptOverlayContainer::PasswordPromptOverlayContainer(
    std::optional<PasswordFieldAnchor> anchor, Gtk::Widget* content)
    : anchor_(std::move(anchor)), content_(content)
{
    set_name("password-prompt-container");
    set_halign(Gtk::Align::FILL);
    set_valign(Gtk::Align::FILL);
    set_hexpand(true);
    set_vexpand(true);
    // The container's own area stays empty and untouchable.
    auto* area = Gtk::make_managed<Gtk::Box>();
    area->set_can_target(false);
    area->set_hexpand(true);
    area->set_vexpand(true);
    set_child(*area);
    if (!content_)
        return;
    // The placement's width where the pane has room for it, else as much as the card
    // needs; its own height for that width; inside the pane.
    content_->set_halign(Gtk::Align::FILL);
    content_->set_valign(Gtk::Align::FILL);
    add_overlay(*content_);
    signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            if (child != content_)
                return false;
            const auto place = placement();
            int minimum = 0, natural = 0, ignored = 0;
            child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            const int w = static_cast<int>(
                std::lround(promptFrameWidth(place, get_width(), minimum)));
            child->measure(Gtk::Orientation::VERTICAL, w, minimum, natural, ignored, ignored);
            const int h = std::max(natural, minimum);
            const auto frame = promptFrameClearOfForm(
                promptFrame(place, w, h, get_width(), get_height()), anchor_, get_width(),
                get_height());
            allocation.set_x(static_cast<int>(std::lround(frame.x)));
            allocation.set_y(static_cast<int>(std::lround(frame.y)));
            allocation.set_width(w);
            allocation.set_height(h);
            return true;
        },
        false);
}

PasswordPromptPlacement PasswordPromptOverlayContainer::placement() const
{
    return promptPlacement(get_width(), get_height(), anchor_);
}

bool PasswordPromptOverlayContainer::contains_vfunc(double, double) const
{
    return false;
}

SplitBrowserContent::PasswordPromptBuilder
passwordPromptBuilder(const std::weak_ptr<BrowserViewModel>& model)
{
    return [model](const PasswordPromptOverlay& overlay,
                   const std::optional<PasswordFieldAnchor>& anchor) -> Gtk::Widget* {
        auto window = model.lock();
        if (!window)
            return nullptr;
        Gtk::Widget* content = nullptr;
        if (overlay.kind == PasswordPromptOverlay::Kind::save && overlay.savePrompt)
            content = Gtk::make_managed<PasswordSavePromptView>(*overlay.savePrompt, window);
        else if (overlay.kind == PasswordPromptOverlay::Kind::autofill)
            content = Gtk::make_managed<PasswordAutofillPromptView>(overlay.autofillCandidates,
                                                                    window);
        if (!content)
            return nullptr;
        return Gtk::make_managed<PasswordPromptOverlayContainer>(anchor, content);
    };
}

} // namespace tavrin
