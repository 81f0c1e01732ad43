/*
 * Drives whole library and settings panels in a real window and checks that widgets, model and
 * stores stay in step. A test first puts its data in the harness stores or the model, then builds
 * a panel, shows it, acts on it by click or model call, and lets the main loop settle before it
 * looks again. Widgets are found by CSS class, and rows are looked up afresh where a change may
 * have rebuilt them. Tests that need real keys or a real wheel use xdotool and return early unless
 * they have their own display.
 */
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/LibraryPanelRows.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Panels/ShortcutSettingsView.hpp"

#include "Application/ThemeService.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Window/MainMenuAccelerators.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/PanelWindowGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

using testing::Bounds;

// For fixed test addresses: the text must parse, because the optional is dereferenced straight
// away.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

// Finds the widgets with a CSS class that are also of type T; one with the class but another type
// is left out, so size() counts only T. The pointers own nothing and are good only while those
// widgets live, so fetch them again after a rebuild.
template <typename T>
std::vector<T*> allOf(Gtk::Widget& root, std::string_view cssClass)
{
    std::vector<T*> found;
    for (Gtk::Widget* widget : testing::findAllByClass(root, cssClass)) {
        if (auto* typed = dynamic_cast<T*>(widget)) {
            found.push_back(typed);
        }
    }
    return found;
}

// Every label's text under `root`, depth first.
std::vector<std::string> labelTexts(Gtk::Widget& root)
{
    std::vector<std::string> texts;
    // The root itself counts too, so a label passed in yields its own text.
    if (auto* label = dynamic_cast<Gtk::Label*>(&root)) {
        texts.push_back(label->get_text());
    }
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        const auto inner = labelTexts(*child);
        texts.insert(texts.end(), inner.begin(), inner.end());
    }
    return texts;
}

