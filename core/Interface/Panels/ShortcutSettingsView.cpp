/*
 * Builds the shortcut list of the settings panel and keeps it in step with the shortcuts the
 * model's ShortcutService reports. The editor creates its fixed widgets once, then its refresh()
 * reads the service, applies the filter and either updates the existing rows or rebuilds the list
 * when its make-up changed. Each row sends edits and resets to the model by shortcut id and
 * repaints itself from the EffectiveShortcut it was last given. The filter and the import/export
 * text live in the BrowserPanelView, so a newly made editor starts with what was typed before.
 * Both classes lock a weak pointer to the model on each use and do nothing once the model is gone.
 */
#include "Interface/Panels/ShortcutSettingsView.hpp"

#include "Application/ShortcutService.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/LibraryPanelRules.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Panels/PanelContents.hpp"
#include "Interface/Style/ChromeStyle.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace tavrin {

namespace {

// The label is managed: the container it is appended to owns it, so callers may keep the raw
// pointer only as long as that container holds the label.
Gtk::Label* styledLabel(const std::string& text, const std::string& css, const std::string& cssClass)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->add_css_class(cssClass);
    panelBlocks::setWidgetCSS(*label, css);
    return label;
}

constexpr int importExportTextHeight = 70;

// The string ends in a semicolon, so callers can append further declarations straight after it, as
// the text area and the filter line do.
std::string fieldCSS(const ThemeSchema& theme)
{
    return "background-color: " + themeColor::rowFill(theme).cssText() + "; border: 0.7px solid " +
           themeColor::rowBorder(theme).cssText() + "; border-radius: 7px;";
}

} // namespace

