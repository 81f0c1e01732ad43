/*
 * Follows saved passwords through the window's view model: a page reports a login form, the model
 * offers a fill or a save, and accepting it reaches the password vault, the metadata store or the
 * page's engine. Tests hand form messages to the model, then read the candidates, the save prompt,
 * the status text and the fakes. A login is kept in two parts joined by the credential's id: its
 * row in the store and its password in the vault, and many checks are that the two agree. Imports
 * and exports may go on after the call returns, so tests let the harness settle before they look.
 */
#include "Application/PasswordStorageErrors.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include "Support/AtomicFile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Builds the message a page sends when a login form is submitted. The origin is passed on as
// written, so a test can send odd case or spaces and see where the model tidies them.
PasswordFormMessage submission(const UUID& tabID, const std::string& origin,
                               const std::string& username, const std::string& password = "pw",
                               std::optional<std::string> signature = std::nullopt)
{
    return PasswordFormMessage::submit({origin, username, password, tabID, std::move(signature)});
}

// Builds the message that a page shows a password field. The signature travels inside the anchor,
// so withAnchor = false drops both; an anchor without a signature is a different case, a field
// that has a place but cannot be recognised again.
PasswordFormMessage presence(const UUID& tabID, const std::string& origin,
                             std::optional<std::string> signature, bool withAnchor = true)
{
    std::optional<PasswordFieldAnchor> anchor;
    if (withAnchor) {
        anchor = PasswordFieldAnchor{{10, 20, 200, 30}, std::nullopt, std::move(signature)};
    }
    return PasswordFormMessage::presence({origin, tabID, anchor});
}

// Both user name and password are empty: this submit stands for the person typing into the form,
// and the model answers it by taking the fill card away and not by offering a save.
PasswordFormMessage typing(const UUID& tabID, const std::string& origin,
                           std::optional<std::string> signature)
{
    return PasswordFormMessage::submit({origin, "", "", tabID, std::move(signature)});
}

// One window with two tabs in one group, so that a test can tell the tab a form belongs to from
// another one. Tab 0 is the focused one; tab 1 stays in the background until a test selects it.
class BrowserViewModelPasswordsTests : public ::testing::Test {
protected:
    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 2)}};

    // Saves through the model and answers the stored credential.
    PasswordCredential save(const std::string& origin, const std::string& username,
                            const std::string& password = "secret")
    {
        // The fake vault answers at once unless a test defers its saves, so the login can be
        // looked up on the next line. If it was not stored, the check fails with the status text
        // as the reason and an empty credential lets the test run on to its end.
        window->saveCredential(origin, username, password, std::nullopt, false);
        auto found = window->matchingCredential(origin, username);
        EXPECT_TRUE(found) << window->statusMessage();
        return found.value_or(PasswordCredential{});
    }
    // Looks the id up anew on each call. The at() calls throw for a wrong index and so stop a test
    // that asks for a tab the window was not given.
    UUID tab(int index) const { return window->windowState().groups.at(0).tabs.at(index).id; }
    // Asks the store itself and not the published list, so a test sees what was written, whatever
    // the window shows.
    std::optional<PasswordCredential> stored(const std::string& origin,
                                             const std::string& username) const
    {
        return window->credentialStore()->credential(origin, username);
    }
};

} // namespace

// --- Save offers

TEST_F(BrowserViewModelPasswordsTests, SubmissionTable)
{
    // An empty kind means that no save prompt may appear, and the prompt's user name is then not
    // looked at. When updatesSaved is true, the prompt must carry the login saved in the set-up as
    // the one it would replace.
    struct Case {
        std::string name;
        bool isPrivate;
        std::vector<std::pair<std::string, std::string>> submitted; // origin, user name
        std::optional<PasswordSavePromptKind> kind;
        std::string promptUsername;
        bool updatesSaved;
        std::string status;
    };
    const std::vector<Case> cases{
        {"private", true, {{"https://site.test", "ada"}}, std::nullopt, "", false,
         "Private password save skipped"},
        {"blank user name", false, {{"https://site.test", "   "}}, std::nullopt, "", false,
         "Password form needs a username"},
        {"origin in another case", false, {{" HTTPS://Site.test ", " ada "}},
         PasswordSavePromptKind::update, "ada", true, "Password update available"},
        {"user name in another case", false, {{"https://site.test", "ADA"}},
         PasswordSavePromptKind::save, "ADA", false, "Password save available"},
        {"two submissions", false, {{"https://other.test", "bob"}, {"https://other.test", "cy"}},
         PasswordSavePromptKind::save, "cy", false, "Password save available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each row: being private is settled when it is made, and a prompt
        // or a form remembered from one row must not reach the next.
        WindowHarness harness{
            {.windowState = WindowHarness::windowWithGroups(1, 1, c.isPrivate),
             .isPrivate = c.isPrivate}};
        // Saving by hand works in a private window too; it is the offer after a submission that is
        // left out there. So every row starts with a login for the form to match.
        harness->saveCredential("https://site.test", "ada", "old", std::nullopt, false);
        const auto saved = harness->matchingCredential("https://site.test", "ada");
        ASSERT_TRUE(saved);
        const UUID tabID = harness.focusedTab().id;
        // Brings up a fill offer first, which the submission then has to clear. It must do so even
        // when no save is offered, as in the private row.
        harness->tabControllerDidReceivePasswordFormMessage(
            presence(tabID, "https://site.test", "form"));
        ASSERT_FALSE(harness->autofillCandidates().empty());

        for (const auto& [origin, username] : c.submitted) {
            harness->tabControllerDidReceivePasswordFormMessage(
                submission(tabID, origin, username, "new", "form"));
        }

        EXPECT_TRUE(harness->autofillCandidates().empty()) << "a submission clears the offers";
        // The origin kept for the tab is the last one as the page wrote it, with its case and
        // spaces, and not the tidied form used for matching.
        EXPECT_EQ(harness->passwordFormOriginsByTab().at(tabID), c.submitted.back().first);
        EXPECT_EQ(harness->statusMessage(), c.status);
        const auto prompt = harness->currentPasswordSavePrompt();
        // Asserted, not just expected: past this line the prompt is there exactly when a kind is,
        // which makes reading *c.kind valid.
        ASSERT_EQ(prompt.has_value(), c.kind.has_value());
        if (prompt) {
            EXPECT_EQ(prompt->kind, *c.kind);
            EXPECT_EQ(prompt->username, c.promptUsername);
            EXPECT_EQ(prompt->origin, c.submitted.back().first) << "kept as submitted";
            EXPECT_EQ(prompt->password, "new");
            EXPECT_EQ(prompt->formSignature, "form");
            EXPECT_EQ(prompt->existingCredential,
                      c.updatesSaved ? saved : std::optional<PasswordCredential>());
        }
    }
}

TEST_F(BrowserViewModelPasswordsTests, DismissingAndAllowingWithoutAnOffer)
{
    const std::string before = window->statusMessage();
    // Allowing with nothing pending leaves even the status alone, so a late press cannot overwrite
    // a message that matters. Dismissing does set a status, in the words used for a new login.
    window->allowCurrentPasswordSavePrompt();
    EXPECT_EQ(window->statusMessage(), before) << "allow with no offer sets nothing";
    window->dismissCurrentPasswordSavePrompt();
    EXPECT_EQ(window->statusMessage(), "Password save skipped");

    save("https://site.test", "ada");
    // The login is stored already, so the offer is an update and dismissing it says so. The words
    // come from the kind of the prompt that was pending.
    window->tabControllerDidReceivePasswordFormMessage(
        submission(tab(0), "https://site.test", "ada"));
    window->dismissCurrentPasswordSavePrompt();
    EXPECT_EQ(window->statusMessage(), "Password update skipped");
    EXPECT_EQ(window->currentPasswordSavePrompt(), std::nullopt);
}

TEST_F(BrowserViewModelPasswordsTests, AllowingStoresOnceAndASecondAllowWhileTheFirstWaitsFindsNothing)
{
    // Holds a save inside the vault until finishPendingSaves is called, which opens the gap
    // between accepting the offer and the password being stored. The second press falls into that
    // gap.
    window.passwordVault->defersSaves = true;
    window->tabControllerDidReceivePasswordFormMessage(
        submission(tab(0), "https://site.test", "ada", "pw1", "login"));

    // The first call takes the prompt away before the vault has answered, so the second finds
    // none. If the prompt stayed until the answer, two saves would wait in the vault here.
    window->allowCurrentPasswordSavePrompt();
    window->allowCurrentPasswordSavePrompt();

    EXPECT_EQ(window->currentPasswordSavePrompt(), std::nullopt);
    ASSERT_EQ(window.passwordVault->pendingSaves.size(), 1u);
    window.passwordVault->finishPendingSaves();
    EXPECT_EQ(window->statusMessage(), "Credential saved");
    EXPECT_EQ(window.passwordVault->passwords.size(), 1u);

    // The accepted form offers nothing more in that tab.
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "login"));
    EXPECT_TRUE(window->autofillCandidates().empty());
}

// --- Autofill

TEST_F(BrowserViewModelPasswordsTests, AfterAFillTheSameFormOffersNothingInThatTabOnly)
{
    save("https://site.test", "ada");
    // The page writes its origin in another case than the saved login, and the login is still
    // found. Below, the reason shown to the person uses the stored spelling, while the fill sent
    // to the engine keeps the page's own.
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://SITE.test", "login"));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);

    window->autofill(window->autofillCandidates().front());
    EXPECT_EQ(window->statusMessage(), "Password autofilled");
    EXPECT_EQ(window.passwordVault->revealReasons.back(), "Autofill password for https://site.test");
    ASSERT_NE(window.engine(tab(0)), nullptr);
    EXPECT_TRUE(window.engine(tab(0))->wasCalled("autofill ada https://SITE.test"))
        << "the fill is bound to the form's origin";

    // What is held back is the pair of tab and form signature: "login" in tab 0 offers nothing,
    // while "login" in tab 1 and "other" in tab 0 still do. A form without a signature cannot be
    // recognised as the filled one, so it is offered as well.
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "login"));
    EXPECT_TRUE(window->autofillCandidates().empty()) << "same form, same tab";
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(1), "https://site.test", "login"));
    EXPECT_EQ(window->autofillCandidates().size(), 1u) << "another tab";
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "other"));
    EXPECT_EQ(window->autofillCandidates().size(), 1u) << "another form";
    window->tabControllerDidReceivePasswordFormMessage(
        presence(tab(0), "https://site.test", std::nullopt));
    EXPECT_EQ(window->autofillCandidates().size(), 1u) << "a form without signature";
}

