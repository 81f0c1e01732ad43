// Cards and controls of the chrome stay where a person can reach them: the cards about a
// page stand over the web content and cover no control of the chrome; right after the tabs
// move to the top, the active chip's close button is not under the strip's Split/+; the
// settings picker keeps its place when the theme changes under it, and so does the list of
// a settings section drawn again while shown.

#include "Application/CommandBus.hpp"
#include "Application/ThemeService.hpp"
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Prompts/AgentActivityOverlayView.hpp"
#include "Interface/Prompts/BrowserRootPrompts.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

std::string text(const Bounds& b)
{
    return std::to_string(int(b.x)) + "," + std::to_string(int(b.y)) + " " +
           std::to_string(int(b.width)) + "x" + std::to_string(int(b.height));
}

BrowserAgentActivityEvent activityHint()
{
    BrowserAgentActivityEvent event;
    event.id = UUID::random();
    event.category = BrowserAgentActivityCategory::page;
    event.visibility = BrowserAgentActivityVisibility::hint;
    event.title = "Opened the pricing page";
    event.message = "The agent opened a page in a new tab.";
    return event;
}

// An activity chip that stays a chip while the test measures it: the first hint of a run
// opens into the card by itself a moment after it shows, a hint that replaces another
// event opens only under the pointer.
void publishLastingHint(WindowHarness& harness)
{
    auto first = activityHint();
    first.visibility = BrowserAgentActivityVisibility::card;
    harness->publishAgentActivity(first);
    harness->publishAgentActivity(activityHint());
}

bool isControl(Gtk::Widget& widget)
{
    return GTK_IS_BUTTON(widget.gobj()) || GTK_IS_MENU_BUTTON(widget.gobj()) ||
           GTK_IS_ENTRY(widget.gobj()) || GTK_IS_TEXT(widget.gobj());
}

// Every control a person can see in the shell (the layers over it are not the shell's).
void collectControls(Gtk::Widget& widget, std::vector<Gtk::Widget*>& found)
{
    if (!widget.get_mapped() || !widget.get_child_visible() || widget.get_width() <= 0) {
        return;
    }
    if (isControl(widget)) {
        found.push_back(&widget);
        return;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collectControls(*child, found);
    }
}

std::string describe(Gtk::Widget& widget)
{
    std::string text = G_OBJECT_TYPE_NAME(widget.gobj());
    for (const Glib::ustring& name : widget.get_css_classes()) {
        text += "." + std::string(name);
    }
    if (const auto tooltip = widget.get_tooltip_text(); !tooltip.empty()) {
        text += " \"" + std::string(tooltip) + "\"";
    }
    return text;
}

class ChromePlacementGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.3)
    {
        MainQueue::runUntil([] { return false; }, seconds);
    }

    Gtk::Widget& byClass(Gtk::Widget& in, std::string_view name)
    {
        Gtk::Widget* found = testing::findByClass(in, name);
        EXPECT_NE(found, nullptr) << name;
        return found ? *found : in;
    }

    // The named widget once it has taken its place: mapped at a size, its revealer's
    // slide ended (mid-slide a card stands past its revealer, clipped) and its bounds
    // held over two frames of the window.
    Gtk::Widget* shownByName(std::string_view name)
    {
        return testing::settledWidget(*root, [&]() -> Gtk::Widget* {
            return GTK_IS_WIDGET(root->gobj())
                       ? Glib::wrap(testing::findNamedWidget(GTK_WIDGET(root->gobj()), name))
                       : nullptr;
        });
    }

    // What of the chrome the card covers, one line each: the sidebar (its header and
    // panel), the navigation bar, the tab strip, and every control of the shell.
    std::vector<std::string> chromeCoveredBy(Gtk::Widget& card)
    {
        std::vector<std::string> covered;
        const Bounds shown = bounds(card);
        for (const char* part : {"browser-sidebar", "browser-nav-bar", "tab-strip"}) {
            Gtk::Widget* widget = testing::findByClass(*root, part);
            if (widget && widget->get_mapped() && bounds(*widget).intersects(shown)) {
                covered.push_back(std::string("the ") + part + " " + text(bounds(*widget)));
            }
        }
        std::vector<Gtk::Widget*> controls;
        collectControls(root->shell(), controls);
        for (Gtk::Widget* control : controls) {
            // The page's own content lies under the cards by design.
            if (testing::findByClass(*root, "browser-content") &&
                control->is_ancestor(*testing::findByClass(*root, "browser-content"))) {
                continue;
            }
            if (bounds(*control).intersects(shown)) {
                covered.push_back(describe(*control) + " " + text(bounds(*control)));
            }
        }
        return covered;
    }

    // The card lies inside the web content's frame.
    void expectOverThePage(Gtk::Widget& card)
    {
        Gtk::Widget& content = byClass(*root, "browser-content");
        const Bounds page = bounds(content);
        const Bounds shown = bounds(card);
        EXPECT_GE(shown.x, page.x - 0.5) << text(shown) << " in the page " << text(page);
        EXPECT_GE(shown.y, page.y - 0.5) << text(shown) << " in the page " << text(page);
        EXPECT_LE(shown.maxX(), page.maxX() + 0.5) << text(shown) << " in the page " << text(page);
        EXPECT_LE(shown.maxY(), page.maxY() + 0.5) << text(shown) << " in the page " << text(page);
    }
};