// Matches a label's whole text, not a part of it. Visibility is not looked at, so a hidden label
// also counts as shown; tests that care about that ask get_visible() as well.
bool showsText(Gtk::Widget& root, const std::string& text)
{
    const auto texts = labelTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Emits the signal directly, with no pointer involved. The handlers run even on an insensitive
// button, which the credentials test relies on.
void click(Gtk::Button& button)
{
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// Adds nothing to the shared fixture but a name for these tests, and serves as the base of the
// shortcut editor fixture.
class LibraryPanelsGuiTests : public testing::PanelWindowGuiTest {};

TEST_F(LibraryPanelsGuiTests, HistoryListsTwelveRowsAndRowsOpenOrDeleteAsTheyShould)
{
    // More visits than the panel shows, one second apart so that no two share a time.
    for (int index = 0; index < 30; ++index) {
        harness->dataStore->history()->recordVisit(
            url("https://visit" + std::to_string(index) + ".test/"), "Visit " + std::to_string(index),
            Date::fromSecondsSince1970(1'600'000'000 + index));
    }
    harness->dataStore->bookmarks()->addOrUpdateBookmark(url("https://kept.test/"), "Kept", std::nullopt);
    harness->dataStore->bookmarks()->addOrUpdateBookmark(url("https://gone.test/"), "Gone", std::nullopt);
    // Opened in the model as well as drawn, so the test can later tell a panel that stayed open
    // from one that a row closed.
    model().openPanel(BrowserPanel::bookmarks);
    // The model holds all 30, so the 12 rows counted below are a limit of the panel and not of the
    // data.
    ASSERT_EQ(model().recentHistory().size(), 30u);
    BrowserPanelView view(BrowserPanel::bookmarks, harness->model, true);
    show(view);

    EXPECT_EQ(allOf<PanelActionRow>(view, "history-row").size(), 12u);
    EXPECT_NE(testing::findByClass(view, "clear-history-button"), nullptr);
    EXPECT_FALSE(showsText(view, "No history yet"));
    const Tab tab = harness->focusedTab();

    // A bookmark's trash deletes only that bookmark: nothing loads, the panel stays.
    auto bookmarkRows = allOf<PanelActionRow>(view, "bookmark-row");
    ASSERT_EQ(bookmarkRows.size(), 2u);
    // The order of the two bookmarks is not assumed. The row at an index stands for the bookmark
    // at the same index, so the index is looked up by title.
    const std::size_t gone = model().bookmarks()[0].title == "Gone" ? 0 : 1;
    ASSERT_NE(bookmarkRows[gone]->trailingButton(), nullptr);
    click(*bookmarkRows[gone]->trailingButton());
    settle();
    ASSERT_EQ(model().bookmarks().size(), 1u);
    EXPECT_EQ(model().bookmarks()[0].title, "Kept");
    EXPECT_EQ(model().activePanel(), BrowserPanel::bookmarks);
    // Clicking the trash must not also run the row's own action, which would load the page.
    EXPECT_FALSE(harness->engine(tab.id)->wasCalled("navigate https://gone.test/"));
    EXPECT_EQ(allOf<PanelActionRow>(view, "bookmark-row").size(), 1u);

    // A history row loads its page in the focused tab and closes the panel.
    const HistoryRecord first = model().recentHistory().front();
    // The record was copied beforehand, so the address can still be compared after the row has run
    // and the panel has closed.
    allOf<PanelActionRow>(view, "history-row").front()->activatePrimary();
    settle();
    EXPECT_TRUE(harness->engine(tab.id)->wasCalled("navigate " + first.url.absoluteString()));
    EXPECT_EQ(model().activePanel(), std::nullopt);

    // Cleared, the history shows its empty state and no clear button.
    model().clearHistory();
    settle();
    EXPECT_TRUE(showsText(view, "No history yet"));
    EXPECT_EQ(testing::findByClass(view, "clear-history-button"), nullptr);
}

TEST_F(LibraryPanelsGuiTests, OnlyTheRevealedCredentialsCopyIsEnabled)
{
    // Connects the test authenticator to the vault, so the reason given for a reveal can be read
    // back below.
    harness->passwordVault->authenticator = harness->deviceAuthenticator;
    BrowserPanelView view(BrowserPanel::passwords, harness->model, true);
    show(view);
    auto* exportButton = dynamic_cast<Gtk::Button*>(testing::findByClass(view, "export-csv-button"));
    ASSERT_NE(exportButton, nullptr);
    // With no credentials there is nothing to export; the same button is checked again once two
    // are saved.
    EXPECT_FALSE(exportButton->get_sensitive());
    EXPECT_TRUE(showsText(view, "No saved credentials"));
    // The origin field took the focused page's origin when the panel was shown: a bare
    // host would read as https, whatever the page's scheme and port.
    auto* origin = dynamic_cast<Gtk::Entry*>(testing::findByClass(view, "credential-origin"));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(std::string(origin->get_text()), "https://home.test");

    // Saved through the form: the password field empties, origin and user name stay.
    auto* username = dynamic_cast<Gtk::Entry*>(testing::findByClass(view, "credential-username"));
    auto* password = dynamic_cast<Gtk::PasswordEntry*>(testing::findByClass(view, "credential-password"));
    // Both casts are checked before use, because a wrong class name or widget type gives null
    // here.
    ASSERT_TRUE(username && password);
    origin->set_text("https://a.test");
    username->set_text("ann");
    password->set_text("secret-a");
    click(*dynamic_cast<Gtk::Button*>(testing::findByClass(view, "save-credential-button")));
    settle();
    EXPECT_EQ(model().statusMessage(), "Credential saved");
    EXPECT_EQ(std::string(password->get_text()), "");
    // The view keeps its own copy of the typed password, and that must be emptied along with the
    // field.
    EXPECT_EQ(view.credentialPassword, "");
    EXPECT_EQ(std::string(origin->get_text()), "https://a.test");
    EXPECT_EQ(std::string(username->get_text()), "ann");
    // The second credential skips the form, so the list has to follow the model and not just its
    // own save button.
    model().saveCredential("https://b.test", "bob", "secret-b", std::nullopt, false);
    settle();

    ASSERT_EQ(model().savedCredentials().size(), 2u);
    EXPECT_TRUE(exportButton->get_sensitive());
    // Two cards, one button of each kind per card. Nothing has been revealed yet, so neither
    // password may be copied.
    auto copies = allOf<Gtk::Button>(view, "copy-password-button");
    auto reveals = allOf<Gtk::Button>(view, "reveal-password-button");
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(reveals.size(), 2u);
    EXPECT_FALSE(copies[0]->get_sensitive());
    EXPECT_FALSE(copies[1]->get_sensitive());

    // The order of the saved credentials is looked up rather than assumed. With exactly two of
    // them, the other index is 1 minus this one.
    const std::size_t bob = model().savedCredentials()[0].username == "bob" ? 0 : 1;
    const std::size_t ann = 1 - bob;
    click(*reveals[bob]);
    settle();
    ASSERT_EQ(model().revealedPassword(), "secret-b");
    // The reason must name the origin, so the person can tell which password is being asked for.
    EXPECT_EQ(harness->deviceAuthenticator->reasons.back(), "Reveal password for https://b.test");
    // Looked up again, because revealing may have rebuilt the cards and left the old pointers
    // dangling.
    copies = allOf<Gtk::Button>(view, "copy-password-button");
    EXPECT_TRUE(copies[bob]->get_sensitive());
    EXPECT_FALSE(copies[ann]->get_sensitive());
    // Even a click reaching the other card copies nothing.
    click(*copies[ann]);
    // The emitted signal gets past the disabled state, so the handler itself has to refuse when
    // its card is not the revealed one.
    EXPECT_TRUE(harness->clipboard->strings.empty());
    click(*copies[bob]);
    EXPECT_EQ(harness->clipboard->strings, std::vector<std::string>{"secret-b"});
}

TEST_F(LibraryPanelsGuiTests, SettingsSectionsNestPanelsWithoutHeader)
{
    harness->dataStore->downloads()->upsertDownload(
        DownloadItem(UUID(), "report.pdf", URL::fileURL("/tmp/report.pdf"), DownloadState::finished,
                     Date::fromSecondsSince1970(1'700'000'000), std::nullopt, std::nullopt, 1024,
                     1024, std::nullopt, std::nullopt, std::nullopt));
    model().openPanel(BrowserPanel::downloads); // reads the stored downloads
    // Chosen before the view is built, so the panel comes up with this section already nested in
    // it.
    model().selectSettingsSection(BrowserSettingsSection::downloads);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);

    auto nested = allOf<BrowserPanelView>(view, "settings-nested-panel");
    // Asserted before nested[0] is used; two would mean that an old section was left in place.
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0]->panel(), BrowserPanel::downloads);
    EXPECT_EQ(nested[0]->header(), nullptr);
    EXPECT_EQ(testing::findAllByClass(view, "browser-panel-title").size(), 1u); // "Settings"
    auto rows = allOf<DownloadPanelRow>(view, "download-panel-row");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(showsText(*rows[0], "Finished: /tmp/report.pdf"));
    // Sizes use decimal units, so 1024 bytes read as 1.0 kB.
    EXPECT_TRUE(showsText(*rows[0], "1.0\u00a0kB - Finished"));
    EXPECT_TRUE(showsText(*rows[0], "Open"));
    // A finished download has no progress bar at all, rather than a full one.
    EXPECT_EQ(rows[0]->progressBar(), nullptr);
    EXPECT_TRUE(rows[0]->revealButton().get_sensitive());

    // The picker marks the chosen section; another section replaces the nested panel.
    auto* downloads = testing::findByClass(view, "settings-section-downloads");
    ASSERT_NE(downloads, nullptr);
    EXPECT_TRUE(downloads->has_css_class("selected"));
    click(*dynamic_cast<Gtk::Button*>(testing::findByClass(view, "settings-section-security")));
    settle();
    EXPECT_EQ(model().selectedSettingsSection(), BrowserSettingsSection::security);
    // The pointer fetched before the click is used again here, so the picker's buttons must
    // outlive a change of section. Only their "selected" class moves.
    EXPECT_FALSE(downloads->has_css_class("selected"));
    EXPECT_TRUE(allOf<BrowserPanelView>(view, "settings-nested-panel").empty());
    EXPECT_TRUE(showsText(view, "home.test"));
    EXPECT_TRUE(showsText(view, "No active permissions for this tab"));
}

TEST_F(LibraryPanelsGuiTests, PermissionRowDecidesForItsOwnOrigin)
{
    const Tab home = harness->focusedTab(); // https://home.test/
    // The grant belongs to another origin than the focused tab's, which is what lets the test tell
    // the row's origin from the page's.
    model().upsertPermissionGrant(url("https://meet.test"), PermissionKind::camera,
                                  PermissionStatus::denied);
    model().selectSettingsSection(BrowserSettingsSection::permissions);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);
    auto rows = allOf<PermissionPanelRow>(view, "permission-panel-row");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(showsText(*rows[0], "Camera: Denied"));
    click(rows[0]->allowButton());
    settle();
    EXPECT_EQ(model().statusMessage(), "Camera granted");
    EXPECT_EQ(model().permissionGrants().front().status, PermissionStatus::granted);
    // The focused tab shows another origin: it is not marked.
    EXPECT_TRUE(model().focusedTab()->activePermissions.empty());
    // The same tab still has the focus, so the empty permission list above is not that of some
    // other tab.
    EXPECT_EQ(model().focusedTab()->id, home.id);
    // Fetched again after the change, with the count repeated: the decision must update the grant,
    // not add a second one.
    rows = allOf<PermissionPanelRow>(view, "permission-panel-row");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(showsText(*rows[0], "Camera: Granted"));
}

class ShortcutEditorGuiTests : public LibraryPanelsGuiTests {
protected:
    // Finds the row of one shortcut by its id, or returns null if it has none, for example while a
    // filter leaves it out.
    ShortcutSettingsRow* row(Gtk::Widget& root, const std::string& id)
    {
        for (auto* each : allOf<ShortcutSettingsRow>(root, "shortcut-settings-row")) {
            if (each->shortcut().id() == id) {
                return each;
            }
        }
        return nullptr;
    }
};

TEST_F(ShortcutEditorGuiTests, TypedBindingShowsItsCapsAndResetShowsTheDefault)
{
    // The keys below come from xdotool and would go to whatever has the focus on a shared display.
    // Elsewhere the test returns early and counts as passed.
    if (!testing::onOwnDisplay()) {
        return;
    }
    // Declared before the menu, whose callback writes to it, so the map outlives the menu.
    std::map<std::string, std::vector<std::string>> accelerators;
    // The callback keeps the latest accelerators for each action. The map already has print's
    // default before any change, so the menu must report once at the start.
    MainMenuAccelerators menu(*harness->shortcutService,
                              [&](const std::string& action, const std::vector<std::string>& accels) {
                                  accelerators[action] = accels;
                              });
    model().selectSettingsSection(BrowserSettingsSection::shortcuts);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);
    ShortcutSettingsRow* print = row(view, "print");
    ASSERT_NE(print, nullptr);
    ASSERT_NE(print->field(), nullptr);
    EXPECT_EQ(print->capTexts(), (std::vector<std::string>{"Ctrl", "P"}));
    EXPECT_EQ(accelerators["shortcut-print"], std::vector<std::string>{"<Control>p"});

    ASSERT_TRUE(testing::xdotool("mousemove --window " +
                                 std::to_string(testing::xWindowID(window)) + " 10 10"));
    // The order matters: focus first, then an empty field, then wait until the row reports
    // editing. Typing earlier could lose keys or add them to the old "Ctrl+P".
    print->field()->grab_focus();
    print->field()->set_text("");
    ASSERT_TRUE(MainQueue::runUntil([&] { return print->isEditing(); }, 5));
    ASSERT_TRUE(testing::xdotool("type ctrl+alt+k"));
    // The typed keys arrive one by one through the display server. Return is sent only once the
    // full text is there, or a half-typed binding would be submitted.
    ASSERT_TRUE(MainQueue::runUntil([&] { return print->field()->get_text() == "ctrl+alt+k"; }, 5));
    ASSERT_TRUE(testing::xdotool("key Return"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return print->shortcut().isCustomized; }, 5));
    settle();
    EXPECT_EQ(model().statusMessage(), "Shortcut updated");
    EXPECT_EQ(print->capTexts(), (std::vector<std::string>{"Ctrl", "Alt", "K"}));
    // Kept for the check after the reset, so the badge has to be hidden and shown rather than
    // rebuilt.
    auto* badge = testing::findByClass(*print, "shortcut-custom-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->get_visible());
    EXPECT_TRUE(showsText(*print, "Customized shortcut"));
    EXPECT_TRUE(showsText(view, "1 custom"));
    // The menu must follow the new binding, or the old Ctrl+P would go on working beside it.
    EXPECT_EQ(accelerators["shortcut-print"], std::vector<std::string>{"<Control><Alt>k"});

    // Reset while the field still has focus: the field shows the default again, so Return
    // cannot bring the removed binding back.
    ASSERT_TRUE(print->isEditing());
    ASSERT_NE(print->resetButton(), nullptr);
    EXPECT_TRUE(print->resetButton()->get_sensitive());
    click(*print->resetButton());
    settle();
    EXPECT_EQ(model().statusMessage(), "Shortcut reset");
    EXPECT_EQ(std::string(print->field()->get_text()), "Ctrl+P");
    EXPECT_EQ(print->capTexts(), (std::vector<std::string>{"Ctrl", "P"}));
    EXPECT_FALSE(badge->get_visible());
    EXPECT_FALSE(print->resetButton()->get_sensitive());
    EXPECT_EQ(accelerators["shortcut-print"], std::vector<std::string>{"<Control>p"});
    // Return submits the field's text once more. It now reads Ctrl+P, the default, so no override
    // may come of it.
    ASSERT_TRUE(testing::xdotool("key Return"));
    settle();
    EXPECT_FALSE(print->shortcut().isCustomized);
    EXPECT_TRUE(harness->shortcutService->overrides().empty());
}