// Widgets that paint() touches for every shortcut (icon, badge, subtitle, caps) are made
// unconditionally, while the field and its two buttons exist only for a configurable shortcut.
// Other methods therefore test field_ or reset_ before use. The row keeps a copy of the shortcut
// and of the theme, so a later change to either reaches it only through update() or a new row.
ShortcutSettingsRow::ShortcutSettingsRow(const EffectiveShortcut& shortcut, const ThemeSchema& theme,
                                         const std::shared_ptr<BrowserViewModel>& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), shortcut_(shortcut), theme_(theme), model_(model)
{
    using namespace panelContent;
    add_css_class("shortcut-settings-row");
    chromeStyle::glassSurface(*this, GlassSurfaceRole::control, 7, true, false);
    panelBlocks::setWidgetCSS(*this, "padding: 10px;");

    // The key caps sit beside the title while the sidebar has room for both, and move
    // under it (wrapping themselves if need be) when it has not: nothing is cut at its edge.
    auto* top = Gtk::make_managed<PanelButtonRow>(10, false);
    top->add_css_class("shortcut-row-top");
    auto* lead = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    // The expanding lead box takes the spare width, which pushes the key caps to the far end of
    // the line.
    lead->set_hexpand(true);
    icon_ = Gtk::make_managed<Gtk::Image>();
    panelBlocks::setSymbol(*icon_, shortcutSettings::categoryIcon(shortcut.category()));
    icon_->set_size_request(22, -1);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    auto* titleLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // Shortened in a narrow sidebar: the whole title is in its tooltip then.
    auto* title = Gtk::make_managed<OneLineLabel>(shortcut.title());
    title->add_css_class("shortcut-title");
    panelBlocks::setWidgetCSS(*title, "font-size: 13px; font-weight: 600; color: " +
                                          themeColor::textPrimary(theme).cssText() + ";");
    badge_ = styledLabel("CUSTOM",
                         "font-family: monospace; font-size: 9px; font-weight: bold; color: " +
                             themeColor::accent(theme).cssText() + ";",
                         "shortcut-custom-badge");
    titleLine->append(*title);
    titleLine->append(*badge_);
    subtitle_ = styledLabel("", "font-size: 11px; color: " + themeColor::textMuted(theme).cssText() + ";",
                            "shortcut-subtitle");
    subtitle_->set_wrap(true);
    // Breaks between words where it can and inside a word where it must, so one long word can't
    // force the row wider than the sidebar.
    subtitle_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    texts->append(*titleLine);
    texts->append(*subtitle_);
    caps_ = Gtk::make_managed<PanelButtonRow>(4, false);
    caps_->set_hexpand(false);
    caps_->set_valign(Gtk::Align::CENTER);
    caps_->add_css_class("shortcut-key-caps");
    lead->append(*icon_);
    lead->append(*texts);
    top->append(*lead);
    top->append(*caps_);
    append(*top);

    if (shortcut.configurable()) {
        // The field asks for room for a whole binding; in a narrow sidebar its two
        // buttons move under it rather than squeeze it.
        auto* editLine = Gtk::make_managed<PanelButtonRow>(8, false);
        field_ = Gtk::make_managed<Gtk::Entry>();
        field_->set_hexpand(true);
        // Four characters is the least width the field accepts and fourteen the width it asks for.
        // The sample binding Ctrl+Shift+L has twelve characters, so it fits at the wider size.
        field_->set_width_chars(4);
        field_->set_max_width_chars(14);
        field_->set_has_frame(false);
        field_->add_css_class("shortcut-binding-field");
        // The C call reads name and value pairs until it meets nullptr, so the terminator must
        // stay last.
        g_object_set(G_OBJECT(field_->gobj()), "placeholder-text", "Ctrl+Shift+L", nullptr);
        panelBlocks::setWidgetCSS(*field_, "font-family: monospace; font-size: 11px; color: " +
                                               themeColor::textPrimary(theme).cssText() + ";");
        // Filled before the changed handler is connected, because that handler uses commit_, which
        // is created further down. The button's first state is therefore set by hand at the end of
        // this block.
        field_->set_text(shortcut.displayText());
        // Return sends the text to the model but, unlike commit(), leaves the focus where it is,
        // so isEditing_ stays true and update() goes on leaving the field alone.
        field_->signal_activate().connect([this] {
            if (auto model = model_.lock()) {
                model->updateShortcut(shortcut_.id(), field_->get_text());
            }
        });
        field_->signal_changed().connect([this] {
            commit_->set_sensitive(!shortcutSettings::isBlank(std::string(field_->get_text())));
        });
        // Tracks whether the person is in the field. update() reads the flag so that a refresh
        // arriving in the middle of typing doesn't replace the text.
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_enter().connect([this] { isEditing_ = true; });
        focus->signal_leave().connect([this] { isEditing_ = false; });
        field_->add_controller(focus);
        commit_ = labeledButton("", "checkmark", ButtonStyle::bordered, "shortcut-commit-button", false);
        commit_->set_tooltip_text("Save shortcut");
        commit_->signal_clicked().connect([this] { commit(); });
        reset_ = labeledButton("", "arrow.counterclockwise", ButtonStyle::bordered,
                               "shortcut-reset-button", false);
        reset_->set_tooltip_text("Reset shortcut");
        reset_->signal_clicked().connect([this] { resetToDefault(); });
        editLine->append(*field_);
        editLine->append(*commit_);
        editLine->append(*reset_);
        append(*editLine);
        commit_->set_sensitive(!shortcutSettings::isBlank(shortcut.displayText()));
    }
    // Comes last because it needs all the widgets above. It also gives the badge, the subtitle and
    // the reset button their first state, which the code above leaves unset.
    paint();
}

// Takes a newer state of the same shortcut without rebuilding the row, which keeps the focus and
// the cursor. The field is rewritten only if the binding itself changed: going from Ctrl+L to
// Ctrl+K replaces its text, while a refresh that still says Ctrl+L leaves a half-typed entry as it
// is.
void ShortcutSettingsRow::update(const EffectiveShortcut& shortcut)
{
    // Must be worked out before shortcut_ is overwritten on the next line, or the two texts would
    // always be equal.
    const bool bindingTextChanged = shortcut.displayText() != shortcut_.displayText();
    shortcut_ = shortcut;
    if (field_ && bindingTextChanged && !isEditing_) {
        field_->set_text(shortcut.displayText());
    }
    paint();
}

