/*
 * Checks that a tab has one engine however often it is asked for, that the engine's callbacks
 * reach the window that asked last, and that find and focus state is kept per tab. The registry
 * gets a fake profile and a fake scheduler, so a queued report reaches its owner only when a test
 * calls runUntilIdle. RecordingOwner writes down what arrives as short words, and the tests
 * compare their order. Calls that are answered at once show up before the scheduler runs, which is
 * how the tests tell the two kinds apart.
 */
#include "Application/Window/TabRegistry.hpp"
#include "TestSupport/WindowFakes.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Records what reaches a window, in order.
class RecordingOwner final : public TabControllerOwner {
public:
    std::vector<std::string> calls;
    // Whole copies of the tabs, so a test can look at the state that was sent even after the
    // engine is stopped and removed.
    std::vector<Tab> changes;
    // Null unless a test sets it, so by default this owner answers a popup request with no engine.
    std::shared_ptr<BrowserEngine> popupAnswer;

    void tabControllerDidChange(const Tab& tab) override
    {
        calls.push_back("change");
        changes.push_back(tab);
    }
    void
    tabControllerDidChangeEditableFocus(const UUID&, bool,
                                        const std::optional<WebEditableFocusDescriptor>&) override
    {
        calls.push_back("editableFocus");
    }
    void tabControllerDidChangeElementFullscreen(const UUID&, bool) override
    {
        calls.push_back("fullscreen");
    }
    void tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage&) override
    {
        calls.push_back("passwordForm");
    }
    void tabControllerDidRequestNewTab(const URL&) override { calls.push_back("newTab"); }
    std::shared_ptr<BrowserEngine>
    tabControllerDidRequestPopup(const std::optional<URL>&,
                                 const std::shared_ptr<PopupConfiguration>&) override
    {
        calls.push_back("popup");
        return popupAnswer;
    }
    void tabControllerDidRouteExternalURL(const URL&, bool) override
    {
        calls.push_back("externalURL");
    }
    void tabControllerDidEmitDownload(const DownloadEvent&) override
    {
        calls.push_back("download");
    }
    void tabControllerDidRequestPermission(const PermissionPrompt&,
                                           std::function<void(PermissionStatus)> decide) override
    {
        calls.push_back("permission");
        // Answers inside the call, so the decision is recorded before the scheduler has run
        // anything.
        decide(PermissionStatus::granted);
    }
    void tabControllerDidRequestTavrinURL(const URL&) override { calls.push_back("tavrinURL"); }
    void tabControllerDidOnlyDownload(const UUID&) override { calls.push_back("onlyDownloaded"); }
    void tabControllerDidAskPerson(const UUID&) override { calls.push_back("asksPerson"); }
};

URL address(const std::string& text)
{
    // Dereferences the result without a check, so it is meant for literals that parse as a URL.
    return *URL::parse(text);
}

PermissionPrompt prompt(const UUID& tabID)
{
    return {UUID(), address("https://camera.test/"), {PermissionKind::camera}, false, Date{},
            tabID};
}

class TabRegistryTests : public ::testing::Test {
protected:
    std::shared_ptr<FakeBrowserProfile> profile = std::make_shared<FakeBrowserProfile>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Built from the two members above it, so it has to be declared after them.
    TabRegistry registry{profile, scheduler};
    Tab tab = WindowHarness::tab("https://a.test/");

    // Dereferences the lookup, so the tab must have an engine in the registry at that moment.
    FakeBrowserEngine& engineOf(const UUID& tabID) { return *fakeEngine(registry, tabID); }

