/*
 * Builds the overlays that stand over the web page and keeps them in step with the
 * BrowserViewModel. installBrowserRootPrompts creates the widgets, puts them into the root's layer
 * slots and subscribes Layers::update to the model's changes. An update hands the model down to
 * the layers; the prompt column and the switcher compare its state with what they last showed and
 * rebuild cards or rows only on a difference. Clicks on a card go back to the model, and the
 * result returns through a later update. Separately, the root reports the page area, from which
 * PromptColumn::arrange works out margins that keep the cards clear of the activity overlay.
 */
#include "Interface/Prompts/BrowserRootPrompts.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Prompts/AgentActivityOverlayView.hpp"
#include "Interface/Prompts/PromptCardKeyboard.hpp"
#include "Interface/Prompts/PromptRules.hpp"
#include "Interface/Prompts/PromptWidgets.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/GlassShadowLayer.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Window/BrowserRootView.hpp"

#include <gtkmm.h>

#include <algorithm>

namespace tavrin {

namespace {

using promptWidgets::oneLineLabel;
using promptWidgets::symbolImage;

// Passes the same three numbers as passwordPromptShell does for its key badge, so the badges match
// across the prompt cards. Change them in both places.
Gtk::Widget* badge(std::string_view symbol)
{
    return promptWidgets::badge(symbol, 28, 16, 7);
}

// The margins sit on the row, inside the card that cardFrame puts around it, so they act as the
// card's padding and the glass surface reaches past them.
Gtk::Box* cardRow()
{
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(10);
    row->set_margin_bottom(10);
    return row;
}

// The named card over the layer that draws its shadow (a one-line card is just the height
// at which GTK's GL renderer draws a box-shadow with a dark band beside it); what is
// returned holds both, fades in and takes the card's place.
Gtk::Widget* cardFrame(Gtk::Box* row, const char* name)
{
    auto* card = Gtk::make_managed<Gtk::Box>();
    card->set_name(name);
    card->add_css_class("prompt-card");
    card->append(*row);
    chromeStyle::glassSurface(*card, GlassSurfaceRole::overlay, 10, true, false);
    // Takes the same role and the same 10 as the glassSurface call above, so the shadow is drawn
    // for the surface that lies on it; change the two calls together. From here on the outer
    // widget is the one to align, fade and give margins, since it carries card and shadow
    // together.
    Gtk::Widget* shadowed = chromeStyle::withGlassShadowLayer(*card, GlassSurfaceRole::overlay, 10);
    shadowed->set_halign(Gtk::Align::CENTER);
    promptWidgets::fadeIn(*shadowed);
    return shadowed;
}

// A revealer sliding down from the top, with the card's opacity faded by its CSS
// transition (GTK's revealer has no transition that slides and crossfades at once).
Gtk::Revealer* slideDownRevealer()
{
    auto* revealer = Gtk::make_managed<Gtk::Revealer>();
    revealer->set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    revealer->set_transition_duration(160);
    // Starts closed, so the first prompt brings a real change of state for the revealer to
    // animate.
    revealer->set_reveal_child(false);
    promptWidgets::clipOnlyWhileSliding(*revealer);
    return revealer;
}

// The captcha card above the permission card, each in its own revealer. Two paths drive it: update
// follows the model and decides which cards exist, while arrange follows the page size and sets
// only margins. They meet in hasActivity_, which update writes and arrange reads.
class PromptColumn final : public Gtk::Box {
public:
    explicit PromptColumn(const std::shared_ptr<BrowserViewModel>& model)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model)
    {
        set_name("prompt-column");
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::START);
        // The top and end margins are starting values that arrange may replace at layout; the
        // start margin stays at sideMargin.
        set_margin_top(promptCardTopMargin);
        set_margin_start(sideMargin);
        set_margin_end(sideMargin);
        captcha_ = slideDownRevealer();
        permission_ = slideDownRevealer();
        append(*captcha_);
        append(*permission_);
    }