// Derives everything that depends on the binding from shortcut_ alone, so it can be called again
// at any time with the same result. The constructor and update() both end here.
void ShortcutSettingsRow::paint()
{
    const bool custom = shortcut_.isCustomized;
    panelBlocks::setWidgetCSS(*icon_, "color: " +
                                          (custom ? themeColor::accent(theme_)
                                                  : themeColor::textMuted(theme_))
                                              .cssText() +
                                          ";");
    badge_->set_visible(custom);
    subtitle_->set_text(std::string(shortcutSettings::rowSubtitle(shortcut_)));
    // The caps are replaced only when their texts differ, so a refresh that changes nothing
    // creates no widgets.
    if (capTexts() != shortcutSettings::keyCaps(shortcut_.displayText())) {
        // Each pass detaches the first child, so the next one becomes first and the loop ends when
        // the row is empty. The caps are managed, and nothing else here keeps a pointer to them.
        while (Gtk::Widget* cap = caps_->get_first_child()) {
            cap->unparent();
        }
        // Has the row measured again even when the new binding yields no caps and nothing is
        // appended below.
        caps_->queue_resize();
        for (const std::string& piece : shortcutSettings::keyCaps(shortcut_.displayText())) {
            auto* cap = styledLabel(piece,
                                    "font-family: monospace; font-size: 10px; font-weight: 600; "
                                    "padding: 0 6px; min-height: 22px; color: " +
                                        themeColor::textSecondary(theme_).cssText() + ";",
                                    "shortcut-key-cap");
            chromeStyle::glassSurface(*cap, GlassSurfaceRole::control, 5, true, false);
            caps_->append(*cap);
        }
    }
    // Only a customized shortcut has something to reset. A fixed shortcut has no button at all.
    if (reset_) {
        reset_->set_sensitive(custom);
    }
}

// Reads the caps back from the labels on screen instead of keeping a second list, so the
// comparison in paint() can't drift from what is shown. On the first paint there are no children
// and the result is empty.
std::vector<std::string> ShortcutSettingsRow::capTexts() const
{
    std::vector<std::string> texts;
    for (const Gtk::Widget* child = caps_->get_first_child(); child;
         child = child->get_next_sibling()) {
        if (const auto* label = dynamic_cast<const Gtk::Label*>(child)) {
            texts.push_back(label->get_text());
        }
    }
    return texts;
}

// Saves the field's text through the model, then ends the edit. Nothing happens for a fixed
// shortcut, which has no field, or after the model is gone.
void ShortcutSettingsRow::commit()
{
    auto model = model_.lock();
    if (!model || !field_) {
        return;
    }
    model->updateShortcut(shortcut_.id(), field_->get_text());
    // Takes the keyboard focus off every widget of the window. get_root() returns null for a row
    // that isn't in a window, hence the test.
    if (auto* root = get_root()) {
        gtk_root_set_focus(root->gobj(), nullptr);
    }
    isEditing_ = false;
}

// Drops the custom binding in the model, then reads the shortcut back from the service to learn
// what is in force now. If the service no longer knows the id, the row stays as it was.
void ShortcutSettingsRow::resetToDefault()
{
    auto model = model_.lock();
    if (!model || !field_) {
        return;
    }
    model->resetShortcut(shortcut_.id());
    // The field shows the binding now in force, even while it has focus: the old custom
    // text left there would bring the removed binding back on Return.
    if (const auto current = model->shortcutService().shortcut(shortcut_.id())) {
        // Set directly because update() skips the field while isEditing_ is true. The update()
        // call after it then brings the caps, the badge and the reset button in line.
        field_->set_text(current->displayText());
        update(*current);
    }
}

