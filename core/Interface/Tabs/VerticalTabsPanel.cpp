#include "Interface/Tabs/VerticalTabsPanel.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Tabs/MiddleClickCaptureView.hpp"
#include "Interface/Tabs/TabFavicon.hpp"
#include "Interface/Tabs/TabDialogMark.hpp"
#include "Interface/Tabs/TabFaviconSource.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/BrowserChromeModelCalls.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin {

namespace {

std::string iconName(std::string_view symbol)
{
    return std::string(freedesktopIconName(symbol).value_or(""));
}

// One tab's row. Its actions run on a later turn: closing a tab rebuilds the list, and the
// row must not go while its own gesture is still running.
//
// A row starts as an empty box of its full height and builds its parts (icon, spinner,
// title, close glyph, gestures, menu) only once it lies in or near the shown part of the
// list: a restored window of hundreds of tabs shows a screenful of them, and the rest
// would cost memory and start-up time for nothing. A row lives as long as its tab stays
// in the list with the same pinning, so a change of the list keeps the rows built.
class VerticalTabRow {
public:
    VerticalTabRow(const std::weak_ptr<BrowserViewModel>& model, const Tab& tab)
        : model_(model), tabID_(tab.id), isPinned_(tab.isPinned), tab_(tab)
    {
        row_.add_css_class("vertical-tab-row");
        row_.set_spacing(8);
        row_.set_size_request(-1, height);
    }

    ~VerticalTabRow()
    {
        *alive_ = nullptr;
        // The menu hangs on the row outside its box children; it leaves first.
        if (parts_) {
            parts_->menu.unparent();
        }
        removeFromParent(row_);
    }

    static constexpr int height = 32;

    Gtk::Widget& widget() { return row_; }
    bool isBuilt() const { return parts_ != nullptr; }
    const UUID& tabID() const { return tabID_; }
    bool isPinned() const { return isPinned_; }

    void update(const BrowserViewModel& model, const Tab& tab, bool isSelected)
    {
        if (isSelected != isSelected_) {
            isSelected_ = isSelected;
            isSelected ? row_.add_css_class("selected") : row_.remove_css_class("selected");
        }
        tab_ = tab;
        if (parts_) {
            show(model);
        }
    }

    void build(const BrowserViewModel& model)
    {
        if (parts_) {
            return;
        }
        parts_ = std::make_unique<Parts>([this] { refreshFavicon(); });
        Parts& parts = *parts_;
        parts.favicon.widget().set_valign(Gtk::Align::CENTER);
        // The icon's square never takes the title's room.
        parts.favicon.widget().set_hexpand(false);
        row_.append(parts.favicon.widget());
        parts.title.add_css_class("tab-title");
        parts.title.set_ellipsize(Pango::EllipsizeMode::END);
        parts.title.set_single_line_mode(true);
        parts.title.set_xalign(0);
        parts.title.set_hexpand(true);
        row_.append(parts.title);
        row_.append(parts.dialogMark.widget());
        if (!isPinned_) {
            parts.close.add_css_class("tab-close-button");
            parts.close.set_icon_name(iconName("xmark"));
            parts.close.set_tooltip_text("Close Tab");
            parts.close.set_valign(Gtk::Align::CENTER);
            parts.close.set_focus_on_click(false);
            parts.close.signal_clicked().connect([this] { later(&VerticalTabRow::closeTab); });
            row_.append(parts.close);
        }

        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        click->signal_released().connect([this](int, double, double) {
            later(&VerticalTabRow::selectTab);
        });
        row_.add_controller(click);
        MiddleClickCaptureView::attach(row_, [this] { later(&VerticalTabRow::closeTab); });
        attachContextMenu();
        show(model);
    }

private:
    using Action = void (VerticalTabRow::*)();

    struct Parts {
        explicit Parts(std::function<void()> onFavicon) : faviconSource(std::move(onFavicon)) {}
        TabFavicon favicon;
        Gtk::Label title;
        TabDialogMark dialogMark;
        Gtk::Button close;
        Gtk::PopoverMenu menu;
        TabFaviconSource faviconSource;
    };

