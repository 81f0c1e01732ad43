#include "Interface/Palette/CommandPaletteView.hpp"

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/HeldKeyTyping.hpp"
#include "Interface/Palette/CommandPaletteText.hpp"
#include "Interface/Palette/CommandPaletteViewRules.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Style/SymbolIcons.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Tabs/TabFaviconSource.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tavrin {

namespace {

// Rows built at once and then per step as the list scrolls towards its end: more than the
// tallest palette shows, so the first frame never waits for a second step.
constexpr std::size_t rowBuildStep = 16;
constexpr double rowStride = CommandPaletteLayout::rowHeight;
constexpr unsigned transitionMilliseconds = 160;

Gtk::Image* symbolImage(std::string_view symbol, int pixelSize)
{
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(std::string(freedesktopIconName(symbol).value_or("image-missing")));
    image->set_pixel_size(pixelSize);
    return image;
}

void setSymbol(Gtk::Image& image, std::string_view symbol)
{
    image.set_from_icon_name(std::string(freedesktopIconName(symbol).value_or("image-missing")));
}

Gtk::Label* label(const std::string& text, const char* cssClass)
{
    auto* result = Gtk::make_managed<Gtk::Label>(text);
    result->add_css_class(cssClass);
    result->set_xalign(0);
    return result;
}

Gtk::Label* oneLine(const std::string& text, const char* cssClass)
{
    auto* result = label(text, cssClass);
    result->set_single_line_mode(true);
    result->set_ellipsize(Pango::EllipsizeMode::END);
    return result;
}

std::string upperCased(const std::string& text)
{
    // Section titles are ASCII words; anything else keeps its own case.
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    });
    return result;
}

void setClass(Gtk::Widget& widget, const char* name, bool on)
{
    on ? widget.add_css_class(name) : widget.remove_css_class(name);
}

// The tab a suggestion names, with the window that holds it: this window's own, else
// another window's through the coordinator.
std::optional<std::pair<std::shared_ptr<BrowserViewModel>, Tab>>
tabForSuggestion(const std::shared_ptr<BrowserViewModel>& model, const UUID& tabID)
{
    if (auto location = model->tabLocation(tabID)) {
        return std::make_pair(model, location->tab);
    }
    auto coordinator = std::dynamic_pointer_cast<BrowserAppCoordinator>(model->appCoordinator());
    if (!coordinator) {
        return std::nullopt;
    }
    auto holder = coordinator->windowHoldingTab(tabID);
    if (!holder) {
        return std::nullopt;
    }
    if (auto location = holder->tabLocation(tabID)) {
        return std::make_pair(holder, location->tab);
    }
    return std::nullopt;
}

// One suggestion: kind icon (a tab's own favicon when WebKit holds one), title and
// subtitle, then the "active" capsule, the shortcut and, when highlighted, the Return hint.
class CommandSuggestionRow final : public Gtk::Box {
public:
    CommandSuggestionRow(const Suggestion& suggestion, std::int64_t index)
        : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), suggestion_(suggestion), index_(index)
    {
        build();
        assign(suggestion, index);
    }

    // Shows another suggestion in this row (a keystroke reuses the rows it can).
    void assign(const Suggestion& suggestion, std::int64_t index)
    {
        suggestion_ = suggestion;
        index_ = index;
        faviconSource_.reset();
        setSymbol(*fallback_, CommandPaletteText::kindSymbol(suggestion.kind));
        favicon_->set_visible(false);
        fallback_->set_visible(true);
        setText(*title_, CommandPaletteText::rowText(suggestion.title));
        setText(*subtitle_, CommandPaletteText::rowText(suggestion.subtitle));
        subtitle_->set_visible(!suggestion.subtitle.empty());
        setText(*shortcut_, suggestion.shortcutText.value_or(""));
        shortcut_->set_visible(suggestion.shortcutText.has_value());
        setText(*hint_, CommandPaletteText::highlightedRowHint(suggestion.kind));
        setHighlighted(false);
        active_->set_visible(false);
    }

private:
    static void setText(Gtk::Label& label, const std::string& text)
    {
        if (label.get_text().raw() != text) {
            label.set_text(text);
        }
    }

    void build()
    {
        add_css_class("palette-row");
        set_size_request(-1, 44);
        set_margin_start(7);
        set_margin_end(7);
        set_margin_top(1);
        set_margin_bottom(1);

        iconBox_ = Gtk::make_managed<Gtk::Box>();
        iconBox_->add_css_class("palette-row-icon");
        iconBox_->set_size_request(24, 24);
        iconBox_->set_valign(Gtk::Align::CENTER);
        // The symbol centres itself in the box; the box keeps its 24 points.
        iconBox_->set_hexpand(false);
        fallback_ = symbolImage(CommandPaletteText::kindSymbol(suggestion_.kind), 12);
        fallback_->set_hexpand(true);
        fallback_->set_halign(Gtk::Align::CENTER);
        // Drawn at 12 points whatever the size of the texture WebKit holds.
        favicon_ = Gtk::make_managed<Gtk::Image>();
        favicon_->set_pixel_size(12);
        favicon_->add_css_class("palette-row-favicon");
        favicon_->set_margin_start(6);
        favicon_->set_margin_end(6);
        favicon_->set_margin_top(6);
        favicon_->set_margin_bottom(6);
        favicon_->set_visible(false);
        iconBox_->append(*fallback_);
        iconBox_->append(*favicon_);
        append(*iconBox_);

        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        texts->set_valign(Gtk::Align::CENTER);
        texts->set_hexpand(true);
        title_ = oneLine("", "palette-row-title");
        texts->append(*title_);
        subtitle_ = oneLine("", "palette-row-subtitle");
        texts->append(*subtitle_);
        append(*texts);

        active_ = label("active", "palette-active-capsule");
        active_->set_valign(Gtk::Align::CENTER);
        active_->set_visible(false);
        append(*active_);
        shortcut_ = label("", "palette-chip");
        shortcut_->add_css_class("palette-shortcut");
        shortcut_->set_valign(Gtk::Align::CENTER);
        append(*shortcut_);
        hint_ = label("", "palette-chip");
        hint_->add_css_class("palette-row-hint");
        hint_->set_valign(Gtk::Align::CENTER);
        hint_->set_visible(false);
        append(*hint_);
    }