namespace {

using namespace panelContent;

// The shortcut editor of the settings panel: counts, export and import through a text
// area, reset all, a filter, the shortcuts by category and the commands without one.
class ShortcutEditor final : public PanelContents {
public:
    // The model must not be null here, since its theme is read at once. The box and the view are
    // kept by reference and have to outlive the editor. Widgets are created in an order the signal
    // handlers rely on, and refresh() runs only when all of them exist.
    ShortcutEditor(Gtk::Box& box, BrowserPanelView& view,
                   const std::shared_ptr<BrowserViewModel>& model)
        : box_(box), view_(view), model_(model)
    {
        const ThemeSchema theme = model->activeTheme();
        theme_ = theme;
        box_.add_css_class("shortcut-editor");

        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* title = Gtk::make_managed<PanelSectionTitle>("Shortcuts", theme);
        title->set_hexpand(true);
        customCount_ = styledLabel("", "font-size: 10px; font-weight: 600; color: " +
                                           themeColor::accent(theme).cssText() + ";",
                                   "shortcut-custom-count");
        count_ = styledLabel("", "font-family: monospace; font-size: 10px; font-weight: 600; color: " +
                                     themeColor::textMuted(theme).cssText() + ";",
                             "shortcut-count");
        header->append(*title);
        header->append(*customCount_);
        header->append(*count_);
        box_.append(*header);

        auto* buttons = Gtk::make_managed<PanelButtonRow>(8, false);
        auto* exportButton = labeledButton("Export", "square.and.arrow.up", ButtonStyle::bordered,
                                           "shortcut-export-button");
        exportButton->signal_clicked().connect([this] {
            if (auto model = model_.lock()) {
                view_.shortcutImportExportText = model->exportShortcutsJSON();
                // Filling the buffer fires its changed handler, which sets the state of the Import
                // button to match the new text.
                text_->get_buffer()->set_text(view_.shortcutImportExportText);
            }
        });
        import_ = labeledButton("Import", "square.and.arrow.down", ButtonStyle::bordered,
                                "shortcut-import-button");
        import_->signal_clicked().connect([this] {
            if (auto model = model_.lock()) {
                // Import reads the text kept in the view, not the text area. The two agree because
                // the buffer's changed handler copies each edit across.
                model->importShortcuts(view_.shortcutImportExportText);
            }
        });
        resetAll_ = labeledButton("", "arrow.counterclockwise", ButtonStyle::destructive,
                                  "shortcut-reset-all-button", false);
        resetAll_->set_tooltip_text("Reset all shortcuts");
        resetAll_->signal_clicked().connect([this] {
            if (auto model = model_.lock()) {
                model->resetAllShortcuts();
            }
        });
        buttons->append(*exportButton);
        buttons->append(*import_);
        buttons->append(*resetAll_);
        box_.append(*buttons);

        text_ = Gtk::make_managed<Gtk::TextView>();
        text_->set_monospace(true);
        // Exported JSON can hold long runs without a space. Breaking at any character lets them
        // fit, as the scroll area around the text never scrolls sideways.
        text_->set_wrap_mode(Gtk::WrapMode::CHAR);
        text_->set_left_margin(6);
        text_->set_right_margin(6);
        text_->set_top_margin(6);
        text_->set_bottom_margin(6);
        text_->add_css_class("shortcut-import-export-text");
        panelBlocks::setWidgetCSS(*text_, fieldCSS(theme) + " font-size: 10px; color: " +
                                              themeColor::textSecondary(theme).cssText() + ";");
        text_->get_buffer()->set_text(view_.shortcutImportExportText);
        text_->get_buffer()->signal_changed().connect([this] {
            view_.shortcutImportExportText = text_->get_buffer()->get_text();
            import_->set_sensitive(!shortcutSettings::isBlank(view_.shortcutImportExportText));
        });
        // The area stays 70 points high whatever it holds (an export runs to dozens of
        // lines): the text scrolls inside it.
        auto* textArea = Gtk::make_managed<Gtk::ScrolledWindow>();
        textArea->add_css_class("shortcut-import-export-area");
        textArea->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        textArea->set_has_frame(false);
        textArea->set_size_request(-1, importExportTextHeight);
        textArea->set_propagate_natural_height(false);
        textArea->set_vexpand(false);
        textArea->set_overflow(Gtk::Overflow::HIDDEN);
        panelBlocks::setWidgetCSS(*textArea, "border-radius: 7px;");
        text_->set_vexpand(true);
        textArea->set_child(*text_);
        box_.append(*textArea);

        auto* filterLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
        filterLine->add_css_class("shortcut-filter");
        filterLine->set_size_request(-1, 32);
        panelBlocks::setWidgetCSS(*filterLine, fieldCSS(theme) + " padding: 0 10px;");
        auto* magnifier = Gtk::make_managed<Gtk::Image>();
        panelBlocks::setSymbol(*magnifier, "magnifyingglass");
        panelBlocks::setWidgetCSS(*magnifier, "color: " + themeColor::textMuted(theme).cssText() + ";");
        filter_ = Gtk::make_managed<Gtk::Entry>();
        filter_->set_has_frame(false);
        filter_->set_hexpand(true);
        filter_->set_width_chars(4);
        filter_->add_css_class("shortcut-filter-field");
        g_object_set(G_OBJECT(filter_->gobj()), "placeholder-text", "Filter shortcuts", nullptr);
        panelBlocks::setWidgetCSS(*filter_, "background: none; box-shadow: none; font-size: 12px; color: " +
                                                themeColor::textPrimary(theme).cssText() + ";");
        // The stored filter goes in before the handler is connected. That handler calls refresh(),
        // which uses the clear button, the notes, the list and the commands, and those pointers
        // are still null at this point.
        filter_->set_text(view_.shortcutFilter);
        filter_->signal_changed().connect([this] {
            view_.shortcutFilter = filter_->get_text();
            refresh();
        });
        clearFilter_ = labeledButton("", "xmark.circle.fill", ButtonStyle::bordered,
                                     "shortcut-filter-clear-button", false);
        clearFilter_->set_has_frame(false);
        clearFilter_->set_tooltip_text("Clear filter");
        // Emptying the entry is enough: its changed handler clears the stored filter and
        // refreshes, which also hides this button.
        clearFilter_->signal_clicked().connect([this] { filter_->set_text(""); });
        filterLine->append(*magnifier);
        filterLine->append(*filter_);
        filterLine->append(*clearFilter_);
        box_.append(*filterLine);

        // Stored bindings set aside at start for clashing with another shortcut: the
        // person sees why a key they chose no longer does what it did.
        setAsideNotes_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        setAsideNotes_->add_css_class("shortcut-set-aside-notes");
        // Has to start hidden, because showSetAsideNotes() returns early when there are no notes
        // and none were shown before.
        setAsideNotes_->set_visible(false);
        box_.append(*setAsideNotes_);

        list_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        list_->add_css_class("shortcut-list");
        box_.append(*list_);

        commands_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        commands_->add_css_class("shortcut-commands-without-shortcuts");
        commands_->append(*styledLabel("AVAILABLE IN COMMANDS",
                                       "font-family: monospace; font-size: 10px; font-weight: bold; "
                                       "color: " +
                                           themeColor::textMuted(theme).cssText() + ";",
                                       "shortcut-group-title"));
        // Filled once, since the catalog call takes nothing from the model. Afterwards refresh()
        // only shows or hides the whole group.
        for (const Command& command : ShortcutCatalog::commandsWithoutShortcuts()) {
            commands_->append(
                *Gtk::make_managed<PanelRow>("command", command.title, "No default shortcut", theme));
        }
        box_.append(*commands_);
        refresh();
    }