TEST_F(ShortcutEditorGuiTests, FilterNarrowsTheListAndAFocusedFieldKeepsItsText)
{
    model().selectSettingsSection(BrowserSettingsSection::shortcuts);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);
    auto* count = dynamic_cast<Gtk::Label*>(testing::findByClass(view, "shortcut-count"));
    ASSERT_NE(count, nullptr);
    // No filter is set, so the label counts the whole catalog.
    EXPECT_EQ(std::string(count->get_text()),
              std::to_string(ShortcutCatalog::allShortcuts().size()));
    // Commands that have no shortcut are listed in a block of their own, one row each. The block
    // is hidden while a filter is set and comes back when the filter is cleared.
    auto* commands = testing::findByClass(view, "shortcut-commands-without-shortcuts");
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(commands->get_visible());
    EXPECT_EQ(testing::findAllByClass(*commands, "panel-row").size(),
              ShortcutCatalog::commandsWithoutShortcuts().size());
    // Both start disabled on a fresh panel, where no shortcut has been customized.
    EXPECT_FALSE(testing::findByClass(view, "shortcut-reset-all-button")->get_sensitive());
    EXPECT_FALSE(testing::findByClass(view, "shortcut-import-button")->get_sensitive());

    auto* filter = dynamic_cast<Gtk::Entry*>(testing::findByClass(view, "shortcut-filter-field"));
    ASSERT_NE(filter, nullptr);
    auto* clear = testing::findByClass(view, "shortcut-filter-clear-button");
    EXPECT_FALSE(clear->get_visible());
    filter->set_text("close tab");
    settle();
    EXPECT_EQ(std::string(count->get_text()), "1");
    EXPECT_TRUE(clear->get_visible());
    EXPECT_FALSE(commands->get_visible());
    EXPECT_NE(row(view, "close-tab"), nullptr);
    // Section headings are drawn in capitals, so the Tabs category appears as "TABS".
    EXPECT_TRUE(showsText(view, "TABS"));
    filter->set_text("zen toggle");
    settle();
    EXPECT_EQ(std::string(count->get_text()), "0");
    EXPECT_TRUE(showsText(view, "No matching shortcuts"));
    click(*dynamic_cast<Gtk::Button*>(clear));
    settle();
    // The button has to clear the view's stored filter along with what is on screen.
    EXPECT_EQ(view.shortcutFilter, "");
    EXPECT_TRUE(commands->get_visible());

    // A change made elsewhere replaces a row's text only while its field has no focus.
    ShortcutSettingsRow* reload = row(view, "reload");
    ASSERT_NE(reload, nullptr);
    reload->field()->grab_focus();
    ASSERT_TRUE(MainQueue::runUntil([&] { return reload->isEditing(); }, 5));
    // A draft that has not been submitted: the field now differs from the model on purpose.
    reload->field()->set_text("ctrl+alt+r");
    model().updateShortcut("reload", "Ctrl+Alt+Y");
    settle();
    EXPECT_EQ(std::string(reload->field()->get_text()), "ctrl+alt+r");
    // Caps and field part ways here. The caps show the binding in force, Ctrl+Alt+Y, while the
    // field keeps the draft ctrl+alt+r.
    EXPECT_EQ(reload->capTexts(), (std::vector<std::string>{"Ctrl", "Alt", "Y"}));
    // The focus has to be gone before the reset, because a field being edited would keep its text
    // and the last check would fail.
    window.unset_focus();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !reload->isEditing(); }, 5));
    model().resetAllShortcuts();
    settle();
    EXPECT_EQ(std::string(reload->field()->get_text()), "Ctrl+R");
}

