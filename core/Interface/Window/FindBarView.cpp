/*
 * Builds the find bar of one tab and the view with a "New Tab" button. Input in the bar calls the
 * model with the bar's tab; the model's state comes back through update, which writes the field
 * and the counter under a flag, so that its own text change is not taken for typing. fitWithin
 * measures the bar and hides or narrows parts to suit a width, and focusField takes the keyboard
 * at once or when the field is mapped. Both views keep their widgets in a heap-allocated struct
 * that the signal handlers refer to and whose destructor takes the root box out of its parent.
 */
#include "Interface/Window/FindBarView.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/WidgetRemoval.hpp"
#include "Interface/Window/FindBarAppearance.hpp"

#include <gtkmm.h>

namespace tavrin {

namespace {

Glib::ustring iconName(std::string_view symbol)
{
    // An unmapped symbol falls back to the placeholder icon instead of an empty name.
    return Glib::ustring(std::string(freedesktopIconName(symbol).value_or("image-missing")));
}

// The search field asks for its full width but takes less when the pane has no room for
// it: the rest of the bar keeps its size, so the field shrinks before anything is cut.
class FindField : public Gtk::Entry {
public:
    // A type of its own, so that GTK asks this class for its size.
    FindField() : Glib::ObjectBase("TavrinFindField") {}

    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double width)
    {
        // An unchanged width asks for no layout, so fitting the bar again to the same width
        // settles.
        if (width != minimumWidth_) {
            minimumWidth_ = width;
            queue_resize();
        }
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        Gtk::Entry::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline,
                                  naturalBaseline);
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            // The entry's own minimum is a few pixels: the bar's fit decides.
            minimum = static_cast<int>(minimumWidth_);
            // GTK expects a natural size no smaller than the minimum, so the larger of the two is
            // given: 210 with the usual minimum of 64.
            natural = std::max(minimum, static_cast<int>(FindBarAppearance::fieldWidth));
        }
    }

private:
    double minimumWidth_ = FindBarAppearance::minimumFieldWidth;
};

} // namespace

// The handlers capture a reference to this struct, so it must stay at one address for as long as
// its widgets live.
struct FindBarView::Implementation {
    // Weak, so that an open bar does not keep the model alive.
    std::weak_ptr<BrowserViewModel> model;
    UUID tabID;
    Gtk::Box bar{Gtk::Orientation::HORIZONTAL, static_cast<int>(FindBarAppearance::itemSpacing)};
    Gtk::Image icon;
    FindField field;
    Gtk::Label counter;
    ToolbarIconButton previous{"chevron.up", "Find Previous"};
    ToolbarIconButton next{"chevron.down", "Find Next"};
    ToolbarIconButton close{"xmark", "Close Find"};
    bool showingState = false;
    sigc::connection pendingFocus;
    // The icon's width, last measured while it showed.
    double iconWidth = 16;

    ~Implementation()
    {
        pendingFocus.disconnect();
        // The bar is a member, not a managed widget, so it leaves its parent before the members
        // are destroyed.
        removeFromParent(bar);
    }

    // Runs `operation` on the model with the bar's tab, when the model is still there.
    template <typename Operation> void withModel(Operation operation)
    {
        if (auto owner = model.lock()) {
            operation(*owner);
        }
    }
};

