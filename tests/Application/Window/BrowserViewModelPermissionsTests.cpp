/*
 * Checks how a browser window settles pages' requests for media permissions: at once from
 * remembered grants, or by queueing a prompt whose completion is held until someone decides. A
 * request travels from a tab's engine or a direct call into the window, which may add requested
 * grants, mark the asking tab and show one prompt while the rest wait. Answering a prompt, setting
 * a permission in the panel, closing the tab or leaving the site can each end the wait, and the
 * tests compare the page's answers, the shown prompt, the queue, the grants, the tab marks and the
 * status message afterwards.
 */
#include "Application/MediaCapturePermissions.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

using Kind = PermissionKind;
using Status = PermissionStatus;

// Meant for literals known to parse, since the result is unwrapped with no check of its own here.
URL address(const std::string& text)
{
    return URL::parse(text).value();
}

// What a page's completion was called with, and how often.
struct Answers {
    // Comparing the whole vector checks the status and the number of calls together: a second call
    // would leave two entries and fail against a one-element list.
    std::vector<Status> received;
    // The returned closure keeps a pointer to this object, so the Answers must neither move nor go
    // out of scope while the window may still call it. Several completions taken from one object
    // append to the same list.
    std::function<void(Status)> completion()
    {
        return [this](Status status) { received.push_back(status); };
    }
};

// Two panes of two tabs; the first pane's first tab is focused, the second pane shows
// its first tab in the background.
class BrowserViewModelPermissionsTests : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in declaration order, and the window
    // and the three ids below all read from it.
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window{{.windowState = state}};
    UUID focusedID = state.groups[0].tabs[0].id;
    UUID backgroundID = state.groups[1].tabs[0].id;
    UUID hiddenID = state.groups[0].tabs[1].id;

    // Builds a prompt without handing it to the window, for tests that need to pass their own
    // completion or use another window.
    static PermissionPrompt prompt(const UUID& tabID, const std::string& origin,
                                   std::vector<Kind> kinds = {Kind::camera})
    {
        return MediaCapturePermissions::prompt(tabID, address(origin), std::move(kinds), false);
    }
    // The page on `tabID` asks, through its engine as WebKit's callback does.
    PermissionPrompt request(const UUID& tabID, const std::string& origin, Answers& answers,
                             std::vector<Kind> kinds = {Kind::camera})
    {
        // Returned to the caller so that a test can answer by its id later, or compare it with the
        // prompt the window shows.
        PermissionPrompt asked = prompt(tabID, origin, std::move(kinds));
        window->tabControllerDidRequestPermission(asked, answers.completion());
        return asked;
    }
    // Gives an empty set both for a tab without marks and for a tab the window can't find, so an
    // empty result alone doesn't prove that the tab exists.
    TabPermissions marks(const UUID& tabID)
    {
        const auto location = window->tabLocation(tabID);
        return location ? location->tab.activePermissions : TabPermissions{};
    }
    // Leaves out the shown prompt, which isn't part of the queue: with three requests made, the
    // first is shown and this gives the ids of the second and third.
    std::vector<UUID> waitingIDs()
    {
        std::vector<UUID> ids;
        for (const PermissionPrompt& waiting : window->permissionPromptQueue()) {
            ids.push_back(waiting.id);
        }
        return ids;
    }
};

} // namespace

