#include "Interface/Window/SplitBrowserContent.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/WebViewContainer.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/FindBarAppearance.hpp"
#include "Interface/Window/FindBarView.hpp"
#include "Interface/Window/SplitAppearance.hpp"
#include "Interface/Window/SplitResizeHandle.hpp"
#include "Interface/Window/StatusBubble.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace tavrin {

namespace {

// The row of panes and dividers. It places its children itself: each pane as wide as the
// layout of the width it is given says, each divider after its pane, all as tall as the row.
class SplitPaneRow final : public Gtk::Widget {
public:
    SplitPaneRow() : Glib::ObjectBase("TavrinSplitPaneRow") { set_overflow(Gtk::Overflow::HIDDEN); }

    // Called with the row's width and height on every allocation; it allocates the children.
    std::function<void(int width, int height)> onAllocate;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override
    {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }

    // The row takes whatever it is given; the shell decides the size.
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override
    {
        minimum = 0;
        natural = 0;
        minimumBaseline = -1;
        naturalBaseline = -1;
    }

    void size_allocate_vfunc(int width, int height, int) override
    {
        if (onAllocate) {
            onAllocate(width, height);
        }
    }
};

void setSource(const Cairo::RefPtr<Cairo::Context>& cairo, const Color& color)
{
    cairo->set_source_rgba(color.red, color.green, color.blue, color.opacity);
}

// Every child must be measured before it is allocated.
void allocateChild(Gtk::Widget& child, int x, int width, int height)
{
    int minimum = 0;
    int natural = 0;
    int minimumBaseline = 0;
    int naturalBaseline = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, height, minimum, natural, minimumBaseline,
                  naturalBaseline);
    child.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline,
                  naturalBaseline);
    child.size_allocate(Gtk::Allocation(x, 0, width, height), -1);
}

} // namespace

struct SplitBrowserContent::Implementation {
    struct Pane {
        UUID groupID;
        std::int64_t index = 0;
        Gtk::Overlay overlay;
        std::unique_ptr<WebViewHostView> host;
        std::unique_ptr<EmptyTabView> empty;
        std::optional<UUID> shownTabID;
        Gtk::Revealer findRevealer;
        std::unique_ptr<FindBarView> findBar;
        bool findPresented = false;
        PasswordPromptOverlay prompt;
        Gtk::Widget* promptWidget = nullptr;
        Gtk::DrawingArea ring;
        bool ringVisible = false;
        ThemeSchema theme;

        ~Pane()
        {
            gtk_drawing_area_set_draw_func(ring.gobj(), nullptr, nullptr, nullptr);
            findRevealer.unset_child();
            overlay.unset_child();
            if (promptWidget) {
                removeFromParent(*promptWidget);
            }
            for (Gtk::Widget* layer :
                 std::initializer_list<Gtk::Widget*>{&findRevealer, &ring}) {
                removeFromParent(*layer);
            }
            removeFromParent(overlay);
        }
    };

    std::weak_ptr<BrowserViewModel> model;
    SplitPaneRow row;
    std::vector<std::unique_ptr<Pane>> panes; // in group order
    std::vector<std::unique_ptr<SplitResizeHandle>> dividers;
    std::vector<TabGroup> groups;
    SplitDividerDrag drag;
    double width = 0;
    std::int64_t handledFindFocusGeneration = 0;
    PasswordPromptBuilder promptBuilder;
    // Over the focused pane; made with the model.
    std::unique_ptr<StatusBubble> statusBubble;
    bool updating = false;
    // Work queued for a later turn checks this before touching the view.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    sigc::connection changedSubscription;
    sigc::connection findSubscription;

    ~Implementation()
    {
        *alive = false;
        changedSubscription.disconnect();
        findSubscription.disconnect();
        row.onAllocate = nullptr;
        statusBubble.reset();
        dividers.clear();
        panes.clear();
        removeFromParent(row);
    }

    void update();
    void updatePane(Pane& pane, BrowserViewModel& model, const TabGroup& group, std::int64_t index,
                    bool ringVisible, const ThemeSchema& theme);
    void updateContent(Pane& pane, BrowserViewModel& model, const std::optional<Tab>& shownTab,
                       std::int64_t index);
    void updateFindBar(Pane& pane, BrowserViewModel& model);
    void updatePrompt(Pane& pane, BrowserViewModel& model);
    std::unique_ptr<Pane> makePane(const UUID& groupID);
    void updateDividers(const ThemeSchema& theme);
    void allocate(int width, int height);
    void focusFindBarLater(const UUID& tabID);
    void findStateChanged(const UUID& tabID);
    Pane* paneShowing(const UUID& tabID) const;
};

