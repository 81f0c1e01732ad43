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

namespace tavrin {

using namespace promptWidgets;

namespace {

Gtk::Box* titleAndLine(const std::string& title, const std::string& line, const char* lineName)
{
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    texts->set_valign(Gtk::Align::START);
    texts->set_hexpand(true);
    // In a narrow pane the title breaks between its words rather than pushing the card's
    // buttons out of the pane.
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->set_xalign(0);
    heading->set_wrap(true);
    heading->set_wrap_mode(Pango::WrapMode::WORD);
    heading->add_css_class("prompt-title");
    texts->append(*heading);
    // Asks for little width; cut with "…" where narrow, the whole line in its tooltip.
    auto* detail = Gtk::make_managed<OneLineLabel>(line);
    detail->add_css_class("prompt-subtitle");
    detail->set_max_width_chars(1);
    detail->set_name(lineName);
    detail->set_hexpand(true);
    texts->append(*detail);
    return texts;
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

Gtk::Button* textButton(const std::string& title, bool prominent)
{
    auto* button = Gtk::make_managed<Gtk::Button>(title);
    button->set_valign(Gtk::Align::START);
    if (prominent)
        button->add_css_class("suggested-action");
    return button;
}

} // namespace

Gtk::Widget* passwordPromptShell(const std::vector<Gtk::Widget*>& items)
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
    auto* shell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    shell->set_halign(Gtk::Align::FILL);
    shell->set_margin_start(12);
    shell->set_margin_end(12);
    shell->set_margin_top(12);
    shell->set_margin_bottom(12);
    shell->append(*shadowed);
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
    append(*passwordPromptShell(
        {titleAndLine(texts.title, passwordSavePromptDetail(prompt), "password-save-detail"),
         controlGroup({dismiss, confirm}, 12)}));
}

PasswordAutofillPromptView::PasswordAutofillPromptView(
    const std::vector<AutofillCandidate>& candidates, const std::shared_ptr<BrowserViewModel>& model)
{
    set_name("password-autofill-prompt");
    std::weak_ptr<BrowserViewModel> weak = model;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    column->set_hexpand(true);

    auto* header = Gtk::make_managed<PanelButtonRow>(8, false);
    header->append(*titleAndLine(passwordAutofillTitle(candidates),
                                 passwordAutofillOriginText(candidates), "password-autofill-origin"));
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
        auto* fill = Gtk::make_managed<Gtk::Button>("Fill");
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
        chromeStyle::glassSurface(*row, GlassSurfaceRole::control, 7, true, false);
        rows->append(*row);
    }
    column->append(*rows);
    append(*passwordPromptShell({column}));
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