// The person typing a login of their own into the form the Fill card is for: the card
// goes and stays away on that page. Typing into another tab's form, or another form of
// the page, leaves it; the page loaded anew offers again.
TEST_F(BrowserViewModelPasswordsTests, TypingIntoTheOfferedFormTakesItsFillCardAway)
{
    save("https://site.test", "ada");
    // The card is offered for the form "login" in tab 0; a row says where the typing happens and
    // whether the card may stay.
    struct Case {
        const char* what;
        int typedTab;
        std::optional<std::string> typedSignature;
        bool cardStays;
    };
    // A signature that was not read counts as the offered form, so the card goes: a card left over
    // what the person types would be worse than one missing. A different signature or a different
    // tab leaves it.
    const Case cases[] = {
        {"typing into the offered form", 0, "login", false},
        {"typing into a form whose signature was not read", 0, std::nullopt, false},
        {"typing into another login form of the page", 0, "signup", true},
        {"typing into a form in another tab", 1, "login", true},
    };
    // Plays the tab controller's part: takes a copy of tab 0, changes its address and loading
    // flag, and hands the copy to the model. The model learns of a new page from this call.
    const auto report = [&](const std::string& address, bool isLoading) {
        Tab page = window->windowState().groups.at(0).tabs.at(0);
        page.url = URL::parse(address);
        page.isLoading = isLoading;
        window->tabControllerDidChange(page);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a page of its own.
        report("https://site.test/login", true);
        // The pair of reports, loading and then loaded, counts as a fresh page even at the same
        // address. It lifts the refusal that the row before left on this form, without which the
        // next row would get no offer.
        report("https://site.test/login", false);
        window->tabControllerDidReceivePasswordFormMessage(
            presence(tab(0), "https://site.test", "login"));
        ASSERT_EQ(window->autofillCandidates().size(), 1u);

        window->tabControllerDidReceivePasswordFormMessage(
            typing(tab(c.typedTab), "https://site.test", c.typedSignature));
        EXPECT_EQ(window->autofillCandidates().size(), c.cardStays ? 1u : 0u);

        // The form's field focused again, or the lists refreshed: the card stays as it is.
        window->tabControllerDidReceivePasswordFormMessage(
            presence(tab(0), "https://site.test", "login"));
        EXPECT_EQ(window->autofillCandidates().size(), c.cardStays ? 1u : 0u) << "focus again";
        // The refresh works the candidates out again from the form remembered for the tab, so it
        // would bring the card back if the model had cleared just the list and not noted that the
        // form was typed into.
        window->refreshAutofillCandidatesForFocusedTab();
        EXPECT_EQ(window->autofillCandidates().size(), c.cardStays ? 1u : 0u) << "refreshed";
    }

    // The page loaded anew offers its form again.
    report("https://site.test/login", true);
    // The page has been replaced once more, so the note about typing is gone with the old one and
    // the same signature is offered again.
    report("https://site.test/login", false);
    window->tabControllerDidReceivePasswordFormMessage(
        presence(tab(0), "https://site.test", "login"));
    EXPECT_EQ(window->autofillCandidates().size(), 1u);
    // Typing in a tab the window does not hold changes nothing.
    window->tabControllerDidReceivePasswordFormMessage(
        typing(UUID::random(), "https://site.test", "login"));
    EXPECT_EQ(window->autofillCandidates().size(), 1u);
}

// Pages report their password field when they are shown, also in tabs behind the one
// the person looks at: a page in the background never takes the offer from the shown one.
TEST_F(BrowserViewModelPasswordsTests, APageInTheBackgroundNeverTakesTheOfferFromTheShownPage)
{
    // With two logins saved, the background page has a match of its own in the first round and
    // none in the second. The first must not replace the shown page's offer, and the second must
    // not empty it.
    save("https://site.test", "ada");
    save("https://other.test", "bob");
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    for (const char* origin : {"https://other.test", "https://nothing-saved.test"}) {
        SCOPED_TRACE(origin);
        window->tabControllerDidReceivePasswordFormMessage(presence(tab(1), origin, "g"));
        ASSERT_EQ(window->autofillCandidates().size(), 1u);
        // The tab id tells whose offer it is; the user name alone would not show that a later fill
        // goes to the right tab.
        EXPECT_EQ(window->autofillCandidates().front().tabID, tab(0));
        EXPECT_EQ(window->autofillCandidates().front().credential.username, "ada");
    }
    // Without a saved login for the shown page, nothing is offered on it.
    window->tabControllerDidReceivePasswordFormMessage(
        presence(tab(0), "https://nothing-saved.test", "h"));
    EXPECT_TRUE(window->autofillCandidates().empty());
}

// The page judges the fill when it arrives (a frame of another site no longer drawn, a
// form gone, the page gone elsewhere): what it refused is said as refused, never as filled,
// and the status waits for its word.
TEST_F(BrowserViewModelPasswordsTests, AFillThePageRefusesIsNotSaidAsFilled)
{
    // answersLater decides whether the engine replies within the call or keeps the reply for the
    // test to give; fills is what the reply says. The status has to follow the reply in all four
    // combinations.
    struct Case {
        const char* name;
        bool answersLater;
        bool fills;
        std::string status;
    };
    // The order matters for the check made before a late reply: both rows that answer later come
    // after a row that ended in a refusal, so "Password autofilled" cannot be left over from an
    // earlier row at that point.
    const std::vector<Case> cases{
        {"refused at once", false, false, BrowserViewModel::autofillRefusedMessage},
        {"refused once the page has judged it", true, false,
         BrowserViewModel::autofillRefusedMessage},
        {"filled once the page has judged it", true, true, "Password autofilled"},
        {"filled at once", false, true, "Password autofilled"},
    };
    save("https://site.test", "ada");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The engine belongs to tab 0, the shown tab, which has one from the start. It serves all
        // the rows, so its settings and waiting replies are set anew in each.
        FakeBrowserEngine& engine = *window.engine(tab(0));
        engine.autofillFills = row.fills;
        engine.autofillAnswersLater = row.answersLater;
        engine.pendingAutofills.clear();
        // Each row's form is a new one: an earlier fill suppresses only its own.
        window->tabControllerDidReceivePasswordFormMessage(
            presence(tab(0), "https://site.test", std::string("form ") + row.name));
        ASSERT_EQ(window->autofillCandidates().size(), 1u);

        window->autofill(window->autofillCandidates().front());
        if (row.answersLater) {
            EXPECT_NE(window->statusMessage(), "Password autofilled") << "said before the page's word";
            ASSERT_EQ(engine.pendingAutofills.size(), 1u);
            // Gives the page's verdict by calling the reply the engine kept. Until now the status
            // must not have claimed a fill.
            engine.pendingAutofills.front()(row.fills);
        }
        EXPECT_EQ(window->statusMessage(), row.status);
    }
}

TEST_F(BrowserViewModelPasswordsTests, PresenceWithoutAnAnchorAndFillingATabWithoutAnEngine)
{
    save("https://site.test", "ada");
    // Tab 0 has shown no form, so there is no offer of the shown page to protect and the one from
    // tab 1 is listed.
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(1), "https://site.test", "f"));
    ASSERT_TRUE(window->passwordFieldAnchorsByTab().contains(tab(1)));

    // The page still has the form but no longer says where its field is. The stored anchor must
    // go, since a card would be placed by it, while the login stays on offer without a signature.
    window->tabControllerDidReceivePasswordFormMessage(
        presence(tab(1), "https://site.test", std::nullopt, false));
    EXPECT_FALSE(window->passwordFieldAnchorsByTab().contains(tab(1)));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    EXPECT_EQ(window->autofillCandidates().front().formSignature, std::nullopt);

    // The second tab was never shown: it has no engine, and none is made for the fill.
    ASSERT_EQ(window.engine(tab(1)), nullptr);
    window->autofill(window->autofillCandidates().front());
    EXPECT_EQ(window->statusMessage(), "Password autofilled");
    EXPECT_EQ(window.engine(tab(1)), nullptr);
    // The candidate carried no signature, and the suppressed forms are kept by signature, so there
    // is nothing to note for the tab.
    EXPECT_TRUE(window->suppressedPasswordFormSignaturesByTab().empty());

    // A presence from a tab the window does not hold is ignored.
    window->tabControllerDidReceivePasswordFormMessage(presence(UUID(), "https://site.test", "f"));
    EXPECT_TRUE(window->autofillCandidates().empty());
}

TEST_F(BrowserViewModelPasswordsTests, AFailedRevealFillsNothingAndReportsIt)
{
    const auto credential = save("https://site.test", "ada");
    // The vault starts asking the authenticator only from here, after the set-up save. With the
    // answer set to no, the reveal that a fill needs fails before any password is handed out.
    window.passwordVault->authenticator = window.deviceAuthenticator;
    window.deviceAuthenticator->answer = false;
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    window->autofill(window->autofillCandidates().front());

    // Finding the text at position 0 is a test for the beginning of the status; the reason that
    // follows is left open. The engine must not have been asked to fill, and the offer is gone
    // even though the fill failed.
    EXPECT_EQ(window->statusMessage().rfind("Autofill failed: ", 0), 0u);
    EXPECT_FALSE(window.engine(tab(0))->wasCalled("autofill ada https://site.test"));
    EXPECT_TRUE(window->autofillCandidates().empty());
    (void)credential;
}