    void update(BrowserViewModel& model)
    {
        const auto captcha = model.currentCaptchaInterventionPrompt();
        // The whole prompt is compared, not just whether there is one, so an unrelated model
        // change leaves the card and its buttons in place. Going from none to prompt A builds a
        // card and opens the revealer; going from A to B swaps the card in a revealer that is
        // already open, so B fades in without sliding.
        if (captcha != shownCaptcha_) {
            shownCaptcha_ = captcha;
            if (captcha) {
                captcha_->set_child(*captchaCard(*captcha));
            } else if (Gtk::Widget* card = captcha_->get_child()) {
                promptWidgets::fadeOut(*card);
            }
            captcha_->set_reveal_child(captcha.has_value());
        }
        const auto permission = model.currentPermissionPrompt();
        if (permission != shownPermission_) {
            shownPermission_ = permission;
            if (permission) {
                // set_child drops the previous card, so its buttons, which carry the old prompt's
                // id, go with it. When the prompt is withdrawn instead, the card stays in the
                // revealer, so there is still content to fade while the revealer closes.
                permission_->set_child(*permissionCard(*permission));
            } else if (Gtk::Widget* card = permission_->get_child()) {
                promptWidgets::fadeOut(*card);
            }
            permission_->set_reveal_child(permission.has_value());
        }
        const bool hasActivity = model.currentAgentActivityEvent().has_value();
        if (hasActivity != hasActivity_) {
            hasActivity_ = hasActivity;
            // A change of activity alters where the cards belong but not the cards themselves, so
            // nothing else here would ask for the new layout in which arrange moves them.
            queue_resize();
        }
        set_visible(captcha.has_value() || permission.has_value());
    }

    // Just before the cards are laid out over a page `pageWidth` wide, under an activity
    // overlay `activityHeight` high (with its top margin; 0 without one). The activity
    // card stands at the same height in the top-trailing corner: while one is current the
    // cards centre in the room left of it (the hint may open into the card at any moment,
    // so its room is kept); on a page too narrow for both side by side they stand below
    // it. Either way neither covers the other.
    void arrange(double pageWidth, int activityHeight)
    {
        int trailing = sideMargin;
        int top = promptCardTopMargin;
        if (hasActivity_) {
            const int beside = AgentActivityOverlayView::trailingMargin +
                               AgentActivityOverlayView::cardWidth + activityGap;
            int minimum = 0, natural = 0, ignored = 0;
            measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            // GTK's measure counts the widget's margins, and the end margin may be one that an
            // earlier arrange set. Taking both off leaves the width of the cards alone, so the
            // choice below does not depend on the previous one.
            const int cards = natural - get_margin_start() - get_margin_end();
            // Say the cards are 400 wide and beside is 300: a page of 716 just fits them, as 16 +
            // 400 + 300 = 716, and the end margin becomes 300. At 715 they go below instead: with
            // an activity height of 68 the top margin becomes max(8, 68 + 10) = 78 and the end
            // margin stays 16.
            if (sideMargin + cards + beside <= pageWidth) {
                trailing = beside;
            } else {
                top = std::max(top, activityHeight + activityGap);
            }
        }
        // Setting a margin can queue another resize, and this runs as part of layout. Writing only
        // changed values lets the layout settle once the page and the overlay keep their size.
        if (get_margin_end() != trailing)
            set_margin_end(trailing);
        if (get_margin_top() != top)
            set_margin_top(top);
    }

private:
    static constexpr int sideMargin = 16;
    static constexpr int activityGap = 10;