std::unique_ptr<SplitBrowserContent::Implementation::Pane>
SplitBrowserContent::Implementation::makePane(const UUID& groupID)
{
    auto pane = std::make_unique<Pane>();
    Pane& parts = *pane;
    parts.groupID = groupID;
    parts.overlay.add_css_class("split-pane");
    // What a pane shows (its find bar, a card) never draws over its neighbour.
    parts.overlay.set_overflow(Gtk::Overflow::HIDDEN);

    parts.findRevealer.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    parts.findRevealer.set_halign(Gtk::Align::END);
    parts.findRevealer.set_valign(Gtk::Align::START);
    parts.findRevealer.set_margin_top(static_cast<int>(FindBarAppearance::paneInset));
    parts.findRevealer.set_margin_end(static_cast<int>(FindBarAppearance::paneInset));
    parts.findRevealer.set_reveal_child(false);
    parts.overlay.add_overlay(parts.findRevealer);

    // The password prompt, when there is one, goes above the web view and the find bar:
    // the builder's widget covers the whole pane and places its card itself.

    parts.ring.add_css_class("split-focus-indicator");
    parts.ring.set_can_target(false);
    parts.ring.set_can_focus(false);
    parts.ring.set_draw_func(
        [&parts](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
            const auto appearance =
                SplitFocusIndicatorAppearance::resolve(parts.theme, parts.ringVisible);
            const double line = SplitFocusIndicatorAppearance::lineWidth;
            cairo->set_line_width(line);
            setSource(cairo, appearance.border);
            cairo->rectangle(line / 2, line / 2, std::max(width - line, 0.0),
                             std::max(height - line, 0.0));
            cairo->stroke();
            setSource(cairo, appearance.accent);
            cairo->rectangle(0, 0, width, line);
            cairo->rectangle(0, 0, line, height);
            cairo->fill();
        });
    parts.overlay.add_overlay(parts.ring);
    parts.overlay.set_measure_overlay(parts.ring, false);

    // A click nothing inside took focuses the pane's group.
    auto click = Gtk::GestureClick::create();
    click->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    click->signal_released().connect([this, &parts](int presses, double x, double y) {
        if (presses != 1) {
            return;
        }
        // A click into the page is the page's: the host reports it with its tab.
        if (parts.host && parts.host->hostedWebView()) {
            auto* webView = reinterpret_cast<GtkWidget*>(parts.host->hostedWebView());
            Gtk::Widget* picked = parts.overlay.pick(x, y);
            if (picked && (picked->gobj() == webView ||
                           gtk_widget_is_ancestor(picked->gobj(), webView))) {
                return;
            }
        }
        if (auto owner = model.lock()) {
            owner->focusGroup(parts.index);
        }
    });
    parts.overlay.add_controller(click);
    parts.overlay.set_parent(row);
    return pane;
}

void SplitBrowserContent::Implementation::update()
{
    // Giving a shown tab its engine reports a change of its own; that one finds it made.
    if (updating) {
        return;
    }
    auto owner = model.lock();
    if (!owner) {
        return;
    }
    updating = true;
    const BrowserWindowState state = owner->windowState();
    const ThemeSchema theme = owner->activeTheme();
    const bool isElementFullscreen = owner->elementFullscreenTabID().has_value();
    const std::int64_t focused = SplitBrowserContentLayout::focusedPaneIndex(state);
    groups = state.groups;

    std::vector<std::unique_ptr<Pane>> kept;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const TabGroup& group = groups[i];
        auto existing = std::find_if(panes.begin(), panes.end(), [&](const auto& pane) {
            return pane && pane->groupID == group.id;
        });
        std::unique_ptr<Pane> pane =
            existing != panes.end() ? std::move(*existing) : makePane(group.id);
        updatePane(*pane, *owner, group, static_cast<std::int64_t>(i),
                   !isElementFullscreen && static_cast<std::int64_t>(i) == focused, theme);
        kept.push_back(std::move(pane));
    }
    if (statusBubble) {
        // The bubble leaves a pane before the pane goes, and follows the focus.
        Gtk::Overlay* focusedOverlay = nullptr;
        if (focused >= 0 && static_cast<std::size_t>(focused) < kept.size() &&
            !isElementFullscreen) {
            focusedOverlay = &kept[static_cast<std::size_t>(focused)]->overlay;
        }
        statusBubble->placeIn(focusedOverlay);
    }
    panes = std::move(kept); // the panes of groups that are gone leave the row here
    updateDividers(theme);
    row.queue_allocate();
    updating = false;
}