public:
    const Suggestion& suggestion() const { return suggestion_; }
    std::int64_t index() const { return index_; }

    void setHighlighted(bool highlighted)
    {
        setClass(*this, "highlighted", highlighted);
        hint_->set_visible(highlighted);
    }

    void setActiveTab(bool active) { active_->set_visible(active); }

    // Tab rows show the favicon WebKit holds for that tab; never fetched from its address.
    void followFavicon(const std::shared_ptr<BrowserViewModel>& model)
    {
        if (suggestion_.kind != SuggestionKind::tab || !suggestion_.tabID) {
            return;
        }
        auto found = tabForSuggestion(model, *suggestion_.tabID);
        if (!found) {
            return;
        }
        faviconSource_ = std::make_unique<TabFaviconSource>([this] { showFavicon(); });
        faviconSource_->follow(*found->first, found->second);
        showFavicon();
    }

    bool showsFavicon() const { return favicon_->get_visible(); }

private:
    void showFavicon()
    {
        GdkTexture* texture = faviconSource_ ? faviconSource_->favicon() : nullptr;
        gtk_image_set_from_paintable(favicon_->gobj(), texture ? GDK_PAINTABLE(texture) : nullptr);
        favicon_->set_visible(texture != nullptr);
        fallback_->set_visible(texture == nullptr);
    }

    Suggestion suggestion_;
    std::int64_t index_;
    Gtk::Box* iconBox_ = nullptr;
    Gtk::Image* fallback_ = nullptr;
    Gtk::Image* favicon_ = nullptr;
    Gtk::Label* title_ = nullptr;
    Gtk::Label* subtitle_ = nullptr;
    Gtk::Label* shortcut_ = nullptr;
    Gtk::Label* active_ = nullptr;
    Gtk::Label* hint_ = nullptr;
    std::unique_ptr<TabFaviconSource> faviconSource_;
};

// A section as built: its box, its title and its rows in order.
struct GroupView {
    Gtk::Box* box = nullptr;
    Gtk::Label* title = nullptr;
    std::vector<CommandSuggestionRow*> rows;
};

// One entry of the list in display order: a section's title or one of its rows.
struct ListEntry {
    const SuggestionSection* section = nullptr; // a title when `item` is null
    const SuggestionSectionItem* item = nullptr;
};

void settleScale(Gtk::Widget& surface)
{
    surface.add_tick_callback([&surface](const Glib::RefPtr<Gdk::FrameClock>&) {
        surface.remove_css_class("entering");
        return false;
    });
}

} // namespace

// ---------------------------------------------------------------------------
// The surface
// ---------------------------------------------------------------------------

struct CommandPaletteSurface::Parts {
    std::weak_ptr<BrowserViewModel> model;
    CommandPaletteSurface* self = nullptr;

    Gtk::Image* modeIcon = nullptr;
    Gtk::Entry* field = nullptr;
    Gtk::Label* indicator = nullptr;
    std::unique_ptr<ToolbarIconButton> gear;
    Gtk::ScrolledWindow* scroller = nullptr;
    Gtk::Box* content = nullptr; // what the list scrolls
    Gtk::Box* groups = nullptr;
    Gtk::Box* emptyState = nullptr;
    Gtk::Image* emptyIcon = nullptr;
    Gtk::Label* emptyMessage = nullptr;
    Gtk::Box* quickActions = nullptr;
    Gtk::FlowBox* grid = nullptr;

    // What the list shows now.
    std::vector<SuggestionSection> sections;
    std::vector<ListEntry> entries;
    std::size_t builtEntries = 0;
    // The sections' views in display order; a rebuild shows the new list in the views
    // it finds at each place, and only then adds or removes.
    std::vector<GroupView> groupViews;
    std::size_t usedGroups = 0;              // group views the current list uses so far
    std::size_t usedRowsInGroup = 0;         // rows of the last used group it uses so far
    std::vector<CommandSuggestionRow*> rows; // by suggestion index; null until built
    std::size_t builtRows = 0;
    std::int64_t highlight = -1;
    std::optional<UUID> activeTabID;
    bool hasList = false;

