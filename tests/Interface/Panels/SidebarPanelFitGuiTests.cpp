// Every panel of the left sidebar, shown in a real window's sidebar at its narrowest and at
// its usual width, in both themes: each control lies whole inside the sidebar as the window
// shows it (title bar, rail and panel), and the label of each button reads in full (never
// shortened to "…").

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

URL url(const std::string& text)
{
    return *URL::parse(text);
}

struct Shown {
    BrowserPanel panel;
    std::optional<BrowserSettingsSection> section;

    std::string name() const
    {
        return section ? "settings/" + std::string(rawValue(*section))
                       : std::string(rawValue(panel));
    }
};

std::vector<Shown> everySidebarPanel()
{
    std::vector<Shown> all{{BrowserPanel::bookmarks, std::nullopt},
                           {BrowserPanel::downloads, std::nullopt}};
    for (BrowserSettingsSection section : allBrowserSettingsSections) {
        all.push_back({BrowserPanel::settings, section});
    }
    return all;
}

bool isA(Gtk::Widget& widget, GType type)
{
    return G_TYPE_CHECK_INSTANCE_TYPE(widget.gobj(), type);
}

std::string describe(Gtk::Widget& widget)
{
    std::string text = G_OBJECT_TYPE_NAME(widget.gobj());
    for (const Glib::ustring& name : widget.get_css_classes()) {
        text += "." + std::string(name);
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        text += " \"" + std::string(label->get_text()) + "\"";
    }
    return text;
}