TEST_F(BrowserViewModelPermissionsTests, ARequestIsAnsweredFromTheRememberedDecisionsOrQueued)
{
    struct Case {
        std::string name;
        std::vector<std::pair<Kind, Status>> remembered; // for https://cam.test
        std::string origin;
        std::vector<Kind> kinds;
        std::optional<Status> answeredAtOnce; // none: queued
        // Listed in the order in which they are expected at the front of the grant list.
        std::vector<Kind> requestedGrantsAdded;
        TabPermissions askingTabMarks;
        std::string status;
    };
    // One denied kind settles the whole request: with the camera denied and the microphone
    // unknown, the page gets denied and both kinds are marked denied, yet no microphone grant is
    // stored. Granting needs no undecided kind left, which is why an empty list of kinds is
    // granted. When a request is queued, only kinds with no grant yet are added and marked, so a
    // granted camera beside an unknown microphone gives one new grant and one mark, and an already
    // requested camera gives neither.
    const std::vector<Case> cases{
        {"camera granted, microphone unknown",
         {{Kind::camera, Status::granted}}, "https://cam.test", {Kind::camera, Kind::microphone},
         std::nullopt, {Kind::microphone}, {{Kind::microphone, Status::requested}},
         "Media permission requested"},
        {"camera denied, microphone unknown",
         {{Kind::camera, Status::denied}}, "https://cam.test", {Kind::camera, Kind::microphone},
         Status::denied, {}, {{Kind::camera, Status::denied}, {Kind::microphone, Status::denied}},
         "Media permission denied"},
        {"both granted",
         {{Kind::camera, Status::granted}, {Kind::microphone, Status::granted}}, "https://cam.test",
         {Kind::camera, Kind::microphone}, Status::granted, {},
         {{Kind::camera, Status::granted}, {Kind::microphone, Status::granted}},
         "Media permission granted"},
        {"no kinds", {}, "https://cam.test", {}, Status::granted, {}, {}, "Media permission granted"},
        {"a trailing slash is another origin",
         {{Kind::camera, Status::granted}}, "https://cam.test/", {Kind::camera}, std::nullopt,
         {Kind::camera}, {{Kind::camera, Status::requested}}, "Media permission requested"},
        {"letter case is another origin",
         {{Kind::camera, Status::denied}}, "https://CAM.test", {Kind::camera}, std::nullopt,
         {Kind::camera}, {{Kind::camera, Status::requested}}, "Media permission requested"},
        {"a remembered request counts as undecided",
         {{Kind::camera, Status::requested}}, "https://cam.test", {Kind::camera}, std::nullopt,
         {}, {}, "Media permission requested"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new window for each case, so that grants, prompts and marks from one row can't decide
        // the next.
        WindowHarness fresh{{.windowState = WindowHarness::windowWithGroups(2, 2)}};
        // A background tab asks, so that a mark wrongly put on the focused tab would show up in
        // the check at the end of the loop.
        const UUID asking = fresh->windowState().groups[1].tabs[0].id;
        for (const auto& [kind, status] : testCase.remembered) {
            fresh->upsertPermissionGrant(address("https://cam.test"), kind, status);
        }
        // A copy taken before the request, as the list is compared with its earlier content below.
        const std::vector<PermissionGrant> before = fresh->permissionGrants();
        // Moves time on so that a remembered grant rewritten by the request would carry a
        // different time and no longer equal its earlier copy.
        fresh.clock->advance(5);

        Answers answers;
        const PermissionPrompt asked = prompt(asking, testCase.origin, testCase.kinds);
        fresh->tabControllerDidRequestPermission(asked, answers.completion());

        if (testCase.answeredAtOnce) {
            EXPECT_EQ(answers.received, std::vector<Status>{*testCase.answeredAtOnce});
            EXPECT_FALSE(fresh->currentPermissionPrompt());
            EXPECT_TRUE(fresh->permissionPromptCompletions().empty());
        } else {
            EXPECT_TRUE(answers.received.empty());
            EXPECT_EQ(fresh->currentPermissionPrompt(), asked);
            EXPECT_EQ(fresh->permissionPromptCompletions().size(), 1u);
        }
        // New requested grants go first; the remembered ones keep status, id and time.
        const std::vector<PermissionGrant>& after = fresh->permissionGrants();
        // Must be an ASSERT, because the loops below index into the list by these sizes. A failure
        // here ends the whole test, including the remaining cases.
        ASSERT_EQ(after.size(), before.size() + testCase.requestedGrantsAdded.size());
        for (std::size_t i = 0; i < testCase.requestedGrantsAdded.size(); ++i) {
            EXPECT_EQ(after[i].kind, testCase.requestedGrantsAdded[i]);
            EXPECT_EQ(after[i].status, Status::requested);
            EXPECT_EQ(after[i].origin, address(testCase.origin));
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Old grants shift back by the number of new ones: in the first case one is added, so
            // before[0] is expected at after[1].
            EXPECT_EQ(after[testCase.requestedGrantsAdded.size() + i], before[i]);
        }
        const auto location = fresh->tabLocation(asking);
        EXPECT_EQ(location->tab.activePermissions, testCase.askingTabMarks);
        EXPECT_TRUE(fresh.focusedTab().activePermissions.empty());
        EXPECT_EQ(fresh->statusMessage(), testCase.status);
    }
}

TEST_F(BrowserViewModelPermissionsTests, PromptsAreShownOneAtATimeInArrivalOrder)
{
    Answers first, second, third;
    const auto a = request(focusedID, "https://a.test", first);
    const auto b = request(focusedID, "https://b.test", second);
    const auto c = request(focusedID, "https://c.test", third);
    EXPECT_EQ(window->currentPermissionPrompt(), a);
    EXPECT_EQ(waitingIDs(), (std::vector<UUID>{b.id, c.id}));

    // The same prompt again changes nothing; its page is told no at once.
    Answers again;
    window->tabControllerDidRequestPermission(b, again.completion());
    EXPECT_EQ(again.received, std::vector<Status>{Status::denied});
    EXPECT_EQ(waitingIDs(), (std::vector<UUID>{b.id, c.id}));
    // The first prompt is shown rather than queued, so this covers the other half of the duplicate
    // rule: a prompt already on screen must not join the queue as well.
    window->enqueuePermissionPrompt(a);
    EXPECT_EQ(waitingIDs(), (std::vector<UUID>{b.id, c.id}));

    // Answering the shown one shows the next and takes it out of the queue.
    window->respondToPermissionPrompt(a.id, Status::granted);
    EXPECT_EQ(first.received, std::vector<Status>{Status::granted});
    EXPECT_EQ(window->currentPermissionPrompt(), b);
    EXPECT_EQ(waitingIDs(), std::vector<UUID>{c.id});

    // Answering a waiting one keeps the shown one.
    window->respondToPermissionPrompt(c.id, Status::denied);
    EXPECT_EQ(third.received, std::vector<Status>{Status::denied});
    EXPECT_EQ(window->currentPermissionPrompt(), b);
    EXPECT_TRUE(waitingIDs().empty());
    // Also shows that the repeated request for this prompt didn't use up its original completion,
    // which is still waiting.
    EXPECT_TRUE(second.received.empty());
}

TEST_F(BrowserViewModelPermissionsTests, ADecisionInThePanelAnswersTheSitesWaitingPrompts)
{
    Answers camera, both, other, denied;
    const auto a = request(focusedID, "https://meet.test", camera);
    // Same site as the first prompt but another tab and one more kind, so a single camera decision
    // completes the first and leaves this one open.
    const auto b = request(backgroundID, "https://meet.test", both, {Kind::camera, Kind::microphone});
    const auto c = request(hiddenID, "https://other.test", other);
    ASSERT_EQ(window->currentPermissionPrompt(), a);

    window->setPermission(address("https://meet.test"), Kind::camera, Status::granted);
    EXPECT_EQ(camera.received, std::vector<Status>{Status::granted}) << "the page stops waiting";
    EXPECT_TRUE(both.received.empty()) << "the microphone is still undecided";
    EXPECT_EQ(window->currentPermissionPrompt(), b);
    EXPECT_EQ(marks(focusedID).at(Kind::camera), Status::granted);
    EXPECT_EQ(window->statusMessage(), "Camera granted");

    // The camera grant from the previous step still counts, so this second decision leaves nothing
    // undecided and the prompt is answered without anyone responding to it.
    window->setPermission(address("https://meet.test"), Kind::microphone, Status::granted);
    EXPECT_EQ(both.received, std::vector<Status>{Status::granted});
    EXPECT_EQ(marks(backgroundID).at(Kind::microphone), Status::granted);
    EXPECT_EQ(window->currentPermissionPrompt(), c);
    EXPECT_TRUE(other.received.empty()) << "another site's prompt waits on";

    // Denying answers at once, even a prompt that asks for more than the denied kind.
    const auto d = request(focusedID, "https://cam.test", denied, {Kind::camera, Kind::microphone});
    window->setPermission(address("https://cam.test"), Kind::microphone, Status::denied);
    EXPECT_EQ(denied.received, std::vector<Status>{Status::denied});
    EXPECT_FALSE(window->permissionPrompt(d.id));
    EXPECT_EQ(window->permissionGrant(address("https://cam.test"), Kind::camera)->status,
              Status::requested) << "no decision is made for the kind not decided";
    EXPECT_EQ(window->currentPermissionPrompt(), c);
    EXPECT_TRUE(window->permissionPromptCompletions().contains(c.id));
}

TEST_F(BrowserViewModelPermissionsTests, AnUnknownIdOrARequestedAnswerDoesNothing)
{
    Answers answers;
    const auto asked = request(focusedID, "https://a.test", answers);
    // Plain auto makes this a copy. A reference could follow the window's own list, and the
    // comparison below would then prove nothing.
    const auto grants = window->permissionGrants();
    const std::string status = window->statusMessage();

    // Requested is a state and not a decision, so the prompt has to stay open with its completion
    // uncalled.
    window->respondToPermissionPrompt(asked.id, Status::requested);
    window->respondToPermissionPrompt(UUID(), Status::granted);
    window->removePermissionPrompt(UUID());

    EXPECT_TRUE(answers.received.empty());
    EXPECT_EQ(window->currentPermissionPrompt(), asked);
    EXPECT_EQ(window->permissionGrants(), grants);
    EXPECT_EQ(window->statusMessage(), status);
}

TEST_F(BrowserViewModelPermissionsTests, AnAnswerRecordsEachKindAndCallsTheCompletionOnceLast)
{
    window->upsertPermissionGrant(address("https://a.test"), Kind::camera, Status::denied);
    // Kept to show later that neither going back to requested nor the final answer gives the grant
    // a new id.
    const UUID cameraGrantID = window->permissionGrants().front().id;
    // Undecided again: the microphone is unknown and the camera only requested.
    window->upsertPermissionGrant(address("https://a.test"), Kind::camera, Status::requested);

    int calls = 0;
    // Filled in from inside the completion, because the order of steps can be seen only at that
    // moment: by then the next prompt must be shown and the status message set.
    std::optional<PermissionPrompt> shownWhenCalled;
    std::string statusWhenCalled;
    const auto asked = prompt(focusedID, "https://a.test", {Kind::camera, Kind::microphone});
    window->tabControllerDidRequestPermission(asked, [&](Status status) {
        ++calls;
        EXPECT_EQ(status, Status::granted);
        shownWhenCalled = window->currentPermissionPrompt();
        statusWhenCalled = window->statusMessage();
    });
    Answers waitingAnswers;
    // Has to be queued before the answer is given, otherwise there would be no next prompt for the
    // completion to observe.
    const auto waiting = request(focusedID, "https://b.test", waitingAnswers);

    window->respondToPermissionPrompt(asked.id, Status::granted);
    // The repeat finds no prompt with this id any more and must not call the completion again.
    window->respondToPermissionPrompt(asked.id, Status::granted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shownWhenCalled, waiting);
    EXPECT_EQ(statusWhenCalled, "Media permission granted");
    EXPECT_FALSE(window->permissionPromptCompletions().contains(asked.id));

    // One decision per origin and kind, replaced in place with its id.
    const auto camera = window->permissionGrant(address("https://a.test"), Kind::camera);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->status, Status::granted);
    EXPECT_EQ(camera->id, cameraGrantID);
    EXPECT_EQ(window->permissionGrant(address("https://a.test"), Kind::microphone)->status,
              Status::granted);
    // Camera and microphone for the first site, plus the requested camera that the waiting prompt
    // added for the second.
    EXPECT_EQ(window->permissionGrants().size(), 3u);
    EXPECT_EQ(marks(focusedID), (TabPermissions{{Kind::camera, Status::granted},
                                                {Kind::microphone, Status::granted}}));

    window->respondToPermissionPrompt(waiting.id, Status::denied);
    EXPECT_EQ(window->statusMessage(), "Media permission denied");
    EXPECT_EQ(waitingAnswers.received, std::vector<Status>{Status::denied});
}

