/*
 * Builds one tab's chip as a GTK widget tree and keeps it showing the tab's state. The constructor
 * settles what depends on the pinned and compact flags, such as the size, the close button and the
 * menu; update() then refreshes title, selection, favicon and dialog mark. Selecting, closing and
 * the menu's commands go through later(), which runs the caller's action on a later main-loop turn
 * if the chip still exists. Widget callbacks keep plain references to the Implementation, which
 * stays at one heap address for the chip's life.
 */
#include "Interface/Tabs/TabChip.hpp"

#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Tabs/MiddleClickCaptureView.hpp"
#include "Interface/Tabs/TabDialogMark.hpp"
#include "Interface/Tabs/TabDragSourceView.hpp"
#include "Interface/Tabs/TabFavicon.hpp"
#include "Interface/Tabs/TabFaviconSource.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <cmath>

namespace tavrin {

namespace {

// The fill and hairline are inset from the chip's edges.
constexpr int insetVertical = 4;
// The content margins subtract this because the surface already has it: 6 points of trailing
// padding become a margin of 3, and 9 become 6.
constexpr int insetHorizontal = 3;

int points(double value)
{
    // GTK takes whole numbers here; halves round away from zero, so 7.5 gives 8.
    return static_cast<int>(std::lround(value));
}

} // namespace

struct TabChip::Implementation {
    UUID tabID;
    bool isPinned = false;
    bool compact = false;
    bool isLoading = false;
    // Makes the first update() write the title even when it equals the label's initial text.
    bool hasShownTitle = false;
    TabChipActions actions;
    Gtk::Box chip{Gtk::Orientation::HORIZONTAL};
    Gtk::Box surface{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Box label{Gtk::Orientation::HORIZONTAL, 7};
    TabFavicon favicon;
    Gtk::Label title;
    TabDialogMark dialogMark;
    Gtk::Button close;
    Gtk::PopoverMenu menu;
    // Declared after the favicon so that it is destroyed first: its callback draws into the
    // favicon.
    std::unique_ptr<TabFaviconSource> faviconSource;
    // Actions run on a later turn: most rebuild the strip, and the chip must not go while
    // its own gesture or menu is still running.
    std::shared_ptr<Implementation*> alive = std::make_shared<Implementation*>(this);

    // The shared cell is cleared first, so actions still queued find no chip. The popover was
    // parented by hand in attachMenu(), and GTK wants such a child unparented before its parent
    // goes.
    ~Implementation()
    {
        *alive = nullptr;
        menu.unparent();
        removeFromParent(chip);
    }

    void later(std::function<void(const TabChipActions&)> run)
    {
        // At the default priority (Glib::signal_idle() would leave it at the idle one,
        // which a busy frame clock holds back).
        MainQueue::async([weak = std::weak_ptr<Implementation*>(alive), run = std::move(run)] {
            // The cell is looked up only when the turn comes: the chip may have been destroyed
            // between the click and this call, and then the action is dropped.
            if (auto self = weak.lock(); self && *self) {
                run((*self)->actions);
            }
        });
    }

    // Needs faviconSource, so it must not run before the constructor has assigned it.
    void refreshFavicon() { favicon.update(isLoading, isPinned, faviconSource->favicon()); }

    // Called once, from the constructor. The menu's items find their actions through the group on
    // the chip, the popover's parent, so the group name and the items' "chip." prefix have to
    // match.
    void attachMenu()
    {
        auto group = Gio::SimpleActionGroup::create();
        group->add_action("pin", [this] {
            later([](const TabChipActions& a) { a.onTogglePinned ? a.onTogglePinned() : void(); });
        });
        group->add_action("detach", [this] {
            later([](const TabChipActions& a) { a.onDetach ? a.onDetach() : void(); });
        });
        group->add_action("left", [this] {
            // The argument is a step along the strip: -1 for left, 1 for right.
            later([](const TabChipActions& a) { a.onMove ? a.onMove(-1) : void(); });
        });
        group->add_action("right", [this] {
            later([](const TabChipActions& a) { a.onMove ? a.onMove(1) : void(); });
        });
        group->add_action("close", [this] {
            later([](const TabChipActions& a) { a.onClose ? a.onClose() : void(); });
        });
        chip.insert_action_group("chip", group);

        auto model = Gio::Menu::create();
        auto pin = Gio::Menu::create();
        // Read once: update() touches neither isPinned nor this text, so a tab whose pinned state
        // changes needs a new chip.
        pin->append(isPinned ? "Unpin Tab" : "Pin Tab", "chip.pin");
        auto window = Gio::Menu::create();
        window->append("Move Tab to New Window", "chip.detach");
        auto move = Gio::Menu::create();
        move->append("Move Tab Left", "chip.left");
        move->append("Move Tab Right", "chip.right");
        auto close = Gio::Menu::create();
        close->append("Close Tab", "chip.close");
        for (const auto& section : {pin, window, move, close}) {
            model->append_section(section);
        }
        menu.set_menu_model(model);
        menu.set_has_arrow(false);
        menu.set_parent(chip);

        auto press = Gtk::GestureClick::create();
        press->set_button(GDK_BUTTON_SECONDARY);
        press->signal_pressed().connect([this](int, double x, double y) {
            // The press comes in the chip's coordinates, which a popover parented to the chip
            // expects; the 1 by 1 rectangle puts the menu at the pointer.
            menu.set_pointing_to(Gdk::Rectangle(points(x), points(y), 1, 1));
            menu.popup();
        });
        chip.add_controller(press);
    }
};

TabChip::TabChip(const Tab& tab, bool compact, TabChipActions actions)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.tabID = tab.id;
    parts.isPinned = tab.isPinned;
    parts.compact = compact;
    parts.actions = std::move(actions);
    parts.faviconSource = std::make_unique<TabFaviconSource>([&parts] { parts.refreshFavicon(); });