    // Only what changed is touched: a row that is set again to what it shows must not make
    // the window draw again.
    void show(const BrowserViewModel& model)
    {
        Parts& parts = *parts_;
        if (parts.title.get_text().raw() != tab_.title) {
            parts.title.set_text(tab_.title);
            row_.set_tooltip_text(tab_.title);
        }
        parts.faviconSource.follow(model, tab_);
        refreshFavicon();
        parts.dialogMark.follow(model, tab_);
    }

    void later(Action action)
    {
        MainQueue::async([alive = std::weak_ptr<VerticalTabRow*>(alive_), action] {
            if (auto self = alive.lock(); self && *self) {
                ((*self)->*action)();
            }
        });
    }

    void refreshFavicon()
    {
        if (parts_) {
            parts_->favicon.update(tab_.isLoading, isPinned_, parts_->faviconSource.favicon());
        }
    }

    void selectTab()
    {
        auto model = model_.lock();
        if (!model) {
            return;
        }
        if (!model->selectLocal(tabID_, true)) {
            if (auto coordinator = model->appCoordinator()) {
                coordinator->selectTab(tabID_);
            }
        }
    }

    void closeTab()
    {
        if (auto model = model_.lock()) {
            model->requestClose(tabID_);
        }
    }

    void togglePin()
    {
        if (auto model = model_.lock()) {
            model->setTabPinned(tabID_, !isPinned_);
        }
    }

    void moveToNewWindow()
    {
        if (auto model = model_.lock()) {
            if (auto coordinator = model->appCoordinator()) {
                coordinator->detachTabToNewWindow(tabID_);
            }
        }
    }

    void attachContextMenu()
    {
        Gtk::PopoverMenu& popover = parts_->menu;
        auto actions = Gio::SimpleActionGroup::create();
        actions->add_action("pin", [this] { later(&VerticalTabRow::togglePin); });
        actions->add_action("move", [this] { later(&VerticalTabRow::moveToNewWindow); });
        actions->add_action("close", [this] { later(&VerticalTabRow::closeTab); });
        row_.insert_action_group("tab", actions);

        auto menu = Gio::Menu::create();
        auto first = Gio::Menu::create();
        first->append(isPinned_ ? "Unpin Tab" : "Pin Tab", "tab.pin");
        first->append("Move Tab to New Window", "tab.move");
        auto second = Gio::Menu::create();
        second->append("Close Tab", "tab.close");
        menu->append_section(first);
        menu->append_section(second);
        popover.set_menu_model(menu);
        popover.set_has_arrow(false);
        popover.set_parent(row_);

        auto press = Gtk::GestureClick::create();
        press->set_button(GDK_BUTTON_SECONDARY);
        press->signal_pressed().connect([this](int, double x, double y) {
            Gtk::PopoverMenu& menu = parts_->menu;
            menu.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
            menu.popup();
        });
        row_.add_controller(press);
    }

    std::weak_ptr<BrowserViewModel> model_;
    UUID tabID_;
    bool isPinned_ = false;
    bool isSelected_ = false;
    Tab tab_;
    std::shared_ptr<VerticalTabRow*> alive_ = std::make_shared<VerticalTabRow*>(this);
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<Parts> parts_;
};

// What decides whether the list's groups must be laid out anew rather than updated in place.
struct ListShape {
    std::vector<std::vector<std::pair<UUID, bool>>> groups; // tab id, pinned

    friend bool operator==(const ListShape&, const ListShape&) = default;
};

ListShape shapeOf(const BrowserWindowState& state)
{
    ListShape shape;
    for (const TabGroup& group : state.groups) {
        auto& tabs = shape.groups.emplace_back();
        for (const Tab& tab : group.tabs) {
            tabs.emplace_back(tab.id, tab.isPinned);
        }
    }
    return shape;
}

} // namespace