TEST_F(BrowserViewModelPasswordsTests, RefreshingRecomputesOnlyForTheFocusedTabsForm)
{
    save("https://site.test", "ada");
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    window->dismissAutofillCandidates();
    EXPECT_EQ(window->statusMessage(), "Autofill skipped");
    EXPECT_TRUE(window->autofillCandidates().empty());

    // Dismissed on this page, the offer stays away from it.
    window->refreshAutofillCandidatesForFocusedTab();
    EXPECT_TRUE(window->autofillCandidates().empty());
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    EXPECT_TRUE(window->autofillCandidates().empty());

    // Moves the focus to the tab whose page has reported nothing. The refresh goes by the focused
    // tab, so the form that tab 0 reported must not turn up here.
    window->selectLocal(tab(1), true);
    window->refreshAutofillCandidatesForFocusedTab();
    EXPECT_TRUE(window->autofillCandidates().empty()) << "that tab reported no form";
}

// The offer belongs to the page that showed the field: loading another page, or the same
// one again, takes it away, and lists refreshed on a page without a field bring nothing.
TEST_F(BrowserViewModelPasswordsTests, TheAutofillOfferGoesWithItsPageAndStaysDismissedOnIt)
{
    save("https://site.test", "ada");
    // Sends the model a changed copy of tab 0, as the tab controller would when the page moves or
    // its loading state changes.
    const auto report = [&](const std::string& address, bool isLoading) {
        Tab page = window->windowState().groups.at(0).tabs.at(0);
        page.url = URL::parse(address);
        page.isLoading = isLoading;
        window->tabControllerDidChange(page);
    };
    report("https://site.test/login", false);
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    ASSERT_TRUE(window->passwordFieldAnchorsByTab().contains(tab(0)));

    struct Case {
        const char* what;
        const char* address;
    };
    for (const Case& step : {Case{"another page of the site", "https://site.test/account"},
                             Case{"the same page reloaded", "https://site.test/login"}}) {
        SCOPED_TRACE(step.what);
        // Brings the window back to the loaded login page, so that each round begins with an offer
        // and an anchor for the next page to take away.
        report("https://site.test/login", false);
        window->tabControllerDidReceivePasswordFormMessage(
            presence(tab(0), "https://site.test", "f"));
        ASSERT_EQ(window->autofillCandidates().size(), 1u);
        // The offer and the anchor have to go as soon as the new load begins, not when it ends: in
        // between, the card would stand over a page that is on its way out.
        report(step.address, true);
        EXPECT_TRUE(window->autofillCandidates().empty());
        EXPECT_FALSE(window->passwordFieldAnchorsByTab().contains(tab(0)));
        report(step.address, false);
        // Without an anchor left for the tab, the refresh has nothing to work from. If the anchor
        // had outlived its page, the old offer would come back here.
        window->refreshAutofillCandidatesForFocusedTab();
        EXPECT_TRUE(window->autofillCandidates().empty()) << "the new page showed no field";
    }

    // Dismissed on the login page: its field focused again offers nothing there; the
    // page loaded anew may offer again.
    report("https://site.test/login", false);
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    // Dismissing is remembered for the page, so neither the field being focused again nor a
    // refresh undoes it. The reload further down ends the page and the memory with it.
    window->dismissAutofillCandidates();
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    window->refreshAutofillCandidatesForFocusedTab();
    EXPECT_TRUE(window->autofillCandidates().empty());
    report("https://site.test/login", true);
    report("https://site.test/login", false);
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://site.test", "f"));
    EXPECT_EQ(window->autofillCandidates().size(), 1u);
}