// A verification card over a narrow window, with the tabs in the sidebar and on top: it
// stands over the page, clear of the sidebar's header, the navigation bar and the tab strip.
TEST_F(ChromePlacementGuiTests, TheVerificationCardStandsOverThePageNeverOverTheChrome)
{
    for (const BrowserTabPlacement placement :
         {BrowserTabPlacement::vertical, BrowserTabPlacement::top}) {
        SCOPED_TRACE(placement == BrowserTabPlacement::top ? "tabs on top" : "tabs in the sidebar");
        WindowHarness harness;
        harness->setTabPlacement(placement);
        harness.settle();
        presentRoot(harness, 1100, 700, true);
        settle();
        harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                           URL::parse("https://shop.example.com/x"),
                                           "captcha_required", "diag");
        Gtk::Widget* card = shownByName("captcha-intervention-prompt");
        ASSERT_NE(card, nullptr);
        for (const std::string& covered : chromeCoveredBy(*card)) {
            ADD_FAILURE() << "the card " << text(bounds(*card)) << " covers " << covered;
        }
        expectOverThePage(*card);
        RootViewGuiTest::TearDown();
    }
}

// Ctrl+Alt+3 moves the tab list: each tab shows once, in the strip or in the sidebar, never
// in both, whichever way the list moves and with the sidebar open.
TEST_F(ChromePlacementGuiTests, EveryTabShowsOnceWhereverTheListIs)
{
    WindowHarness harness{{.windowState = WindowHarness::windowWithGroups(1, 3)}};
    harness.settle();
    presentRoot(harness, 1180, 760, true);
    settle();
    auto shownCount = [&](std::string_view cssClass) {
        std::size_t count = 0;
        for (Gtk::Widget* widget : testing::findAllByClass(*root, cssClass)) {
            count += widget->is_drawable() && widget->get_width() > 0 ? 1 : 0;
        }
        return count;
    };
    struct Step {
        const char* name;
        std::size_t rows;
        std::size_t chips;
    };
    for (const Step step : {Step{"to the top", 0, 3}, Step{"back to the sidebar", 3, 0},
                            Step{"to the top again", 0, 3}}) {
        SCOPED_TRACE(step.name);
        harness->commandBus().execute(BrowserCommandID::toggleTabPlacement);
        harness.settle();
        ASSERT_FALSE(harness->windowState().isLeftSidebarCollapsed);
        const bool arrived = MainQueue::runUntil(
            [&] {
                return shownCount("vertical-tab-row") == step.rows &&
                       shownCount("tab-chip") == step.chips;
            },
            5);
        EXPECT_TRUE(arrived) << "sidebar rows " << shownCount("vertical-tab-row")
                             << ", strip chips " << shownCount("tab-chip");
    }
}

// The activity card, slid in, and the chip that replaces it, with the tabs on top cover no
// control: not the strip's "+", not the navigation bar's buttons.
TEST_F(ChromePlacementGuiTests, TheActivityChipCoversNoControlWithTabsOnTop)
{
    WindowHarness harness;
    harness->setTabPlacement(BrowserTabPlacement::top);
    harness.settle();
    presentRoot(harness, 1180, 760, true);
    settle();
    Gtk::Widget* strip = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            strip = testing::findByClass(*root, "tab-strip");
            return strip && strip->get_mapped() && strip->get_width() > 300;
        },
        10));
    Gtk::Widget* plus = testing::findByTooltip(byClass(*strip, "tab-strip-accessory"), "New Tab");
    ASSERT_NE(plus, nullptr);

    auto card = activityHint();
    card.visibility = BrowserAgentActivityVisibility::card;
    harness->publishAgentActivity(card);
    Gtk::Widget* shown = shownByName("agent-activity-card");
    ASSERT_NE(shown, nullptr);
    for (const std::string& covered : chromeCoveredBy(*shown)) {
        ADD_FAILURE() << "the card " << text(bounds(*shown)) << " covers " << covered;
    }
    expectOverThePage(*shown);

    // A hint replacing it stays a chip (it opens only under the pointer), however long the
    // chip takes to be measured.
    publishLastingHint(harness);
    Gtk::Widget* hint = shownByName("agent-activity-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(bounds(*hint).intersects(bounds(*plus)))
        << "the activity chip " << text(bounds(*hint)) << " covers the strip's + "
        << text(bounds(*plus));
    for (const std::string& covered : chromeCoveredBy(*hint)) {
        ADD_FAILURE() << "the chip " << text(bounds(*hint)) << " covers " << covered;
    }
    expectOverThePage(*hint);
}

