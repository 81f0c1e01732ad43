/*
 * Drives DirectUpdateManager from both ends and compares the status JSON it posts. Requests enter
 * through the manager or the bus, and the tests then play the update engine by calling the driver
 * and delegate that the manager handed to the fake framework. Each status goes from the bus
 * through the notification center into a list of posted values. Time comes from a fake scheduler,
 * so the delayed first check fires only when a test advances the clock.
 */
#include "DirectUpdates/DirectUpdateManager.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Counts the calls it gets and does no update work. It keeps the driver and delegate passed to
// start, which are null until then, so a test can send engine events through them. An empty
// startFailure means the start succeeded; other text is the reason it failed.
class FakeUpdateFramework final : public UpdateFramework {
public:
    std::string start(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) override
    {
        ++starts;
        this->driver = &driver;
        this->delegate = &delegate;
        return startFailure;
    }
    void checkForUpdateInformation() override { ++informationChecks; }
    void checkForUpdates() override { ++userChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool sessionInProgress() const override { return inSession; }

    std::string startFailure;
    bool canCheck = true;
    bool inSession = false;
    int starts = 0;
    int informationChecks = 0;
    int userChecks = 0;
    UpdateUserDriver* driver = nullptr;
    UpdateFrameworkDelegate* delegate = nullptr;
};

class DirectUpdateManagerTests : public ::testing::Test {
protected:
    DirectUpdateManagerTests()
    {
        // The manager takes ownership of the framework, so the raw pointer kept here is good only
        // as long as the manager lives.
        auto owned = std::make_unique<FakeUpdateFramework>();
        framework = owned.get();
        manager = std::make_shared<DirectUpdateManager>(std::move(owned), scheduler, bus);
        observation = center.observe(directUpdateStatusDidChange,
                                     [this](const Notification& note) { posted.push_back(note.userInfo); });
    }

    // Brings the manager to the state after its first automatic check. The checking status posted
    // on the way is cleared, so a test sees only what it causes itself; the framework's
    // informationChecks count is not reset.
    void startAndCheck()
    {
        manager->start();
        scheduler->advance(DirectUpdateManager::firstCheckDelay);
        posted.clear();
    }
    // Usable only after the manager has started, because start is what fills in the pointer.
    UpdateUserDriver& driver() { return *framework->driver; }

    // Declared before the bus and the observation, which both depend on it, so it is built first
    // and destroyed after them.
    NotificationCenter center;
    DirectUpdateStatusBus bus{center};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeUpdateFramework* framework = nullptr;
    std::shared_ptr<DirectUpdateManager> manager;
    NotificationCenter::Observation observation;
    std::vector<nlohmann::json> posted;
};

using Json = nlohmann::json;

} // namespace

TEST_F(DirectUpdateManagerTests, StartsOnceAndChecksThreeSecondsLater)
{
    manager->start();
    manager->start();
    EXPECT_EQ(framework->starts, 1);
    EXPECT_TRUE(posted.empty());

    // 2.9 seconds is just short of the delay and must do nothing; the further 0.1 reaches 3 and
    // fires the check.
    scheduler->advance(2.9);
    EXPECT_EQ(framework->informationChecks, 0);
    scheduler->advance(0.1);
    EXPECT_EQ(framework->informationChecks, 1);
    EXPECT_EQ(posted, std::vector<Json>{Json({{"state", "checking"}})});

    framework->delegate->noUpdateFound();
    EXPECT_EQ(posted.back(), Json({{"state", "idle"}}));
}

TEST_F(DirectUpdateManagerTests, AFailedStartPostsOnceAndSchedulesNothing)
{
    framework->startFailure = "Update key is not valid";
    manager->start();
    // A second start after the failure must not post the message again.
    manager->start();
    EXPECT_EQ(posted, std::vector<Json>{Json({{"state", "failed"}, {"message", "Update key is not valid"}})});
    EXPECT_EQ(scheduler->timerCount(), 0u);
    bus.requestInstall();
    EXPECT_EQ(framework->userChecks, 0) << "no install requests are taken";
}

TEST_F(DirectUpdateManagerTests, TheFirstCheckDuringASessionPostsNothing)
{
    manager->start();
    // The session begins between start and the timer, so the check has to look at the session when
    // it fires, not when it is scheduled.
    framework->inSession = true;
    scheduler->advance(3);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(framework->informationChecks, 0);
}

TEST_F(DirectUpdateManagerTests, InstallRequests)
{
    startAndCheck();
    framework->canCheck = false;
    bus.requestInstall();
    EXPECT_TRUE(posted.empty()) << "may not start and no session: nothing";
    EXPECT_EQ(framework->userChecks, 0);

    // A running session lets the request through even though canCheck is still false.
    framework->inSession = true;
    bus.requestInstall();
    EXPECT_EQ(posted, std::vector<Json>{Json({{"state", "checking"}})});
    EXPECT_EQ(framework->userChecks, 1);
}

