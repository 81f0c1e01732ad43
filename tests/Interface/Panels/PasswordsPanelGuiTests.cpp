// The passwords settings as a person sees them: the keyring's state as the vault reads it,
// and a running import's progress with its cancel button.

#include "Interface/Panels/BrowserPanelView.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/PanelWindowGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

// A null pointer, as well as a widget of another type, fails the cast and yields "(no label)", so
// a missing row shows up as a text mismatch instead of a crash.
std::string labelText(Gtk::Widget* widget)
{
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    return label ? std::string(label->get_text()) : std::string("(no label)");
}

class PasswordsPanelGuiTests : public testing::PanelWindowGuiTest {};

TEST_F(PasswordsPanelGuiTests, TheKeyringRowSaysWhatTheKeyringSays)
{
    struct Case {
        PasswordKeyringState state;
        std::string text;
    };
    const std::vector<Case> cases{
        {PasswordKeyringState::locked, "Locked: unlock the default keyring in your keyring tool "
                                       "to save and fill passwords"},
        {PasswordKeyringState::unavailable, "No keyring answers: start a Secret Service such as "
                                            "GNOME Keyring or KeePassXC"},
        {PasswordKeyringState::unlocked, "Unlocked with device authentication"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before the view is built, so the row's first drawing already has this state to read.
        harness->passwordVault->keyringState = c.state;
        BrowserPanelView view(BrowserPanel::passwords, harness->model, true);
        show(view);
        EXPECT_EQ(model().passwordKeyringState(), c.state);
        EXPECT_EQ(labelText(testing::findByClass(view, "keyring-state")), c.text);
        // The view is a local that dies at the end of this pass, so the window lets go of it first
        // and is free for the next one.
        window.unset_child();
    }
}

// The keyring may be locked or unlocked in the person's keyring tool while the panel is
// open: the row follows within a few seconds, without the panel being opened again.
TEST_F(PasswordsPanelGuiTests, TheKeyringRowFollowsALockAndUnlockMadeOutside)
{
    harness->passwordVault->keyringState = PasswordKeyringState::unlocked;
    BrowserPanelView view(BrowserPanel::passwords, harness->model, true);
    show(view);
    // Looks the row up again on each call, so the test still works if the panel replaces the
    // widget while redrawing.
    const auto rowText = [&] { return labelText(testing::findByClass(view, "keyring-state")); };
    ASSERT_EQ(rowText(), passwordKeyringStateText(PasswordKeyringState::unlocked));
    // Locked comes first because the row starts as unlocked: each step is then a real change, and
    // neither wait can succeed on the old text.
    for (PasswordKeyringState outside :
         {PasswordKeyringState::locked, PasswordKeyringState::unlocked}) {
        const std::string expected = passwordKeyringStateText(outside);
        harness->passwordVault->keyringState = outside;
        // Nothing tells the view about the change; the main loop just runs until the row matches
        // or the limit of 10 is reached.
        EXPECT_TRUE(MainQueue::runUntil([&] { return rowText() == expected; }, 10))
            << "the row still reads \"" << rowText() << "\"";
    }
}

TEST_F(PasswordsPanelGuiTests, AnImportShowsItsProgressAndItsCancelButtonStopsIt)
{
    BrowserPanelView view(BrowserPanel::passwords, harness->model, true);
    show(view);
    // These pointers are kept for the whole test, so the panel must update the same widgets during
    // the import and not rebuild them.
    auto* progress = testing::findByClass(view, "password-import-progress");
    auto* importButton = dynamic_cast<Gtk::Button*>(testing::findByClass(view, "import-csv-button"));
    auto* cancel = dynamic_cast<Gtk::Button*>(testing::findByClass(view, "cancel-import-button"));
    ASSERT_TRUE(progress && importButton && cancel);
    EXPECT_FALSE(progress->get_visible()) << "no import, no progress";

    // Must be set before the import starts: held saves let the test stop midway and look at the
    // progress.
    harness->passwordVault->defersSaves = true;
    // Stays empty until the import's callback runs, so the comparison at the end also fails if it
    // was never called.
    std::optional<PasswordCSVImportResult> result;
    model().importPasswords(
        "url,username,password\nhttps://a.test,ann,1\nhttps://b.test,bob,2\nhttps://c.test,cy,3\n",
        [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    harness->clock->advance(1);
    // Lets the first save through; with three rows in the CSV the panel should now stand at 1 of
    // 3.
    harness->passwordVault->finishPendingSaves();
    settle();
    EXPECT_TRUE(progress->get_visible());
    EXPECT_FALSE(importButton->get_sensitive()) << "one import at a time";
    Gtk::ProgressBar* bar = nullptr;
    // Searches just the direct children of the progress widget and stops at the first bar.
    for (Gtk::Widget* child = progress->get_first_child(); child && !bar;
         child = child->get_next_sibling()) {
        bar = dynamic_cast<Gtk::ProgressBar*>(child);
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(std::string(bar->get_text()), "Importing 1 of 3");
    EXPECT_NEAR(bar->get_fraction(), 1.0 / 3, 1e-9);

    // Emits the signal directly, so the button's handler runs without a pointer or a display
    // position.
    g_signal_emit_by_name(cancel->gobj(), "clicked");
    // The second save was already waiting when cancel was clicked. Letting it finish makes the
    // count 2, and the third row is not saved.
    harness->passwordVault->finishPendingSaves();
    settle();
    EXPECT_EQ(result, (PasswordCSVImportResult{2, 0}));
    EXPECT_EQ(model().statusMessage(), "Password import cancelled: 2 of 3 imported");
    EXPECT_FALSE(progress->get_visible());
    EXPECT_TRUE(importButton->get_sensitive());
    // Cancelling does not roll back: both credentials saved before the stop remain.
    EXPECT_EQ(model().savedCredentials().size(), 2u);
}

} // namespace
} // namespace tavrin