    PaletteHighlightScroll scroll;
    // The row the list is to centre once it can.
    std::optional<std::int64_t> scrollTarget;
    bool isScrollScheduled = false;
    std::shared_ptr<Parts*> aliveToken = std::make_shared<Parts*>(this);
    // The pointer's last position over the list, in the window; a row under a pointer
    // that has not moved (the list scrolled or was rebuilt beneath it) is not "entered".
    std::optional<std::pair<double, double>> pointer;
    // The row the pointer highlighted last, until a key moves the highlight.
    std::optional<std::int64_t> pointerHighlight;
    bool writingText = false;
    bool handlingRowEvent = false;
    bool rebuildPending = false;
    bool growPending = false;

    std::shared_ptr<BrowserViewModel> lockedModel() const { return model.lock(); }

    void buildHeader()
    {
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        header->add_css_class("palette-header");
        header->set_size_request(-1, 38);
        modeIcon = symbolImage("magnifyingglass", 15);
        modeIcon->add_css_class("palette-mode-icon");
        header->append(*modeIcon);

        field = Gtk::make_managed<Gtk::Entry>();
        field->set_name("palette-search-field");
        field->add_css_class("palette-search-field");
        field->set_has_frame(false);
        field->set_hexpand(true);
        field->set_valign(Gtk::Align::CENTER);
        field->signal_changed().connect([this] { fieldEdited(); });
        field->signal_activate().connect([this] {
            if (auto m = lockedModel()) {
                m->acceptHighlightedSuggestion(false, false);
            }
        });
        header->append(*field);

        indicator = label("", "palette-action-indicator");
        indicator->set_valign(Gtk::Align::CENTER);
        indicator->set_visible(false);
        header->append(*indicator);

        gear = std::make_unique<ToolbarIconButton>("gearshape", "Settings");
        gear->widget().add_css_class("palette-icon-button");
        gear->widget().set_valign(Gtk::Align::CENTER);
        gear->setAction([this] {
            if (auto m = lockedModel()) {
                m->openCommandPalette(CommandPaletteMode::settings);
                self->focusField();
            }
        });
        header->append(gear->widget());
        self->append(*header);

        auto* divider = Gtk::make_managed<Gtk::Box>();
        divider->add_css_class("palette-divider");
        self->append(*divider);
    }

    void buildList()
    {
        scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->add_css_class("palette-list");
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_vexpand(true);
        scroller->set_has_frame(false);

        content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        content->add_css_class("palette-list-content");
        content->set_margin_top(6);
        content->set_margin_bottom(6);
        groups = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        content->append(*groups);
        buildEmptyState(*content);
        buildQuickActions(*content);
        scroller->set_child(*content);
        scroller->get_vadjustment()->signal_value_changed().connect([this] { growIfNearEnd(); });
        scroller->get_vadjustment()->signal_changed().connect([this] { scheduleScroll(); });

        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_leave().connect([this] { pointer.reset(); });
        scroller->add_controller(motion);
        self->append(*scroller);
    }

    void buildEmptyState(Gtk::Box& content)
    {
        emptyState = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        emptyState->add_css_class("palette-empty-state");
        emptyState->set_size_request(-1, 126);
        emptyState->set_valign(Gtk::Align::CENTER);
        auto* iconBox = Gtk::make_managed<Gtk::Box>();
        iconBox->add_css_class("palette-empty-icon");
        iconBox->set_size_request(46, 46);
        iconBox->set_halign(Gtk::Align::CENTER);
        iconBox->set_margin_top(22);
        iconBox->set_hexpand(false);
        emptyIcon = symbolImage("magnifyingglass", 24);
        emptyIcon->set_hexpand(true);
        emptyIcon->set_halign(Gtk::Align::CENTER);
        iconBox->append(*emptyIcon);
        emptyState->append(*iconBox);
        emptyMessage = label("No results", "palette-empty-message");
        emptyMessage->set_xalign(0.5);
        emptyMessage->set_margin_bottom(22);
        emptyState->append(*emptyMessage);
        emptyState->set_visible(false);
        content.append(*emptyState);
    }

    void buildQuickActions(Gtk::Box& content)
    {
        quickActions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        quickActions->add_css_class("palette-quick-actions");
        auto* heading = label("ACTIONS", "palette-actions-heading");
        quickActions->append(*heading);

        grid = Gtk::make_managed<Gtk::FlowBox>();
        grid->add_css_class("palette-actions-grid");
        grid->set_selection_mode(Gtk::SelectionMode::NONE);
        grid->set_homogeneous(true);
        grid->set_min_children_per_line(1);
        grid->set_max_children_per_line(static_cast<guint>(PaletteQuickActions::count));
        grid->set_column_spacing(static_cast<guint>(CommandPaletteLayout::quickActionSpacing));
        grid->set_row_spacing(static_cast<guint>(CommandPaletteLayout::quickActionSpacing));
        grid->set_margin_start(10);
        grid->set_margin_end(10);
        grid->set_margin_bottom(7);
        grid->set_valign(Gtk::Align::START);
        const auto& actions = PaletteQuickActions::all();
        for (std::size_t index = 0; index < actions.size(); ++index) {
            grid->append(*actionButton(actions[index], index));
        }
        quickActions->append(*grid);
        content.append(*quickActions);
    }