struct VerticalTabsPanel::Implementation {
    std::weak_ptr<BrowserViewModel> model;
    Gtk::Box panel{Gtk::Orientation::VERTICAL};
    Gtk::Box header{Gtk::Orientation::HORIZONTAL};
    Gtk::Image headerIcon;
    Gtk::Label headerTitle{"Tabs"};
    std::unique_ptr<ToolbarIconButton> newTab;
    Gtk::Box divider;
    Gtk::ScrolledWindow scroller;
    Gtk::Box groups{Gtk::Orientation::VERTICAL};
    std::vector<std::unique_ptr<VerticalTabRow>> rows; // in list order
    std::vector<Gtk::Widget*> groupBoxes;
    Gtk::Widget* firstCaption = nullptr;
    std::optional<ListShape> shape;
    sigc::connection subscription;
    sigc::connection scrolled;
    sigc::connection resized;
    bool isUpdateScheduled = false;
    bool isBuildScheduled = false;
    // The selected tab whose row was last scrolled into view, and whether it still must be.
    std::optional<UUID> revealedTabID;
    bool needsReveal = false;
    bool isRevealScheduled = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Implementation()
    {
        *alive = false;
        subscription.disconnect();
        scrolled.disconnect();
        resized.disconnect();
        rows.clear();
        clearGroupBoxes();
        removeFromParent(panel);
    }

    void clearGroupBoxes()
    {
        for (Gtk::Widget* box : groupBoxes) {
            groups.remove(*box);
        }
        groupBoxes.clear();
        firstCaption = nullptr;
    }

    // Runs `work` on the next turn while the panel lives. At the default priority, ahead
    // of drawing: when frames take longer than the frame clock allows (a software
    // renderer on a busy machine) work at an idle priority waits for seconds, and a
    // finished tab keeps its spinner (and the spinner its frames). Not through
    // Glib::signal_idle(), which leaves an idle source at the idle priority when asked for
    // the default one.
    void later(std::function<void(Implementation&)> work)
    {
        MainQueue::async([this, weak = std::weak_ptr<bool>(alive), work = std::move(work)] {
            if (auto living = weak.lock(); living && *living) {
                work(*this);
            }
        });
    }

    void scheduleUpdate()
    {
        if (isUpdateScheduled) {
            return;
        }
        isUpdateScheduled = true;
        // Every change of the model until the next turn is shown by one update.
        later([](Implementation& parts) {
            if (parts.isUpdateScheduled) {
                parts.update();
            }
        });
    }

    void update()
    {
        isUpdateScheduled = false;
        auto window = model.lock();
        if (!window) {
            return;
        }
        const BrowserWindowState& state = window->windowState();
        ListShape now = shapeOf(state);
        if (!shape || *shape != now) {
            regroup(window, state);
            shape = std::move(now);
        }
        const std::int64_t focused = state.clampedFocusedGroupIndex();
        std::size_t next = 0;
        for (std::size_t g = 0; g < state.groups.size(); ++g) {
            const TabGroup& group = state.groups[g];
            for (const Tab& tab : group.tabs) {
                const bool selected =
                    group.activeTabID == tab.id && static_cast<std::int64_t>(g) == focused;
                rows[next++]->update(*window, tab, selected);
            }
        }
        noteSelectedTab(state);
        revealSelectedRow();
        buildRowsInView(*window);
    }

    // How far beyond the shown part of the list rows are built ahead, in list heights:
    // a scroll by a page or a fling finds its rows ready.
    static constexpr double buildAhead = 1.0;
    // Before the list has its size, the rows of a tall screen are built at once, so the
    // first frame shows whole rows.
    static constexpr double firstScreenHeight = 1600;

    void scheduleBuildingRowsInView()
    {
        if (isBuildScheduled) {
            return;
        }
        isBuildScheduled = true;
        // The adjustment changes while the list is being laid out, where no row may be
        // added to; the next turn comes before the next frame, so a row scrolled into
        // view is drawn whole, never as its empty box.
        later([](Implementation& parts) {
            parts.isBuildScheduled = false;
            if (auto window = parts.model.lock()) {
                parts.buildRowsInView(*window);
            }
        });
    }