void SplitBrowserContent::Implementation::updatePane(Pane& pane, BrowserViewModel& owner,
                                                     const TabGroup& group, std::int64_t index,
                                                     bool ringVisible, const ThemeSchema& theme)
{
    pane.index = index;
    if (pane.ringVisible != ringVisible || pane.theme != theme) {
        pane.ringVisible = ringVisible;
        pane.theme = theme;
        pane.ring.queue_draw();
    }
    updateContent(pane, owner, group.activeTab(), index);
    updateFindBar(pane, owner);
    updatePrompt(pane, owner);
}

void SplitBrowserContent::Implementation::updateContent(Pane& pane, BrowserViewModel& owner,
                                                        const std::optional<Tab>& shownTab,
                                                        std::int64_t index)
{
    pane.shownTabID = shownTab ? std::optional<UUID>(shownTab->id) : std::nullopt;
    if (!shownTab) {
        if (pane.host) {
            removeFromParent(pane.host->widget());
            pane.host.reset();
        }
        if (!pane.empty) {
            pane.empty = std::make_unique<EmptyTabView>([this] {
                auto current = model.lock();
                if (!current) {
                    return;
                }
                // The new-tab command opens the palette ready for an address.
                try {
                    current->commandBus().execute(BrowserCommandID::newTab);
                } catch (const CommandFailure&) {
                }
            });
            pane.overlay.set_child(pane.empty->widget());
        }
        return;
    }
    pane.empty.reset();
    if (!pane.host) {
        pane.host = WebViewContainer{}.makeView();
        pane.host->widget().set_hexpand(true);
        pane.host->widget().set_vexpand(true);
        pane.overlay.set_child(pane.host->widget());
    }
    // Only shown tabs have engines: the model makes them as a pane shows them.
    auto engine = owner.engine(shownTab->id);
    if (!engine) {
        engine = owner.controller(*shownTab);
    }
    WebViewContainer container;
    container.controller = std::dynamic_pointer_cast<WebKitTabController>(engine);
    container.focusRequest = owner.focusRestorationRequest();
    container.onRestoreFocus = [weak = model](const UUID& tabID, const BrowserFocusTarget& target) {
        if (auto current = weak.lock()) {
            current->applyWebFocusRestoration(tabID, target);
        }
    };
    container.onContentFocus = [weak = model, index](const UUID& tabID) {
        if (auto current = weak.lock()) {
            current->focusWebContent(tabID, index);
        }
    };
    // The pane's Reload loads the crashed tab's address again: the pane's group takes
    // the focus first, as a click into the pane gives it, so the window reloads this tab.
    container.onReload = [weak = model, index](const UUID& tabID) {
        auto current = weak.lock();
        if (!current) {
            return;
        }
        current->focusGroup(index);
        const auto focused = current->focusedTab();
        if (focused && focused->id == tabID) {
            current->reload(false);
        }
    };
    // The mouse's Back and Forward buttons step the history of the pane they are pressed
    // over: that pane takes the focus first, as the press into it gives it.
    container.onHistoryStep = [weak = model, index](const UUID& tabID, bool back) {
        auto current = weak.lock();
        if (!current) {
            return;
        }
        current->focusGroup(index);
        const auto focused = current->focusedTab();
        if (!focused || focused->id != tabID) {
            return;
        }
        if (back) {
            current->goBack();
        } else {
            current->goForward();
        }
    };
    container.updateView(*pane.host);
}