    Gtk::Widget* permissionCard(const PermissionPrompt& prompt)
    {
        auto* row = cardRow();
        row->append(*badge(permissionPromptIconName(prompt)));
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
        texts->set_valign(Gtk::Align::CENTER);
        texts->set_size_request(-1, -1);
        texts->append(*oneLineLabel(permissionPromptSiteLine(prompt), "prompt-title", 30));
        texts->append(*oneLineLabel(permissionPromptText(prompt), "prompt-subtitle", 34));
        row->append(*texts);

        auto panel = std::make_shared<ToolbarIconButton>("slider.horizontal.3", "Permissions");
        // The click handlers live as long as their buttons, so they hold the model weakly: the
        // card does not keep it alive, and a click after it is gone does nothing.
        std::weak_ptr<BrowserViewModel> weak = model_;
        panel->setAction([weak] {
            if (auto model = weak.lock())
                model->openPermissionsPanelFromPrompt();
        });
        panel->widget().set_valign(Gtk::Align::CENTER);
        row->append(panel->widget());
        keep_.push_back(panel);

        // The id is copied into the handlers, so an answer names the prompt this card was built
        // for, even if the model has moved on to another one by the time of the click.
        const UUID id = prompt.id;
        auto* deny = Gtk::make_managed<Gtk::Button>("Deny");
        deny->add_css_class("destructive-action");
        deny->set_valign(Gtk::Align::CENTER);
        deny->signal_clicked().connect([weak, id] {
            if (auto model = weak.lock())
                model->respondToPermissionPrompt(id, PermissionStatus::denied);
        });
        auto* allow = Gtk::make_managed<Gtk::Button>("Allow");
        allow->add_css_class("suggested-action");
        allow->set_valign(Gtk::Align::CENTER);
        allow->signal_clicked().connect([weak, id] {
            if (auto model = weak.lock())
                model->respondToPermissionPrompt(id, PermissionStatus::granted);
        });
        row->append(*deny);
        row->append(*allow);
        return cardFrame(row, "permission-prompt");
    }

    Gtk::Widget* captchaCard(const BrowserCaptchaInterventionPrompt& prompt)
    {
        auto* row = cardRow();
        row->append(*badge("person.crop.circle.badge.exclamationmark"));
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
        texts->set_valign(Gtk::Align::CENTER);
        auto* heading = Gtk::make_managed<Gtk::Label>(captchaInterventionHeading);
        heading->set_xalign(0);
        heading->add_css_class("prompt-title");
        texts->append(*heading);
        texts->append(*oneLineLabel(captchaInterventionSubtitle(prompt), "prompt-subtitle", 42));
        row->append(*texts);

        std::weak_ptr<BrowserViewModel> weak = model_;
        const UUID id = prompt.id;
        // Builds the text buttons, which differ only in title, prominence and the model method
        // they call, given as a member pointer. The helper itself may capture by reference because
        // it is used only inside captchaCard; the click handler outlives that call and therefore
        // copies weak, id and action.
        auto button = [&](const char* title, void (BrowserViewModel::*action)(const UUID&),
                          bool prominent) {
            auto* b = Gtk::make_managed<Gtk::Button>(title);
            if (prominent)
                b->add_css_class("suggested-action");
            b->set_valign(Gtk::Align::CENTER);
            b->signal_clicked().connect([weak, id, action] {
                if (auto model = weak.lock())
                    ((*model).*action)(id);
            });
            return b;
        };
        row->append(*button("Open Tab", &BrowserViewModel::openCaptchaInterventionTab, false));
        auto copy = std::make_shared<ToolbarIconButton>("doc.on.doc", "Copy diagnostic");
        copy->setAction([weak, id] {
            if (auto model = weak.lock())
                model->copyCaptchaInterventionDiagnostic(id);
        });
        copy->widget().set_valign(Gtk::Align::CENTER);
        row->append(copy->widget());
        keep_.push_back(copy);
        row->append(*button("Ignore", &BrowserViewModel::ignoreCaptchaIntervention, false));
        row->append(*button("Resolved", &BrowserViewModel::markCaptchaInterventionResolved, true));
        // The gap to the permission card below belongs to this card, so a hidden card
        // leaves no gap.
        Gtk::Widget* card = cardFrame(row, "captcha-intervention-prompt");
        card->set_margin_bottom(8);
        return card;
    }

    std::weak_ptr<BrowserViewModel> model_;
    // The revealers are managed children of this box, which owns them; these are plain pointers
    // for reaching them.
    Gtk::Revealer* captcha_ = nullptr;
    Gtk::Revealer* permission_ = nullptr;
    // What the revealers were last set to show. update must store the new value whenever it
    // changes a card, or the next model change would build the same card again.
    std::optional<BrowserCaptchaInterventionPrompt> shownCaptcha_;
    std::optional<PermissionPrompt> shownPermission_;
    bool hasActivity_ = false;
    // Shares ownership of the icon buttons. The cards contain only their widgets, so without this
    // the ToolbarIconButton objects would end when the function building the card returns.
    std::vector<std::shared_ptr<ToolbarIconButton>> keep_;
};