    static double naturalHeight(Gtk::Widget& widget)
    {
        int minimum = 0;
        int natural = 0;
        int minimumBaseline = 0;
        int naturalBaseline = 0;
        widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimumBaseline,
                       naturalBaseline);
        return std::max(minimum, natural);
    }

    // A row's height and a caption's, from a built row and the first caption.
    struct Measures {
        double rowHeight = VerticalTabRow::height;
        double captionHeight = 0;
    };

    Measures measures()
    {
        Measures measured;
        for (const auto& row : rows) {
            if (row->isBuilt()) {
                measured.rowHeight = std::max(measured.rowHeight, naturalHeight(row->widget()));
                break;
            }
        }
        measured.captionHeight = firstCaption ? naturalHeight(*firstCaption) : 0;
        return measured;
    }

    // Calls `visit(index, top)` for each row in list order, with the top of the row in the
    // list, until it answers false. A row's place is worked out from the list's own
    // measures (margins, spacings, the height of a row and of a caption), never from the
    // last layout: a list whose rows changed but whose height did not is laid out again
    // without telling anyone.
    template <typename Visit> void forEachRowTop(const Measures& measured, Visit visit)
    {
        if (!shape) {
            return;
        }
        const double tabSpacing = 6;
        double y = groups.get_margin_top();
        std::size_t next = 0;
        for (std::size_t g = 0; g < shape->groups.size(); ++g) {
            if (g > 0) {
                y += groups.get_spacing();
            }
            if (firstCaption) {
                y += measured.captionHeight + tabSpacing;
            }
            for (std::size_t t = 0; t < shape->groups[g].size(); ++t) {
                if (next >= rows.size() || !visit(next, y)) {
                    return;
                }
                ++next;
                y += measured.rowHeight + tabSpacing;
            }
            y -= shape->groups[g].empty() ? 0 : tabSpacing;
        }
    }

    // Builds every row that lies within the shown part of the list or near it, so that
    // its new rows show their parts.
    void buildRowsInView(const BrowserViewModel& window)
    {
        if (!shape) {
            return;
        }
        const auto adjustment = scroller.get_vadjustment();
        const double page = adjustment->get_page_size();
        const double value = adjustment->get_value();
        const double top = page > 0 ? value - page * buildAhead : 0;
        const double bottom = page > 0 ? value + page + page * buildAhead : firstScreenHeight;
        const Measures measured = measures();
        forEachRowTop(measured, [&](std::size_t index, double y) {
            if (y > bottom) {
                return false;
            }
            if (y + measured.rowHeight >= top) {
                rows[index]->build(window);
            }
            return true;
        });
    }

    // The list shows the selected row whole whenever another tab becomes the selected one
    // (a new tab, a tab an agent opened, a key that moved along the tabs, a restored
    // window). Until the list has its size, or its new length, the next change of its
    // adjustment tries again.
    void noteSelectedTab(const BrowserWindowState& state)
    {
        std::optional<UUID> selected;
        if (!state.groups.empty()) {
            selected = state.groups[static_cast<std::size_t>(state.clampedFocusedGroupIndex())]
                           .activeTabID;
        }
        if (selected != revealedTabID) {
            revealedTabID = selected;
            needsReveal = selected.has_value();
        }
    }

    void revealSelectedRow()
    {
        if (!needsReveal || !revealedTabID) {
            return;
        }
        const auto adjustment = scroller.get_vadjustment();
        const double page = adjustment->get_page_size();
        if (page <= 0) {
            return; // not laid out yet
        }
        const auto selected = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
            return row->tabID() == *revealedTabID;
        });
        if (selected == rows.end()) {
            needsReveal = false;
            return;
        }
        const auto index = static_cast<std::size_t>(selected - rows.begin());
        const Measures measured = measures();
        std::optional<double> rowTop;
        forEachRowTop(measured, [&](std::size_t at, double y) {
            if (at == index) {
                rowTop = y;
                return false;
            }
            return true;
        });
        if (!rowTop) {
            needsReveal = false;
            return;
        }
        // The row with the list's own margin around it, so it never sits against the edge.
        const double margin = groups.get_margin_top();
        const double offset = adjustment->get_value();
        const double wanted = TabStripLayout::offsetRevealingChip(offset + margin,
                                                                  page - 2 * margin, *rowTop,
                                                                  measured.rowHeight) -
                              margin;
        const double lower = adjustment->get_lower();
        const double clamped =
            std::clamp(wanted, lower, std::max(lower, adjustment->get_upper() - page));
        if (std::abs(clamped - offset) > 0.5) {
            adjustment->set_value(clamped);
        }
        // A scroller that has not taken the list's new length yet ends above the row: the
        // next change of the adjustment tries again.
        needsReveal = *rowTop + measured.rowHeight > adjustment->get_upper();
    }

    void scheduleReveal()
    {
        if (!needsReveal || isRevealScheduled) {
            return;
        }
        isRevealScheduled = true;
        // Never while the list is being laid out (the adjustment changes then).
        later([](Implementation& parts) {
            parts.isRevealScheduled = false;
            parts.revealSelectedRow();
        });
    }

    // Lays the groups out anew for a list whose tabs, order, pinning or panes changed. A
    // tab still listed with the same pinning keeps its row, built or not, wherever it now
    // stands.
    void regroup(const std::shared_ptr<BrowserViewModel>& window, const BrowserWindowState& state)
    {
        std::unordered_map<UUID, std::unique_ptr<VerticalTabRow>> previous;
        for (auto& row : rows) {
            removeFromParent(row->widget());
            const UUID id = row->tabID();
            previous.emplace(id, std::move(row));
        }
        rows.clear();
        clearGroupBoxes();

        const bool showsCaptions = state.groups.size() >= 2;
        for (std::size_t g = 0; g < state.groups.size(); ++g) {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            box->add_css_class("vertical-tab-group");
            if (showsCaptions) {
                auto* caption = Gtk::make_managed<Gtk::Label>("Split " + std::to_string(g + 1));
                caption->add_css_class("split-caption");
                caption->set_xalign(0);
                box->append(*caption);
                if (!firstCaption) {
                    firstCaption = caption;
                }
            }
            for (const Tab& tab : state.groups[g].tabs) {
                std::unique_ptr<VerticalTabRow> row;
                if (auto kept = previous.find(tab.id);
                    kept != previous.end() && kept->second->isPinned() == tab.isPinned) {
                    row = std::move(kept->second);
                    previous.erase(kept);
                } else {
                    row = std::make_unique<VerticalTabRow>(window, tab);
                }
                box->append(row->widget());
                rows.push_back(std::move(row));
            }
            groups.append(*box);
            groupBoxes.push_back(box);
        }
    }
};

