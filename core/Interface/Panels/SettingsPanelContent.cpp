/*
 * Builds the settings panel: a row of section buttons over the content of the selected section. A
 * click on a section button changes the model; refresh then repaints the row and draws the section
 * again if the section or its signature, a text of what it shows, has changed. Each draw replaces
 * all children of section_, and scroll positions outlive that because they are kept in the view.
 * KeptScrollPlace puts a list back where it was, and a tick callback brings the selected button
 * into sight once the row has a size.
 */
#include "Interface/Panels/PanelContents.hpp"

#include "Application/ThemeService.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/KeptScrollPlace.hpp"
#include "Interface/Panels/LibraryPanelRules.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrin {

namespace {

using namespace panelContent;

// The section picker over one section's content. The five own sections are drawn here;
// downloads, passwords, permissions and ad block are a nested panel of their own (no
// header, fresh texts each time the section is chosen); shortcuts is the shortcut editor.
class SettingsContent final : public PanelContents {
public:
    SettingsContent(Gtk::Box& box, BrowserPanelView& view,
                    const std::shared_ptr<BrowserViewModel>& model)
        : box_(box), view_(view), model_(model)
    {
        // The section below the picker takes the rest of the panel's height.
        box_.set_valign(Gtk::Align::FILL);
        auto* pickerScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        // The row may be wider than the panel and then scrolls sideways; NEVER for the height
        // makes the scrolled window as tall as the buttons need.
        pickerScroll->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
        pickerScroll->set_has_frame(false);
        pickerScroll->add_css_class("settings-section-picker");
        // No scroll bar drawn over the buttons; the row still scrolls.
        gtk_scrolled_window_set_overlay_scrolling(pickerScroll->gobj(), TRUE);
        pickerScroll->get_hscrollbar()->set_visible(false);
        auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        for (BrowserSettingsSection section : allBrowserSettingsSections) {
            auto* button = Gtk::make_managed<Gtk::Button>();
            auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
            auto* image = Gtk::make_managed<Gtk::Image>();
            panelBlocks::setSymbol(*image, systemImageName(section));
            auto* words = Gtk::make_managed<Gtk::Label>(std::string(title(section)));
            words->set_single_line_mode(true);
            label->append(*image);
            label->append(*words);
            button->set_child(*label);
            // At the sidebar's narrowest the row shows a button cut at its edge: the
            // section's name is still read whole where the pointer rests.
            button->set_tooltip_text(std::string(title(section)));
            button->set_has_frame(false);
            button->add_css_class("settings-section-button");
            button->add_css_class("settings-section-" + std::string(rawValue(section)));
            // Only the model is told. The repaint and the new content follow when the model's
            // change leads to refresh, the same way as for a section chosen elsewhere.
            button->signal_clicked().connect([weak = model_, section] {
                if (auto model = weak.lock()) {
                    model->selectSettingsSection(section);
                }
            });
            picker->append(*button);
            // Kept in the order of allBrowserSettingsSections: paintPicker and
            // revealSelectedButton match a section to its button by index.
            pickerButtons_.push_back(button);
        }
        pickerScroll->set_child(*picker);
        box_.append(*pickerScroll);
        pickerScroll_ = pickerScroll;
        picker_ = picker;
        // Comes after pickerScroll_ and picker_ are set, as the wheel handler measures with them,
        // and before refresh, whose reveal callback uses the pickerPlace_ made here.
        followPickerScrolling(*pickerScroll);

        section_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        section_->set_vexpand(true);
        section_->add_css_class("settings-section-content");
        box_.append(*section_);
        refresh();
    }