class SidebarPanelFitGuiTests : public testing::RootViewGuiTest,
                                public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        harness = std::make_unique<WindowHarness>();
        fill();
        (*harness)->changeTheme(GetParam());
        presentRoot(*harness, 1280, 860, true);
    }

    void TearDown() override
    {
        RootViewGuiTest::TearDown();
        harness.reset();
    }

    BrowserViewModel& model() { return **harness; }

    // Long texts everywhere a panel shows one, and every kind of row a panel draws.
    void fill()
    {
        const std::string longName = "quarterly-financial-report-final-version-2026-signed.pdf";
        const auto download = [&](DownloadState state, std::int64_t received) {
            harness->dataStore->downloads()->upsertDownload(DownloadItem(
                UUID::random(), longName, URL::fileURL("/tmp/" + longName), state,
                Date::fromSecondsSince1970(1'700'000'000), std::nullopt, std::nullopt, received,
                4'000'000'000, 1'250'000.0, url("https://downloads.example.org/" + longName),
                std::nullopt));
        };
        download(DownloadState::inProgress, 1'234'567'890);
        download(DownloadState::finished, 4'000'000'000);
        download(DownloadState::failed, 12);
        harness->dataStore->bookmarks()->addOrUpdateBookmark(
            url("https://a-very-long-host-name.example.org/with/a/long/path"),
            "A bookmark with a title far longer than any sidebar", std::nullopt);
        harness->dataStore->history()->recordVisit(
            url("https://another-long-host-name.example.org/path"), "A visited page",
            Date::fromSecondsSince1970(1'600'000'000));
        (*harness)->saveCredential("https://accounts.a-very-long-host-name.example.org",
                                   "someone.with.a.long.address@example.org", "secret",
                                   std::nullopt, false);
        (*harness)->upsertPermissionGrant(url("https://meet.example.org"),
                                          PermissionKind::screenCapture, PermissionStatus::requested);
        (*harness)->adBlockExemptionStore()->addExemption(
            "tracking-free.a-very-long-host-name.example.org");
        harness->settle();
        (*harness)->openPanel(BrowserPanel::bookmarks);
        harness->settle();
    }

    void show(const Shown& shown, double sidebarWidth)
    {
        model().setLeftSidebarWidth(sidebarWidth);
        if (shown.section) {
            model().selectSettingsSection(*shown.section);
        } else {
            model().openPanel(shown.panel);
        }
        harness->settle();
        Gtk::Box& slot = root->shell().leftPanelSlot();
        const int expected = static_cast<int>(sidebarWidth - BrowserWindowShell::railWidth - 2);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                root->shell().finishAnimations();
                auto* view = dynamic_cast<BrowserPanelView*>(slot.get_first_child());
                return view && view->get_mapped() && std::abs(slot.get_width() - expected) <= 1 &&
                       view->get_width() == slot.get_width();
            },
            10))
            << shown.name() << " at " << sidebarWidth << ": slot " << slot.get_width();
        // The panel's redraws run before the next frame; let one pass.
        MainQueue::runUntil([] { return false; }, 0.15);
    }

    // What does not fit, one line each. Measured in the window's own sidebar, at the width
    // the window gives it (the model's width, less the edge line): a panel that asks for
    // more is allocated more than the sidebar shows, so its own bounds prove nothing.
    std::vector<std::string> faults(double sidebarWidth)
    {
        std::vector<std::string> found;
        Gtk::Widget* sidebar = testing::findByClass(*root, "browser-sidebar");
        if (!sidebar) {
            return {"no sidebar"};
        }
        Bounds area = bounds(*sidebar);
        if (std::abs(area.width - sidebarWidth) > 1) {
            found.push_back("the sidebar is " + std::to_string(int(area.width)) + " wide, not " +
                            std::to_string(int(sidebarWidth)));
        }
        area.width = sidebarWidth - 1;
        for (Gtk::Widget* child = sidebar->get_first_child(); child;
             child = child->get_next_sibling()) {
            const Bounds b = bounds(*child);
            if (child->get_mapped() && b.width > sidebarWidth + 0.5) {
                found.push_back(describe(*child) + " asks for " + std::to_string(int(b.width)) +
                                " of the sidebar's " + std::to_string(int(sidebarWidth)));
            }
        }
        walk(*sidebar, area, false, false, found);
        return found;
    }

    void walk(Gtk::Widget& widget, const Bounds& area, bool inButton, bool scrollsSideways,
              std::vector<std::string>& found)
    {
        if (!widget.get_mapped() || !widget.get_child_visible()) {
            return;
        }
        const bool isControl = isA(widget, GTK_TYPE_BUTTON) || isA(widget, GTK_TYPE_ENTRY) ||
                               isA(widget, GTK_TYPE_PASSWORD_ENTRY) ||
                               isA(widget, GTK_TYPE_SWITCH) || isA(widget, GTK_TYPE_TEXT_VIEW);
        const Bounds b = bounds(widget);
        if (isControl) {
            // What a button holds (its icon and label) has at least the room it asks for.
            // (A widget's measure counts its margins, its allocation does not: the
            // content is compared, not the button.)
            Gtk::Widget* content = isA(widget, GTK_TYPE_BUTTON) ? widget.get_first_child() : nullptr;
            if (content && content->get_visible()) {
                int minimum = 0, natural = 0, ignored = 0;
                content->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored,
                                 ignored);
                const int margins = content->get_margin_start() + content->get_margin_end();
                if (content->get_width() + margins < minimum) {
                    found.push_back(describe(widget) + " holds " +
                                    std::to_string(content->get_width()) + " of the " +
                                    std::to_string(minimum) + " its content needs");
                }
            }
            if (!scrollsSideways && (b.x < area.x - 0.5 || b.maxX() > area.maxX() + 0.5)) {
                found.push_back(describe(widget) + " spans " + std::to_string(int(b.x)) + "..." +
                                std::to_string(int(b.maxX())) + " outside the sidebar's " +
                                std::to_string(int(area.x)) + "..." +
                                std::to_string(int(area.maxX())));
            }
            if (isA(widget, GTK_TYPE_ENTRY) || isA(widget, GTK_TYPE_PASSWORD_ENTRY)) {
                // A field shows at least a few characters of what is typed.
                if (widget.get_width() < 80) {
                    found.push_back(describe(widget) + " is only " +
                                    std::to_string(widget.get_width()) + " wide");
                }
            }
        }
        if (inButton) {
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
                if (pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) {
                    found.push_back(describe(widget) + " is shortened to \"…\"");
                }
                if (!label->get_wrap()) {
                    int minimum = 0, natural = 0, ignored = 0;
                    label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored,
                                   ignored);
                    if (label->get_width() + 0.5 < natural) {
                        found.push_back(describe(widget) + " has " +
                                        std::to_string(label->get_width()) + " of the " +
                                        std::to_string(natural) + " its text needs");
                    }
                }
            }
            if (auto* image = dynamic_cast<Gtk::Image*>(&widget)) {
                int minimum = 0, natural = 0, ignored = 0;
                image->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
                if (image->get_width() < natural) {
                    found.push_back("an icon in a button is cut to " +
                                    std::to_string(image->get_width()) + " of " +
                                    std::to_string(natural));
                }
            }
        }
        const bool sideways = scrollsSideways || widget.has_css_class("settings-section-picker");
        for (Gtk::Widget* child = widget.get_first_child(); child;
             child = child->get_next_sibling()) {
            walk(*child, area, inButton || isA(widget, GTK_TYPE_BUTTON), sideways, found);
        }
    }

    std::unique_ptr<WindowHarness> harness;
};