// Starts hidden until Layers::update finds the window in zen mode. It is no pointer target, so
// clicks on it reach what lies beneath.
Gtk::Widget* zenFocusIndicator()
{
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_markup("<span font_family=\"monospace\" weight=\"bold\" size=\"10pt\">ZEN</span>");
    label->add_css_class("text-muted");
    label->set_margin_start(8);
    label->set_margin_end(8);
    label->set_margin_top(4);
    label->set_margin_bottom(4);
    auto* badgeBox = Gtk::make_managed<Gtk::Box>();
    badgeBox->set_name("zen-focus-indicator");
    badgeBox->append(*label);
    chromeStyle::glassSurface(*badgeBox, GlassSurfaceRole::overlay, 6, true, false);
    badgeBox->set_halign(Gtk::Align::START);
    badgeBox->set_valign(Gtk::Align::START);
    badgeBox->set_margin_start(22);
    badgeBox->set_margin_top(22);
    badgeBox->set_can_target(false);
    badgeBox->set_visible(false);
    return badgeBox;
}

// The switcher's list of tabs, display only: it takes no pointer input, and both the rows and the
// marked one come from the model. Its own visible flag tells Layers::update whether to show the
// card around it.
class CtrlTabOverlayView final : public Gtk::Box {
public:
    CtrlTabOverlayView() : Gtk::Box(Gtk::Orientation::VERTICAL, 6)
    {
        set_name("ctrl-tab-overlay");
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::CENTER);
        set_size_request(360, -1);
        set_margin_start(8);
        set_margin_end(8);
        set_margin_top(8);
        set_margin_bottom(8);
        set_can_target(false);
        set_visible(false);
        frame_ = this;
    }

    void update(const BrowserViewModel& model)
    {
        const bool presented = model.isTabSwitcherOverlayPresented();
        auto rows = presented ? tabSwitcherRows(model.tabSwitcherOverlayTabs(),
                                                model.tabSwitcherOverlaySelectedID())
                              : std::vector<TabSwitcherRow>{};
        // Set before the comparison, because visibility can change while the rows do not: a
        // switcher opened with no tabs has the same empty list as a closed one. Closing empties
        // the list, so the old rows are removed then.
        set_visible(presented);
        if (rows == shown_)
            return;
        shown_ = rows;
        // The rows are rebuilt from scratch on any difference, even if only the mark has moved.
        // Removing the first child until none is left avoids stepping through a list that is
        // changing.
        while (Gtk::Widget* child = get_first_child())
            remove(*child);
        for (const auto& row : rows) {
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            line->set_size_request(-1, 42);
            line->set_halign(Gtk::Align::START);
            line->add_css_class("switcher-row");
            if (row.isMarked)
                line->add_css_class("marked");
            auto* icon = symbolImage(row.iconName, 11);
            icon->set_size_request(18, -1);
            icon->set_margin_start(10);
            if (row.isMarked)
                icon->add_css_class("accent");
            line->append(*icon);
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            texts->set_valign(Gtk::Align::CENTER);
            texts->set_margin_end(10);
            texts->append(*oneLineLabel(row.title, "switcher-title", 36));
            texts->append(*oneLineLabel(row.address, "text-muted", 40));
            line->append(*texts);
            append(*line);
        }
    }

private:
    Gtk::Box* frame_ = nullptr;
    std::vector<TabSwitcherRow> shown_;
};

// The state shared by the model subscription and the root's callbacks. The widget pointers own
// nothing: the root may drop a layer when its slot is given to another widget, so each pointer is
// compared with the slot's current content before it is used.
struct Layers {
    std::weak_ptr<BrowserViewModel> model;
    BrowserRootView* root = nullptr;
    Gtk::Widget* zen = nullptr;
    PromptColumn* column = nullptr;
    CtrlTabOverlayView* switcher = nullptr;
    Gtk::Box* switcherCard = nullptr;
    AgentActivityOverlayView* activity = nullptr;
    sigc::connection subscription;