    void refresh() override
    {
        auto model = model_.lock();
        if (!model) {
            return;
        }
        const BrowserSettingsSection selected = model->selectedSettingsSection();
        const ThemeSchema theme = model->activeTheme();
        paintPicker(selected, theme);
        const std::string signature = sectionSignature(*model, selected);
        // Nothing shown has changed, so the widgets stay, and with them focus and scroll position.
        // The shortcut editor's content isn't part of the signature, so it gets a refresh of its
        // own.
        if (shownSection_ == selected && shownSignature_ == signature) {
            if (editor_) {
                editor_->refresh();
            }
            return;
        }
        // A section chosen elsewhere (a shortcut, a command, another panel) brings its
        // button into the picker's view. A picker drawn afresh does so only where it has no
        // place of its own to go back to (a theme change keeps the row where it was).
        if (shownSection_ != selected) {
            // shownSection_ still holds the old value here. If it is empty this is the object's
            // first draw, and passing true lets a kept picker offset win over the reveal.
            revealSelectedButton(!shownSection_.has_value());
        }
        shownSection_ = selected;
        shownSignature_ = signature;
        // Ended while the stack it was built on still exists; removeAll below takes that away.
        editor_.reset();
        // The section drawn again goes back to where its list was; another one starts at
        // its top. The old list's place stops following it before it goes.
        sectionPlace_.reset();
        sectionScroll_ = nullptr;
        // The view remembers which section the offset belongs to, so one list's offset is not
        // applied to another's. Leaving History at 400 for Appearance sets 0, and coming back to
        // History starts at 0 as well.
        if (view_.settingsScrolledSection != selected) {
            view_.settingsScrolledSection = selected;
            view_.settingsSectionOffset = 0;
        }
        removeAll(*section_);
        drawSection(*model, selected, theme);
        // Set by drawSection when the section has a scrolled list; otherwise there is no place to
        // keep.
        if (sectionScroll_) {
            sectionPlace_ = std::make_unique<KeptScrollPlace>(
                *sectionScroll_, Gtk::Orientation::VERTICAL, view_.settingsSectionOffset);
        }
    }

    ~SettingsContent() override
    {
        // The callback uses this object, so one that is still waiting must not run after it.
        if (revealTick_ != 0) {
            pickerScroll_->remove_tick_callback(revealTick_);
        }
    }

private:
    // Scrolls the picker just enough that the selected section's button shows whole, once
    // the row is laid out (at the start of a frame, as the kept place does).
    void revealSelectedButton(bool onlyWithoutKeptPlace)
    {
        // At most one reveal waits at a time: a newer request replaces the older one together with
        // its flag.
        if (revealTick_ != 0) {
            pickerScroll_->remove_tick_callback(revealTick_);
        }
        // GTK calls a tick callback again on the next frame while it returns true and removes it
        // on false. Each path that returns false first zeroes revealTick_, so neither the
        // destructor nor a later reveal removes an ID that is already gone.
        revealTick_ = pickerScroll_->add_tick_callback(
            [this, onlyWithoutKeptPlace](const Glib::RefPtr<Gdk::FrameClock>&) {
                const auto model = model_.lock();
                Glib::RefPtr<Gtk::Adjustment> adjustment = pickerScroll_->get_hadjustment();
                // On a first draw, an offset above 0 means the row is going back to its old place,
                // which the reveal must not disturb.
                if (!model || (onlyWithoutKeptPlace && view_.settingsPickerOffset > 0)) {
                    revealTick_ = 0;
                    return false;
                }
                // Looked up in the frame and not at the request, so if the selection moved in
                // between, the newest one is revealed.
                const auto found = std::find(allBrowserSettingsSections.begin(),
                                             allBrowserSettingsSections.end(),
                                             model->selectedSettingsSection());
                const auto index =
                    static_cast<std::size_t>(found - allBrowserSettingsSections.begin());
                // Also catches a section that isn't in the list: find then gives the end, whose
                // index equals the number of buttons.
                if (index >= pickerButtons_.size()) {
                    revealTick_ = 0;
                    return false;
                }
                Gtk::Button& button = *pickerButtons_[index];
                graphene_rect_t place;
                if (adjustment->get_page_size() <= 0 || button.get_width() <= 0 ||
                    !gtk_widget_compute_bounds(GTK_WIDGET(button.gobj()),
                                               GTK_WIDGET(picker_->gobj()), &place)) {
                    return true; // not laid out yet
                }
                // The bounds are taken relative to picker_, the scrolled content, so they don't
                // shift with scrolling and can be compared directly with the adjustment's value.
                const double start = place.origin.x;
                const double end = place.origin.x + place.size.width;
                const double page = adjustment->get_page_size();
                double value = adjustment->get_value();
                // Moves by the least distance. With a page of 200 at value 0, a button from 250 to
                // 330 ends beyond 200, so the value becomes 330 - 200 = 130. At value 300 the same
                // button starts left of the view, so the value becomes 250. A button already in
                // view changes nothing.
                if (start < value) {
                    value = start;
                } else if (end > value + page) {
                    value = end - page;
                }
                // The kept place has to let go first, or it could still take the row back to the
                // old offset.
                pickerPlace_->release();
                const double last = adjustment->get_upper() - page;
                adjustment->set_value(std::clamp(value, 0.0, std::max(last, 0.0)));
                // Read back from the adjustment, so the view holds the value it really took. A
                // picker built later for this view starts from it.
                view_.settingsPickerOffset = adjustment->get_value();
                revealTick_ = 0;
                return false;
            });
    }