    // PaletteActionButton: symbol and title at the leading edge of a 30-point plate.
    Gtk::Button* actionButton(const PaletteQuickAction& action, std::size_t index)
    {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("palette-action-button");
        button->set_name("palette-action-" + action.title);
        button->set_size_request(static_cast<int>(CommandPaletteLayout::quickActionMinimumWidth),
                                 30);
        button->set_focus_on_click(false);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
        auto* icon = symbolImage(action.symbol, 12);
        icon->set_size_request(18, -1);
        box->append(*icon);
        auto* title = oneLine(action.title, "palette-action-title");
        box->append(*title);
        button->set_child(*box);
        button->signal_clicked().connect([this, index] {
            if (auto m = lockedModel()) {
                PaletteQuickActions::run(*m, index);
            }
        });
        return button;
    }

    void fieldEdited()
    {
        if (writingText) {
            return;
        }
        auto m = lockedModel();
        if (!m) {
            return;
        }
        const std::string text = field->get_text();
        // The model writing the same text back is not an edit.
        if (text == m->commandQuery()) {
            return;
        }
        m->updateCommandQuery(text);
    }

    bool keyPressed(guint keyval, Gdk::ModifierType state)
    {
        auto m = lockedModel();
        if (!m) {
            return false;
        }
        // A row the pointer lit (the pointer resting over the list as rows change under
        // it) is no place for the keys to start from: they go from the top, so ↓ after
        // typing highlights the first row wherever the pointer rests.
        const std::int64_t current = m->highlightedSuggestionIndex();
        const bool fromPointer = pointerHighlight && *pointerHighlight == current;
        pointerHighlight.reset();
        switch (keyval) {
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            m->moveHighlight(fromPointer ? -current : 1);
            return true;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            m->moveHighlight(fromPointer ? -current - 1 : -1);
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            m->acceptHighlightedSuggestion(false, false);
            return true;
        case GDK_KEY_Escape:
            m->closeCommandPalette();
            return true;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete: {
            // Shift+Delete closes a highlighted tab row; plain Delete edits the text.
            if ((state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType::SHIFT_MASK) {
                return false;
            }
            const auto highlighted = CommandPaletteText::highlightedSuggestion(
                m->suggestions(), m->highlightedSuggestionIndex());
            if (!highlighted || highlighted->kind != SuggestionKind::tab) {
                return false;
            }
            m->closeHighlightedTabSuggestion();
            return true;
        }
        default:
            return false;
        }
    }

    // --- The list

    void rebuild(const BrowserViewModel& m)
    {
        sections = m.suggestionSections();
        entries.clear();
        for (const SuggestionSection& section : sections) {
            entries.push_back({&section, nullptr});
            for (const SuggestionSectionItem& item : section.items) {
                entries.push_back({&section, &item});
            }
        }
        rows.assign(m.suggestions().size(), nullptr);
        builtEntries = 0;
        builtRows = 0;
        usedGroups = 0;
        usedRowsInGroup = 0;
        highlight = -1;
        cancelScroll();
        scroller->get_vadjustment()->set_value(0);
        hasList = true;
        buildRows(rowBuildStep);
        dropUnusedViews();
    }

    // The rows of the last used group after those the list uses go.
    void dropUnusedRowsOfLastGroup()
    {
        if (usedGroups == 0) {
            return;
        }
        GroupView& last = groupViews[usedGroups - 1];
        for (std::size_t i = usedRowsInGroup; i < last.rows.size(); ++i) {
            last.box->remove(*last.rows[i]);
        }
        last.rows.resize(std::min(last.rows.size(), usedRowsInGroup));
    }

    // Rows and groups the new list did not reach go; later rows are built fresh.
    void dropUnusedViews()
    {
        dropUnusedRowsOfLastGroup();
        for (std::size_t i = usedGroups; i < groupViews.size(); ++i) {
            groups->remove(*groupViews[i].box);
        }
        groupViews.resize(std::min(groupViews.size(), usedGroups));
    }

    // Builds entries in display order until `count` rows exist (or none is left).
    void buildRows(std::size_t count)
    {
        auto m = lockedModel();
        if (!m) {
            return;
        }
        while (builtEntries < entries.size() && builtRows < count) {
            const ListEntry& entry = entries[builtEntries++];
            if (!entry.item) {
                // PaletteSuggestionGroup: the upper-case title, then the section's rows.
                // The previous group is complete: rows it no longer needs go.
                dropUnusedRowsOfLastGroup();
                const std::string title = upperCased(entry.section->title);
                if (usedGroups < groupViews.size()) {
                    GroupView& reused = groupViews[usedGroups];
                    if (reused.title->get_text().raw() != title) {
                        reused.title->set_text(title);
                    }
                } else {
                    GroupView view;
                    view.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
                    view.box->add_css_class("palette-group");
                    view.title = oneLine(title, "palette-group-title");
                    view.box->append(*view.title);
                    groups->append(*view.box);
                    groupViews.push_back(view);
                }
                ++usedGroups;
                usedRowsInGroup = 0;
                continue;
            }
            const auto index = static_cast<std::size_t>(entry.item->index);
            GroupView& group = groupViews[usedGroups - 1];
            CommandSuggestionRow* row = nullptr;
            if (usedRowsInGroup < group.rows.size()) {
                row = group.rows[usedRowsInGroup];
                row->assign(entry.item->suggestion, entry.item->index);
            } else {
                row = Gtk::make_managed<CommandSuggestionRow>(entry.item->suggestion,
                                                              entry.item->index);
                wireRow(*row);
                group.box->append(*row);
                group.rows.push_back(row);
            }
            ++usedRowsInGroup;
            row->setHighlighted(entry.item->index == highlight);
            row->setActiveTab(entry.item->suggestion.tabID.has_value() &&
                              entry.item->suggestion.tabID == activeTabID);
            row->followFavicon(m);
            if (index < rows.size()) {
                rows[index] = row;
            }
            ++builtRows;
        }
    }

    // Rows after the first are built when the list nears its end.
    void growIfNearEnd()
    {
        if (builtEntries >= entries.size() || growPending) {
            return;
        }
        const auto adjustment = scroller->get_vadjustment();
        if (adjustment->get_value() + adjustment->get_page_size() <
            adjustment->get_upper() - 3 * rowStride) {
            return;
        }
        // Not while the scroller is being laid out: on the next turn.
        growPending = true;
        Glib::signal_idle().connect_once(sigc::track_obj(
                                             [this] {
                                                 growPending = false;
                                                 buildRows(builtRows + rowBuildStep);
                                             },
                                             *self),
                                         Glib::PRIORITY_HIGH_IDLE);
    }

    void wireRow(CommandSuggestionRow& row)
    {
        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        click->signal_released().connect([this, &row](int, double, double) {
            auto m = lockedModel();
            if (!m) {
                return;
            }
            const Suggestion suggestion = row.suggestion();
            handlingRowEvent = true;
            m->accept(suggestion, false, false);
            handlingRowEvent = false;
            runPendingRebuild();
        });
        row.add_controller(click);

        auto motion = Gtk::EventControllerMotion::create();
        auto moved = [this, &row](double x, double y) {
            // Read in the window, not the surface: the surface moves and resizes as the
            // rows change, and a pointer that stayed put has not "moved" over a row.
            auto* window = dynamic_cast<Gtk::Widget*>(row.get_root());
            double sx = 0;
            double sy = 0;
            if (!window || !row.translate_coordinates(*window, x, y, sx, sy)) {
                return;
            }
            const std::optional<std::pair<double, double>> before = pointer;
            pointer = std::make_pair(sx, sy);
            if (!before || (std::abs(before->first - sx) < 0.5 &&
                            std::abs(before->second - sy) < 0.5)) {
                return;
            }
            auto m = lockedModel();
            if (!m || m->highlightedSuggestionIndex() == row.index()) {
                return;
            }
            scroll.notePointerHighlight(row.index());
            pointerHighlight = row.index();
            handlingRowEvent = true;
            m->highlightSuggestion(row.index());
            handlingRowEvent = false;
            runPendingRebuild();
        };
        motion->signal_enter().connect(moved);
        motion->signal_motion().connect(moved);
        row.add_controller(motion);
    }

    void runPendingRebuild()
    {
        if (!rebuildPending) {
            return;
        }
        // A row's own handler must not destroy that row: the list is rebuilt on the next turn.
        Glib::signal_idle().connect_once(sigc::track_obj(
                                             [this] {
                                                 if (rebuildPending) {
                                                     rebuildPending = false;
                                                     self->update();
                                                 }
                                             },
                                             *self),
                                         Glib::PRIORITY_HIGH_IDLE);
    }

    void setHighlight(std::int64_t index)
    {
        const std::int64_t previous = highlight;
        if (index == previous) {
            scroll.shouldScroll(previous, index);
            return;
        }
        highlight = index;
        if (previous >= 0 && static_cast<std::size_t>(previous) < rows.size() &&
            rows[static_cast<std::size_t>(previous)]) {
            rows[static_cast<std::size_t>(previous)]->setHighlighted(false);
        }
        if (index >= 0 && static_cast<std::size_t>(index) < rows.size()) {
            if (!rows[static_cast<std::size_t>(index)]) {
                buildRows(static_cast<std::size_t>(index) + rowBuildStep);
            }
            if (CommandSuggestionRow* row = rows[static_cast<std::size_t>(index)]) {
                row->setHighlighted(true);
            }
        }
        if (scroll.shouldScroll(previous, index)) {
            scrollToCentre(index);
        }
    }

    // The row's centre goes to the list's vertical centre as soon as the row has its place
    // and the list its length: now when they have, else after the layout that gives them
    // (the adjustment changes then). Never through the frame clock, which a busy software
    // renderer may keep from ticking for a long time, nor inside a layout.
    void scrollToCentre(std::int64_t index)
    {
        scrollTarget = index;
        scheduleScroll();
    }

    void scheduleScroll()
    {
        if (!scrollTarget || isScrollScheduled) {
            return;
        }
        isScrollScheduled = true;
        MainQueue::async([alive = std::weak_ptr<Parts*>(aliveToken)] {
            if (auto parts = alive.lock(); parts && *parts) {
                (*parts)->isScrollScheduled = false;
                (*parts)->scrollToTarget();
            }
        });
    }

    void scrollToTarget()
    {
        if (!scrollTarget) {
            return;
        }
        const auto index = static_cast<std::size_t>(*scrollTarget);
        CommandSuggestionRow* row = index < rows.size() ? rows[index] : nullptr;
        if (!row) {
            scrollTarget.reset();
            return;
        }
        graphene_rect_t bounds;
        const auto adjustment = scroller->get_vadjustment();
        // Measured in the scrolled content, where a row's place does not move with the
        // scrolling (the viewport around it does, one layout late).
        if (!gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(content->gobj()),
                                       &bounds) ||
            bounds.size.height <= 0 || adjustment->get_page_size() <= 0 ||
            bounds.origin.y + content->get_margin_top() + bounds.size.height >
                adjustment->get_upper()) {
            return; // not laid out yet: the adjustment's next change tries again
        }
        scrollTarget.reset();
        // The content's own margin lies outside its coordinates but inside the scrolling.
        const double top = bounds.origin.y + content->get_margin_top();
        adjustment->set_value(
            centredScrollOffset(top, bounds.size.height, adjustment->get_page_size(),
                                adjustment->get_lower(), adjustment->get_upper()));
    }