    // Runs at the end of construction, on each filter edit and whenever the panel calls it through
    // PanelContents. It first sets the counts and button states, then compares the wanted list
    // with the one on screen. The same sections and ids in the same order mean the rows are
    // updated in place, which keeps focus and unfinished typing; a difference rebuilds the list.
    void refresh() override
    {
        auto model = model_.lock();
        if (!model) {
            return;
        }
        const ShortcutService& service = model->shortcutService();
        const auto sections = shortcutSettings::filteredShortcutSections(service.effectiveShortcuts(),
                                                                         view_.shortcutFilter);
        // Counts the overrides of all shortcuts, whatever the filter says, while the plain count
        // below covers only the sections that passed the filter.
        const auto custom = shortcutSettings::customCountText(service.overrides().size());
        customCount_->set_visible(custom.has_value());
        customCount_->set_text(custom.value_or(""));
        count_->set_text(std::to_string(shortcutSettings::filteredShortcutCount(sections)));
        resetAll_->set_sensitive(!service.overrides().empty());
        import_->set_sensitive(!shortcutSettings::isBlank(view_.shortcutImportExportText));
        // Goes by a plain empty test, so a filter of nothing but spaces still offers the button to
        // remove it.
        clearFilter_->set_visible(!view_.shortcutFilter.empty());
        commands_->set_visible(shortcutSettings::isBlank(view_.shortcutFilter));
        showSetAsideNotes(service);

        // A flat list of section titles and shortcut ids in display order. A section Tabs with the
        // ids a and b gives "#Tabs", "a", "b"; the # sets titles apart from ids. Bindings are left
        // out on purpose of the comparison: a changed key alone must not cause a rebuild.
        std::vector<std::string> layout;
        for (const auto& section : sections) {
            layout.push_back("#" + section.title);
            for (const auto& shortcut : section.shortcuts) {
                layout.push_back(shortcut.id());
            }
        }
        if (layout == layout_) {
            for (const auto& section : sections) {
                for (const auto& shortcut : section.shortcuts) {
                    // at() throws for an unknown id. An equal layout means the same ids for which
                    // rows were stored at the last rebuild, so layout_ and rows_ must always be
                    // changed together.
                    rows_.at(shortcut.id())->update(shortcut);
                }
            }
            return;
        }
        layout_ = layout;
        // The map holds plain pointers to rows that the list owns, so it is emptied before those
        // rows are taken out.
        rows_.clear();
        removeAll(*list_);
        if (sections.empty()) {
            list_->append(*Gtk::make_managed<EmptyPanelMessage>("No matching shortcuts", theme_));
            return;
        }
        const auto shared = model->shared_from_this();
        for (const auto& section : sections) {
            auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            group->add_css_class("shortcut-group");
            group->append(*styledLabel(panelBlocks::sectionTitleText(section.title),
                                       "font-family: monospace; font-size: 10px; font-weight: bold; "
                                       "color: " +
                                           themeColor::textMuted(theme_).cssText() + ";",
                                       "shortcut-group-title"));
            for (const auto& shortcut : section.shortcuts) {
                auto* row = Gtk::make_managed<ShortcutSettingsRow>(shortcut, theme_, shared);
                rows_[shortcut.id()] = row;
                group->append(*row);
            }
            list_->append(*group);
        }
    }

private:
    // Compares the finished note texts with those on screen and rebuilds the labels only on a
    // difference. The binding now in force is part of the text, so changing it renews the note
    // too. A shortcut the service doesn't find passes an empty string in its place.
    void showSetAsideNotes(const ShortcutService& service)
    {
        std::vector<std::string> notes;
        for (const ShortcutConflict& setAside : service.setAsideOverrides()) {
            const auto inForce = service.shortcut(setAside.newShortcutID);
            notes.push_back(shortcutSettings::setAsideNoteText(
                setAside.newTitle, setAside.displayText(), setAside.existingTitle,
                inForce ? inForce->displayText() : std::string()));
        }
        if (notes == setAsideNoteTexts_) {
            return;
        }
        setAsideNoteTexts_ = notes;
        removeAll(*setAsideNotes_);
        for (const std::string& note : notes) {
            auto* label = styledLabel(note, "font-size: 11px; color: " +
                                                themeColor::warning(theme_).cssText() + ";",
                                      "shortcut-set-aside-note");
            label->set_wrap(true);
            label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
            setAsideNotes_->append(*label);
        }
        setAsideNotes_->set_visible(!notes.empty());
    }