// Bindings the previous version stored that now read like two other shortcuts' keys: the
// list shows every key once, and a plain note above it says which were set aside.
TEST_F(ShortcutEditorGuiTests, StoredBindingsSetAsideForClashingAreNamedAboveTheList)
{
    using M = ShortcutModifier;
    // Replaces the harness from SetUp, since the overrides must be stored before the service reads
    // them. It has to come before the first use of model(). Command reads as Ctrl, so print gets
    // Ctrl+K, which Commands has, and new-window gets Ctrl+Shift+T, which Reopen Closed Tab has.
    harness = std::make_unique<testing::WindowHarness>(testing::WindowHarnessOptions{
        .storedShortcutOverrides = {
            {"print", ShortcutBinding::stored("K", {M::command})},
            {"new-window", ShortcutBinding::stored("T", {M::shift, M::command})}}});
    model().selectSettingsSection(BrowserSettingsSection::shortcuts);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);

    auto* notes = testing::findByClass(view, "shortcut-set-aside-notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->get_visible());
    // Each note names the stored key, the shortcut it clashed with and the key now in use. New
    // Window comes first although print is stored first above.
    EXPECT_EQ(labelTexts(*notes),
              (std::vector<std::string>{
                  "New Window: the stored Ctrl+Shift+T clashed with Reopen Closed Tab and was "
                  "set aside. New Window uses Ctrl+N.",
                  "Print: the stored Ctrl+K clashed with Commands and was set aside. Print uses "
                  "Ctrl+P."}));
    // Counts rows by the caps they show. A key missing from the map reads as 0, so the checks
    // below catch a lost row as well as a doubled one.
    std::map<std::vector<std::string>, int> rowsPerKey;
    for (auto* each : allOf<ShortcutSettingsRow>(view, "shortcut-settings-row")) {
        ++rowsPerKey[each->capTexts()];
    }
    EXPECT_EQ(rowsPerKey[(std::vector<std::string>{"Ctrl", "K"})], 1);
    EXPECT_EQ(rowsPerKey[(std::vector<std::string>{"Ctrl", "Shift", "T"})], 1);
    EXPECT_EQ(row(view, "print")->capTexts(), (std::vector<std::string>{"Ctrl", "P"}));
    // Both stored bindings were dropped, so no customized shortcut is left to count.
    EXPECT_FALSE(testing::findByClass(view, "shortcut-custom-count")->get_visible());

    // The person's next change stores the set in force; the note has nothing left to say.
    model().updateShortcut("reload", "Ctrl+Alt+Y");
    settle();
    EXPECT_FALSE(notes->get_visible());
}