    void cancelScroll() { scrollTarget.reset(); }
};

CommandPaletteSurface::CommandPaletteSurface(const std::shared_ptr<BrowserViewModel>& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    parts.self = this;
    set_name("command-palette");
    add_css_class("command-palette-surface");
    set_overflow(Gtk::Overflow::HIDDEN);
    chromeStyle::glassSurface(*this, GlassSurfaceRole::palette, 9, true, true);
    parts.buildHeader();
    parts.buildList();

    // Before the field: Down, Up and Return belong to the list, also with no rows.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return parts_->keyPressed(keyval, state);
        },
        false);
    add_controller(keys);
}

CommandPaletteSurface::~CommandPaletteSurface()
{
    *parts_->aliveToken = nullptr;
}

void CommandPaletteSurface::update()
{
    Parts& parts = *parts_;
    auto model = parts.lockedModel();
    if (!model) {
        return;
    }
    if (parts.handlingRowEvent) {
        // Rebuilt once the row's handler has returned; the highlight may follow now.
        if (parts.hasList && model->suggestionSections() != parts.sections) {
            parts.rebuildPending = true;
            return;
        }
    }
    const CommandPaletteMode mode = model->paletteMode();
    const std::string symbol = CommandPaletteText::modeSymbol(mode);
    setSymbol(*parts.modeIcon, symbol);
    parts.field->set_placeholder_text(CommandPaletteText::placeholder(mode));
    if (parts.field->get_text().raw() != model->commandQuery()) {
        parts.writingText = true;
        parts.field->set_text(model->commandQuery());
        // The address the model puts back (Ctrl+L again over typed text) is selected, as
        // the first Ctrl+L selects it, so what is typed next replaces it.
        if (mode == CommandPaletteMode::search && !model->commandQuery().empty()) {
            parts.field->select_region(0, -1);
        } else {
            parts.field->set_position(-1);
        }
        parts.writingText = false;
    }
    ToolbarIconButtonStyle gearStyle;
    gearStyle.active = mode == CommandPaletteMode::settings;
    parts.gear->setStyle(gearStyle);

    const auto& suggestions = model->suggestions();
    const auto highlighted =
        CommandPaletteText::highlightedSuggestion(suggestions, model->highlightedSuggestionIndex());
    const auto indicator =
        CommandPaletteText::actionIndicator(mode, model->commandQuery(), highlighted);
    parts.indicator->set_visible(indicator.has_value());
    if (indicator && parts.indicator->get_text().raw() != *indicator) {
        parts.indicator->set_text(*indicator);
    }

    if (!parts.hasList || model->suggestionSections() != parts.sections ||
        suggestions.size() != parts.rows.size()) {
        const auto focused = model->focusedTab();
        parts.activeTabID = focused ? std::optional<UUID>(focused->id) : std::nullopt;
        parts.rebuild(*model);
    } else {
        const auto focused = model->focusedTab();
        const std::optional<UUID> activeTabID =
            focused ? std::optional<UUID>(focused->id) : std::nullopt;
        if (activeTabID != parts.activeTabID) {
            parts.activeTabID = activeTabID;
            for (CommandSuggestionRow* row : parts.rows) {
                if (row) {
                    row->setActiveTab(row->suggestion().tabID.has_value() &&
                                      row->suggestion().tabID == activeTabID);
                }
            }
        }
    }
    parts.setHighlight(model->highlightedSuggestionIndex());

    parts.emptyState->set_visible(suggestions.empty());
    if (suggestions.empty()) {
        setSymbol(*parts.emptyIcon, symbol);
        parts.emptyMessage->set_text(CommandPaletteText::emptyStateMessage(mode));
    }
    parts.quickActions->set_visible(model->showsCommandPaletteQuickActions());
}