// Moving the sidebar (collapsing it) moves the page; the cards over the page follow.
TEST_F(ChromePlacementGuiTests, TheCardsFollowThePageWhenTheSidebarCollapses)
{
    WindowHarness harness;
    presentRoot(harness, 1180, 760, true);
    settle();
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    ASSERT_NE(shownByName("captcha-intervention-prompt"), nullptr);
    harness->toggleLeftSidebar();
    root->shell().finishAnimations();
    Gtk::Widget& content = byClass(*root, "browser-content");
    ASSERT_TRUE(MainQueue::runUntil([&] { return bounds(content).x < 20; }, 10))
        << "the page spreads over the sidebar's place " << text(bounds(content));
    Gtk::Widget* card = shownByName("captcha-intervention-prompt");
    ASSERT_NE(card, nullptr);
    const Bounds page = bounds(content);
    EXPECT_NEAR(bounds(*card).x + bounds(*card).width / 2, page.x + page.width / 2, 1)
        << "the card " << text(bounds(*card)) << " centres over the page " << text(page);
    EXPECT_NEAR(bounds(*card).y, page.y + promptCardTopMargin, 1)
        << "the card " << text(bounds(*card)) << " stands at the top of the page " << text(page);

    harness->toggleLeftSidebar();
    root->shell().finishAnimations();
    ASSERT_TRUE(MainQueue::runUntil([&] { return bounds(content).x > 100; }, 10))
        << "the sidebar is back " << text(bounds(content));
    publishLastingHint(harness);
    Gtk::Widget* hint = shownByName("agent-activity-hint");
    ASSERT_NE(hint, nullptr);
    const Bounds narrower = bounds(content);
    EXPECT_NEAR(bounds(*hint).maxX(), narrower.maxX() - AgentActivityOverlayView::trailingMargin, 1)
        << "the chip " << text(bounds(*hint)) << " keeps to the page's trailing edge "
        << text(narrower);
    EXPECT_NEAR(bounds(*hint).y, narrower.y + AgentActivityOverlayView::topMargin, 1)
        << "the chip " << text(bounds(*hint)) << " stands at the top of the page " << text(narrower);
    EXPECT_GE(bounds(*card).x, narrower.x) << "the card " << text(bounds(*card)) << " over the page";
}

// A person picks Appearance in a narrow sidebar (the picker scrolled to show it) and then a
// theme, and back: the panel drawn in the new theme shows the same section and the same
// part of the picker.
TEST_F(ChromePlacementGuiTests, TheSettingsPickerKeepsItsPlaceWhenTheThemeChanges)
{
    WindowHarness harness;
    harness->setLeftSidebarWidth(BrowserWindowState::minimumLeftSidebarWidth);
    harness->selectSettingsSection(BrowserSettingsSection::appearance);
    harness.settle();
    presentRoot(harness, 1180, 760, true);
    settle();
    Gtk::Box& slot = root->shell().leftPanelSlot();
    const auto picker = [&]() -> Gtk::ScrolledWindow* {
        return dynamic_cast<Gtk::ScrolledWindow*>(
            testing::findByClass(slot, "settings-section-picker"));
    };
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            auto* scroll = picker();
            if (!scroll || !scroll->get_mapped()) {
                return false;
            }
            auto adjustment = scroll->get_hadjustment();
            return adjustment->get_upper() > adjustment->get_page_size() + 40;
        },
        10))
        << "the sections are wider than the sidebar";
    // The picker has taken its place (a new panel starts where the one before was).
    settle();
    // Scrolled as a person would have it to reach Appearance.
    Gtk::Widget& appearance = byClass(*picker(), "settings-section-appearance");
    auto adjustment = picker()->get_hadjustment();
    const double place = std::min(bounds(appearance).x - bounds(*picker()).x + adjustment->get_value() - 8,
                                  adjustment->get_upper() - adjustment->get_page_size());
    ASSERT_GT(place, 20);
    adjustment->set_value(place);
    settle();

    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        harness->changeTheme(theme);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                auto* now = dynamic_cast<BrowserPanelView*>(slot.get_first_child());
                return now && now->get_mapped() && picker() && picker()->get_mapped() &&
                       testing::findByClass(slot, "theme-row");
            },
            10));
        // However long the new picker takes to lay out, it ends where the old one was.
        MainQueue::runUntil(
            [&] { return std::abs(picker()->get_hadjustment()->get_value() - place) < 1; }, 5);
        settle();
        EXPECT_EQ(harness->selectedSettingsSection(), BrowserSettingsSection::appearance);
        EXPECT_NEAR(picker()->get_hadjustment()->get_value(), place, 1);
        Gtk::Widget& selected = byClass(*picker(), "settings-section-appearance");
        EXPECT_TRUE(selected.has_css_class("selected"));
        const Bounds shown = bounds(*picker());
        const Bounds button = bounds(selected);
        EXPECT_GE(button.x, shown.x - 0.5) << "the selected section shows";
        EXPECT_LE(button.maxX(), shown.maxX() + 0.5) << "the selected section shows";
    }
}

