#pragma once

// The window's agent activity overlay: the current activity event a few points below the
// top of the web content and 14 from its trailing edge (never over the navigation bar or
// the tab strip's buttons), as a small chip (hint) or as the full card. The layer is
// sized to the chip or card, so the rest of the window keeps its clicks. It is kept while
// events come and go and re-fed each time, so its hover and auto-expanded flags survive a
// replaced event; the flags and the delayed opening live in AgentActivityOverlayState.

#include "Interface/Prompts/AgentActivityOverlayState.hpp"
#include "Interface/Prompts/PromptRules.hpp"

#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class BrowserViewModel;
class ToolbarIconButton;

class AgentActivityOverlayView final : public Gtk::Box {
public:
    // Below the top of the web content, the overlay's area.
    static constexpr int topMargin = 8;
    static constexpr int trailingMargin = 14;
    static constexpr int cardWidth = 300;

    AgentActivityOverlayView(const std::shared_ptr<BrowserViewModel>& model,
                             double autoExpansionDelaySeconds =
                                 agentActivityAutoExpansionDelaySeconds);
    ~AgentActivityOverlayView() override;

    // Follows the window's current event and pin.
    void update(const BrowserViewModel& model);

    // What is drawn now (for the window's tests): none, or the card or the hint.
    bool showsCard() const { return shownForm_ == Form::card; }
    bool showsHint() const { return shownForm_ == Form::hint; }
    const AgentActivityOverlayState& state() const { return *state_; }

private:
    enum class Form { none, hint, card };

    void rebuild();
    // Rebuilds on the next turn of the main loop, once for any number of calls.
    void scheduleRebuild();
    void retireButtons();
    Gtk::Widget* hint(const BrowserAgentActivityEvent& event);
    Gtk::Widget* card(const BrowserAgentActivityEvent& event, bool pinned);

    std::weak_ptr<BrowserViewModel> model_;
    std::shared_ptr<AgentActivityOverlayState> state_;
    Gtk::Revealer* revealer_ = nullptr;
    Gtk::Box* group_ = nullptr;
    std::optional<BrowserAgentActivityEvent> event_;
    bool pinned_ = false;
    Form shownForm_ = Form::none;
    std::optional<BrowserAgentActivityEvent> shownEvent_;
    bool shownPinned_ = false;
    std::vector<std::shared_ptr<ToolbarIconButton>> buttons_;
    std::vector<sigc::connection> connections_;
    sigc::connection pendingRebuild_;
};

} // namespace tavrin