TEST_P(SidebarPanelFitGuiTests, EveryControlIsWholeAndEveryButtonLabelReadsAtEverySidebarWidth)
{
    for (const double width : {BrowserWindowState::minimumLeftSidebarWidth,
                               BrowserWindowState::defaultLeftSidebarWidth}) {
        for (const Shown& shown : everySidebarPanel()) {
            SCOPED_TRACE(shown.name() + " at " + std::to_string(int(width)) + " in " + GetParam());
            show(shown, width);
            if (HasFatalFailure()) {
                return;
            }
            // A redraw may still be under way: the faults that stay are the ones reported.
            std::vector<std::string> found;
            MainQueue::runUntil([&] { return (found = faults(width)).empty(); }, 3);
            for (const std::string& fault : found) {
                ADD_FAILURE() << fault;
            }
            // PNGs of the sidebar for eyes (TAVRIN_PANEL_SHOTS names the folder).
            if (const char* folder = std::getenv("TAVRIN_PANEL_SHOTS")) {
                std::string file = std::string(GetParam()) + "-" + std::to_string(int(width)) +
                                   "-" + shown.name() + ".png";
                std::replace(file.begin(), file.end(), '/', '-');
                Gtk::Widget* sidebar = testing::findByClass(*root, "browser-sidebar");
                if (auto texture = testing::renderWidget(sidebar ? *sidebar : *root)) {
                    testing::savePNG(texture, std::filesystem::path(folder) / file);
                }
            }
        }
    }
}

// Every label of the sidebar cut to "…", with the text it shows and the text it holds.
struct CutLabel {
    std::string what; // the label's type and classes, and its width
    std::string shown;
    std::string whole;
    std::string tooltip;
};

void collectCutLabels(Gtk::Widget& widget, std::vector<CutLabel>& found)
{
    if (!widget.get_mapped() || !widget.get_child_visible()) {
        return;
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        PangoLayout* layout = gtk_label_get_layout(label->gobj());
        if (pango_layout_is_ellipsized(layout)) {
            std::string shown;
            PangoLayoutIter* lines = pango_layout_get_iter(layout);
            do {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
                shown += std::string(pango_layout_get_text(layout) + line->start_index,
                                     static_cast<std::size_t>(line->length));
            } while (pango_layout_iter_next_line(lines));
            pango_layout_iter_free(lines);
            found.push_back({describe(widget) + " " + std::to_string(widget.get_width()) + " wide",
                             shown, label->get_text(), label->get_tooltip_text()});
        }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collectCutLabels(*child, found);
    }
}

// At the sidebar's narrowest, a row's text may be cut to "…", but never out of reach: each
// cut label holds its whole text in its tooltip. The table names texts that must be cut
// there, so the check is known to see the rows a person cannot read whole.
TEST_P(SidebarPanelFitGuiTests, EveryTextCutAtTheNarrowestSidebarHoldsItsWholeTextInItsTooltip)
{
    struct Case {
        Shown shown;
        std::string cutText; // a text of one of its rows that the narrowest sidebar cuts
    };
    const std::string longName = "quarterly-financial-report-final-version-2026-signed.pdf";
    const std::vector<Case> cases{
        {{BrowserPanel::downloads, std::nullopt}, longName},
        {{BrowserPanel::downloads, std::nullopt}, "Finished: /tmp/" + longName},
        {{BrowserPanel::bookmarks, std::nullopt},
         "A bookmark with a title far longer than any sidebar"},
        {{BrowserPanel::settings, BrowserSettingsSection::passwords},
         "https://accounts.a-very-long-host-name.example.org"},
        {{BrowserPanel::settings, BrowserSettingsSection::passwords},
         "someone.with.a.long.address@example.org"},
        {{BrowserPanel::settings, BrowserSettingsSection::adblock},
         "tracking-free.a-very-long-host-name.example.org"},
        {{BrowserPanel::settings, BrowserSettingsSection::adblock},
         "AdBlock disabled on this domain"},
    };
    const double width = BrowserWindowState::minimumLeftSidebarWidth;
    for (const Shown& shown : everySidebarPanel()) {
        SCOPED_TRACE(shown.name() + " in " + std::string(GetParam()));
        show(shown, width);
        if (HasFatalFailure()) {
            return;
        }
        Gtk::Widget* sidebar = testing::findByClass(*root, "browser-sidebar");
        ASSERT_NE(sidebar, nullptr);
        // A panel drawn again may still be laid out (a label measured before its first
        // allocation reads as cut): the labels that stay cut without their text are reported.
        std::vector<CutLabel> cut;
        const auto withoutWholeText = [&] {
            cut.clear();
            collectCutLabels(*sidebar, cut);
            return std::count_if(cut.begin(), cut.end(), [](const CutLabel& label) {
                return label.tooltip != label.whole;
            });
        };
        MainQueue::runUntil([&] { return withoutWholeText() == 0; }, 3);
        for (const CutLabel& label : cut) {
            EXPECT_EQ(label.tooltip, label.whole)
                << label.what << ": \"" << label.shown << "\" is cut and its tooltip does not hold \""
                << label.whole << "\"";
        }
        for (const Case& c : cases) {
            if (c.shown.name() != shown.name()) {
                continue;
            }
            EXPECT_TRUE(std::any_of(cut.begin(), cut.end(),
                                    [&](const CutLabel& label) { return label.whole == c.cutText; }))
                << "\"" << c.cutText << "\" is not among the texts cut to \"…\"";
        }
    }
}