// A pending save offer belongs to its tab and its sign-in's site: the tab going on to
// another site takes it away (the page the sign-in itself lands on at once may be of
// another origin, but only that first page), also seconds after a sign-in that stayed on
// its site; its site's own pages and another tab's pages keep it, and a later sign-in
// replaces it.
TEST_F(BrowserViewModelPasswordsTests, APendingSaveOfferStaysOnlyWhileItsTabShowsItsSite)
{
    // The clock is moved on by secondsLater before the address is shown, so the waits of a row add
    // up: 0.5 and then 1 puts the second page 1.5 seconds after the sign-in.
    struct Step {
        int tab;
        const char* address;
        double secondsLater;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // after a sign-in on https://site.test/login in tab 0
        bool offerStays;
    };
    // Two rules meet in this table. Pages of the sign-in's own site keep the offer at any time; a
    // page of another origin keeps it just once, as the first page after the sign-in and shortly
    // after it, so 1 second is soon enough and 30 is not. Any page shown in between, even a
    // fragment of the login page, uses that allowance up.
    const std::vector<Case> cases{
        {"another page of the site", {{0, "https://site.test/account", 0.5}}, true},
        {"the site's pages, then another site",
         {{0, "https://site.test/account", 0.5}, {0, "https://elsewhere.test/", 30}},
         false},
        {"another site long after the sign-in", {{0, "https://elsewhere.test/", 30}}, false},
        {"the landing page of another origin, at once",
         {{0, "https://www.site.test/home", 1}},
         true},
        {"the landing page, then another site",
         {{0, "https://www.site.test/home", 1}, {0, "https://elsewhere.test/", 30}},
         false},
        {"the landing page, then back on the site",
         {{0, "https://www.site.test/home", 1}, {0, "https://site.test/account", 20}},
         true},
        {"the site's pages, then another site at once",
         {{0, "https://site.test/account", 0.5}, {0, "https://elsewhere.test/", 1}},
         false},
        {"the same page again, then another site at once",
         {{0, "https://site.test/login#signed-in", 0.5}, {0, "https://elsewhere.test/", 1}},
         false},
        {"the landing page, then another site at once",
         {{0, "https://www.site.test/home", 1}, {0, "https://elsewhere.test/", 1}},
         false},
        {"another tab goes on to another site", {{1, "https://elsewhere.test/", 30}}, true},
        {"a fragment of the same page", {{0, "https://site.test/login#done", 30}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each row, as the clock and the allowance for the landing page start
        // over with each sign-in.
        WindowHarness harness{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
        const auto tabAt = [&](int index) {
            return harness->windowState().groups.at(0).tabs.at(index);
        };
        const auto show = [&](int index, const std::string& address) {
            Tab page = tabAt(index);
            page.url = URL::parse(address);
            page.isLoading = false;
            harness->tabControllerDidChange(page);
        };
        // The tab has to be on the sign-in's page before the form is submitted, because the pages
        // that follow are compared with it.
        show(0, "https://site.test/login");
        harness->tabControllerDidReceivePasswordFormMessage(
            submission(tabAt(0).id, "https://site.test", "ada", "NEWpass2"));
        ASSERT_TRUE(harness->currentPasswordSavePrompt());
        for (const Step& step : c.steps) {
            // Only the fake clock moves, so a row of 30 seconds takes no real time and the result
            // does not depend on how fast the test runs.
            harness.clock->advance(step.secondsLater);
            show(step.tab, step.address);
        }
        EXPECT_EQ(harness->currentPasswordSavePrompt().has_value(), c.offerStays);
    }

    // A later sign-in takes the place of the one pending, also on another site.
    WindowHarness harness{{.windowState = WindowHarness::windowWithGroups(1, 1)}};
    const UUID tabID = harness.focusedTab().id;
    harness->tabControllerDidReceivePasswordFormMessage(
        submission(tabID, "https://site.test", "ada", "one"));
    // One prompt is held at a time. The second sign-in takes its place with its own origin and
    // password, and nothing of the first is left to be saved by mistake.
    harness->tabControllerDidReceivePasswordFormMessage(
        submission(tabID, "https://other.test", "bob", "two"));
    ASSERT_TRUE(harness->currentPasswordSavePrompt());
    EXPECT_EQ(harness->currentPasswordSavePrompt()->origin, "https://other.test");
    EXPECT_EQ(harness->currentPasswordSavePrompt()->password, "two");
}

// A sign-in made in a frame of another site belongs to the page that framed it: "Save
// password?" names both sites and goes as soon as the tab shows another address, of the
// framing site too (a page's own sign-in keeps its offer on its site's next page); another
// tab moving keeps it.
TEST_F(BrowserViewModelPasswordsTests, AFramesSaveOfferNamesBothSitesAndLeavesWithItsPage)
{
    struct Step {
        int tab;
        const char* address;
    };
    // An empty page origin means that the sign-in was made on the page itself. When it is set, the
    // form was in a frame of login.test inside a page of shop.test.
    struct Case {
        const char* name;
        std::optional<std::string> pageOrigin; // of the sign-in
        std::vector<Step> steps;                // after it, on https://shop.test/cart in tab 0
        bool offerStays;
    };
    // The first and the last row are the pair to compare: moving within shop.test takes the
    // frame's offer away, while an own sign-in keeps its offer on the next page of its site. For a
    // frame even a fragment of the same address is a move.
    const std::vector<Case> cases{
        {"a frame's sign-in, then the framing site's next page",
         "https://shop.test", {{0, "https://shop.test/next"}}, false},
        {"a frame's sign-in, then the frame's own site", "https://shop.test",
         {{0, "https://login.test/home"}}, false},
        {"a frame's sign-in, then a fragment of the page", "https://shop.test",
         {{0, "https://shop.test/cart#paid"}}, false},
        {"a frame's sign-in, another tab moving", "https://shop.test",
         {{1, "https://elsewhere.test/"}}, true},
        {"a frame's sign-in, nothing moving", "https://shop.test", {}, true},
        {"the page's own sign-in, then its site's landing page", std::nullopt,
         {{0, "https://login.test/home"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness harness{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
        const auto tabAt = [&](int index) {
            return harness->windowState().groups.at(0).tabs.at(index);
        };
        const auto show = [&](int index, const std::string& address) {
            Tab page = tabAt(index);
            page.url = URL::parse(address);
            page.isLoading = false;
            harness->tabControllerDidChange(page);
        };
        // The tab shows the framing page for a frame's sign-in and the login page itself for an
        // own one, so that the address fits the message that follows.
        show(0, c.pageOrigin ? "https://shop.test/cart" : "https://login.test/signin");
        // Built by hand, since the helper for submissions has no place for a page origin. The
        // other fields are the same in all rows; just the page origin decides.
        PasswordFormSubmission signIn{"https://login.test", "ada", "pw", tabAt(0).id, "f"};
        signIn.pageOrigin = c.pageOrigin;
        harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(signIn));
        ASSERT_TRUE(harness->currentPasswordSavePrompt());
        EXPECT_EQ(harness->currentPasswordSavePrompt()->pageOrigin, c.pageOrigin);
        for (const Step& step : c.steps) {
            // Half a second is well inside the time in which an own sign-in would keep its offer
            // on a landing page. An offer that goes here goes because of the frame and not because
            // of the wait.
            harness.clock->advance(0.5);
            show(step.tab, step.address);
        }
        EXPECT_EQ(harness->currentPasswordSavePrompt().has_value(), c.offerStays);
    }
}

// The card for a login form in a frame of another site carries the page's origin beside
// the frame's, also when the lists are refreshed; a form of the page's own takes it away.
TEST_F(BrowserViewModelPasswordsTests, AFramesFillOfferCarriesThePagesOrigin)
{
    // Both sites have a login saved, so the offer shows which origin was used for the match: the
    // frame's, although the tab's page is from shop.test.
    save("https://login.test", "ada");
    save("https://shop.test", "shopper");
    PasswordFormPresence framed{"https://login.test", tab(0),
                                PasswordFieldAnchor{{10, 20, 200, 30}, std::nullopt, "f"}};
    // Set after construction, because the helper for presence messages leaves it empty. It is what
    // tells the model that the form stands in another site's page.
    framed.pageOrigin = "https://shop.test";
    window->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::presence(framed));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    EXPECT_EQ(window->autofillCandidates()[0].credential.origin, "https://login.test");
    EXPECT_EQ(window->autofillCandidates()[0].pageOrigin, std::optional<std::string>("https://shop.test"));
    // The refresh builds the candidates again from what was remembered about the form. The page
    // origin has to be remembered with it, or the card would name one site where it named two
    // before.
    window->refreshAutofillCandidatesForFocusedTab();
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    EXPECT_EQ(window->autofillCandidates()[0].pageOrigin, std::optional<std::string>("https://shop.test"));
    // A form of the page's own replaces the framed one: one candidate again, now without a page
    // origin.
    window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), "https://shop.test", "g"));
    ASSERT_EQ(window->autofillCandidates().size(), 1u);
    EXPECT_EQ(window->autofillCandidates()[0].pageOrigin, std::nullopt);
}

// A fill or a save keeps the form from being offered again on the page that asked; the
// page the tab shows next, whichever way it came, offers it again.
TEST_F(BrowserViewModelPasswordsTests, AFilledOrSavedFormIsOfferedAgainOnceTheTabsPageChanges)
{
    save("https://site.test", "ada");
    // Tells the model of a new address or loading state for tab 0 by way of a changed copy of the
    // tab.
    const auto report = [&](const std::string& address, bool isLoading) {
        Tab page = window->windowState().groups.at(0).tabs.at(0);
        page.url = URL::parse(address);
        page.isLoading = isLoading;
        window->tabControllerDidChange(page);
    };
    // Reports the same login form again and counts what is offered for it: 1 when the form may be
    // offered, 0 while it is held back. Asking has no lasting effect on the suppression, so it can
    // be used before and after a change.
    const auto offeredOnLogin = [&] {
        window->tabControllerDidReceivePasswordFormMessage(
            presence(tab(0), "https://site.test", "login"));
        return window->autofillCandidates().size();
    };
    struct Step {
        std::string address;
        bool isLoading;
    };
    // The steps are what the tab reports on the way from the login page to the page shown last,
    // which in each row holds the same form again.
    struct Case {
        std::string change;
        std::vector<Step> steps; // from https://site.test/login, shown and loaded
    };
    // The rows differ in the signs a new page gives. A reload changes the loading flag but not the
    // address; a step to a fragment changes the address but never loads; coming back from the page
    // cache ends on the login address without a load. Each sign has to be enough by itself.
    const std::vector<Case> changes{
        {"a load of another page and a link back",
         {{"https://site.test/account", true},
          {"https://site.test/account", false},
          {"https://site.test/login", true},
          {"https://site.test/login", false}}},
        {"a reload", {{"https://site.test/login", true}, {"https://site.test/login", false}}},
        {"a same-document navigation", {{"https://site.test/login#step-2", false}}},
        {"history back from the page cache, without a load",
         {{"https://site.test/account", true},
          {"https://site.test/account", false},
          {"https://site.test/login", false}}},
    };
    const std::vector<std::string> suppressions{"fill", "save"};
    // Four changes with two ways to suppress make eight rounds in one window, so each round starts
    // with a full load that wipes what the last one left.
    for (const Case& change : changes) {
        for (const std::string& suppression : suppressions) {
            SCOPED_TRACE(suppression + " then " + change.change);
            report("https://site.test/login", true);
            report("https://site.test/login", false);
            ASSERT_EQ(offeredOnLogin(), 1u);
            if (suppression == "fill") {
                window->autofill(window->autofillCandidates().front());
                ASSERT_EQ(window->statusMessage(), "Password autofilled");
            } else {
                // Submits the login that is stored already, so accepting gives an update. The
                // saved form is held back afterwards just as a filled one is.
                window->tabControllerDidReceivePasswordFormMessage(
                    submission(tab(0), "https://site.test", "ada", "secret", "login"));
                window->allowCurrentPasswordSavePrompt();
                ASSERT_EQ(window->statusMessage(), "Credential updated");
            }
            ASSERT_EQ(offeredOnLogin(), 0u) << "not again on the page that asked";

            for (const Step& step : change.steps) {
                report(step.address, step.isLoading);
            }
            EXPECT_EQ(offeredOnLogin(), 1u);
            // The note itself must be gone and not merely passed over. Otherwise the map would
            // keep an entry for pages that are no longer shown.
            EXPECT_FALSE(window->suppressedPasswordFormSignaturesByTab().contains(tab(0)))
                << "what the tab keeps goes with its page";
        }
    }
}

// --- Saving credentials

TEST_F(BrowserViewModelPasswordsTests, SavingTrimsAndAnUpdateKeepsIdOriginAndCreation)
{
    // Origin and user name are stored without their outer spaces; the password is kept to the
    // letter, since spaces may be part of it.
    window->saveCredential("  https://site.test \n", " ada ", " pw ", std::nullopt, false);
    EXPECT_EQ(window->statusMessage(), "Credential saved");
    const auto first = stored("https://site.test", "ada");
    ASSERT_TRUE(first);
    EXPECT_EQ(window.passwordVault->passwords.at(first->id), " pw ") << "never trimmed";

    // Moves the clock so that the update gets a later time than the creation. Without it both
    // times could be equal, and the check that just one of them changes would fail.
    window.clock->advance(60);
    // The origin in capitals is the same login. The vault item is replaced under the same id, so
    // there is still one password and the row keeps its first creation time.
    window->saveCredential("HTTPS://SITE.TEST", "ada", "new", std::nullopt, false);
    EXPECT_EQ(window->statusMessage(), "Credential updated");
    const auto second = stored("https://site.test", "ada");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->origin, "https://site.test");
    EXPECT_EQ(second->createdAt, first->createdAt);
    EXPECT_GT(second->updatedAt.secondsSince1970(), first->updatedAt.secondsSince1970());
    EXPECT_EQ(window.passwordVault->passwords.size(), 1u);
    EXPECT_EQ(window.passwordVault->passwords.at(first->id), "new");

    // "Ada" and "ada" are two logins, hence a second vault item. The site may not care about case,
    // but the model cannot know that.
    window->saveCredential("https://site.test", "Ada", "x", std::nullopt, false);
    EXPECT_EQ(window->statusMessage(), "Credential saved") << "user names compare exactly";
    EXPECT_EQ(window.passwordVault->passwords.size(), 2u);
}

TEST_F(BrowserViewModelPasswordsTests, ImportedHandSavedAndOlderRowsAreOfferedOnTheirPage)
{
    // A CSV file's url column names the login page; a person types a bare host.
    window->importPasswords("url,username,password\nhttp://127.0.0.1:8000/login.html,ann,pw\n",
                            [](Result<PasswordCSVImportResult>) {});
    window.settle();
    window->saveCredential("Site.Test", "bob", "pw", std::nullopt, false);
    window->saveCredential("https://site.test:443/", "bob", "again", std::nullopt, false);
    EXPECT_EQ(window->statusMessage(), "Credential updated") << "one login, one row";
    // A row stored before origins had one form.
    window.dataStore->database()
        ->prepare("INSERT INTO password_credentials (id, origin, username, created_at, updated_at) "
                  "VALUES (?, 'HTTP://127.0.0.1:8000/account', 'cy', 1, 1);")
        .bindText(1, UUID().uuidString())
        .run();
    window->openPanel(BrowserPanel::bookmarks); // reads the library again

    // Collects origin and user name and sorts them, so the comparison does not depend on the order
    // in which the list happens to show them.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const PasswordCredential& credential : window->savedCredentials()) {
        listed.emplace_back(credential.origin, credential.username);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"http://127.0.0.1:8000", "ann"},
                          {"http://127.0.0.1:8000", "cy"},
                          {"https://site.test", "bob"}}));

    // Reports a form of the given origin in tab 0 and answers the user names on offer, sorted. An
    // empty answer means that nothing matched.
    const auto offered = [&](const std::string& pageOrigin) {
        window->tabControllerDidReceivePasswordFormMessage(presence(tab(0), pageOrigin, "form"));
        std::vector<std::string> users;
        for (const AutofillCandidate& candidate : window->autofillCandidates()) {
            users.push_back(candidate.credential.username);
        }
        std::sort(users.begin(), users.end());
        return users;
    };
    // Three spellings lead to this origin: the imported address with a path, and the older row
    // with a path and a scheme in capitals. Both logins are found because origins are brought to
    // one form for the comparison.
    EXPECT_EQ(offered("http://127.0.0.1:8000"), (std::vector<std::string>{"ann", "cy"}));
    EXPECT_EQ(offered("https://site.test"), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(offered("http://127.0.0.1:8001").empty()) << "another port is another origin";
    EXPECT_TRUE(offered("http://site.test").empty()) << "another scheme is another origin";

    // Saving the older row again rewrites it in the normal form under its own id.
    const auto older = window->matchingCredential("http://127.0.0.1:8000", "cy");
    ASSERT_TRUE(older);
    window->saveCredential("http://127.0.0.1:8000", "cy", "new", std::nullopt, false);
    EXPECT_EQ(window->statusMessage(), "Credential updated");
    // The trailing slash in the question is tidied by the lookup as well. The id is the older
    // row's and the list still has three entries, so the save did not add a second row beside it.
    EXPECT_EQ(stored("http://127.0.0.1:8000/", "cy")->id, older->id);
    EXPECT_EQ(window->savedCredentials().size(), 3u);
}