    // Fires all twelve callbacks of the engine, once each.
    static void fireAll(FakeBrowserEngine& engine, std::vector<PermissionStatus>& decisions)
    {
        // The order of the calls below is the order the tests expect the reports in. The decisions
        // list is captured by reference and must outlive the permission callback.
        auto& c = engine.callbacks;
        const UUID id = engine.tab().id;
        // Every callback is tested before it is called, so firing at an engine that has been
        // unbound does nothing instead of throwing bad_function_call.
        if (c.onStateChanged)
            c.onStateChanged(engine.tab());
        if (c.onOpenNewTab)
            c.onOpenNewTab(address("https://new.test/"));
        if (c.onCreatePopupTab)
            c.onCreatePopupTab(std::nullopt, nullptr);
        if (c.onExternalURLOpened)
            c.onExternalURLOpened(address("mailto:a@b.test"), true);
        if (c.onDownloadEvent)
            c.onDownloadEvent(DownloadEvent{DownloadEvent::Cancelled{UUID()}});
        if (c.onPermissionRequest)
            c.onPermissionRequest(prompt(id), [&](PermissionStatus s) { decisions.push_back(s); });
        if (c.onEditableFocusChanged)
            c.onEditableFocusChanged(id, true, std::nullopt);
        if (c.onElementFullscreenChanged)
            c.onElementFullscreenChanged(id, true);
        if (c.onPasswordFormMessage)
            c.onPasswordFormMessage(
                PasswordFormMessage::presence({"https://a.test", id, std::nullopt}));
        if (c.onHandleTavrinURL)
            c.onHandleTavrinURL(address("tavrin://open?url=x"));
        if (c.onPopupOnlyDownloaded)
            c.onPopupOnlyDownloaded(id);
        if (c.onAsksPerson)
            c.onAsksPerson(id);
    }
};

} // namespace

TEST_F(TabRegistryTests, LookingUpNeverMakesAnEngine)
{
    // The form that takes just an id is a pure lookup; an engine is made by the form that takes
    // the tab and an owner.
    EXPECT_EQ(registry.controller(tab.id), nullptr);
    EXPECT_FALSE(registry.contains(tab.id));
    EXPECT_EQ(profile->engineCount(), 0u);
}

TEST_F(TabRegistryTests, TheSameTabAskedByTwoOwnersHasOneEngineReportingToTheSecond)
{
    auto first = std::make_shared<RecordingOwner>();
    auto second = std::make_shared<RecordingOwner>();
    auto engine = registry.controller(tab, first);
    // A copy keeps the id and changes the title and address, so it shows that the id alone decides
    // which engine is returned.
    Tab renamed = tab;
    renamed.title = "Other";
    renamed.url = address("https://b.test/");

    EXPECT_EQ(registry.controller(renamed, second), engine);
    EXPECT_EQ(registry.controllerCount(), 1u);
    // The engine keeps the tab it was made with; the later copy's title and address are not taken
    // over.
    EXPECT_EQ(engine->tab().title, tab.title);
    EXPECT_EQ(engine->tab().url, tab.url);

    engineOf(tab.id).report();
    scheduler->runUntilIdle();
    // The second request moved the callbacks, so the first owner hears nothing, not even a report
    // raised afterwards.
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls, std::vector<std::string>{"change"});
}

TEST_F(TabRegistryTests, NineReportsWaitForTheMainLoopAndThreeAreAnsweredAtOnce)
{
    auto owner = std::make_shared<RecordingOwner>();
    registry.controller(tab, owner);
    std::vector<PermissionStatus> decisions;

    fireAll(engineOf(tab.id), decisions);
    // Recorded before the scheduler has run. A popup needs its engine as the return value of the
    // call, so it cannot wait in the queue.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"popup", "externalURL", "permission"}));
    EXPECT_EQ(decisions, std::vector<PermissionStatus>{PermissionStatus::granted});
    // Twelve callbacks fired, less the three already answered, leaves nine in the queue.
    EXPECT_EQ(scheduler->pendingCount(), 9u);

    scheduler->runUntilIdle();
    // The queued nine follow in the order they were fired, behind the three that did not wait.
    EXPECT_EQ(owner->calls,
              (std::vector<std::string>{"popup", "externalURL", "permission", "change", "newTab",
                                        "download", "editableFocus", "fullscreen", "passwordForm",
                                        "tavrinURL", "onlyDownloaded", "asksPerson"}));
}