TEST_F(DirectUpdateManagerTests, FoundUpdatesAndTheirReplies)
{
    startAndCheck();
    struct Case {
        std::string name;
        bool userInitiated;
        bool informationOnly;
        std::string state;
        UpdateChoice reply;
    };
    // Only an update that the person asked for and that can be installed gets the install reply.
    // The information-only flag wins over the person's request, as the third case shows.
    const std::vector<Case> cases{
        {"scheduled", false, false, "available", UpdateChoice::dismiss},
        {"the person's", true, false, "installing", UpdateChoice::install},
        {"information only, the person's", true, true, "available", UpdateChoice::dismiss},
        {"information only, scheduled", false, true, "available", UpdateChoice::dismiss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        std::optional<UpdateChoice> reply;
        driver().updateFound({.displayVersion = "0.2.0", .isInformationOnly = c.informationOnly},
                             c.userInitiated, [&](UpdateChoice choice) { reply = choice; });
        // The reply must arrive before updateFound returns, since no time is advanced here.
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(posted, std::vector<Json>{Json({{"state", c.state}, {"version", "0.2.0"}})});
    }
    EXPECT_EQ(manager->lastVersion(), "0.2.0");
}

TEST_F(DirectUpdateManagerTests, DownloadProgress)
{
    startAndCheck();
    driver().downloadStarted();
    EXPECT_EQ(posted.back(), Json({{"state", "downloading"}})) << "no version before one is found";

    // Unknown size: no progress.
    driver().dataReceived(100);
    EXPECT_EQ(posted.back(), Json({{"state", "downloading"}}));

    // Gives the manager a version, which the statuses that follow then carry.
    driver().updateFound({.displayVersion = "0.3.0"}, true, [](UpdateChoice) {});
    driver().downloadStarted();
    driver().expectedContentLengthReceived(1000);
    const std::size_t before = posted.size();
    driver().expectedContentLengthReceived(1000);
    EXPECT_EQ(posted.size(), before) << "the length posts nothing";
    // 420 of 1000 bytes gives the progress 0.42.
    driver().dataReceived(420);
    EXPECT_EQ(posted.back(), Json({{"state", "downloading"}, {"version", "0.3.0"}, {"progress", 0.42}}));
    // The total is now 2420 of 1000 bytes, a ratio of 2.42 that is held at 1.
    driver().dataReceived(2000);
    EXPECT_EQ(posted.back()["progress"], 1.0) << "never above 1";
    // 420 + 2000: the 100 bytes that came before the second downloadStarted are no longer counted,
    // so each download begins from zero.
    EXPECT_EQ(manager->userDriver()->receivedContentLength(), 2420u);
}

TEST_F(DirectUpdateManagerTests, InstallingFailuresAndAcknowledgements)
{
    startAndCheck();
    driver().extractionStarted();
    EXPECT_EQ(posted.back(), Json({{"state", "installing"}})) << "no version yet";
    // The version learned here goes into every status below, the failure included.
    framework->delegate->validUpdateFound({.displayVersion = "0.4.0"});
    EXPECT_EQ(posted.back(), Json({{"state", "available"}, {"version", "0.4.0"}}));

    driver().extractionProgress(0.5);
    EXPECT_EQ(posted.back(), Json({{"state", "installing"}, {"version", "0.4.0"}}));
    std::optional<UpdateChoice> reply;
    // Answered with install at once and without asking, as the relaunch is part of the update
    // already accepted.
    driver().readyToInstallAndRelaunch([&](UpdateChoice choice) { reply = choice; });
    EXPECT_EQ(reply, UpdateChoice::install);
    driver().installingUpdate();
    EXPECT_EQ(posted.back(), Json({{"state", "installing"}, {"version", "0.4.0"}}));

    int acknowledged = 0;
    driver().updaterError("Update could not be verified", [&] { ++acknowledged; });
    EXPECT_EQ(posted.back(), Json({{"state", "failed"},
                                   {"version", "0.4.0"},
                                   {"message", "Update could not be verified"}}));
    // The two calls below must be acknowledged, because the engine waits for that, but they leave
    // the failed status as the last one posted.
    const std::size_t count = posted.size();
    driver().updateNotFound([&] { ++acknowledged; });
    driver().updateInstalledAndRelaunched([&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 3);
    EXPECT_EQ(posted.size(), count);

    std::optional<UpdatePermission> permission;
    // The permission is answered without showing anything: automatic checks yes, automatic
    // downloads and the system profile no.
    driver().permissionRequested([&](UpdatePermission p) { permission = p; });
    ASSERT_TRUE(permission);
    EXPECT_TRUE(permission->automaticallyChecks);
    EXPECT_FALSE(permission->automaticallyDownloads);
    EXPECT_FALSE(permission->sendsSystemProfile);
}

TEST_F(DirectUpdateManagerTests, ADriverWithoutItsManagerStillReplies)
{
    // An empty weak pointer stands for a manager that is already gone. The reply must still be
    // given, and the progress call must cope with having nobody to tell.
    SilentUpdateUserDriver orphan{std::weak_ptr<DirectUpdateManager>()};
    std::optional<UpdateChoice> reply;
    orphan.updateFound({.displayVersion = "1"}, true, [&](UpdateChoice c) { reply = c; });
    orphan.dataReceived(10);
    EXPECT_EQ(reply, UpdateChoice::install);
    EXPECT_TRUE(posted.empty());
}

TEST_F(DirectUpdateManagerTests, TheNullEngineAnswersInsideTheCall)
{
    // The fixture's own manager is never started, so every status seen here comes from this second
    // one on the same bus. The engine answers from within the check call, so checking has to be
    // posted before that call or idle would come first.
    auto owned = std::make_unique<NullUpdateFramework>();
    auto offline = std::make_shared<DirectUpdateManager>(std::move(owned), scheduler, bus);
    offline->start();
    scheduler->advance(3);
    EXPECT_EQ(posted, (std::vector<Json>{Json({{"state", "checking"}}), Json({{"state", "idle"}})}));
    EXPECT_EQ(bus.lastStatus().state, "idle");
}