TEST_F(BrowserViewModelPermissionsTests, TheAskingTabIsMarkedNotTheFocusedOne)
{
    // Puts the tab on the asking site first, so that the title report further down counts as
    // staying on the same site. Each report is followed by settle() before the window is examined.
    window.engine(backgroundID)->report([](Tab& tab) { tab.url = address("https://g1-t0.test/"); });
    window.settle();
    Answers answers;
    // Through the engine's callback, as WebKit delivers it.
    window.engine(backgroundID)
        ->callbacks.onPermissionRequest(prompt(backgroundID, "https://g1-t0.test"),
                                        answers.completion());
    EXPECT_EQ(marks(backgroundID), (TabPermissions{{Kind::camera, Status::requested}}));
    EXPECT_TRUE(marks(focusedID).empty());

    window->respondToPermissionPrompt(window->currentPermissionPrompt()->id, Status::granted);
    EXPECT_EQ(marks(backgroundID), (TabPermissions{{Kind::camera, Status::granted}}));
    EXPECT_TRUE(marks(focusedID).empty());

    // The mark stays through the page's later reports on the same site.
    window.engine(backgroundID)->report([](Tab& tab) { tab.title = "Call"; });
    window.settle();
    EXPECT_EQ(marks(backgroundID), (TabPermissions{{Kind::camera, Status::granted}}));

    // A prompt of a tab this window does not hold marks nothing.
    Answers unheld;
    // The camera was granted for this origin above, so the answer comes at once from that grant
    // even though no tab here has the id.
    request(UUID(), "https://g1-t0.test", unheld);
    EXPECT_EQ(unheld.received, std::vector<Status>{Status::granted});
    EXPECT_TRUE(marks(focusedID).empty());
}