FindBarView::FindBarView(std::weak_ptr<BrowserViewModel> model, const UUID& tabID)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.model = std::move(model);
    parts.tabID = tabID;

    parts.bar.add_css_class("find-bar");
    parts.bar.set_size_request(-1, static_cast<int>(FindBarAppearance::height));
    parts.bar.set_halign(Gtk::Align::END);
    parts.bar.set_valign(Gtk::Align::START);
    chromeStyle::glassSurface(parts.bar, GlassSurfaceRole::overlay, FindBarAppearance::cornerRadius,
                              true, true);

    parts.icon.set_from_icon_name(iconName("magnifyingglass"));
    parts.icon.add_css_class("find-bar-icon");
    parts.icon.set_valign(Gtk::Align::CENTER);
    parts.bar.append(parts.icon);

    parts.field.set_placeholder_text("Find");
    parts.field.set_has_frame(false);
    parts.field.set_width_chars(1);
    parts.field.set_valign(Gtk::Align::CENTER);
    parts.field.add_css_class("find-field");
    parts.field.signal_changed().connect([&parts] {
        // set_text emits this signal as well; text that came from the model must not go back to it
        // as a new query.
        if (parts.showingState) {
            return;
        }
        const std::string text = parts.field.get_text();
        parts.withModel([&](BrowserViewModel& m) { m.updateFindQuery(text, parts.tabID); });
    });
    parts.field.signal_activate().connect(
        [&parts] { parts.withModel([&](BrowserViewModel& m) { m.findNext(parts.tabID); }); });
    parts.bar.append(parts.field);

    parts.counter.add_css_class("find-counter");
    parts.counter.set_size_request(static_cast<int>(FindBarAppearance::counterWidth), -1);
    // The text sits at the end of a slot with a minimum width, so a counter that fits can change
    // length without moving its neighbours.
    parts.counter.set_xalign(1);
    parts.counter.set_valign(Gtk::Align::CENTER);
    parts.bar.append(parts.counter);

    parts.previous.setAction(
        [&parts] { parts.withModel([&](BrowserViewModel& m) { m.findPrevious(parts.tabID); }); });
    parts.next.setAction(
        [&parts] { parts.withModel([&](BrowserViewModel& m) { m.findNext(parts.tabID); }); });
    // This only tells the model; the bar does not hide or remove itself.
    parts.close.setAction([&parts] {
        parts.withModel([&](BrowserViewModel& m) { m.closeFindInPage(parts.tabID); });
    });
    for (ToolbarIconButton* button : {&parts.previous, &parts.next, &parts.close}) {
        button->widget().set_valign(Gtk::Align::CENTER);
        parts.bar.append(button->widget());
    }

    // Escape while the bar has the keyboard closes it, before the window's key capture or
    // the field see the key.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [&parts](guint keyval, guint, Gdk::ModifierType) {
            // Returning false lets other keys travel on to the field, while true below ends Escape
            // here.
            if (keyval != GDK_KEY_Escape) {
                return false;
            }
            parts.withModel([&](BrowserViewModel& m) { m.closeFindInPage(parts.tabID); });
            return true;
        },
        false);
    parts.bar.add_controller(keys);
}

FindBarView::~FindBarView() = default;

void FindBarView::fitWithin(int width)
{
    Implementation& parts = *implementation_;
    // What the whole bar needs: the measured minimum with what it shows now, and what it
    // hides or has taken from the field added back.
    int minimum = 0, natural = 0, ignored = 0;
    parts.bar.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    // A hidden icon takes no room and has no useful measure, so its last visible width stands in
    // for it.
    if (parts.icon.get_visible()) {
        int iconMinimum = 0;
        parts.icon.measure(Gtk::Orientation::HORIZONTAL, -1, iconMinimum, natural, ignored,
                           ignored);
        parts.iconWidth = iconMinimum;
    }
    // Undoing the current fit makes the answer independent of what is hidden now, so the bar can
    // grow back. A bar without icon and counter, its field at 52, that measures 200 gives 200 + 12
    // + 23 + 65 = 300 for an icon of 16.
    double whole = minimum + (FindBarAppearance::minimumFieldWidth - parts.field.minimumWidth());
    if (!parts.icon.get_visible()) {
        whole += parts.iconWidth + FindBarAppearance::itemSpacing;
    }
    if (!parts.counter.get_visible()) {
        whole += FindBarAppearance::counterWidth + FindBarAppearance::itemSpacing;
    }
    const FindBarAppearance::Fit fit = FindBarAppearance::fit(width, whole, parts.iconWidth);
    // Only what changes is touched: each change asks for a new layout.
    if (parts.icon.get_visible() != fit.showsIcon) {
        parts.icon.set_visible(fit.showsIcon);
    }
    if (parts.counter.get_visible() != fit.showsCounter) {
        parts.counter.set_visible(fit.showsCounter);
    }
    parts.field.setMinimumWidth(fit.fieldMinimum);
}

