#include "Interface/Tabs/VerticalTabsPanel.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Tabs/MiddleClickCaptureView.hpp"
#include "Interface/Tabs/TabFavicon.hpp"
#include "Interface/Tabs/TabFaviconSource.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/BrowserChromeModelCalls.hpp"

#include <gtkmm.h>

#include <string>
#include <vector>

namespace tavrin {

namespace {

std::string iconName(std::string_view symbol)
{
    return std::string(freedesktopIconName(symbol).value_or(""));
}

// One tab's row. Its actions run on a later turn: closing a tab rebuilds the list, and the
// row must not go while its own gesture is still running.
class VerticalTabRow {
public:
    VerticalTabRow(const std::weak_ptr<BrowserViewModel>& model, const Tab& tab)
        : model_(model), tabID_(tab.id), isPinned_(tab.isPinned),
          faviconSource_([this] { refreshFavicon(); })
    {
        row_.add_css_class("vertical-tab-row");
        row_.set_spacing(8);
        row_.set_size_request(-1, 32);
        row_.set_tooltip_text(tab.title);
        favicon_.widget().set_valign(Gtk::Align::CENTER);
        // The icon's square never takes the title's room.
        favicon_.widget().set_hexpand(false);
        row_.append(favicon_.widget());
        title_.add_css_class("tab-title");
        title_.set_ellipsize(Pango::EllipsizeMode::END);
        title_.set_single_line_mode(true);
        title_.set_xalign(0);
        title_.set_hexpand(true);
        row_.append(title_);
        if (!tab.isPinned) {
            close_.add_css_class("tab-close-button");
            close_.set_icon_name(iconName("xmark"));
            close_.set_tooltip_text("Close Tab");
            close_.set_valign(Gtk::Align::CENTER);
            close_.set_focus_on_click(false);
            close_.signal_clicked().connect([this] { later(&VerticalTabRow::closeTab); });
            row_.append(close_);
        }

        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        click->signal_released().connect([this](int, double, double) {
            later(&VerticalTabRow::selectTab);
        });
        row_.add_controller(click);
        MiddleClickCaptureView::attach(row_, [this] { later(&VerticalTabRow::closeTab); });
        attachContextMenu();
    }

    ~VerticalTabRow()
    {
        *alive_ = nullptr;
        // The menu hangs on the row outside its box children; it leaves first.
        menu_.unparent();
        removeFromParent(row_);
    }

    Gtk::Widget& widget() { return row_; }

    void update(const BrowserViewModel& model, const Tab& tab, bool isSelected)
    {
        title_.set_text(tab.title);
        row_.set_tooltip_text(tab.title);
        isSelected ? row_.add_css_class("selected") : row_.remove_css_class("selected");
        isLoading_ = tab.isLoading;
        faviconSource_.follow(model, tab);
        refreshFavicon();
    }

private:
    using Action = void (VerticalTabRow::*)();

    void later(Action action)
    {
        Glib::signal_idle().connect_once([alive = std::weak_ptr<VerticalTabRow*>(alive_), action] {
            if (auto self = alive.lock(); self && *self) {
                ((*self)->*action)();
            }
        });
    }

    void refreshFavicon() { favicon_.update(isLoading_, isPinned_, faviconSource_.favicon()); }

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
            model->close(tabID_, true);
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
        menu_.set_menu_model(menu);
        menu_.set_has_arrow(false);
        menu_.set_parent(row_);

        auto press = Gtk::GestureClick::create();
        press->set_button(GDK_BUTTON_SECONDARY);
        press->signal_pressed().connect([this](int, double x, double y) {
            menu_.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
            menu_.popup();
        });
        row_.add_controller(press);
    }

    std::weak_ptr<BrowserViewModel> model_;
    UUID tabID_;
    bool isPinned_ = false;
    bool isLoading_ = false;
    std::shared_ptr<VerticalTabRow*> alive_ = std::make_shared<VerticalTabRow*>(this);
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL};
    TabFavicon favicon_;
    Gtk::Label title_;
    Gtk::Button close_;
    Gtk::PopoverMenu menu_;
    TabFaviconSource faviconSource_;
};

// What decides whether the rows must be built anew rather than updated in place.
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
    std::vector<std::unique_ptr<VerticalTabRow>> rows;
    std::vector<Gtk::Widget*> groupBoxes;
    std::optional<ListShape> shape;
    sigc::connection subscription;
    bool isUpdateScheduled = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Implementation()
    {
        *alive = false;
        subscription.disconnect();
        clearRows();
        removeFromParent(panel);
    }

    void clearRows()
    {
        rows.clear();
        for (Gtk::Widget* box : groupBoxes) {
            groups.remove(*box);
        }
        groupBoxes.clear();
    }

    void scheduleUpdate()
    {
        if (isUpdateScheduled) {
            return;
        }
        isUpdateScheduled = true;
        Glib::signal_idle().connect_once([this, weak = std::weak_ptr<bool>(alive)] {
            if (auto living = weak.lock(); living && *living) {
                update();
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
            rebuild(window, state);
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
    }

    void rebuild(const std::shared_ptr<BrowserViewModel>& window, const BrowserWindowState& state)
    {
        clearRows();
        const bool showsCaptions = state.groups.size() >= 2;
        for (std::size_t g = 0; g < state.groups.size(); ++g) {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            box->add_css_class("vertical-tab-group");
            if (showsCaptions) {
                auto* caption = Gtk::make_managed<Gtk::Label>("Split " + std::to_string(g + 1));
                caption->add_css_class("split-caption");
                caption->set_xalign(0);
                box->append(*caption);
            }
            for (const Tab& tab : state.groups[g].tabs) {
                auto row = std::make_unique<VerticalTabRow>(window, tab);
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