TEST_F(BrowserViewModelPasswordsTests, IncompleteCredentialsTable)
{
    struct Case {
        std::string origin, username, password, status;
    };
    // Origin and user name count as missing when they are blank, the password only when it is
    // empty: three spaces are a password. This follows from passwords not being trimmed.
    const std::vector<Case> cases{
        {" ", "ada", "pw", "Credential is incomplete"},
        {"https://site.test", " \t", "pw", "Credential is incomplete"},
        {"https://site.test", "ada", "", "Credential is incomplete"},
        {"https://site.test", "ada", "   ", "Credential saved"},
    };
    for (const auto& c : cases) {
        window->saveCredential(c.origin, c.username, c.password, std::nullopt, false);
        EXPECT_EQ(window->statusMessage(), c.status) << c.origin << "|" << c.username;
    }
    EXPECT_EQ(window.passwordVault->passwords.size(), 1u);
}

TEST_F(BrowserViewModelPasswordsTests, AFailingMetadataWriteLeavesNoNewVaultItem)
{
    // Uses a library whose credential writes can be made to fail. The password goes to the vault
    // and the row to the store, and if the second cannot be written, a password without a row
    // would be left that no list shows and nobody could delete.
    WindowHarness failing{{.throwingLibrary = true}};
    failing.throwingLibrary->credentials->writesFail = true;
    failing->saveCredential("https://site.test", "ada", "pw", std::nullopt, false);
    EXPECT_EQ(failing->statusMessage(), "Credential save failed: store failed");
    EXPECT_TRUE(failing.passwordVault->passwords.empty());
    EXPECT_TRUE(failing->savedCredentials().empty());
}

TEST_F(BrowserViewModelPasswordsTests, WithoutADatabaseNothingIsStored)
{
    WindowHarness noLibrary{{.withLibrary = false}};
    noLibrary->saveCredential("https://site.test", "ada", "pw", std::nullopt, false);
    EXPECT_EQ(noLibrary->statusMessage(), BrowserViewModel::passwordsUnavailableMessage);
    bool done = false;
    // The completion must be called here too. A caller that waits for the end of the import would
    // otherwise wait for good.
    noLibrary->importPasswords("url,username,password\nhttps://a.test,ann,pw\n",
                               [&](Result<PasswordCSVImportResult>) { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(noLibrary->statusMessage(), BrowserViewModel::passwordsUnavailableMessage);
    EXPECT_TRUE(noLibrary.passwordVault->passwords.empty());
}

// --- Import

TEST_F(BrowserViewModelPasswordsTests, ImportTable)
{
    // The result holds the imported count and the skipped count. It is empty where the file could
    // not be read as a list of passwords at all, and then nothing may have been added.
    struct Case {
        std::string csv;
        std::string status;
        std::optional<PasswordCSVImportResult> result;
    };
    // In the second row ann and cy are stored and bob is refused by the vault, so 2 and 1. In the
    // row with the formula, six origins are no web addresses (two of them plain words, one an
    // address without a host), and just gil gets in: 1 and 6.
    std::vector<Case> cases{
        {"url,username,password\n,nobody,pw\n", "No passwords imported", {{0, 1}}},
        {"url,username,password\nhttps://a.test,ann,pw1\nhttps://b.test,bob,refused\n"
         "https://c.test,cy,pw3\n",
         "Imported 2, skipped 1", {{2, 1}}},
        {"url,username,password\nhttps://d.test,dee,pw\n", "Imported 1 passwords", {{1, 0}}},
        {"url,username,password\n=HYPERLINK(\"https://evil.test\";\"Sign in\"),eve,pw\n"
         "https://,nohost,pw\njavascript:alert(1),js,pw\n\"data:text/html,hi\",data,pw\n"
         "my bank,spaces,pw\nbank,word,pw\nhttps://g.test/login,gil,pw\n",
         "Imported 1, skipped 6", {{1, 6}}},
        {"url,username,password\nhttps://e.test,\xff\xfe,pw\n",
         "Password import failed: the file is not UTF-8 text", std::nullopt},
        {"site,password\nhttps://f.test,pw\n",
         "Password import failed: CSV must include URL/origin, username and password columns",
         std::nullopt},
    };
    // When every write fails, the keyring's own reason is shown instead of a bare count of skipped
    // rows, since the person has to act on it. With at least one row stored, as in the second
    // case, the count is enough.
    cases.push_back({"url,username,password\nhttps://h.test,hal,refused\nhttps://i.test,ivy,refused\n",
                     "Password import failed: keyring refused", {{0, 2}}});
    // The fake vault refuses a save whose password is this word, which lets one file mix rows that
    // succeed and rows that fail.
    window.passwordVault->refusedPasswords = {"refused"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto path = window.directory.path() / "import.csv";
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is chosen. Binary mode keeps the bytes as they are, which the
        // row with invalid UTF-8 needs.
        std::ofstream(path, std::ios::binary) << c.csv;
        // The vault is shared by all the rows and keeps filling up, so a row is judged by what it
        // adds. The stored hosts differ from row to row, so no row updates a login of another.
        const auto before = window.passwordVault->passwords.size();
        window->importPasswordsFromCSVFile();
        ASSERT_EQ(window.filePanels->openRequests.size(), 1u);
        EXPECT_EQ(window.filePanels->openRequests.front().allowedExtensions,
                  (std::vector<std::string>{"csv", "txt"}));
        // The choice is moved out before the list is cleared, as clearing destroys what is still
        // in it. An empty list also lets the next round expect exactly one request.
        auto choice = std::move(window.filePanels->openRequests.front().choice);
        window.filePanels->openRequests.clear();
        choice(path);
        window.settle();
        EXPECT_EQ(window->statusMessage(), c.status);
        const auto added = window.passwordVault->passwords.size() - before;
        EXPECT_EQ(int(added), c.result ? c.result->importedCount : 0);
    }
}

// A file that gives no text says why, so the person knows what to choose instead.
TEST_F(BrowserViewModelPasswordsTests, AFileThatCannotBeImportedSaysWhy)
{
    const auto folder = window.directory.path();
    const auto huge = folder / "huge.csv";
    // Starts with a valid header, so the size is the reason for the refusal and not the content.
    std::ofstream(huge) << "url,username,password\n";
    std::filesystem::resize_file(huge, 200ull * 1024 * 1024); // sparse: no disk is used
    const auto justTooLarge = folder / "just-too-large.csv";
    std::ofstream(justTooLarge) << "url,username,password\n";
    // One byte more than allowed. Together with the file of 200 MB it shows that the limit is
    // applied exactly and that a file is not read whole just to find out that it is too big.
    std::filesystem::resize_file(justTooLarge, BrowserViewModel::passwordImportMaximumBytes + 1);
    const auto fifo = folder / "pipe.csv";
    // Opening a pipe for reading waits until somebody writes to it. The model therefore has to
    // look at the kind of file first; if it simply opened the path, this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto directory = folder / "folder.csv";
    std::filesystem::create_directory(directory);

    struct Case {
        std::filesystem::path path;
        std::string status;
    };
    // The name of the file is in each message, so the person can tell which choice was wrong. The
    // last path was not created, which stands for a file removed between choosing and reading.
    const std::vector<Case> cases{
        {huge, "Password import failed: the file huge.csv is too large: password files of up "
               "to 16 MB are imported"},
        {justTooLarge, "Password import failed: the file just-too-large.csv is too large: "
                       "password files of up to 16 MB are imported"},
        {fifo, "Password import failed: the file pipe.csv is not a regular file"},
        {directory, "Password import failed: the file folder.csv is not a regular file"},
        {folder / "gone.csv", "Password import failed: the file gone.csv no longer exists"},
    };
    for (const Case& c : cases) {
        window->importPasswordsFromCSVFile();
        auto choice = std::move(window.filePanels->openRequests.at(0).choice);
        window.filePanels->openRequests.clear();
        choice(c.path);
        window.settle();
        EXPECT_EQ(window->statusMessage(), c.status);
    }
    // None of the refused files may have left anything in the vault.
    EXPECT_TRUE(window.passwordVault->passwords.empty());
}

TEST_F(BrowserViewModelPasswordsTests, AnImportPublishesTheListOnceAndShowsItsProgress)
{
    std::string csv = "url,username,password\n";
    for (int row = 0; row < 300; ++row) {
        csv += "https://site" + std::to_string(row) + ".test,user" + std::to_string(row) + ",pw\n";
    }
    int publications = 0;
    std::vector<std::string> statuses;
    // Connected before the import begins, so that the first status and any early publication of
    // the list are seen as well.
    window->savedCredentials.changed.connect([&] { ++publications; });
    window->statusMessage.changed.connect([&] { statuses.push_back(window->statusMessage()); });
    std::optional<PasswordCSVImportResult> result;
    window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    window.settle();

    EXPECT_EQ(result, (PasswordCSVImportResult{300, 0}));
    // All 300 logins are stored, but the published list stops at its limit, so its length is that
    // limit and not the number of imported rows.
    EXPECT_EQ(window->savedCredentials().size(), std::size_t(BrowserViewModel::credentialListLimit));
    EXPECT_EQ(publications, 1) << "the list is drawn once per import, not once per row";
    ASSERT_FALSE(statuses.empty());
    // The first status names the total before anything is written, and the last one is the result.
    // What comes between is left open.
    EXPECT_EQ(statuses.front(), "Importing passwords: 0 of 300");
    EXPECT_EQ(statuses.back(), "Imported 300 passwords");
}

// A long import shows how far it got and can be stopped; what it stored stays stored, and
// importing the file again writes only what the keyring does not hold yet.
TEST_F(BrowserViewModelPasswordsTests, AnImportReportsProgressAndACancelKeepsWhatWasImported)
{
    // One row that can never be stored plus ten good ones make the total of 11 used in the checks
    // below.
    std::string csv = "url,username,password\njavascript:alert(1),eve,pw\n";
    for (int row = 0; row < 10; ++row) {
        csv += "https://site" + std::to_string(row) + ".test,user,pw" + std::to_string(row) + "\n";
    }
    // Keeps each write waiting in the vault until the test lets it finish, so that the import can
    // be looked at and stopped halfway.
    window.passwordVault->defersSaves = true;
    std::optional<PasswordCSVImportResult> result;
    window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    EXPECT_EQ(window->passwordImportProgress(), (PasswordImportProgress{1, 11}))
        << "the refused row counts as handled";

    // Finishing one write makes the import ask for the next, so exactly one is waiting at the
    // start of each turn. Three turns on top of the refused row bring the progress from 1 to 4.
    for (int written = 1; written <= 3; ++written) {
        ASSERT_EQ(window.passwordVault->pendingSaves.size(), 1u) << "one write at a time";
        window.clock->advance(1);
        window.passwordVault->finishPendingSaves();
    }
    EXPECT_EQ(window->passwordImportProgress(), (PasswordImportProgress{4, 11}));
    EXPECT_EQ(window->statusMessage(), "Importing passwords: 4 of 11");
    std::string other;
    // A second import is turned away while the first runs, and its completion gets the reason. The
    // first one's progress and writes are not touched by it.
    window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) {
        other = r ? "started" : errorDescription(r.error(), "");
    });
    EXPECT_EQ(other, "another password import is still running");

    // A write already given to the vault cannot be taken back, so the import waits for it before
    // it reports. No further row is started.
    window->cancelPasswordImport();
    EXPECT_EQ(window->statusMessage(), "Cancelling password import");
    EXPECT_FALSE(result) << "the write on its way is still counted";
    ASSERT_EQ(window.passwordVault->pendingSaves.size(), 1u);
    window.passwordVault->finishPendingSaves();

    // Three writes finished before the cancel and one after it, which makes 4 imported; the one
    // skipped is the row with the refused origin. The six rows not reached are in neither number.
    EXPECT_EQ(result, (PasswordCSVImportResult{4, 1}));
    EXPECT_EQ(window->statusMessage(), "Password import cancelled: 4 of 11 imported");
    EXPECT_EQ(window->passwordImportProgress(), std::nullopt);
    EXPECT_TRUE(window.passwordVault->pendingSaves.empty()) << "nothing written after the cancel";
    EXPECT_EQ(window.passwordVault->passwords.size(), 4u);
    EXPECT_EQ(window->savedCredentials().size(), 4u) << "what was imported is listed";

    // Again, whole: the four held already are left alone.
    window.passwordVault->defersSaves = false;
    // Set back to zero so that the number below is that of the second import alone.
    window.passwordVault->saveCount = 0;
    result.reset();
    window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    window.settle();
    // Logins that are held already with the same password count as imported although nothing is
    // written for them: 10 imported, but 10 - 4 = 6 saves.
    EXPECT_EQ(result, (PasswordCSVImportResult{10, 1}));
    EXPECT_EQ(window.passwordVault->saveCount, 6);
    EXPECT_EQ(window.passwordVault->passwords.size(), 10u);
    EXPECT_EQ(window->savedCredentials().size(), 10u);

    // Once more with one password changed: only that one is written.
    window.passwordVault->saveCount = 0;
    // Swaps the five characters of ",pw7" and its line end for a new password in a copy, leaving
    // csv itself as it was. The search text includes the comma and the line end, so it matches one
    // row.
    const std::string changed = std::string(csv).replace(csv.find(",pw7\n"), 5, ",new7\n");
    window->importPasswords(changed, [](Result<PasswordCSVImportResult>) {});
    window.settle();
    EXPECT_EQ(window.passwordVault->saveCount, 1);
    EXPECT_EQ(window->statusMessage(), "Imported 10, skipped 1");
}