void CommandPaletteSurface::focusField()
{
    Gtk::Entry& field = *parts_->field;
    field.grab_focus();
    field.select_region(0, -1);
}

bool CommandPaletteSurface::focused() const
{
    Gtk::Widget* focus = nullptr;
    if (auto* root = parts_->field->get_root()) {
        focus = root->get_focus();
    }
    return focus && (focus == parts_->field || focus->is_ancestor(*parts_->field));
}

Gtk::Entry& CommandPaletteSurface::searchField()
{
    return *parts_->field;
}

Gtk::ScrolledWindow& CommandPaletteSurface::list()
{
    return *parts_->scroller;
}

Gtk::FlowBox& CommandPaletteSurface::quickActionGrid()
{
    return *parts_->grid;
}

Gtk::Widget* CommandPaletteSurface::row(std::int64_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= parts_->rows.size()) {
        return nullptr;
    }
    return parts_->rows[static_cast<std::size_t>(index)];
}

std::size_t CommandPaletteSurface::builtRowCount() const
{
    return parts_->builtRows;
}

// ---------------------------------------------------------------------------
// The layer
// ---------------------------------------------------------------------------

struct CommandPaletteView::Parts {
    std::weak_ptr<BrowserViewModel> model;
    AnchorSource toolbarAnchor;
    Gtk::Overlay* overlay = nullptr;
    Gtk::Box* shield = nullptr;
    CommandPaletteSurface* surface = nullptr;
    std::optional<CommandPaletteLayout> layout;
    PaletteFocusTracker focus;
    bool presented = false;
    bool updating = false;
    bool updateAgain = false;
    // Keys typed after a command to open the palette but before its field could take the
    // keyboard (the command runs on a later turn, and the first opening maps the layer on
    // later turns still): typed into the field, in order, once it has the focus.
    std::vector<guint> heldKeys;
    // A press in the window while the palette was still opening: keys typed after it are
    // for what was pressed, never held for the palette across it.
    bool pressedWhileOpening = false;
    Gtk::Window* keyWindow = nullptr;
    Glib::RefPtr<Gtk::EventControllerKey> keyHold;
    Glib::RefPtr<Gtk::GestureClick> pressWatch;
};