TEST_F(TabRegistryTests, AGoneOwnerGetsNothingItsPopupIsRefusedAndItsPermissionDenied)
{
    auto owner = std::make_shared<RecordingOwner>();
    // With a popup answer ready, a null result below can come only from the owner being gone and
    // not from the owner refusing.
    owner->popupAnswer = std::make_shared<FakeBrowserEngine>(WindowHarness::tab("https://p.test/"));
    registry.controller(tab, owner);
    auto& engine = engineOf(tab.id);
    engine.report(); // raised while the window lives, delivered after it is gone
    std::weak_ptr<RecordingOwner> watch = owner;
    owner.reset();
    // Proves that neither the registry nor the report still in the queue keeps the window alive.
    ASSERT_TRUE(watch.expired());

    std::vector<PermissionStatus> decisions;
    EXPECT_EQ(engine.callbacks.onCreatePopupTab(std::nullopt, nullptr), nullptr);
    // The request must still be answered when nobody is left to ask, and it is answered inside the
    // call, without running the scheduler.
    engine.callbacks.onPermissionRequest(prompt(tab.id),
                                         [&](PermissionStatus s) { decisions.push_back(s); });
    EXPECT_EQ(decisions, std::vector<PermissionStatus>{PermissionStatus::denied});
    // Delivers the report queued before the owner went; it has to notice the expired owner and
    // drop out quietly.
    EXPECT_NO_THROW(scheduler->runUntilIdle());
}

TEST_F(TabRegistryTests, RebindingToNobodyClearsAllElevenCallbacks)
{
    auto owner = std::make_shared<RecordingOwner>();
    registry.controller(tab, owner);
    // Twelve is the full set that fireAll goes through, so the zero after rebinding means nothing
    // is left bound.
    EXPECT_EQ(engineOf(tab.id).boundCallbackCount(), 12);

    registry.rebind(tab.id, nullptr);
    EXPECT_EQ(engineOf(tab.id).boundCallbackCount(), 0);
    std::vector<PermissionStatus> decisions;
    // With the callbacks cleared, the guards in fireAll skip each call, so neither the owner nor
    // the queue gets anything.
    fireAll(engineOf(tab.id), decisions);
    scheduler->runUntilIdle();
    EXPECT_TRUE(owner->calls.empty());

    registry.rebind(UUID(), owner); // no engine: nothing happens
    EXPECT_EQ(registry.controllerCount(), 1u);
}

TEST_F(TabRegistryTests, RemovingAnEngineStopsItUnbindsItAndSendsOneLastStateChange)
{
    auto owner = std::make_shared<RecordingOwner>();
    // Holds its own reference, so the engine can still be examined after the registry has let it
    // go.
    auto engine = std::dynamic_pointer_cast<FakeBrowserEngine>(registry.controller(tab, owner));
    // The tab must be loading here, or the last change to "not loading" checked at the end would
    // prove nothing.
    ASSERT_TRUE(engine->tab().isLoading);
    registry.setFindState({true, "q", "", 0, 0, 1}, tab.id);
    registry.setFocusTarget(BrowserFocusTarget::findBar(), tab.id);
    registry.setEditableFocusDescriptor(WebEditableFocusDescriptor(), tab.id);

    registry.removeController(tab.id);
    // The load comes from making the engine. Removal then releases focus tracking before it stops
    // the engine.
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{"load https://a.test/", "releaseFocusTracking", "stop"}));
    EXPECT_EQ(engine->boundCallbackCount(), 0);
    EXPECT_FALSE(registry.contains(tab.id));
    EXPECT_EQ(registry.findState(tab.id), FindInPageState{});
    EXPECT_FALSE(registry.focusTarget(tab.id));
    EXPECT_FALSE(registry.editableFocusDescriptor(tab.id));

    scheduler->runUntilIdle();
    // One change arrives although the callbacks are already cleared: removal queues it itself, so
    // the window does not go on showing a loading tab.
    ASSERT_EQ(owner->changes.size(), 1u);
    EXPECT_FALSE(owner->changes.front().isLoading);
}

TEST_F(TabRegistryTests, PerTabStateOfATabWithoutAnEngineSurvivesItsRemovalButNotRemoveAll)
{
    const UUID loose;
    registry.setFindState({true, "q", "", 0, 0, 1}, loose);
    // Without an engine there is nothing to remove, and the find state set for that id stays as it
    // was.
    registry.removeController(loose);
    EXPECT_TRUE(registry.findState(loose).isPresented);

    // One tab with an engine beside an id without one, so removing everything is seen to clear
    // both.
    registry.controller(tab, nullptr);
    registry.setFocusTarget(BrowserFocusTarget::page(), loose);
    registry.removeAllControllers();
    EXPECT_EQ(registry.controllerCount(), 0u);
    EXPECT_EQ(registry.findState(loose), FindInPageState{});
    EXPECT_FALSE(registry.focusTarget(loose));
}

