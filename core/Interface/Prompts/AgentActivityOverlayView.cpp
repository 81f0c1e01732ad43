#include "Interface/Prompts/AgentActivityOverlayView.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Prompts/PromptWidgets.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

namespace tavrin {

using namespace promptWidgets;

AgentActivityOverlayView::AgentActivityOverlayView(const std::shared_ptr<BrowserViewModel>& model,
                                                   double autoExpansionDelaySeconds)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), model_(model)
{
    set_name("agent-activity-overlay");
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::START);
    set_margin_top(topMargin);
    set_margin_end(trailingMargin);

    std::weak_ptr<BrowserViewModel> weak = model;
    state_ = AgentActivityOverlayState::make(
        {.currentEventID =
             [weak]() -> std::optional<UUID> {
                 auto window = weak.lock();
                 if (!window || !window->currentAgentActivityEvent())
                     return std::nullopt;
                 return window->currentAgentActivityEvent()->id;
             },
         .isPinned =
             [weak] {
                 auto window = weak.lock();
                 return window && window->isAgentActivityPinned();
             }},
        autoExpansionDelaySeconds);
    // The pointer entering or leaving flips the hover flag while GTK is still delivering
    // that crossing to the chip or card the rebuild would destroy: rebuild afterwards.
    state_->onChange = [this] { scheduleRebuild(); };

    // Slides in from the trailing edge; the card's own opacity fades with it.
    revealer_ = Gtk::make_managed<Gtk::Revealer>();
    revealer_->set_transition_type(Gtk::RevealerTransitionType::SLIDE_LEFT);
    revealer_->set_transition_duration(160);
    revealer_->set_reveal_child(false);
    clipOnlyWhileSliding(*revealer_);
    append(*revealer_);

    // The one group the pointer enters and leaves, whichever form it holds, so the card
    // that replaces the hint under the pointer stays hovered.
    group_ = Gtk::make_managed<Gtk::Box>();
    group_->set_name("agent-activity-group");
    group_->set_halign(Gtk::Align::END);
    group_->set_valign(Gtk::Align::START);
    revealer_->set_child(*group_);
    auto motion = Gtk::EventControllerMotion::create();
    connections_.push_back(
        motion->signal_enter().connect([this](double, double) { state_->setHovering(true); }));
    connections_.push_back(motion->signal_leave().connect([this] { state_->setHovering(false); }));
    group_->add_controller(motion);
    connections_.push_back(revealer_->property_child_revealed().signal_changed().connect([this] {
        if (!event_) {
            rebuild();
            set_visible(revealer_->get_child_revealed());
        }
    }));
    set_visible(false);
}

AgentActivityOverlayView::~AgentActivityOverlayView()
{
    // The delayed step holds the state weakly, and the children may still report the
    // pointer leaving or the slide ending while they go: neither may reach a gone view.
    state_->onChange = nullptr;
    pendingRebuild_.disconnect();
    for (auto& connection : connections_)
        connection.disconnect();
}

void AgentActivityOverlayView::update(const BrowserViewModel& model)
{
    const auto& event = model.currentAgentActivityEvent();
    pinned_ = model.isAgentActivityPinned();
    if (!event) {
        if (event_) {
            state_->reset();
            event_.reset();
            revealer_->set_reveal_child(false);
        }
        set_visible(revealer_->get_child_revealed() || revealer_->get_reveal_child());
        rebuild();
        return;
    }
    event_ = *event;
    state_->show(*event);
    set_visible(true);
    revealer_->set_reveal_child(true);
    rebuild();
}

void AgentActivityOverlayView::scheduleRebuild()
{
    if (pendingRebuild_.connected())
        return;
    // Default priority, not idle: a frame always pending must not hold the change back. A
    // zero timeout has it; an idle source asked for the default priority keeps the idle one.
    // The slot ends with the view (a trackable), so a gone view is never rebuilt.
    pendingRebuild_ = Glib::signal_timeout().connect(
        [this] {
            rebuild();
            return false;
        },
        0);
}

void AgentActivityOverlayView::rebuild()
{
    pendingRebuild_.disconnect();
    if (!event_) {
        // Keep the last form while the revealer slides it out.
        if (!revealer_->get_child_revealed() && shownForm_ != Form::none) {
            while (Gtk::Widget* child = group_->get_first_child())
                group_->remove(*child);
            retireButtons();
            shownForm_ = Form::none;
            shownEvent_.reset();
        }
        return;
    }
    const Form form = state_->isExpanded(pinned_) ? Form::card : Form::hint;
    if (form == shownForm_ && shownEvent_ == event_ && (form == Form::hint || shownPinned_ == pinned_))
        return;
    while (Gtk::Widget* child = group_->get_first_child())
        group_->remove(*child);
    retireButtons();
    group_->append(form == Form::card ? *card(*event_, pinned_) : *hint(*event_));
    shownForm_ = form;
    shownEvent_ = event_;
    shownPinned_ = pinned_;
}