// Many themes, "Light" and "Dark" far down among them: the Appearance list outgrows the
// section in a short window.
ThemeService manyThemes()
{
    const auto& builtIn = ThemeService::defaultThemes();
    ThemeService service;
    auto extra = [&](int number) {
        ThemeSchema theme = builtIn.at(number % 2);
        theme.id = "extra-" + std::to_string(number);
        theme.name = "Extra " + std::to_string(number);
        service.themes.push_back(theme);
    };
    for (int number = 1; number <= 16; ++number) {
        extra(number);
    }
    service.themes.push_back(builtIn.at(1));
    service.themes.push_back(builtIn.at(0));
    for (int number = 17; number <= 22; ++number) {
        extra(number);
    }
    return service;
}

// The first label under `widget`, depth first: a row's title (its subtitle follows).
Gtk::Label* firstLabel(Gtk::Widget& widget)
{
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        return label;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (Gtk::Label* found = firstLabel(*child)) {
            return found;
        }
    }
    return nullptr;
}

// The row of that class under `root` with that title.
PanelActionRow* rowTitled(Gtk::Widget& root, std::string_view cssClass, const std::string& title)
{
    for (Gtk::Widget* widget : testing::findAllByClass(root, cssClass)) {
        auto* row = dynamic_cast<PanelActionRow*>(widget);
        Gtk::Label* label = row ? firstLabel(*row) : nullptr;
        if (label && label->get_text().raw() == title) {
            return row;
        }
    }
    return nullptr;
}