void SplitBrowserContent::Implementation::updateFindBar(Pane& pane, BrowserViewModel& owner)
{
    const bool presented =
        pane.shownTabID && owner.findState(*pane.shownTabID).isPresented;
    if (!presented) {
        pane.findRevealer.set_reveal_child(false);
        pane.findPresented = false;
        return;
    }
    const UUID tabID = *pane.shownTabID;
    const bool becameShown = !pane.findPresented || !pane.findBar || pane.findBar->tabID() != tabID;
    if (!pane.findBar || pane.findBar->tabID() != tabID) {
        pane.findRevealer.unset_child();
        pane.findBar = std::make_unique<FindBarView>(model, tabID);
        pane.findRevealer.set_child(pane.findBar->widget());
    }
    pane.findBar->update(owner.findState(tabID));
    pane.findRevealer.set_reveal_child(true);
    pane.findPresented = true;

    // A restoration request that names this tab's find bar puts the keyboard back there.
    const BrowserFocusRestorationRequest& request = owner.focusRestorationRequest();
    const bool requested = request.generation > handledFindFocusGeneration &&
                           request.tabID == tabID &&
                           request.target == BrowserFocusTarget::findBar();
    if (requested) {
        handledFindFocusGeneration = request.generation;
    }
    if (becameShown || requested) {
        focusFindBarLater(tabID);
    }
}

void SplitBrowserContent::Implementation::findStateChanged(const UUID& tabID)
{
    // Asked to find again while the bar is open (Ctrl+F): the field takes the keyboard back
    // unless it has it, or the person has moved on to something else meanwhile.
    auto owner = model.lock();
    Pane* pane = paneShowing(tabID);
    if (!owner || !pane || !pane->findBar || !pane->findPresented) {
        return;
    }
    const auto focusedTab = owner->focusedTab();
    if (owner->findState(tabID).isPresented && focusedTab && focusedTab->id == tabID &&
        owner->activeFocusTarget() == BrowserFocusTarget::findBar() &&
        !pane->findBar->fieldHasFocus()) {
        focusFindBarLater(tabID);
    }
}

SplitBrowserContent::Implementation::Pane*
SplitBrowserContent::Implementation::paneShowing(const UUID& tabID) const
{
    for (const auto& pane : panes) {
        if (pane->shownTabID == tabID) {
            return pane.get();
        }
    }
    return nullptr;
}

void SplitBrowserContent::Implementation::focusFindBarLater(const UUID& tabID)
{
    // The bar takes the keyboard on the next turn, outside the model's update (at the
    // default priority: a busy window's drawing never holds it back).
    Glib::signal_timeout().connect_once([this, tabID, alive = alive] {
        if (!*alive) {
            return;
        }
        Pane* pane = paneShowing(tabID);
        if (pane && pane->findBar && pane->findPresented) {
            pane->findBar->focusField();
        }
    }, 0);
}

void SplitBrowserContent::Implementation::updatePrompt(Pane& pane, BrowserViewModel& owner)
{
    PasswordPromptOverlay overlay = SplitBrowserContentLayout::passwordPromptOverlay(
        pane.shownTabID, owner.currentPasswordSavePrompt(), owner.autofillCandidates());
    if (overlay == pane.prompt) {
        return;
    }
    pane.prompt = overlay;
    if (pane.promptWidget) {
        pane.overlay.remove_overlay(*pane.promptWidget);
        pane.promptWidget = nullptr;
    }
    if (overlay.kind == PasswordPromptOverlay::Kind::none || !promptBuilder) {
        return;
    }
    std::optional<PasswordFieldAnchor> anchor;
    if (overlay.anchorTabID) {
        const auto& anchors = owner.passwordFieldAnchorsByTab();
        if (auto found = anchors.find(*overlay.anchorTabID); found != anchors.end()) {
            anchor = found->second;
        }
    }
    pane.promptWidget = promptBuilder(overlay, anchor);
    if (pane.promptWidget) {
        pane.promptWidget->add_css_class("password-prompt-slot");
        // Above the web view and the find bar.
        pane.overlay.add_overlay(*pane.promptWidget);
    }
}

void SplitBrowserContent::Implementation::updateDividers(const ThemeSchema& theme)
{
    const std::size_t wanted = groups.empty() ? 0 : groups.size() - 1;
    while (dividers.size() > wanted) {
        dividers.pop_back();
    }
    while (dividers.size() < wanted) {
        auto handle = std::make_unique<SplitResizeHandle>(theme, false, SplitResizeHandle::Callbacks{});
        handle->widget().set_parent(row);
        dividers.push_back(std::move(handle));
    }
    for (std::size_t i = 0; i < dividers.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        dividers[i]->setTheme(theme);
        dividers[i]->setCallbacks({
            .onBegin =
                [this, index] {
                    if (auto owner = model.lock()) {
                        drag.begin(index, owner->windowState().groups);
                    }
                },
            .onChange =
                [this, index](double translation) {
                    auto owner = model.lock();
                    if (!owner) {
                        return;
                    }
                    if (auto preview = drag.change(index, translation, width)) {
                        owner->previewResizeSplit(preview->afterGroupAt, preview->startingRatios,
                                                  preview->deltaRatio);
                    }
                },
            .onEnd =
                [this, index] {
                    if (!drag.session() || drag.session()->leftGroupIndex != index) {
                        return;
                    }
                    drag.end();
                    if (auto owner = model.lock()) {
                        owner->finishResizeSplit();
                    }
                },
        });
    }
}