void AgentActivityOverlayView::retireButtons()
{
    // A pressed button may be running its own click right now (pin and dismiss change the
    // model, which rebuilds the card): let it go on the next turn.
    if (!buttons_.empty())
        MainQueue::async([old = std::move(buttons_)] {});
    buttons_.clear();
}

Gtk::Widget* AgentActivityOverlayView::hint(const BrowserAgentActivityEvent& event)
{
    const auto style = agentActivityCategoryStyle(event.category);
    auto* chip = Gtk::make_managed<Gtk::Box>();
    chip->set_name("agent-activity-hint");
    chip->add_css_class("activity-hint");
    chip->set_size_request(34, 30);
    chip->set_tooltip_text(event.title);
    auto* image = symbolImage(style.iconName, 13);
    image->add_css_class("accent");
    image->set_hexpand(true);
    image->set_vexpand(true);
    image->set_halign(Gtk::Align::CENTER);
    image->set_valign(Gtk::Align::CENTER);
    chip->append(*image);
    chromeStyle::glassSurface(*chip, GlassSurfaceRole::control, 9, true, true);
    fadeIn(*chip);
    return chip;
}

Gtk::Widget* AgentActivityOverlayView::card(const BrowserAgentActivityEvent& event, bool pinned)
{
    const auto style = agentActivityCategoryStyle(event.category);
    std::weak_ptr<BrowserViewModel> weak = model_;
    const UUID id = event.id;

    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    frame->set_name("agent-activity-card");
    frame->add_css_class("activity-card");
    frame->set_size_request(cardWidth, -1);

    // Header: badge, section and title, pin and dismiss.
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    header->set_margin_start(12);
    header->set_margin_end(12);
    header->set_margin_top(11);
    header->set_margin_bottom(9);
    header->append(*badge(style.iconName, 24, 14, 7));
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    heading->set_valign(Gtk::Align::CENTER);
    heading->set_hexpand(true);
    heading->append(*oneLineLabel(style.sectionTitle, "activity-section", 20));
    auto* title = oneLineLabel(event.title, "activity-title", 18);
    title->set_tooltip_text(event.title);
    heading->append(*title);
    header->append(*heading);

    auto pin = std::make_shared<ToolbarIconButton>(pinned ? "pin.fill" : "pin",
                                                   pinned ? "Unpin" : "Pin");
    pin->setAction([weak, id] {
        if (auto model = weak.lock())
            model->toggleAgentActivityPinned(id);
    });
    pin->widget().set_name("agent-activity-pin");
    pin->widget().set_valign(Gtk::Align::CENTER);
    header->append(pin->widget());
    auto dismiss = std::make_shared<ToolbarIconButton>("xmark", "Dismiss");
    dismiss->setAction([weak, id] {
        if (auto model = weak.lock())
            model->dismissAgentActivity(id);
    });
    dismiss->widget().set_name("agent-activity-dismiss");
    dismiss->widget().set_valign(Gtk::Align::CENTER);
    header->append(dismiss->widget());
    buttons_ = {pin, dismiss};
    frame->append(*header);

    auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    divider->add_css_class("activity-divider");
    frame->append(*divider);

    // Body: message, detail, actions.
    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
    body->set_margin_start(12);
    body->set_margin_end(12);
    body->set_margin_top(12);
    body->set_margin_bottom(12);
    auto* message = lineLimitedLabel(agentActivityOneParagraph(event.message), 3);
    message->set_name("agent-activity-message");
    message->add_css_class("activity-message");
    body->append(*message);
    if (auto detail = agentActivityTrimmedDetail(event)) {
        auto* text = lineLimitedLabel(agentActivityOneParagraph(*detail), 4);
        text->set_name("agent-activity-detail");
        text->add_css_class("activity-detail");
        text->set_selectable(true);
        body->append(*text);
    }

    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto labelled = [](const std::string& text, const char* symbol) {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        content->append(*symbolImage(symbol, 12));
        content->append(*Gtk::make_managed<Gtk::Label>(text));
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_child(*content);
        button->set_tooltip_text(text);
        button->set_valign(Gtk::Align::CENTER);
        return button;
    };
    auto* primary = labelled(agentActivityPrimaryActionTitle(event), "arrow.up.forward.square");
    primary->set_name("agent-activity-primary");
    primary->add_css_class("suggested-action");
    primary->set_sensitive(agentActivityPrimaryActionEnabled(event));
    primary->signal_clicked().connect([weak, id] {
        if (auto model = weak.lock())
            model->openAgentActivity(id);
    });
    actions->append(*primary);
    auto* copy = labelled("Copy", "doc.on.doc");
    copy->set_name("agent-activity-copy");
    copy->signal_clicked().connect([weak, id] {
        if (auto model = weak.lock())
            model->copyAgentActivityDetails(id);
    });
    actions->append(*copy);
    body->append(*actions);
    frame->append(*body);

    chromeStyle::glassSurface(*frame, GlassSurfaceRole::overlay, 12, true, true);
    fadeIn(*frame);
    return frame;
}

} // namespace tavrin