TEST_F(ShortcutEditorGuiTests, ImportExportAreaStaysSeventyPointsHighWhateverItHolds)
{
    model().selectSettingsSection(BrowserSettingsSection::shortcuts);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);
    // Found by class and cast, as the text view's buffer is needed further down.
    auto* text =
        dynamic_cast<Gtk::TextView*>(testing::findByClass(view, "shortcut-import-export-text"));
    ASSERT_NE(text, nullptr);
    // What shows of the text: its scrolled area when it has one, else the text itself.
    const auto shownHeight = [&] {
        Gtk::Widget* shown = text;
        // Climbs from the text towards the window and stops at the nearest scrolled area. The text
        // inside may grow much taller than what is seen, so its own height would be the wrong one
        // to compare.
        for (Gtk::Widget* up = text->get_parent(); up; up = up->get_parent()) {
            if (dynamic_cast<Gtk::ScrolledWindow*>(up)) {
                shown = up;
                break;
            }
        }
        return shown->get_height();
    };
    EXPECT_EQ(shownHeight(), 70);
    auto* exportButton =
        dynamic_cast<Gtk::Button*>(testing::findByClass(view, "shortcut-export-button"));
    ASSERT_NE(exportButton, nullptr);
    click(*exportButton);
    settle();
    // An export with many custom bindings runs to dozens of lines.
    std::string many;
    // Forty entries and the two brackets make 42 lines, well past what fits in 70.
    for (int i = 0; i < 40; ++i) {
        many += "  {\"id\": \"binding-" + std::to_string(i) + "\", \"key\": \"k\"},\n";
    }
    // Written straight into the buffer and never imported, so the comma after the last entry does
    // no harm.
    text->get_buffer()->set_text("[\n" + many + "]");
    settle();
    ASSERT_GT(text->get_buffer()->get_line_count(), 10) << "the text is many lines long";
    // Waits for something that should not happen: a late layout pass has half a second to change
    // the height. The result is ignored because the check below decides, and a passing run spends
    // the whole wait.
    MainQueue::runUntil([&] { return shownHeight() != 70; }, 0.5);
    EXPECT_EQ(shownHeight(), 70);
}