TEST_F(TabRegistryTests, PerTabStateIsKeptPerTab)
{
    const UUID other;
    EXPECT_EQ(registry.findState(tab.id), FindInPageState{});
    // Works on a tab without stored state as well: the function gets a default state, changes its
    // query, and the result is kept.
    registry.updateFindState(tab.id, [](FindInPageState& s) { s.query = "needle"; });
    registry.setFocusTarget(BrowserFocusTarget::webEditableInput(), tab.id);
    WebEditableFocusDescriptor descriptor;
    descriptor.id = "q";
    registry.setEditableFocusDescriptor(descriptor, tab.id);

    EXPECT_EQ(registry.findState(tab.id).query, "needle");
    EXPECT_EQ(registry.findState(other), FindInPageState{});
    EXPECT_EQ(registry.focusTarget(tab.id), BrowserFocusTarget::webEditableInput());
    EXPECT_FALSE(registry.focusTarget(other));
    EXPECT_EQ(registry.editableFocusDescriptor(tab.id), descriptor);

    // Setting nullopt takes the stored descriptor away, so the lookup is empty again.
    registry.setEditableFocusDescriptor(std::nullopt, tab.id);
    EXPECT_FALSE(registry.editableFocusDescriptor(tab.id));
}

TEST_F(TabRegistryTests, APopupEngineIsMadeOnceAndNotStoredWhenTheProfileRefusesIt)
{
    auto owner = std::make_shared<RecordingOwner>();
    auto popup = registry.popupController(tab, nullptr, owner);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(engineOf(tab.id).isPopup());
    // Asking again for the same tab gives back the engine made the first time.
    EXPECT_EQ(registry.popupController(tab, nullptr, owner), popup);

    profile->refusesPopups = true;
    const Tab refused = WindowHarness::tab("https://r.test/");
    // A refusal is passed on as null and must leave no entry behind, or the registry would count a
    // tab that has no engine.
    EXPECT_EQ(registry.popupController(refused, nullptr, owner), nullptr);
    EXPECT_FALSE(registry.contains(refused.id));
}

TEST_F(TabRegistryTests, DownloadsAreCancelledByTheEngineRunningThemAndRetriedInTheTabsEngine)
{
    registry.controller(tab, nullptr);
    const UUID running;
    // Marks the download as running in the fake engine. The registry is given just the download's
    // id and has to find the engine that runs it.
    engineOf(tab.id).activeDownloads.insert(running);
    EXPECT_TRUE(registry.cancelDownload(running));
    EXPECT_FALSE(registry.cancelDownload(running)); // finished or cancelled: nothing runs

    const Tab background = WindowHarness::tab("https://b.test/");
    const DownloadItem item(UUID(), "f.zip", URL::fileURL("/tmp/f.zip"), DownloadState::failed,
                            Date{}, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
                            address("https://b.test/f.zip"), std::nullopt);
    // The background tab has no engine yet, so the retry makes one first: its calls show the load
    // of the page and then the retry.
    EXPECT_TRUE(registry.retryDownload(item, background, nullptr));
    ASSERT_TRUE(registry.contains(background.id));
    EXPECT_EQ(engineOf(background.id).calls,
              (std::vector<std::string>{"load https://b.test/", "retryDownload"}));
}

TEST(FindInPageState, MatchCounterText)
{
    struct Case {
        std::string query;
        std::int64_t current;
        std::int64_t total;
        std::string expected;
    };
    // A query of white space alone gives no text, even with 2 of 5 set. Otherwise a zero on either
    // side gives "0/0": 0 of 5 and 3 of 0 both do, while 2 of 5 reads "2/5".
    for (const Case& c : std::vector<Case>{{" \n ", 2, 5, ""},
                                           {"a", 0, 0, "0/0"},
                                           {"a", 0, 5, "0/0"},
                                           {"a", 2, 5, "2/5"},
                                           {"a", 3, 0, "0/0"}}) {
        const FindInPageState state{true, c.query, "", c.current, c.total, 0};
        EXPECT_EQ(state.matchCounterText(), c.expected) << c.query << c.current << c.total;
    }
}