// A file that names one login twice ends with its last password, whatever was stored.
TEST_F(BrowserViewModelPasswordsTests, AnImportThatNamesALoginTwiceEndsWithItsLastPassword)
{
    // The login exists before the import, and its id is used to look into the vault afterwards. It
    // has to stay the same through all the rounds.
    const auto saved = save("https://site.test", "ada", "old");
    struct Case {
        const char* rows;
        const char* last;
    };
    // A round starts from the password the one before it left. The second begins with "new" stored
    // and has the rows "newer" and "new": if the last row were skipped because it equals what was
    // stored at the start, the vault would end with "newer". The first round is the mirror case,
    // where the earlier row equals the stored one and the later must still be written.
    for (const Case& c : {Case{"https://site.test,ada,old\nhttps://site.test,ada,new\n", "new"},
                          Case{"https://site.test,ada,newer\nhttps://site.test,ada,new\n", "new"},
                          Case{"https://site.test,ada,other\nhttps://site.test,ada,new\n", "new"},
                          Case{"https://site.test,ada,other\nhttps://site.test,ada,old\n", "old"}}) {
        SCOPED_TRACE(c.rows);
        window->importPasswords(std::string("url,username,password\n") + c.rows,
                                [](Result<PasswordCSVImportResult>) {});
        window.settle();
        EXPECT_EQ(window.passwordVault->passwords.at(saved.id), c.last);
        EXPECT_EQ(window.passwordVault->passwords.size(), 1u);
    }
}