    Gtk::Box& box_;
    BrowserPanelView& view_;
    // Weak, so an open settings panel doesn't keep the model alive.
    std::weak_ptr<BrowserViewModel> model_;
    ThemeSchema theme_;
    Gtk::Label* customCount_ = nullptr;
    Gtk::Label* count_ = nullptr;
    Gtk::Button* import_ = nullptr;
    Gtk::Button* resetAll_ = nullptr;
    Gtk::TextView* text_ = nullptr;
    Gtk::Entry* filter_ = nullptr;
    Gtk::Button* clearFilter_ = nullptr;
    Gtk::Box* setAsideNotes_ = nullptr;
    std::vector<std::string> setAsideNoteTexts_;
    Gtk::Box* list_ = nullptr;
    Gtk::Box* commands_ = nullptr;
    // What the list showed at its last rebuild, in the form refresh() builds for its comparison.
    std::vector<std::string> layout_;
    // Rows by shortcut id, owned by the widgets under list_. An id that appeared twice would leave
    // only its last row reachable for updates.
    std::map<std::string, ShortcutSettingsRow*> rows_;
};

} // namespace

// The editor class is private to this source file, so other code gets one here and sees only the
// PanelContents interface. The caller owns the result, while the box and the view stay the
// caller's and must live longer than it.
std::unique_ptr<PanelContents> panelContent::makeShortcutEditor(Gtk::Box& box, BrowserPanelView& view,
                                                                const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<ShortcutEditor>(box, view, model);
}

} // namespace tavrin