    const bool regular = TabStripLayout::isRegularChip(tab.isPinned, compact);
    parts.chip.add_css_class("tab-chip");
    if (tab.isPinned) {
        parts.chip.add_css_class("pinned");
    }
    if (compact) {
        parts.chip.add_css_class("compact");
    }
    parts.chip.set_size_request(points(TabStripLayout::chipWidth(tab.isPinned, compact)),
                                points(TabStripLayout::height));
    parts.chip.set_hexpand(false);
    parts.chip.set_overflow(Gtk::Overflow::HIDDEN);
    parts.chip.set_tooltip_text(tab.title);

    // The selected fill lies inset in the chip; the content's padding counts from the
    // chip's own edges.
    parts.surface.add_css_class("tab-chip-surface");
    parts.surface.set_hexpand(true);
    parts.surface.set_margin_top(insetVertical);
    parts.surface.set_margin_bottom(insetVertical);
    parts.surface.set_margin_start(insetHorizontal);
    parts.surface.set_margin_end(insetHorizontal);
    parts.label.set_margin_start(points(TabStripLayout::chipLeadingPadding) - insetHorizontal);
    parts.label.set_hexpand(true);
    parts.favicon.widget().set_valign(Gtk::Align::CENTER);
    parts.favicon.widget().set_hexpand(false);
    parts.label.append(parts.favicon.widget());
    // A pinned chip leaves the label out of the tree, though update() still stores the title in it
    // to detect changes.
    if (!tab.isPinned) {
        parts.title.add_css_class("tab-title");
        parts.title.set_ellipsize(Pango::EllipsizeMode::END);
        parts.title.set_single_line_mode(true);
        parts.title.set_xalign(0);
        parts.title.set_hexpand(true);
        // The chip's width is fixed: a long title must not widen it.
        parts.title.set_width_chars(1);
        parts.title.set_max_width_chars(1);
        parts.label.append(parts.title);
    }
    parts.label.append(parts.dialogMark.widget());
    parts.surface.append(parts.label);
    if (regular) {
        parts.close.add_css_class("tab-close-button");
        parts.close.set_icon_name(std::string(freedesktopIconName("xmark").value_or("")));
        parts.close.set_tooltip_text("Close Tab");
        parts.close.set_valign(Gtk::Align::CENTER);
        // A click on the button must not pull keyboard focus from where it was.
        parts.close.set_focus_on_click(false);
        parts.close.set_size_request(16, 16);
        parts.close.signal_clicked().connect([&parts] {
            parts.later([](const TabChipActions& a) { a.onClose ? a.onClose() : void(); });
        });
        parts.surface.append(parts.close);
    }
    // Trailing padding: 6 points after a regular chip's close button, else 9 after its
    // title or favicon.
    const int trailing =
        points(TabStripLayout::chipTrailingPadding(tab.isPinned, compact)) - insetHorizontal;
    (regular ? static_cast<Gtk::Widget&>(parts.close) : parts.label).set_margin_end(trailing);
    parts.chip.append(parts.surface);

    // Attached to the whole chip, so chips built without a close button can be closed this way
    // too.
    MiddleClickCaptureView::attach(parts.chip, [&parts] {
        parts.later([](const TabChipActions& a) { a.onClose ? a.onClose() : void(); });
    });
    TabDragSourceOptions drag;
    drag.tabID = tab.id;
    drag.title = tab.title;
    drag.excludedTrailingWidth = TabStripLayout::excludedTrailingWidth(tab.isPinned, compact);
    drag.onSelect = [&parts] {
        parts.later([](const TabChipActions& a) { a.onSelect ? a.onSelect() : void(); });
    };
    // The drag's start shows the "New Window" target at once; its end is already a turn
    // later and may come after this chip was rebuilt, so it goes through the strip.
    drag.onDragStarted = parts.actions.onDragStarted;
    drag.onDragEnded = parts.actions.onDragEnded;
    TabDragSourceView::attach(parts.chip, std::move(drag));
    parts.attachMenu();
}

TabChip::~TabChip() = default;

Gtk::Widget& TabChip::widget()
{
    return implementation_->chip;
}

const UUID& TabChip::tabID() const
{
    return implementation_->tabID;
}

void TabChip::update(const BrowserViewModel& model, const Tab& tab, bool isSelected)
{
    Implementation& parts = *implementation_;
    // Only what changed is touched: setting a chip to what it shows must not make the
    // window draw again.
    if (parts.title.get_text().raw() != tab.title || !parts.hasShownTitle) {
        parts.hasShownTitle = true;
        parts.title.set_text(tab.title);
        parts.chip.set_tooltip_text(tab.title);
    }
    if (parts.chip.has_css_class("selected") != isSelected) {
        isSelected ? parts.chip.add_css_class("selected")
                   : parts.chip.remove_css_class("selected");
    }
    // Stored before the refresh below, which reads it; the favicon source's callback reads it
    // later as well.
    parts.isLoading = tab.isLoading;
    parts.faviconSource->follow(model, tab);
    // Called even if the favicon stayed the same, because the loading flag alone may have changed.
    parts.refreshFavicon();
    parts.dialogMark.follow(model, tab);
}

} // namespace tavrin