// Every widget under `widget` with the CSS class, in tree order.
void collectByClass(Gtk::Widget& widget, const char* cssClass, std::vector<Gtk::Widget*>& found)
{
    if (widget.has_css_class(cssClass)) {
        found.push_back(&widget);
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collectByClass(*child, cssClass, found);
    }
}

// The Settings section picker at the sidebar's narrowest: each section's button names the
// section whole in its tooltip, and the ordinary wheel over the row, turned through the X
// server, brings the last section (Shortcuts) whole into view in fewer notches than there
// are sections.
TEST_P(SidebarPanelFitGuiTests, EverySettingsSectionIsReadableAndAFewNotchesAwayAtTheNarrowest)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    show({BrowserPanel::settings, BrowserSettingsSection::general},
         BrowserWindowState::minimumLeftSidebarWidth);
    if (HasFatalFailure()) {
        return;
    }
    Gtk::Widget* picker = testing::findByClass(*root, "settings-section-picker");
    ASSERT_NE(picker, nullptr);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(picker);
    ASSERT_NE(scroller, nullptr);
    std::vector<Gtk::Widget*> buttons;
    collectByClass(*picker, "settings-section-button", buttons);
    ASSERT_EQ(buttons.size(), allBrowserSettingsSections.size());
    for (Gtk::Widget* button : buttons) {
        std::vector<Gtk::Widget*> labels;
        for (Gtk::Widget* inner = button->get_first_child(); inner;
             inner = inner->get_first_child()) {
            for (Gtk::Widget* sibling = inner; sibling; sibling = sibling->get_next_sibling()) {
                if (auto* label = dynamic_cast<Gtk::Label*>(sibling)) {
                    labels.push_back(label);
                }
            }
        }
        ASSERT_EQ(labels.size(), 1u) << describe(*button);
        const std::string name = dynamic_cast<Gtk::Label*>(labels.front())->get_text();
        EXPECT_EQ(std::string(button->get_tooltip_text()), name)
            << describe(*button) << " does not name its section in its tooltip";
    }

    const auto adjustment = scroller->get_hadjustment();
    Gtk::Widget* last = buttons.back();
    const auto lastWhole = [&] {
        const auto place = testing::boundsIn(*last, *scroller);
        return place && place->x >= -0.5 && place->maxX() <= scroller->get_width() + 0.5;
    };
    ASSERT_FALSE(lastWhole()) << "the picker fits the narrowest sidebar: nothing to scroll";
    graphene_point_t inWindow;
    const graphene_point_t middle =
        GRAPHENE_POINT_INIT(float(scroller->get_width()) / 2, float(scroller->get_height()) / 2);
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(scroller->gobj()), GTK_WIDGET(window->gobj()), &middle,
                                         &inWindow));
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &surfaceX, &surfaceY);
    const std::string pointer = "mousemove --window " + std::to_string(testing::xWindowID(*window)) +
                                " " + std::to_string(int(inWindow.x + surfaceX)) + " " +
                                std::to_string(int(inWindow.y + surfaceY));
    ASSERT_TRUE(testing::xdotool(pointer));
    std::size_t notches = 0;
    while (!lastWhole() && notches < 40) {
        const double before = adjustment->get_value();
        const auto lastX = [&] { return testing::boundsIn(*last, *scroller).value_or(testing::Bounds{}).x; };
        const double lastBefore = lastX();
        ASSERT_TRUE(testing::xdotool("click 5")); // the wheel turned down one notch
        ++notches;
        // The row has moved once its buttons are laid out at the new place, a frame after
        // the value changed.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return adjustment->get_value() != before && lastX() != lastBefore; }, 15))
            << "notch " << notches << " left the row at " << before;
    }
    EXPECT_TRUE(lastWhole());
    EXPECT_LT(notches, allBrowserSettingsSections.size())
        << notches << " notches of the wheel to reach the last section";
}

INSTANTIATE_TEST_SUITE_P(BothThemes, SidebarPanelFitGuiTests, ::testing::Values("dark", "light"));

} // namespace
} // namespace tavrin