TEST_F(BrowserViewModelPermissionsTests, SetPermissionMarksOnlyTheTabsOfThatOrigin)
{
    struct Case {
        Kind kind;
        Status status;
        std::string message;
    };
    // The message is the kind's name with only its first letter in upper case, followed by the
    // status, hence "Screencapture" as one word.
    const std::vector<Case> cases{
        {Kind::camera, Status::granted, "Camera granted"},
        {Kind::screenCapture, Status::denied, "Screencapture denied"},
        {Kind::microphone, Status::requested, "Microphone requested"},
    };
    // The cases share one window on purpose: new grants go to the front, so the list ends as
    // microphone, screen capture, camera, and the checks after the loop rely on that order.
    for (const Case& testCase : cases) {
        const PermissionGrant grant =
            window->setPermission(address("https://g1-t0.test"), testCase.kind, testCase.status);
        EXPECT_EQ(window->statusMessage(), testCase.message);
        EXPECT_EQ(window->permissionGrants().front(), grant);
        // The tab is marked although it never asked: being on the site is enough.
        EXPECT_EQ(marks(backgroundID).at(testCase.kind), testCase.status);
    }
    EXPECT_TRUE(marks(focusedID).empty());
    EXPECT_TRUE(marks(hiddenID).empty());

    // Setting it again replaces the decision in place: same id, same place, new time.
    const std::vector<PermissionGrant> before = window->permissionGrants();
    // Without this the replaced grant could carry the same time as before, and the last check
    // would fail.
    window.clock->advance(60);
    const PermissionGrant again =
        window->setPermission(address("https://g1-t0.test"), Kind::camera, Status::denied);
    const std::vector<PermissionGrant>& after = window->permissionGrants();
    ASSERT_EQ(after.size(), before.size());
    // Index 2 is the camera, set first and pushed back by the two later grants. Finding it there
    // shows that a replacement doesn't move to the front.
    EXPECT_EQ(after[2], again);
    EXPECT_EQ(again.id, before[2].id);
    EXPECT_NE(again.updatedAt, before[2].updatedAt);
}