    // The picker is one row: a plain (vertical) wheel scrolls it sideways, as Shift+wheel
    // does, one section per notch (at the narrowest sidebar the last section is a few
    // notches away, not dozens); and it starts where the view it replaces was scrolled to.
    void followPickerScrolling(Gtk::ScrolledWindow& pickerScroll)
    {
        pickerPlace_ = std::make_unique<KeptScrollPlace>(
            pickerScroll, Gtk::Orientation::HORIZONTAL, view_.settingsPickerOffset);
        // Raw: the adjustment and the handler go with the scrolled window.
        Gtk::Adjustment* adjustment = pickerScroll.get_hadjustment().get();
        auto wheel = Gtk::EventControllerScroll::create();
        wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
        // In the capture phase the handler gets the event before the buttons in the row and before
        // handlers of the bubble phase.
        wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        Gtk::EventControllerScroll* controller = wheel.get();
        wheel->signal_scroll().connect(
            [this, adjustment, controller](double dx, double dy) {
                // The person's own scrolling ends any going back to the old place.
                pickerPlace_->release();
                // A sideways or slanted movement is not handled here: returning false lets the
                // event go on to the scrolled window.
                if (dy == 0 || dx != 0) {
                    return false;
                }
                // The largest offset the row can take. The floor of 0 is for a row that fits
                // whole, and it keeps the bounds of the clamp below in order.
                const double last =
                    std::max(adjustment->get_upper() - adjustment->get_page_size(), 0.0);
                double value = adjustment->get_value();
                if (gtk_event_controller_scroll_get_unit(controller->gobj()) !=
                    GDK_SCROLL_UNIT_WHEEL) {
                    // A touchpad gives its distance itself.
                    value += dy;
                } else {
                    // A small turn still moves one section: 0.3 rounds to 0 and is raised to 1,
                    // while 2.0 moves two.
                    const int notches = std::max(1, static_cast<int>(std::lround(std::abs(dy))));
                    for (int notch = 0; notch < notches; ++notch) {
                        // Each step goes on from the result of the one before, because the
                        // adjustment itself is set only once, after the loop.
                        value = nextSectionStart(value, dy > 0);
                    }
                }
                adjustment->set_value(std::clamp(value, 0.0, last));
                // Marks the event as handled, so the scrolled window doesn't add its own scrolling
                // to it.
                return true;
            },
            false);
        pickerScroll.add_controller(wheel);
    }