// The count says how many logins the import wrote: a login named twice is one login.
TEST_F(BrowserViewModelPasswordsTests, AnImportCountsTheLoginsItWrote)
{
    // The count goes by logins and not by rows, so a repeated login is neither a second import nor
    // a skipped row.
    struct Case {
        const char* rows;
        PasswordCSVImportResult result;
        const char* status;
    };
    // In the first case three rows hold two logins, so 2 and 0. In the second, the capitals and
    // the outer spaces make no difference and three rows are one login; "bank" is no web address
    // and is the one skipped.
    const Case cases[] = {
        {"https://a.test,ann,1\nhttps://a.test,ann,2\nhttps://b.test,bob,3\n", {2, 0},
         "Imported 2 passwords"},
        {"https://c.test,cy,1\nhttps://C.TEST,cy,1\nhttps://c.test, cy ,1\nbank,eve,1\n", {1, 1},
         "Imported 1, skipped 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::optional<PasswordCSVImportResult> result;
        window->importPasswords(std::string("url,username,password\n") + c.rows,
                                [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
        window.settle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(window->statusMessage(), c.status);
    }
}

// A user name or password far beyond any real login is refused with the reason, whether
// it comes from a file, the save form or a page's submit.
TEST_F(BrowserViewModelPasswordsTests, AFieldPastTheBoundIsRefusedWithTheReason)
{
    // Exactly the greatest length allowed, next to one byte more, so the checks fall on both sides
    // of the limit.
    const std::string bound(passwordFieldMaximumBytes, 'x');
    const std::string past = bound + "x";
    std::optional<PasswordCSVImportResult> result;
    // ann has a password of just the allowed length and is stored, as is dee. bob's password and
    // the user name in the third row are one byte too long, so 2 are imported and 2 skipped, and
    // the status gives the reason for both.
    window->importPasswords("url,username,password\nhttps://a.test,ann," + bound +
                                "\nhttps://b.test,bob," + past + "\nhttps://c.test," + past +
                                ",pw\nhttps://d.test,dee,pw\n",
                            [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    window.settle();
    EXPECT_EQ(result, (PasswordCSVImportResult{2, 2}));
    EXPECT_EQ(window->statusMessage(),
              "Imported 2, skipped 2: 2 rows have a user name or password longer than 4096 bytes");
    EXPECT_EQ(window.passwordVault->passwords.size(), 2u);

    // With nothing stored the status says so and still gives the reason, this time worded for a
    // single row.
    window->importPasswords("url,username,password\nhttps://e.test,eve," + past + "\n",
                            [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
    window.settle();
    EXPECT_EQ(window->statusMessage(),
              "No passwords imported: 1 row has a user name or password longer than 4096 bytes");

    // Tries the save form with a password too long and then with a user name too long; the same
    // limit and the same message apply to both fields.
    for (const auto& [username, password] :
         {std::pair{std::string("ann"), past}, std::pair{past, std::string("pw")}}) {
        window->saveCredential("https://f.test", username, password, std::nullopt, false);
        window.settle();
        EXPECT_EQ(window->statusMessage(),
                  "Credential save failed: a user name or password is longer than 4096 bytes");
    }
    // Still the two passwords of the first import: neither the second file nor the save form added
    // one.
    EXPECT_EQ(window.passwordVault->passwords.size(), 2u);
}

// A keyring that locks after a number of writes: every later write fails as a locked
// keyring does once its unlock prompt is dismissed. Counts the writes asked for, each of
// which would have raised that prompt.
class LockingVault final : public PasswordVault {
public:
    // Takes the number of writes that succeed before the lock: 2 lets two through and refuses the
    // third, 0 refuses the first.
    explicit LockingVault(int writesBeforeTheLock) : writesBeforeTheLock_(writesBeforeTheLock) {}
    void save(const std::string&, const PasswordCredential&, Completion<void> completion) override
    {
        // Counted before the comparison and also when refused, so writes is the number of times
        // the vault was asked. With a limit of 2 the third call makes it 3, and 3 > 2 fails.
        ++writes;
        completion(writes > writesBeforeTheLock_
                       ? Result<void>::failure(PasswordKeyringLockedError())
                       : Result<void>::success());
    }
    // Reports a locked keyring at any time, whatever the count. The import test does not need a
    // password read back, just an answer so that no caller is left waiting.
    void revealPassword(const PasswordCredential&, const std::string&,
                        Completion<std::string> completion) override
    {
        completion(Result<std::string>::failure(PasswordKeyringLockedError()));
    }
    void deletePassword(const PasswordCredential&) override {}
    // Uses the same comparison as save, so the state turns to locked with the first refused write
    // and not with the last one that succeeded.
    void readKeyringState(Completion<PasswordKeyringState> completion) override
    {
        completion(writes > writesBeforeTheLock_ ? PasswordKeyringState::locked
                                                 : PasswordKeyringState::unlocked);
    }
    // Public, so the test can read how often the vault was asked after the import has ended.
    int writes = 0;

private:
    int writesBeforeTheLock_;
};

// A keyring locked during an import: its first refused write (the keyring's unlock prompt
// dismissed) ends the import, so the person is asked once, not once a row.
TEST(BrowserViewModelPasswordsLockedKeyring, ALockedKeyringEndsTheImportAfterOnePrompt)
{
    std::string csv = "url,username,password\n";
    for (int row = 0; row < 6; ++row) {
        csv += "https://site" + std::to_string(row) + ".test,user,pw\n";
    }
    // Covers a lock in the middle of the import and one that is there from the start, where
    // nothing at all gets stored.
    for (int writtenBeforeTheLock : {2, 0}) {
        SCOPED_TRACE(writtenBeforeTheLock);
        // The test keeps a share of the vault, because the harness's own fake is replaced and the
        // count has to be read from this one.
        auto vault = std::make_shared<LockingVault>(writtenBeforeTheLock);
        // Changes the parameters before the model is made from them, so the model knows no other
        // vault. It captures by reference and needs the local vault to be there when the harness
        // is built.
        WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
            parameters.passwordVault = vault;
        }});
        std::optional<PasswordCSVImportResult> result;
        window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) { result = r.value(); });
        window.settle();
        // The writes that succeeded plus the one that met the lock. Going on would give 6 here,
        // and on a real keyring that many prompts.
        EXPECT_EQ(vault->writes, writtenBeforeTheLock + 1)
            << "one write asked the locked keyring, and no other";
        EXPECT_EQ(window->statusMessage(), "The keyring is locked: " +
                                               std::to_string(writtenBeforeTheLock) +
                                               " of 6 imported; unlock it and import again");
        // The rows that were not tried count as skipped together with the refused one: with 2
        // written, 6 - 2 = 4.
        EXPECT_EQ(result, (PasswordCSVImportResult{writtenBeforeTheLock, 6 - writtenBeforeTheLock}));
        EXPECT_EQ(window->passwordImportProgress(), std::nullopt);
        // What was stored before the lock stays and is listed; the import does not take it back.
        EXPECT_EQ(window->savedCredentials().size(), std::size_t(writtenBeforeTheLock));
        EXPECT_EQ(window->passwordKeyringState(), PasswordKeyringState::locked);
    }
}

TEST_F(BrowserViewModelPasswordsTests, ImportingAStoredCredentialKeepsItsIdAndOneVaultItem)
{
    const auto saved = save("https://site.test", "ada", "old");
    // Puts the old password on show, so that there is something the import has to hide. Left in
    // place it would show a password that is no longer the stored one.
    window->revealPassword(saved);
    ASSERT_TRUE(window->revealedPassword());

    std::optional<PasswordCSVImportResult> result;
    window->importPasswords("url,username,password\nhttps://site.test, ada ,new\n",
                            [&](Result<PasswordCSVImportResult> r) { result = r.value(); });

    EXPECT_EQ(result, (PasswordCSVImportResult{1, 0}));
    EXPECT_EQ(window->statusMessage(), "Imported 1 passwords");
    // The row was found by its trimmed user name and kept its id. As vault items are kept by id,
    // the new password replaced the old one instead of standing beside it.
    EXPECT_EQ(stored("https://site.test", "ada")->id, saved.id);
    EXPECT_EQ(window.passwordVault->passwords.size(), 1u);
    EXPECT_EQ(window.passwordVault->passwords.at(saved.id), "new");
    EXPECT_EQ(window->revealedPassword(), std::nullopt) << "an import hides the password";
    EXPECT_EQ(window->revealedCredentialID(), std::nullopt);
}

TEST_F(BrowserViewModelPasswordsTests, CancellingTheFileChoiceDoesNothing)
{
    const std::string before = window->statusMessage();
    window->importPasswordsFromCSVFile();
    // An empty choice is what the file panel gives on Cancel. The request stays in the list, so
    // its message can still be read below.
    window.filePanels->openRequests.front().choice(std::nullopt);
    window.settle();
    EXPECT_EQ(window->statusMessage(), before);
    EXPECT_EQ(window.filePanels->openRequests.front().message,
              "Choose a CSV file of saved passwords exported from a browser or a password "
              "manager.");
}

// --- Export

TEST_F(BrowserViewModelPasswordsTests, ExportingNothingShowsNoPanel)
{
    // Found out before a file is asked for, so the person does not pick a name for a file that
    // would have nothing in it.
    window->exportPasswordsToCSVFile();
    EXPECT_EQ(window->statusMessage(), "No passwords to export");
    EXPECT_TRUE(window.filePanels->saveRequests.empty());
}

TEST_F(BrowserViewModelPasswordsTests, ExportAsksOncePerCredentialAndWritesAnOwnerOnlyFile)
{
    save("https://a.test", "ann", "p1");
    save("https://b.test", "bob", "p2");
    save("https://c.test", "cy", "p3");
    // Attached after the three saves, so the reasons noted below come from the export alone.
    window.passwordVault->authenticator = window.deviceAuthenticator;
    const auto path = window.directory.path() / "out.csv";

    // With a mask of zero the system takes no permission bits away, so the mode 0600 checked below
    // must have been asked for by the export itself. The mask belongs to the whole process and is
    // put back once the file is written.
    const mode_t previous = umask(0);
    window->exportPasswordsToCSVFile();
    ASSERT_EQ(window.filePanels->saveRequests.size(), 1u);
    EXPECT_EQ(window.filePanels->saveRequests[0].suggestedName, "tavrin-passwords.csv");
    EXPECT_EQ(window.filePanels->saveRequests[0].message,
              "Export revealed passwords to a user-selected CSV file.");
    window.filePanels->saveRequests[0].choice(path);
    window.settle();
    umask(previous);

    EXPECT_EQ(window->statusMessage(), "Exported 3 passwords");
    // One question for each login, naming its site, in the order of the export. The person can see
    // what is given out and stop at any of them.
    EXPECT_EQ(window.deviceAuthenticator->reasons,
              (std::vector<std::string>{"Export password for https://a.test",
                                        "Export password for https://b.test",
                                        "Export password for https://c.test"}));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits and drops those for the file type, leaving read and write
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto text = AtomicFile::read(path).value_or("");
    EXPECT_NE(text.find("https://b.test,bob,p2"), std::string::npos) << text;
}

TEST_F(BrowserViewModelPasswordsTests, CancellingTheSecondAuthenticationWritesNoFile)
{
    save("https://a.test", "ann", "p1");
    save("https://b.test", "bob", "p2");
    save("https://c.test", "cy", "p3");
    window.passwordVault->authenticator = window.deviceAuthenticator;
    // Questions now wait for the test to answer them, so the first can be granted and the second
    // cancelled.
    window.deviceAuthenticator->defers = true;
    const auto path = window.directory.path() / "out.csv";

    window->exportPasswordsToCSVFile();
    window.filePanels->saveRequests[0].choice(path);
    window.settle();
    window.deviceAuthenticator->answerPending(true);
    window.deviceAuthenticator->answerPending(
        Result<bool>::failure(DeviceAuthenticationError::cancelled()));

    // The export asks for one password after the other, so after the second was cancelled the
    // third is not asked for.
    EXPECT_EQ(window.deviceAuthenticator->reasons.size(), 2u);
    EXPECT_EQ(window->statusMessage(),
              "Password export failed: " + DeviceAuthenticationError::cancelled().description());
    // The first password had been revealed by then, but no file exists: writing starts after all
    // of them are there, so a cancelled export leaves no part of them on disk.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// An origin that is no web address is refused on every way in, and a row stored before
// such origins were refused stays out of an export: a spreadsheet would run a formula.
TEST_F(BrowserViewModelPasswordsTests, AnOriginThatIsNoWebAddressIsNeitherStoredNorExported)
{
    // Kinds of text that have no web origin: a formula, two schemes that carry content instead of
    // a host, an https address without a host, and plain words. A single word is refused too,
    // although a host such as "Site.Test" is accepted.
    for (const std::string origin : {"=HYPERLINK(\"https://evil.test\")", "javascript:alert(1)",
                                     "data:text/html,hi", "https://", "my bank", "bank"}) {
        SCOPED_TRACE(origin);
        window->saveCredential(origin, "eve", "pw", std::nullopt, false);
        EXPECT_EQ(window->statusMessage(), "Credential save failed: the origin is not a web address");
        // The second way in, a page's submission that the person accepts. It ends in the same
        // refusal, so the check does not rest on the save form.
        window->tabControllerDidReceivePasswordFormMessage(submission(tab(0), origin, "eve"));
        window->allowCurrentPasswordSavePrompt();
        EXPECT_EQ(window->statusMessage(), "Credential save failed: the origin is not a web address");
    }
    EXPECT_TRUE(window.passwordVault->passwords.empty());
    EXPECT_TRUE(window->savedCredentials().empty());

    save("https://a.test", "ann", "p1");
    const UUID older;
    // Written straight into the database, as the model would refuse this origin. It plays the part
    // of a row from before the rule.
    window.dataStore->database()
        ->prepare("INSERT INTO password_credentials (id, origin, username, created_at, updated_at) "
                  "VALUES (?, '=hyperlink(\"https://evil.test\")', 'eve', 1, 1);")
        .bindText(1, older.uuidString())
        .run();
    // The row gets a password as well. Without one, its absence from the file could come from a
    // failed reveal and not from its origin.
    window.passwordVault->passwords[older] = "stolen";
    window->openPanel(BrowserPanel::bookmarks); // reads the library again
    ASSERT_EQ(window->savedCredentials().size(), 2u) << "listed, so it can be deleted";

    window.passwordVault->authenticator = window.deviceAuthenticator;
    const auto path = window.directory.path() / "out.csv";
    window->exportPasswordsToCSVFile();
    ASSERT_EQ(window.filePanels->saveRequests.size(), 1u);
    window.filePanels->saveRequests[0].choice(path);
    window.settle();

    EXPECT_EQ(window->statusMessage(),
              "Exported 1 passwords, skipped 1 whose origin is not a web address");
    // The skipped row is left out before its password is asked for, so the person confirms just
    // the one login that is written.
    EXPECT_EQ(window.deviceAuthenticator->reasons,
              (std::vector<std::string>{"Export password for https://a.test"}));
    // The whole text is compared, so nothing of the skipped row can hide in it. The first column
    // is headed origin.
    EXPECT_EQ(AtomicFile::read(path).value_or(""), "origin,username,password\nhttps://a.test,ann,p1\n");
}

// The list shows the most recent credentials only; an export writes every one.
TEST_F(BrowserViewModelPasswordsTests, AnExportWritesEveryStoredCredentialBeyondTheListsLength)
{
    // Three more than the list can show, so an export made from the published list would come up
    // short by three.
    const int stored = BrowserViewModel::credentialListLimit + 3;
    std::string csv = "url,username,password\n";
    for (int row = 0; row < stored; ++row) {
        csv += "https://site" + std::to_string(row) + ".test,user,pw" + std::to_string(row) + "\n";
    }
    window->importPasswords(csv, [](Result<PasswordCSVImportResult>) {});
    window.settle();
    ASSERT_EQ(window->savedCredentials().size(), std::size_t(BrowserViewModel::credentialListLimit));

    const auto path = window.directory.path() / "all.csv";
    window->exportPasswordsToCSVFile();
    window.filePanels->saveRequests.at(0).choice(path);
    window.settle();

    EXPECT_EQ(window->statusMessage(), "Exported " + std::to_string(stored) + " passwords");
    const auto text = AtomicFile::read(path).value_or("");
    // A line for each login and one for the header, each ended by a line break, which gives the
    // number stored plus one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), stored + 1);
}

// --- Reveal, copy, delete

TEST_F(BrowserViewModelPasswordsTests, RevealPublishesThePasswordWithItsCredentialUntilATabIsSelected)
{
    const auto ann = save("https://a.test", "ann", "p1");
    const auto bob = save("https://b.test", "bob", "p2");

    // The password and the id are published together, so the view can show it beside the right
    // login. The reveal of bob's then replaces both, as one password is on show at a time.
    window->revealPassword(ann);
    EXPECT_EQ(window->revealedPassword(), "p1");
    EXPECT_EQ(window->revealedCredentialID(), ann.id);
    EXPECT_EQ(window->statusMessage(), "Password revealed locally");
    EXPECT_EQ(window.passwordVault->revealReasons.back(), "Reveal password for https://a.test");
    window->revealPassword(bob);
    EXPECT_EQ(window->revealedCredentialID(), bob.id);

    // Turning to another tab hides the password, so it does not stay on screen while the person
    // does something else.
    window->selectLocal(tab(1), true);
    EXPECT_EQ(window->revealedPassword(), std::nullopt);
    EXPECT_EQ(window->revealedCredentialID(), std::nullopt);

    // Reveals bob's password again before the vault is emptied, so that the failing reveal of
    // ann's has something to clear. If it stayed, bob's password would stand beside a message
    // about ann's.
    window->revealPassword(bob);
    window.passwordVault->passwords.clear();
    window->revealPassword(ann);
    EXPECT_EQ(window->statusMessage(), "Reveal failed: item not found");
    EXPECT_EQ(window->revealedPassword(), std::nullopt);
    EXPECT_EQ(window->revealedCredentialID(), std::nullopt);
}

TEST_F(BrowserViewModelPasswordsTests, ACopiedPasswordLeavesTheClipboardAfterAMinuteUnlessReplaced)
{
    const std::string before = window->statusMessage();
    // Nothing is revealed yet, so there is nothing to copy: the clipboard and the status both stay
    // as they were.
    window->copyRevealedPassword();
    EXPECT_TRUE(window.clipboard->strings.empty());
    EXPECT_EQ(window->statusMessage(), before);

    const auto ann = save("https://a.test", "ann", "p1");
    window->revealPassword(ann);
    window->copyRevealedPassword();
    EXPECT_EQ(window.clipboard->contents, "p1");
    EXPECT_EQ(window->statusMessage(), "Password copied");
    EXPECT_EQ(window->revealedPassword(), "p1") << "copying keeps it revealed";
    // One second short of the lifetime the password is still there; the next second takes it away.
    // The scheduler is a fake, so the minute takes no real time.
    window.scheduler->advance(BrowserViewModel::copiedPasswordLifetime - 1);
    EXPECT_EQ(window.clipboard->contents, "p1");
    window.scheduler->advance(1);
    EXPECT_EQ(window.clipboard->contents, std::nullopt);

    // The password is still revealed although the clipboard was cleared, so it can be copied again
    // and a new lifetime begins.
    window->copyRevealedPassword();
    window.clipboard->copyByAnotherApplication("mine");
    // The time runs out with another application's text on the clipboard. The clearing has to
    // compare before it acts, or it would remove something the person copied later.
    window.scheduler->advance(BrowserViewModel::copiedPasswordLifetime);
    EXPECT_EQ(window.clipboard->contents, "mine") << "a later copy is never touched";
}

TEST_F(BrowserViewModelPasswordsTests, DeleteFailuresTable)
{
    // Two things are deleted, and either can fail: the password in the vault and the row in the
    // store. The last two fields say what is left after the failure.
    struct Case {
        bool vaultFails;
        bool storeFails;
        bool itemKept;
        bool rowKept;
    };
    // The rows show the order: the vault comes first. If it fails, both parts stay; if the store
    // fails, the password is gone and the row remains, so the login is still listed and can be
    // deleted again. The other order could leave a password behind with no row to find it by.
    const std::vector<Case> cases{
        {true, false, true, true},
        {false, true, false, true},
    };
    for (const auto& c : cases) {
        WindowHarness harness{{.throwingLibrary = true}};
        harness->saveCredential("https://a.test", "ann", "pw", std::nullopt, false);
        const auto credential = *harness->matchingCredential("https://a.test", "ann");
        // Switched on after the login was saved, because the store's flag makes its writes fail in
        // general and the set-up would fail as well.
        harness.passwordVault->deletesFail = c.vaultFails;
        harness.throwingLibrary->credentials->writesFail = c.storeFails;

        harness->deleteCredential(credential);

        EXPECT_EQ(harness->statusMessage().rfind("Credential delete failed: ", 0), 0u);
        EXPECT_EQ(harness.passwordVault->passwords.contains(credential.id), c.itemKept);
        // Switched off again before the store is asked, so that the answer reflects the stored row
        // and not the failure being played.
        harness.throwingLibrary->credentials->writesFail = false;
        EXPECT_EQ(harness->credentialStore()->credential("https://a.test", "ann").has_value(),
                  c.rowKept);
    }

    const auto ann = save("https://a.test", "ann", "p1");
    // Reveals the password first, as deleting the login must also take it off the screen.
    window->revealPassword(ann);
    window->deleteCredential(ann);
    EXPECT_EQ(window->statusMessage(), "Credential deleted");
    EXPECT_EQ(window->revealedCredentialID(), std::nullopt);
    EXPECT_TRUE(window.passwordVault->passwords.empty());
    EXPECT_EQ(stored("https://a.test", "ann"), std::nullopt);
}

// --- Unlocking

TEST_F(BrowserViewModelPasswordsTests, AuthenticationTable)
{
    // A no without an error is the person cancelling; an error means that asking did not work, and
    // its description is added to the status. The settings page opens on a yes alone.
    struct Case {
        bool answer;
        std::optional<DeviceAuthenticationError> error;
        std::string status;
        bool opens;
    };
    const std::vector<Case> cases{
        {true, std::nullopt, "Passwords unlocked locally", true},
        {false, std::nullopt, "Authentication cancelled", false},
        {false, DeviceAuthenticationError::unavailable("no account"),
         "Authentication failed: " + DeviceAuthenticationError::unavailable("no account").description(),
         false},
    };
    for (const auto& c : cases) {
        // A window of its own for each row, so that a page opened by the first row cannot pass for
        // one opened by a later row.
        WindowHarness harness;
        harness.deviceAuthenticator->answer = c.answer;
        harness.deviceAuthenticator->error = c.error;
        harness->authenticateForPasswords();
        EXPECT_EQ(harness.deviceAuthenticator->reasons,
                  (std::vector<std::string>{"Unlock Tavrin saved passwords"}));
        EXPECT_EQ(harness->statusMessage(), c.status);
        // Unlocking leads to two things together, the settings panel and its passwords section.
        // Their conjunction is compared with opens, so a refused row fails if both are in place.
        EXPECT_EQ(harness->selectedSettingsSection() == BrowserSettingsSection::passwords &&
                      harness->activePanel() == BrowserPanel::settings,
                  c.opens);
    }
}