Gtk::Widget& FindBarView::widget()
{
    return implementation_->bar;
}

Gtk::Entry& FindBarView::field()
{
    return implementation_->field;
}

const UUID& FindBarView::tabID() const
{
    return implementation_->tabID;
}

void FindBarView::update(const FindInPageState& state)
{
    Implementation& parts = *implementation_;
    parts.showingState = true;
    // Text that already matches is left alone, since setting it again would disturb the cursor
    // while the person types. A real change puts the cursor at the end.
    if (std::string(parts.field.get_text()) != state.query) {
        parts.field.set_text(state.query);
        parts.field.set_position(-1);
    }
    parts.showingState = false;
    parts.counter.set_text(state.matchCounterText());
    if (FindBarAppearance::counterShowsWarning(state.query, state.totalMatches)) {
        parts.counter.add_css_class("warning");
    } else {
        parts.counter.remove_css_class("warning");
    }
}

void FindBarView::focusField()
{
    Implementation& parts = *implementation_;
    // Drops an earlier wait, so repeated calls leave at most one handler.
    parts.pendingFocus.disconnect();
    // A field not on screen yet cannot take the keyboard: it takes it once it is mapped.
    if (!parts.field.get_mapped() || !parts.field.grab_focus()) {
        parts.pendingFocus = parts.field.signal_map().connect([&parts] {
            // Works once: without this, each later mapping of the field would take the keyboard
            // again.
            parts.pendingFocus.disconnect();
            parts.field.grab_focus();
        });
    }
    // The model hears of the focus at once, even when the field is still waiting to be mapped.
    parts.withModel(
        [&](BrowserViewModel& m) { m.noteFocus(BrowserFocusTarget::findBar(), parts.tabID); });
}

bool FindBarView::fieldHasFocus() const
{
    const Gtk::Entry& field = implementation_->field;
    auto* root = const_cast<Gtk::Entry&>(field).get_root();
    // Without a root the field is in no window, so it cannot hold the focus.
    if (!root) {
        return false;
    }
    const Gtk::Widget* focus = root->get_focus();
    // A GTK 4 entry hands the keyboard to a text widget inside it, so a focused descendant counts
    // as the field.
    return focus && (focus == &field || focus->is_ancestor(const_cast<Gtk::Entry&>(field)));
}

struct EmptyTabView::Implementation {
    Gtk::Box box{Gtk::Orientation::VERTICAL, 12};
    Gtk::Image icon;
    Gtk::Button button{"New Tab"};
    std::function<void()> action;

    ~Implementation() { removeFromParent(box); }
};

// The outer box fills the space it is given, and the column inside it keeps the icon and the
// button centred together.
EmptyTabView::EmptyTabView(std::function<void()> action)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& parts = *implementation_;
    parts.action = std::move(action);
    parts.box.add_css_class("empty-tab-view");
    parts.box.set_hexpand(true);
    parts.box.set_vexpand(true);
    parts.box.set_valign(Gtk::Align::FILL);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    column->set_halign(Gtk::Align::CENTER);
    column->set_valign(Gtk::Align::CENTER);
    column->set_vexpand(true);
    parts.icon.set_from_icon_name(iconName("globe"));
    parts.icon.set_pixel_size(34);
    parts.icon.add_css_class("empty-tab-icon");
    column->append(parts.icon);
    parts.button.add_css_class("suggested-action");
    parts.button.add_css_class("empty-tab-button");
    parts.button.signal_clicked().connect([&parts] {
        // Calling an empty std::function would throw, so a view made without an action ignores the
        // click.
        if (parts.action) {
            parts.action();
        }
    });
    column->append(parts.button);
    parts.box.append(*column);
}

EmptyTabView::~EmptyTabView() = default;

Gtk::Widget& EmptyTabView::widget()
{
    return implementation_->box;
}

} // namespace tavrin