TEST_F(BrowserViewModelPermissionsTests, ClosingTheAskingTabDeniesItsPrompts)
{
    Answers hiddenAnswers, focusedAnswers, otherAnswers;
    // Asked first, so it is the shown prompt, while the same tab's microphone request below waits
    // in the queue. Closing the tab therefore has to clear both places.
    request(hiddenID, "https://g0-t1.test", hiddenAnswers);
    const auto mine = request(focusedID, "https://g0-t0.test", focusedAnswers);
    // Shares the answers object with the first request, so both denials end up in one list.
    request(hiddenID, "https://g0-t1.test", hiddenAnswers, {Kind::microphone});
    const auto other = request(backgroundID, "https://g1-t0.test", otherAnswers);
    const auto grants = window->permissionGrants();

    window->close(hiddenID, true);

    EXPECT_EQ(hiddenAnswers.received, (std::vector<Status>{Status::denied, Status::denied}));
    EXPECT_EQ(window->currentPermissionPrompt(), mine);
    EXPECT_EQ(waitingIDs(), std::vector<UUID>{other.id});
    // Left are the completions of the prompt now shown and of the background tab's waiting one.
    EXPECT_EQ(window->permissionPromptCompletions().size(), 2u);
    // Closing a tab is no decision about its site.
    EXPECT_EQ(window->permissionGrants(), grants);

    // Closing the other tabs of a pane does the same.
    window->focusGroup(1);
    // The new tab becomes the one that is kept, which makes the asking tab of this pane one of the
    // others to close.
    window->newTab(address("https://g1-new.test/"));
    window->closeOtherTabsInFocusedGroup();
    EXPECT_EQ(otherAnswers.received, std::vector<Status>{Status::denied});
    // Its tab is in the first pane, so closing tabs in the second leaves it shown and unanswered.
    EXPECT_EQ(window->currentPermissionPrompt(), mine);
    EXPECT_TRUE(focusedAnswers.received.empty());
}