VerticalTabsPanel::VerticalTabsPanel(const std::shared_ptr<BrowserViewModel>& model)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.model = model;
    parts.panel.add_css_class("vertical-tabs-panel");
    parts.panel.set_vexpand(true);

    parts.header.add_css_class("vertical-tabs-header");
    parts.header.set_size_request(-1, 42);
    parts.header.set_spacing(6);
    parts.headerIcon.set_from_icon_name(iconName("square.stack.3d.up"));
    parts.header.append(parts.headerIcon);
    parts.headerTitle.set_hexpand(true);
    parts.headerTitle.set_xalign(0);
    parts.header.append(parts.headerTitle);
    parts.newTab = std::make_unique<ToolbarIconButton>("plus", "New Tab");
    std::weak_ptr<BrowserViewModel> weak = model;
    parts.newTab->setAction([weak] {
        if (auto window = weak.lock()) {
            chromeModelCalls::openCommandPalette(*window, CommandPaletteMode::newTab);
        }
    });
    parts.header.append(parts.newTab->widget());
    parts.panel.append(parts.header);

    parts.divider.add_css_class("chrome-divider");
    parts.panel.append(parts.divider);

    parts.groups.set_spacing(12);
    parts.groups.set_margin(10);
    parts.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    parts.scroller.set_vexpand(true);
    parts.scroller.set_child(parts.groups);
    parts.panel.append(parts.scroller);

    parts.subscription = model->changed.connect([&parts] { parts.scheduleUpdate(); });
    const auto adjustment = parts.scroller.get_vadjustment();
    parts.scrolled = adjustment->signal_value_changed().connect(
        [&parts] { parts.scheduleBuildingRowsInView(); });
    parts.resized = adjustment->signal_changed().connect([&parts] {
        parts.scheduleReveal();
        parts.scheduleBuildingRowsInView();
    });
    parts.update();
}

VerticalTabsPanel::~VerticalTabsPanel() = default;

Gtk::Widget& VerticalTabsPanel::widget()
{
    return implementation_->panel;
}

void VerticalTabsPanel::update()
{
    implementation_->update();
}

} // namespace tavrin