CommandPaletteView::CommandPaletteView(const std::shared_ptr<BrowserViewModel>& model,
                                       AnchorSource toolbarAnchor)
    : parts_(std::make_unique<Parts>())
{
    Parts& parts = *parts_;
    parts.model = model;
    parts.toolbarAnchor = std::move(toolbarAnchor);
    set_name("command-palette-layer");
    add_css_class("command-palette-layer");
    set_hexpand(true);
    set_vexpand(true);
    set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    set_transition_duration(transitionMilliseconds);

    parts.overlay = Gtk::make_managed<Gtk::Overlay>();
    parts.shield = Gtk::make_managed<Gtk::Box>();
    parts.shield->set_name("command-palette-shield");
    parts.shield->add_css_class("palette-shield");
    parts.shield->set_hexpand(true);
    parts.shield->set_vexpand(true);
    // Every press outside the palette ends here: nothing under it sees it.
    auto claim = Gtk::GestureClick::create();
    claim->set_button(0);
    claim->signal_pressed().connect([claim = claim.get()](int, double, double) {
        claim->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    parts.shield->add_controller(claim);
    parts.overlay->set_child(*parts.shield);

    parts.surface = Gtk::make_managed<CommandPaletteSurface>(model);
    parts.overlay->add_overlay(*parts.surface);
    parts.overlay->signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            Parts& p = *parts_;
            auto m = p.model.lock();
            if (child != p.surface || !m) {
                return false;
            }
            const CommandPaletteLayout layout = CommandPaletteLayout::resolve(
                p.overlay->get_width(), p.overlay->get_height(),
                static_cast<std::int64_t>(m->suggestions().size()),
                static_cast<std::int64_t>(m->suggestionSections().size()),
                m->showsCommandPaletteQuickActions(),
                p.toolbarAnchor ? p.toolbarAnchor() : std::nullopt);
            p.layout = layout;
            allocation = Gdk::Rectangle(
                static_cast<int>(std::lround(layout.x)), static_cast<int>(std::lround(layout.y)),
                static_cast<int>(std::lround(layout.width)),
                static_cast<int>(std::lround(layout.height)));
            return true;
        },
        false);
    set_child(*parts.overlay);

    property_child_revealed().signal_changed().connect([this] {
        if (!get_reveal_child() && !get_child_revealed()) {
            set_visible(false);
        }
    });
    set_reveal_child(false);
    set_visible(false);
    parts.surface->add_css_class("entering");
    parts.surface->signal_map().connect([this] {
        if (parts_->presented) {
            settleScale(*parts_->surface);
        }
    });
    // The keys held until the field could take them go in once it shows.
    parts.surface->searchField().signal_map().connect(
        [this] {
            if (parts_->presented) {
                takeFocusAndTypeHeldKeys();
            }
        },
        true);

    // The window's keys are watched from the moment the layer is in a window, before the
    // palette first opens.
    property_root().signal_changed().connect([this] { watchWindowKeys(); });
    model->changed.connect(sigc::mem_fun(*this, &CommandPaletteView::update));
    update();
}

CommandPaletteView::~CommandPaletteView() = default;

CommandPaletteSurface& CommandPaletteView::surface()
{
    return *parts_->surface;
}

const std::optional<CommandPaletteLayout>& CommandPaletteView::currentLayout() const
{
    return parts_->layout;
}