    // Where the picker's next (or previous) section button starts, from `value`.
    double nextSectionStart(double value, bool forward) const
    {
        // Stays as it is when no button lies further that way: the row's end going forward, its
        // beginning going back. The caller limits the end to the largest offset.
        double found = forward ? pickerAdjustment().get_upper() : 0.0;
        for (Gtk::Button* button : pickerButtons_) {
            graphene_rect_t place;
            if (!gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()), GTK_WIDGET(picker_->gobj()),
                                           &place)) {
                continue;
            }
            const double start = place.origin.x;
            // The margin of 1 pixel keeps rounding from finding the button that already stands at
            // the edge. With buttons starting at 0, 80 and 170 and a value of 80, forward gives
            // 170 and back gives 0. From 100, back gives 80, the start of the button that is
            // partly cut off.
            if (forward && start > value + 1) {
                found = std::min(found, start);
            } else if (!forward && start < value - 1) {
                found = std::max(found, start);
            }
        }
        return found;
    }

    Gtk::Adjustment& pickerAdjustment() const { return *pickerScroll_->get_hadjustment().get(); }

    void paintPicker(BrowserSettingsSection selected, const ThemeSchema& theme)
    {
        for (std::size_t index = 0; index < pickerButtons_.size(); ++index) {
            const bool isSelected = allBrowserSettingsSections[index] == selected;
            Gtk::Button& button = *pickerButtons_[index];
            isSelected ? button.add_css_class("selected") : button.remove_css_class("selected");
            // setWidgetCSS replaces the rules given before, so the whole set is written each time
            // and repeated paints don't pile up.
            panelBlocks::setWidgetCSS(
                button, "min-height: " + std::to_string(int(settingsPanel::pickerButtonHeight)) +
                            "px; padding: 0 9px; border-radius: 7px; font-size: 11px; "
                            "font-weight: 600; box-shadow: none; background: " +
                            settingsPanel::pickerFill(theme, isSelected).cssText() +
                            "; color: " + settingsPanel::pickerForeground(theme, isSelected).cssText() +
                            ";");
        }
    }

    // What the section shows, as text: the section is drawn again only when it changes.
    // Nested panels and the shortcut editor follow the model themselves.
    static std::string sectionSignature(const BrowserViewModel& model, BrowserSettingsSection section)
    {
        // The theme is part of each section's signature, because rows take their colours from it
        // when they are built and don't follow it later.
        std::string signature = model.activeTheme().id + "\n";
        // Ends each part with a separator, so text moving from one part to the next still changes
        // the signature: without it "ab", "c" and "a", "bc" would both read "abc".
        auto add = [&signature](std::string_view part) {
            signature += part;
            signature += '\x1f';
        };
        switch (section) {
        case BrowserSettingsSection::general:
            // The default engine counts as well as the list, since its row carries the check mark.
            add(model.defaultSearchEngine().id.uuidString());
            for (const SearchEngine& engine : model.searchEngines()) {
                add(engine.id.uuidString());
                add(engine.name);
                add(engine.searchURLTemplate);
            }
            break;
        case BrowserSettingsSection::history:
            for (const HistoryRecord& record : model.recentHistory()) {
                add(std::to_string(record.id));
                add(record.title);
                add(record.url.absoluteString());
            }
            break;
        // The active theme, whose row has the check mark, is already covered by the first line of
        // the signature.
        case BrowserSettingsSection::appearance:
            for (const ThemeSchema& theme : model.themeService().themes) {
                add(theme.id);
                add(theme.name);
            }
            break;
        case BrowserSettingsSection::layout:
            // The view mode decides whether the button reads "Enter Zen" or "Exit Zen".
            add(rawValue(model.windowState().viewMode));
            break;
        case BrowserSettingsSection::security:
            // With no focused tab these parts are left out, which tells that case from a tab
            // without a URL, written as "-".
            if (const auto tab = model.focusedTab()) {
                add(tab->url ? tab->url->absoluteString() : "-");
                add(rawValue(tab->securityState));
                for (const auto& [kind, status] : tab->activePermissions) {
                    add(rawValue(kind));
                    add(rawValue(status));
                }
            }
            add(adBlockPanel::currentSiteStatus(model.focusedTabAdBlockDomain(),
                                                model.isFocusedTabAdBlockExempt(),
                                                model.isAdBlockEnabled()));
            add(model.isFocusedTabAdBlockProtected() ? "1" : "0");
            break;
        // While one of the remaining sections stays selected, only a change of theme draws it
        // again.
        default:
            break;
        }
        return signature;
    }

    // The section's scrolled list; its place is kept while the section is drawn again.
    Gtk::Box* scrollingStack(int spacing = 12)
    {
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        // No sideways scrolling: rows have to fit the panel's width by cutting or wrapping their
        // text.
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll->set_vexpand(true);
        auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
        scroll->set_child(*stack);
        section_->append(*scroll);
        // Tells refresh which list's place to keep. The caller fills the returned stack.
        sectionScroll_ = scroll;
        return stack;
    }

    // Turns an operation on the model into a click handler that does nothing once the model is
    // gone. The handler runs long after the drawing loop that made it, so the operation has to
    // carry what it needs by value.
    std::function<void()> call(std::function<void(BrowserViewModel&)> operation) const
    {
        return [weak = model_, operation] {
            if (auto model = weak.lock()) {
                operation(*model);
            }
        };
    }

    // Each drawing puts its widgets into section_ and, where there is a scrolled list, leaves it
    // in sectionScroll_. refresh has cleared both beforehand.
    void drawSection(BrowserViewModel& model, BrowserSettingsSection section, const ThemeSchema& theme)
    {
        switch (section) {
        case BrowserSettingsSection::general:
            return drawGeneral(model, theme);
        case BrowserSettingsSection::history:
            return drawHistory(model, theme);
        case BrowserSettingsSection::appearance:
            return drawAppearance(model, theme);
        case BrowserSettingsSection::layout:
            return drawLayout(model, theme);
        case BrowserSettingsSection::security:
            return drawSecurity(model, theme);
        case BrowserSettingsSection::downloads:
            return drawNested(model, BrowserPanel::downloads);
        case BrowserSettingsSection::passwords:
            return drawNested(model, BrowserPanel::passwords);
        case BrowserSettingsSection::permissions:
            return drawNested(model, BrowserPanel::permissions);
        case BrowserSettingsSection::adblock:
            return drawNested(model, BrowserPanel::adblock);
        case BrowserSettingsSection::shortcuts: {
            Gtk::Box* stack = scrollingStack(10);
            stack->set_margin_top(2);
            // Kept in editor_ so that later refreshes reach it; the other sections leave editor_
            // null.
            editor_ = makeShortcutEditor(*stack, view_, model.shared_from_this());
            return;
        }
        }
    }

    void drawNested(BrowserViewModel& model, BrowserPanel panel)
    {
        auto* nested = Gtk::make_managed<BrowserPanelView>(panel, model.shared_from_this(), true, false);
        nested->add_css_class("settings-nested-panel");
        // The settings frame already pads its content.
        if (Gtk::Box* content = nested->contentBox()) {
            content->set_margin(0);
        }
        section_->append(*nested);
        // If the nested panel has a scrolled list of its own, that is the one whose place is kept;
        // null means none.
        sectionScroll_ = nested->contentScroll();
    }

    void drawGeneral(BrowserViewModel& model, const ThemeSchema& theme)
    {
        Gtk::Box* stack = scrollingStack();
        stack->append(*Gtk::make_managed<PanelSectionTitle>("Search", theme));
        const UUID defaultID = model.defaultSearchEngine().id;
        for (const SearchEngine& engine : model.searchEngines()) {
            // Copied for the click handler, because the engine list may have changed by the time
            // of the click.
            const UUID id = engine.id;
            // The icon is what marks the default engine: a name with "checkmark" in it is also
            // drawn in the accent colour.
            auto* row = Gtk::make_managed<PanelActionRow>(
                engine.id == defaultID ? "checkmark.circle.fill" : "circle", engine.name,
                engine.searchURLTemplate, theme,
                call([id](BrowserViewModel& m) { m.setDefaultSearchEngine(id); }));
            row->add_css_class("search-engine-row");
            stack->append(*row);
        }
    }

    void drawHistory(BrowserViewModel& model, const ThemeSchema& theme)
    {
        Gtk::Box* stack = scrollingStack();
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* title = Gtk::make_managed<PanelSectionTitle>("History", theme);
        title->set_hexpand(true);
        auto* clear = labeledButton("Clear", "trash", ButtonStyle::destructive,
                                    "settings-clear-history-button", false);
        // The button follows the list without extra work: clearing the history changes the
        // signature, and the section is drawn again with the button off.
        clear->set_sensitive(!model.recentHistory().empty());
        clear->signal_clicked().connect(call([](BrowserViewModel& m) { m.clearHistory(); }));
        header->append(*title);
        header->append(*clear);
        stack->append(*header);
        // An empty list may come from a library that couldn't be read; the problem is then shown
        // in place of the usual text.
        if (model.recentHistory().empty()) {
            stack->append(*Gtk::make_managed<EmptyPanelMessage>(
                model.libraryReadProblem().value_or("No history yet"), theme));
            return;
        }
        for (const HistoryRecord& record : model.recentHistory()) {
            // The whole record is captured, so a click opens the entry the row shows even if the
            // history has moved on since.
            auto* row = Gtk::make_managed<PanelActionRow>(
                "clock", record.title, record.url.absoluteString(), theme,
                call([record](BrowserViewModel& m) { m.openHistory(record); }));
            row->add_css_class("history-row");
            stack->append(*row);
        }
    }

    void drawAppearance(BrowserViewModel& model, const ThemeSchema& theme)
    {
        Gtk::Box* stack = scrollingStack();
        stack->append(*Gtk::make_managed<PanelSectionTitle>("Appearance", theme));
        const std::string activeID = model.activeTheme().id;
        for (const ThemeSchema& each : model.themeService().themes) {
            // The ID is copied for the handler, and the theme itself is looked up by it at the
            // click.
            const std::string id = each.id;
            auto* row = Gtk::make_managed<PanelActionRow>(
                id == activeID ? "checkmark.circle.fill" : "paintpalette", each.name,
                each.isDark ? "Dark" : "Light", theme,
                call([id](BrowserViewModel& m) { m.changeTheme(id); }));
            row->add_css_class("theme-row");
            stack->append(*row);
        }
    }

    // Adds its widgets to section_ directly, without a scrolled list, so sectionScroll_ stays null
    // and no place is kept.
    void drawLayout(BrowserViewModel& model, const ThemeSchema& theme)
    {
        section_->append(*Gtk::make_managed<PanelSectionTitle>("Layout", theme));
        auto* split = labeledButton("Open Split", "rectangle.split.2x1", ButtonStyle::bordered,
                                    "open-split-button");
        split->signal_clicked().connect(
            call([](BrowserViewModel& m) { m.execute(BrowserCommandID::splitView); }));
        section_->append(*split);
        // Read once per drawing. The toggle changes the view mode, which is in the signature, so
        // the button is replaced by one with the other label.
        const bool isZen = model.windowState().viewMode == ViewMode::zen;
        auto* zen = labeledButton(isZen ? "Exit Zen" : "Enter Zen", "moon", ButtonStyle::bordered,
                                  "zen-button");
        zen->signal_clicked().connect(
            call([](BrowserViewModel& m) { m.execute(BrowserCommandID::toggleZenMode); }));
        section_->append(*zen);
    }

    void drawSecurity(BrowserViewModel& model, const ThemeSchema& theme)
    {
        Gtk::Box* stack = scrollingStack();
        const auto tab = model.focusedTab();
        // Tab and URL can each be missing. Without a tab there is neither URL nor state, while a
        // tab that has no URL still has a state to show.
        const std::optional<URL> url = tab ? tab->url : std::nullopt;
        const std::optional<SecurityState> state =
            tab ? std::optional<SecurityState>(tab->securityState) : std::nullopt;
        stack->append(*Gtk::make_managed<PanelSectionTitle>("Current Site", theme));
        // A URL may have no host. The title then reads "No active website" while the subtitle
        // still shows the URL.
        const std::optional<std::string> host = url ? url->host() : std::nullopt;
        auto* site = Gtk::make_managed<PanelRow>(
            std::string(settingsPanel::securitySettingsIcon(state)),
            host && !host->empty() ? *host : "No active website",
            url ? url->absoluteString() : "Open a page to inspect its security state", theme);
        site->add_css_class("security-site-row");
        stack->append(*site);
        auto* security = Gtk::make_managed<PanelRow>("lock.shield", "Security",
                                                     settingsPanel::securityStateText(state), theme);
        security->add_css_class("security-state-row");
        stack->append(*security);
        stack->append(*Gtk::make_managed<PanelRow>(
            model.isFocusedTabAdBlockProtected() ? "shield.lefthalf.filled" : "shield.slash",
            "AdBlock",
            adBlockPanel::currentSiteStatus(model.focusedTabAdBlockDomain(),
                                            model.isFocusedTabAdBlockExempt(),
                                            model.isAdBlockEnabled()),
            theme));
        auto* buttons = Gtk::make_managed<PanelButtonRow>(8, true);
        auto* copy = labeledButton("Copy URL", "doc.on.doc", ButtonStyle::bordered, "copy-url-button");
        copy->signal_clicked().connect(call([](BrowserViewModel& m) { m.copyFocusedTabURL(); }));
        auto* external = labeledButton("External", "arrow.up.forward.square", ButtonStyle::bordered,
                                       "open-externally-button");
        external->signal_clicked().connect(
            call([](BrowserViewModel& m) { m.openFocusedTabExternally(); }));
        // Both buttons need the focused tab's URL, so they are off without one. A URL that merely
        // lacks a host is enough.
        copy->set_sensitive(url.has_value());
        external->set_sensitive(url.has_value());
        buttons->append(*copy);
        buttons->append(*external);
        stack->append(*buttons);

        stack->append(*Gtk::make_managed<PanelSectionTitle>("Permissions", theme));
        // No tab gives an empty list, so it ends in the same message as a tab without active
        // permissions.
        const auto rows = tab ? settingsPanel::securityPermissionRows(tab->activePermissions)
                              : std::vector<settingsPanel::SecurityPermissionRow>{};
        if (rows.empty()) {
            stack->append(
                *Gtk::make_managed<EmptyPanelMessage>("No active permissions for this tab", theme));
            return;
        }
        for (const auto& row : rows) {
            auto* permission = Gtk::make_managed<PanelRow>(
                std::string(permissionRow::kindSymbol(row.kind)), row.title, row.subtitle, theme);
            permission->add_css_class("security-permission-row");
            stack->append(*permission);
        }
    }

    // The box and the view belong to the caller and must outlive this object.
    Gtk::Box& box_;
    BrowserPanelView& view_;
    std::weak_ptr<BrowserViewModel> model_;
    // One button per entry of allBrowserSettingsSections, filled once in the constructor.
    std::vector<Gtk::Button*> pickerButtons_;
    Gtk::ScrolledWindow* pickerScroll_ = nullptr;
    Gtk::Box* picker_ = nullptr;
    // ID of the reveal waiting for a frame, 0 while there is none.
    guint revealTick_ = 0;
    // Made once in the constructor's call to followPickerScrolling; later code uses it without a
    // null check.
    std::unique_ptr<KeptScrollPlace> pickerPlace_;
    Gtk::Box* section_ = nullptr;
    // Null when the shown section does not scroll as a whole (Layout, most nested panels).
    Gtk::ScrolledWindow* sectionScroll_ = nullptr;
    std::unique_ptr<KeptScrollPlace> sectionPlace_;
    // Together with shownSignature_ this says what is on screen; refresh draws again when either
    // differs. Empty until the first draw.
    std::optional<BrowserSettingsSection> shownSection_;
    std::string shownSignature_;
    // Holds a value only while the shortcuts section is shown.
    std::unique_ptr<PanelContents> editor_;
};

} // namespace

std::unique_ptr<PanelContents> panelContent::makeSettings(Gtk::Box& box, BrowserPanelView& view,
                                                          const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<SettingsContent>(box, view, model);
}

} // namespace tavrin