void SplitBrowserContent::Implementation::allocate(int rowWidth, int height)
{
    width = rowWidth;
    const auto layouts =
        SplitLayoutCalculator::layouts(rowWidth, groups, SplitBrowserContentLayout::separatorWidth);
    // Only what this allocation places is visible. A widget's visibility is changed only
    // when it must: hiding the dragged divider, even for a moment, would end its drag.
    std::vector<Gtk::Widget*> placed;
    std::vector<std::tuple<Gtk::Widget*, int, int>> allocations;
    if (rowWidth > 0) {
        // Packed left to right in order, whole pixels, the last pane reaching the edge.
        int x = 0;
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            const EditorGroupLayout& layout = layouts[i];
            auto pane = std::find_if(panes.begin(), panes.end(),
                                     [&](const auto& p) { return p->groupID == layout.groupID; });
            if (pane == panes.end()) {
                continue;
            }
            const bool isLast = i + 1 == layouts.size();
            const int paneWidth =
                isLast ? std::max(rowWidth - x, 0)
                       : std::max(static_cast<int>(std::lround(layout.x + layout.width)) - x, 0);
            allocations.emplace_back(&(*pane)->overlay, x, paneWidth);
            x += paneWidth;
            if (layout.separatorWidthAfter > 0 && i < dividers.size()) {
                const int separator = static_cast<int>(std::lround(layout.separatorWidthAfter));
                allocations.emplace_back(&dividers[i]->widget(), x, separator);
                x += separator;
            }
        }
    }
    const auto isPlaced = [&](Gtk::Widget* widget) {
        return std::any_of(allocations.begin(), allocations.end(),
                           [&](const auto& entry) { return std::get<0>(entry) == widget; });
    };
    const auto showIfPlaced = [&](Gtk::Widget& widget) {
        const bool visible = isPlaced(&widget);
        if (widget.get_child_visible() != visible) {
            widget.set_child_visible(visible);
        }
    };
    for (const auto& pane : panes) {
        showIfPlaced(pane->overlay);
    }
    for (const auto& divider : dividers) {
        showIfPlaced(divider->widget());
    }
    // Each pane's find bar stays within its pane (and off its neighbour): before the pane
    // is measured, the bar learns the room it has between the pane's insets.
    for (const auto& pane : panes) {
        if (!pane->findBar) {
            continue;
        }
        for (const auto& [widget, x, childWidth] : allocations) {
            if (widget == &pane->overlay) {
                pane->findBar->fitWithin(
                    std::max(childWidth - 2 * static_cast<int>(FindBarAppearance::paneInset), 0));
            }
        }
    }
    for (const auto& [widget, x, childWidth] : allocations) {
        allocateChild(*widget, x, childWidth, height);
    }
}

SplitBrowserContent::SplitBrowserContent(const std::shared_ptr<BrowserViewModel>& model)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.model = model;
    parts.row.add_css_class("split-browser-content");
    parts.row.set_hexpand(true);
    parts.row.set_vexpand(true);
    parts.row.onAllocate = [&parts](int width, int height) { parts.allocate(width, height); };
    if (model) {
        parts.statusBubble = std::make_unique<StatusBubble>(model);
        parts.changedSubscription = model->changed.connect([&parts] { parts.update(); });
        parts.findSubscription = model->findStateChanged.connect(
            [&parts](const UUID& tabID) { parts.findStateChanged(tabID); });
    }
    parts.update();
}

SplitBrowserContent::~SplitBrowserContent() = default;

Gtk::Widget& SplitBrowserContent::widget()
{
    return implementation_->row;
}

void SplitBrowserContent::setPasswordPromptBuilder(PasswordPromptBuilder builder)
{
    implementation_->promptBuilder = std::move(builder);
    for (const auto& pane : implementation_->panes) {
        pane->prompt = {};
        if (pane->promptWidget) {
            pane->overlay.remove_overlay(*pane->promptWidget);
            pane->promptWidget = nullptr;
        }
    }
    implementation_->update();
}

} // namespace tavrin