void CommandPaletteView::update()
{
    Parts& parts = *parts_;
    if (parts.updating) {
        parts.updateAgain = true;
        return;
    }
    auto model = parts.model.lock();
    if (!model) {
        return;
    }
    parts.updating = true;
    watchWindowKeys();
    do {
        parts.updateAgain = false;
        const bool presented = model->isCommandPalettePresented();
        if (presented != parts.presented) {
            parts.presented = presented;
            parts.pressedWhileOpening = false;
            if (presented) {
                set_visible(true);
                set_can_target(true);
                set_reveal_child(true);
                // The scale settles from 0.98 as the layer fades in (once mapped, so the
                // change of class is a transition).
                if (parts.surface->get_mapped()) {
                    settleScale(*parts.surface);
                }
            } else {
                // Presses go through at once; the layer fades out and then hides.
                set_can_target(false);
                set_reveal_child(false);
                parts.surface->add_css_class("entering");
                parts.heldKeys.clear();
                if (!get_mapped()) {
                    set_visible(false);
                }
            }
        }
        if (presented) {
            parts.surface->update();
            parts.overlay->queue_allocate();
        }
        if (const auto target = parts.focus.update(presented, model->paletteMode())) {
            takeFocusAndTypeHeldKeys();
            if (!parts.surface->focused()) {
                // Not focusable before the layer is mapped: on the next turn.
                auto* surface = parts.surface;
                Glib::signal_idle().connect_once(
                    sigc::track_obj(
                        [this, weak = parts.model] {
                            if (auto m = weak.lock(); m && m->isCommandPalettePresented()) {
                                takeFocusAndTypeHeldKeys();
                            }
                        },
                        *surface),
                    Glib::PRIORITY_HIGH_IDLE);
            }
            model->noteFocus(*target, std::nullopt);
        }
    } while (parts.updateAgain);
    parts.updating = false;
}

void CommandPaletteView::watchWindowKeys()
{
    Parts& parts = *parts_;
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window || window == parts.keyWindow) {
        return;
    }
    if (parts.keyWindow && parts.keyHold) {
        parts.keyWindow->remove_controller(parts.keyHold);
    }
    if (parts.keyWindow && parts.pressWatch) {
        parts.keyWindow->remove_controller(parts.pressWatch);
    }
    parts.keyWindow = window;
    parts.keyHold = Gtk::EventControllerKey::create();
    // Before the focused widget (the page) sees the key.
    parts.keyHold->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    parts.keyHold->signal_key_pressed().connect(
        sigc::track_obj(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                return holdEarlyKey(keyval, state);
            },
            *this),
        false);
    // Should the window outlive this view, the tracked handler goes with the view and the
    // controller lets every key through.
    window->add_controller(parts.keyHold);

    // Sees every press before its target does and never claims it.
    parts.pressWatch = Gtk::GestureClick::create();
    parts.pressWatch->set_button(0);
    parts.pressWatch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    parts.pressWatch->signal_pressed().connect(
        sigc::track_obj(
            [this](int, double, double) {
                Parts& p = *parts_;
                auto m = p.model.lock();
                if (m && !p.presented && (m->isCommandPaletteOpening() || !p.heldKeys.empty())) {
                    p.pressedWhileOpening = true;
                }
            },
            *this));
    window->add_controller(parts.pressWatch);
}

bool CommandPaletteView::holdEarlyKey(guint keyval, Gdk::ModifierType state)
{
    Parts& parts = *parts_;
    auto model = parts.model.lock();
    if (!model || !parts.keyWindow) {
        return false;
    }
    if (!parts.presented && !model->isCommandPaletteOpening()) {
        parts.heldKeys.clear();
        parts.pressedWhileOpening = false;
        return false;
    }
    if (!parts.presented && parts.pressedWhileOpening) {
        return false;
    }
    if (!typesIntoField(keyval, static_cast<unsigned>(state))) {
        return false;
    }
    // Once the field has the keyboard and is on screen it takes keys itself, after any
    // still held. Focused before its first showing it drops them: its input method starts
    // with the field's window.
    Gtk::Widget* focus = parts.keyWindow->get_focus();
    const bool inPalette = focus && (focus == this || focus->is_ancestor(*this));
    if (inPalette && parts.heldKeys.empty() && parts.surface->searchField().get_mapped()) {
        return false;
    }
    parts.heldKeys.push_back(keyval);
    if (parts.presented) {
        takeFocusAndTypeHeldKeys();
    }
    return true;
}

void CommandPaletteView::takeFocusAndTypeHeldKeys()
{
    Parts& parts = *parts_;
    if (!parts.presented) {
        parts.heldKeys.clear();
        return;
    }
    if (!parts.surface->focused()) {
        parts.surface->focusField();
    }
    if (!parts.surface->focused() || parts.heldKeys.empty() ||
        !parts.surface->searchField().get_mapped()) {
        return;
    }
    const std::vector<guint> keys = std::move(parts.heldKeys);
    parts.heldKeys.clear();
    for (const guint keyval : keys) {
        // Return may close the palette; what follows it is no longer the field's.
        if (!parts.presented) {
            break;
        }
        typeHeldKey(parts.surface->searchField(), keyval);
    }
}

void installCommandPalette(BrowserRootView& root, const std::shared_ptr<BrowserViewModel>& model)
{
    auto* view = Gtk::make_managed<CommandPaletteView>(
        model, [&root]() -> std::optional<PaletteAnchorRect> {
            const auto frame = root.commandPaletteToolbarAnchor();
            if (!frame) {
                return std::nullopt;
            }
            return PaletteAnchorRect{frame->x, frame->y, frame->width, frame->height};
        });
    root.setLayer(BrowserRootLayer::commandPalette, view);
}

} // namespace tavrin