TEST_F(LibraryPanelsGuiTests, SettingsPickerScrollsSidewaysWithAPlainWheel)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    model().selectSettingsSection(BrowserSettingsSection::general);
    // Narrow on purpose, so the row of sections cannot fit and there is something to scroll.
    window.set_default_size(300, 600);
    BrowserPanelView view(BrowserPanel::settings, harness->model, true);
    show(view);
    auto* picker =
        dynamic_cast<Gtk::ScrolledWindow*>(testing::findByClass(view, "settings-section-picker"));
    ASSERT_NE(picker, nullptr);
    auto adjustment = picker->get_hadjustment();
    // Until layout is done the range may still be empty. It must exceed the visible part by more
    // than 20, or a turn of the wheel would have nowhere to go.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return adjustment->get_upper() > adjustment->get_page_size() + 20; }, 5))
        << "the sections are wider than the panel";
    EXPECT_EQ(adjustment->get_value(), 0);
    const auto place = testing::boundsIn(*picker, window);
    ASSERT_TRUE(place);
    // Wheel events go to whatever is under the pointer, so it is moved to the middle of the picker
    // first.
    ASSERT_TRUE(testing::xdotool("mousemove --window " +
                                 std::to_string(testing::xWindowID(window)) + " " +
                                 std::to_string(int(place->x + place->width / 2)) + " " +
                                 std::to_string(int(place->y + place->height / 2))));
    settle();
    // On X, button 5 is the wheel turned down and button 4 turned up. Both are vertical, yet the
    // horizontal position is what must move.
    ASSERT_TRUE(testing::xdotool("click 5"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return adjustment->get_value() > 0; }, 5));
    // Remembered so that the turn back can be told by a smaller value, without knowing the size of
    // a step.
    const double scrolled = adjustment->get_value();
    ASSERT_TRUE(testing::xdotool("click 4"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return adjustment->get_value() < scrolled; }, 5));
}