TEST_F(BrowserViewModelPermissionsTests, LeavingTheOriginDeniesTheShownPromptAndShowsTheNext)
{
    Answers leaving, staying;
    window.engine(focusedID)->report([](Tab& tab) { tab.url = address("https://g0-t0.test/"); });
    window.settle();
    request(focusedID, "https://g0-t0.test", leaving);
    const auto next = request(backgroundID, "https://g1-t0.test", staying);

    // Another page of the same site keeps the prompt.
    window.engine(focusedID)->report([](Tab& tab) { tab.url = address("https://g0-t0.test/b"); });
    window.settle();
    EXPECT_TRUE(leaving.received.empty());

    window.engine(focusedID)->report([](Tab& tab) { tab.url = address("https://elsewhere.test/"); });
    window.settle();
    EXPECT_EQ(leaving.received, std::vector<Status>{Status::denied});
    EXPECT_EQ(window->currentPermissionPrompt(), next);
    EXPECT_TRUE(waitingIDs().empty());
    EXPECT_TRUE(staying.received.empty());
    // The old site's marks do not follow the tab to the new one.
    EXPECT_TRUE(marks(focusedID).empty());
}

TEST_F(BrowserViewModelPermissionsTests, ThePromptOpensThePermissionsSection)
{
    Answers answers;
    const auto asked = request(focusedID, "https://a.test", answers);
    // Opening the panel is not an answer: the prompt stays shown and the page keeps waiting until
    // a decision is made.
    window->openPermissionsPanelFromPrompt();
    EXPECT_EQ(window->selectedSettingsSection(), BrowserSettingsSection::permissions);
    EXPECT_EQ(window->currentPermissionPrompt(), asked);
    EXPECT_TRUE(answers.received.empty());
}