    void update()
    {
        // Held for the whole call, so the model cannot go away between one layer and the next.
        auto model = this->model.lock();
        if (!model)
            return;
        // A layer someone else has since put in our slot is no longer ours to touch.
        if (root->layer(BrowserRootLayer::zenBadge) == zen)
            zen->set_visible(model->windowState().viewMode == ViewMode::zen);
        if (root->layer(BrowserRootLayer::permissionPrompt) == column) {
            // Comes before the key handling, so watchPromptCardKeys is given a column that already
            // holds the cards for the current prompts.
            column->update(*model);
            watchPromptCardKeys(*column, model);
        }
        if (root->layer(BrowserRootLayer::tabSwitcher) == switcherCard) {
            switcher->update(*model);
            // get_visible reads the switcher's own flag and ignores its parent. That matters here:
            // the card around it is still hidden when the switcher opens, and a check that
            // included parents would keep it closed.
            const bool show = switcher->get_visible();
            // Only the step from hidden to shown fades in; moving the mark while the switcher is
            // open does not start the fade again.
            if (show && !switcherCard->get_visible()) {
                switcherCard->remove_css_class("presented");
                promptWidgets::fadeIn(*switcherCard);
            }
            switcherCard->set_visible(show);
        }
        if (root->layer(BrowserRootLayer::agentActivity) == activity)
            activity->update(*model);
    }
};

} // namespace

void installBrowserRootPrompts(BrowserRootView& root,
                               const std::shared_ptr<BrowserViewModel>& model)
{
    auto layers = std::make_shared<Layers>();
    layers->model = model;
    layers->root = &root;
    layers->zen = zenFocusIndicator();
    layers->column = Gtk::make_managed<PromptColumn>(model);
    layers->switcher = Gtk::make_managed<CtrlTabOverlayView>();
    // The switcher's glass card around its rows.
    layers->switcherCard = Gtk::make_managed<Gtk::Box>();
    layers->switcherCard->set_name("ctrl-tab-card");
    layers->switcherCard->set_halign(Gtk::Align::CENTER);
    layers->switcherCard->set_valign(Gtk::Align::CENTER);
    layers->switcherCard->set_can_target(false);
    layers->switcherCard->append(*layers->switcher);
    chromeStyle::glassSurface(*layers->switcherCard, GlassSurfaceRole::overlay, 10, true, true);
    layers->switcherCard->set_visible(false);

    root.setLayer(BrowserRootLayer::zenBadge, layers->zen);
    // One column holds both cards, the verification card above the permission card, so
    // neither hides the other.
    root.setLayer(BrowserRootLayer::permissionPrompt, layers->column);
    root.setLayer(BrowserRootLayer::tabSwitcher, layers->switcherCard);
    layers->activity = Gtk::make_managed<AgentActivityOverlayView>(model);
    root.setLayer(BrowserRootLayer::agentActivity, layers->activity);

    // The root's callbacks hold the state weakly, which leaves the model subscription as its one
    // lasting owner. Once that is gone they find nothing and return.
    std::weak_ptr<Layers> weak = layers;
    root.setPageAreaObserver([weak](const BrowserRootRect& page) {
        auto l = weak.lock();
        if (!l || l->root->layer(BrowserRootLayer::permissionPrompt) != l->column)
            return;
        int activityHeight = 0;
        // The height stays 0 when the overlay is hidden or its slot holds another widget.
        // Otherwise it is the natural height including margins, which is what arrange expects.
        if (l->root->layer(BrowserRootLayer::agentActivity) == l->activity &&
            l->activity->get_visible()) {
            int minimum = 0, ignored = 0;
            l->activity->measure(Gtk::Orientation::VERTICAL, -1, minimum, activityHeight, ignored,
                                 ignored);
        }
        l->column->arrange(page.width, activityHeight);
    });
    layers->subscription = model->changed.connect([layers] { layers->update(); });
    // Shows the state the model already has, since the subscription reports only later changes. It
    // must follow the setLayer calls, because update skips a layer that is not in its slot.
    layers->update();
    // The subscription keeps the layers' state alive; the widgets belong to the root.
    root.signal_destroy().connect([weak] {
        // Without this, a later model change would run update with pointers into a destroyed root.
        // Disconnecting releases the subscription's hold on the state, and the local pointer keeps
        // it alive until the handler ends.
        if (auto l = weak.lock())
            l->subscription.disconnect();
    });
}

} // namespace tavrin