// The sidebar is 220 to 420 points wide: the passwords and downloads panels fit its
// narrowest width, their long texts shortened and every button whole inside the panel.
TEST_F(LibraryPanelsGuiTests, PasswordsAndDownloadsFitTheNarrowestSidebar)
{
    const std::string longName = "quarterly-financial-report-final-version-2026-signed.pdf";
    // Stores one download with the long name, varying just its state and the bytes received. The
    // random id keeps the items apart, and the total of 4,000,000,000 needs 64 bits.
    const auto store = [&](DownloadState state, std::int64_t received) {
        harness->dataStore->downloads()->upsertDownload(DownloadItem(
            UUID::random(), longName, URL::fileURL("/tmp/" + longName), state,
            Date::fromSecondsSince1970(1'700'000'000), std::nullopt, std::nullopt, received,
            4'000'000'000, 1'250'000.0, url("https://downloads.example.org/" + longName),
            std::nullopt));
    };
    // One item for each of three states, since a row's texts and buttons depend on the state of
    // its download.
    store(DownloadState::inProgress, 1'234'567'890);
    store(DownloadState::finished, 4'000'000'000);
    store(DownloadState::failed, 12);
    model().saveCredential("https://accounts.a-very-long-host-name.example.org",
                           "someone.with.a.long.address@example.org", "secret", std::nullopt,
                           false);
    harness->settle();
    model().openPanel(BrowserPanel::downloads);
    settle();
    // Empty lists would fit any width and prove nothing, so the data is checked before the
    // measuring.
    ASSERT_FALSE(model().downloads().empty());
    ASSERT_FALSE(model().savedCredentials().empty());

    const double narrowest = BrowserWindowState::minimumLeftSidebarWidth;
    // Passwords are reached as a section of the settings panel, downloads as a panel of their own,
    // so both ways of hosting a list are measured.
    for (const bool passwords : {true, false}) {
        SCOPED_TRACE(passwords ? "passwords" : "downloads");
        if (passwords) {
            model().selectSettingsSection(BrowserSettingsSection::passwords);
        }
        // Made anew in each round and owned here, so it is destroyed at the end of the round,
        // after the window has let go of it.
        auto view = std::make_unique<BrowserPanelView>(
            passwords ? BrowserPanel::settings : BrowserPanel::downloads, harness->model, true);
        int minimum = 0, natural = 0, ignored = 0;
        view->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        window.set_default_size(static_cast<int>(narrowest), 900);
        show(*view);
        // Measured again now that the view is shown, with -1 for no limit on height. One variable
        // takes both baselines, which are not needed.
        view->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        // A window cannot go below its content's minimum width, so a panel that asks for more
        // would push the sidebar wider.
        EXPECT_LE(minimum, narrowest) << "the panel asks for more than the sidebar has";
        EXPECT_EQ(view->get_width(), static_cast<int>(narrowest));
        const Bounds panel = *testing::boundsIn(*view, window);
        const auto buttons = allOf<Gtk::Button>(*view, "panel-button");
        // A floor on the count, so the loop below cannot pass by finding hardly any buttons.
        EXPECT_GE(buttons.size(), passwords ? 5u : 6u);
        for (Gtk::Button* button : buttons) {
            // Buttons that are not on screen have no place to compare with the panel's edges.
            if (!button->get_mapped()) {
                continue;
            }
            const Bounds b = *testing::boundsIn(*button, window);
            // The button's last CSS class is added to the message, to tell which one stuck out.
            EXPECT_GE(b.x, panel.x) << button->get_css_classes().back();
            EXPECT_LE(b.maxX(), panel.maxX()) << button->get_css_classes().back();
            int buttonMinimum = 0;
            button->measure(Gtk::Orientation::HORIZONTAL, -1, buttonMinimum, natural, ignored,
                            ignored);
            // Lying inside the panel is not enough: a button squeezed below its own minimum would
            // have its label cut.
            EXPECT_GE(b.width, buttonMinimum) << "a button cut short";
        }
        window.unset_child();
        settle();
    }
}

// PNGs of every section in both themes, for eyes (TAVRIN_PANEL_SHOTS names the folder).
TEST_F(LibraryPanelsGuiTests, EverySectionDrawsInBothThemes)
{
    // Null when the variable is not set. The sections are then still drawn and checked, but no
    // files are written.
    const char* folder = std::getenv("TAVRIN_PANEL_SHOTS");
    harness->dataStore->history()->recordVisit(url("https://visited.test/"), "Visited",
                                               Date::fromSecondsSince1970(1'600'000'000));
    model().saveCredential("https://a.test", "ann", "secret-a", std::nullopt, false);
    model().upsertPermissionGrant(url("https://meet.test"), PermissionKind::screenCapture,
                                  PermissionStatus::granted);
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        // Of the built-in themes just these two are drawn; the others are passed over.
        if (theme.id != "dark" && theme.id != "light") {
            continue;
        }
        model().changeTheme(theme.id);
        // The model's theme and the window's style are set separately, and both must match for a
        // picture to be of one theme.
        chromeStyle::applyTheme(window, theme);
        for (BrowserSettingsSection section : allBrowserSettingsSections) {
            model().selectSettingsSection(section);
            // A fresh view for each section, so that nothing left from the section before can show
            // in the picture.
            auto view = std::make_unique<BrowserPanelView>(BrowserPanel::settings, harness->model, true);
            show(*view);
            const auto texture = testing::renderWidget(window);
            // The section's raw value in the message tells which one failed to draw.
            ASSERT_TRUE(texture) << rawValue(section);
            if (folder) {
                // Theme and section both go into the file name, so no picture overwrites another.
                testing::savePNG(texture, std::filesystem::path(folder) /
                                              (theme.id + "-" + std::string(rawValue(section)) + ".png"));
            }
            // Detached here, while the view still exists; it is destroyed as the round ends.
            window.unset_child();
        }
    }
}

} // namespace
} // namespace tavrin