// A person scrolls a settings section's list down to a row, and the section is drawn again
// while shown: Appearance when a theme chosen there builds the panel again in that theme,
// History when a page visited meanwhile adds a row. The list stays where it was, the row in
// view.
TEST_F(ChromePlacementGuiTests, ASettingsSectionKeepsItsPlaceWhenDrawnAgain)
{
    struct Case {
        std::string name;
        BrowserSettingsSection section;
        std::string rowClass;
        // The row scrolled to; the rows that must show after each change.
        std::string scrolledTo;
        std::vector<std::string> shownAfter;
        // Round 0 and 1 each draw the section again.
        std::function<void(WindowHarness&, Gtk::Widget& slot, int round)> change;
    };
    const std::vector<Case> cases{
        {"a theme chosen in Appearance", BrowserSettingsSection::appearance, "theme-row", "Light",
         {"Light", "Dark"},
         [](WindowHarness&, Gtk::Widget& slot, int round) {
             PanelActionRow* row = rowTitled(slot, "theme-row", round == 0 ? "Light" : "Dark");
             ASSERT_NE(row, nullptr);
             row->activatePrimary();
         }},
        {"a visit added to History", BrowserSettingsSection::history, "history-row", "Visit 20",
         {"Visit 20"},
         [](WindowHarness& harness, Gtk::Widget&, int round) {
             const std::string address = "https://new" + std::to_string(round) + ".test/";
             testing::FakeBrowserEngine* page = harness.engine(harness.focusedTab().id);
             ASSERT_NE(page, nullptr);
             page->report([&](Tab& tab) {
                 tab.url = URL::parse(address);
                 tab.title = "New " + std::to_string(round);
                 tab.isLoading = true;
             });
             page->report([](Tab& tab) { tab.isLoading = false; });
             harness.settle();
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WindowHarness harness{{.customize = [](BrowserViewModel::Parameters& parameters) {
            parameters.themeService = manyThemes();
        }}};
        for (int index = 0; index < 40; ++index) {
            harness.dataStore->history()->recordVisit(
                *URL::parse("https://visit" + std::to_string(index) + ".test/"),
                "Visit " + std::to_string(index), Date::fromSecondsSince1970(1'600'000'000 - index));
        }
        harness->openPanel(BrowserPanel::settings);
        harness->selectSettingsSection(test.section);
        harness.settle();
        presentRoot(harness, 1180, minimumWindowContentHeight, true);
        settle();
        Gtk::Box& slot = root->shell().leftPanelSlot();
        const auto list = [&]() -> Gtk::ScrolledWindow* {
            PanelActionRow* row = rowTitled(slot, test.rowClass, test.scrolledTo);
            if (!row || !row->get_mapped()) {
                return nullptr;
            }
            return dynamic_cast<Gtk::ScrolledWindow*>(
                Glib::wrap(gtk_widget_get_ancestor(GTK_WIDGET(row->gobj()), GTK_TYPE_SCROLLED_WINDOW)));
        };
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                auto* scroll = list();
                return scroll && scroll->get_vadjustment()->get_upper() >
                                     scroll->get_vadjustment()->get_page_size() + 200;
            },
            10))
            << "the list is longer than the section";
        settle();

        // Scrolled as a person would have it, the row near the top of the list.
        auto adjustment = list()->get_vadjustment();
        PanelActionRow& target = *rowTitled(slot, test.rowClass, test.scrolledTo);
        const double place = bounds(target).y - bounds(*list()).y + adjustment->get_value() - 8;
        ASSERT_GT(place, 100);
        ASSERT_LT(place, adjustment->get_upper() - adjustment->get_page_size() - 20)
            << "the place lies above the list's end";
        adjustment->set_value(place);
        settle();

        // Marks the list shown now, to tell the one drawn next from it.
        static constexpr char seen[] = "seen-by-test";
        const auto isNew = [&] {
            return list() && !g_object_get_data(G_OBJECT(list()->gobj()), seen);
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            g_object_set_data(G_OBJECT(list()->gobj()), seen, GINT_TO_POINTER(1));
            test.change(harness, slot, round);
            ASSERT_TRUE(MainQueue::runUntil(isNew, 10)) << "the section is drawn again";
            // However long the new list takes to lay out, it ends where the old one was.
            MainQueue::runUntil(
                [&] {
                    return list() && std::abs(list()->get_vadjustment()->get_value() - place) < 1;
                },
                5);
            settle();
            ASSERT_NE(list(), nullptr);
            EXPECT_EQ(harness->selectedSettingsSection(), test.section);
            EXPECT_NEAR(list()->get_vadjustment()->get_value(), place, 1);
            const Bounds shown = bounds(*list());
            for (const std::string& title : test.shownAfter) {
                PanelActionRow* row = rowTitled(slot, test.rowClass, title);
                ASSERT_NE(row, nullptr) << title;
                EXPECT_GE(bounds(*row).y, shown.y - 0.5) << title << " shows";
                EXPECT_LE(bounds(*row).maxY(), shown.maxY() + 0.5) << title << " shows";
            }
        }

        // Another section, long enough to scroll too, starts at its top.
        const BrowserSettingsSection other = test.section == BrowserSettingsSection::history
                                                 ? BrowserSettingsSection::appearance
                                                 : BrowserSettingsSection::history;
        const std::string otherRow = other == BrowserSettingsSection::history ? "history-row"
                                                                              : "theme-row";
        harness->selectSettingsSection(other);
        Gtk::ScrolledWindow* otherList = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                Gtk::Widget* row = testing::findByClass(slot, otherRow);
                otherList = row && row->get_mapped()
                                ? dynamic_cast<Gtk::ScrolledWindow*>(Glib::wrap(gtk_widget_get_ancestor(
                                      GTK_WIDGET(row->gobj()), GTK_TYPE_SCROLLED_WINDOW)))
                                : nullptr;
                return otherList && otherList->get_vadjustment()->get_upper() >
                                        otherList->get_vadjustment()->get_page_size() + 200;
            },
            10));
        settle();
        EXPECT_EQ(otherList->get_vadjustment()->get_value(), 0) << "another section starts at its top";
        RootViewGuiTest::TearDown();
    }
}

} // namespace
} // namespace tavrin
