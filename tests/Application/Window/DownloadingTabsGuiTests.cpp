// Tabs around downloads, over real WebKit engines: a loaded page that an agent navigates
// to a file keeps its title and its finished phase; a tab whose only load became a download
// is no empty page (a tab among others is closed and the tab the person was on shows again;
// a pane's only tab, as an agent's split, reads as not loaded, without the file's address,
// and Reload there does not load for good); and a slow load stopped keeps the last real
// title, not the host stand-in.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

class DownloadingTabsGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));
        server.route("/start", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>Start</title><p>start"});
        server.route("/files/file.bin", attachment(std::string(32 * 1024, 'f'), "file.bin"));
        server.route("/slow", {200, "text/html; charset=utf-8",
                               "<!doctype html><title>Slow</title>", 20});
        window = std::make_unique<WindowHarness>(
            windowOver(registry, BrowserWindowState(UUID(), {TabGroup({start})})));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto engine = registry->controller(start.id);
                return engine && engine->tab().title == "Start" && !engine->tab().isLoading;
            },
            60));
    }

    void TearDown() override
    {
        window.reset();
        registry->removeAllControllers();
    }

    bool downloadFinished() const
    {
        const auto& rows = (*window)->downloads();
        return !rows.empty() && rows.front().state == DownloadState::finished;
    }

    std::string fileURL() const { return server.url("/files/file.bin"); }

    TemporaryDirectory downloadsFolder;
    LocalHTTPServer server;
    std::shared_ptr<TabRegistry> registry = makeWebKitRegistry();
    Tab start = Tab::fresh(URL::parse(server.url("/start")));
    std::unique_ptr<WindowHarness> window;
};

} // namespace

TEST_F(DownloadingTabsGui, ALoadedPageNavigatedToAFileKeepsItsTitleAndPhase)
{
    const auto engine = registry->controller(start.id);
    engine->navigate(*URL::parse(fileURL()));
    ASSERT_TRUE(MainQueue::runUntil([&] { return downloadFinished() && !engine->tab().isLoading; },
                                    60));
    EXPECT_EQ(engine->tab().title, "Start");
    EXPECT_EQ(engine->tab().url, URL::parse(server.url("/start")));
    EXPECT_EQ(engine->agentNavigationState().phase, "finished");
    EXPECT_TRUE(engine->hasLoadedPage());
}

TEST_F(DownloadingTabsGui, APersonsNewTabThatOnlyDownloadsIsClosedAndTheirTabShowsAgain)
{
    (*window)->newTab(URL::parse(fileURL()));
    ASSERT_EQ((*window)->windowState().allTabs().size(), 2u);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return downloadFinished() && (*window)->windowState().allTabs().size() == 1; }, 60))
        << (*window)->windowState().allTabs().size() << " tabs";
    EXPECT_EQ(window->focusedTab().id, start.id);
    EXPECT_EQ(server.timesRequested("/files/file.bin"), 1u);
}

TEST_F(DownloadingTabsGui, AnAgentsSplitThatOnlyDownloadsReadsAsNotLoadedAndReloadEnds)
{
    const UUID opened = (*window)->agentSplit(*URL::parse(fileURL()));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto engine = registry->controller(opened);
            return downloadFinished() && engine && !engine->tab().isLoading;
        },
        60));
    const auto engine = registry->controller(opened);
    EXPECT_FALSE(engine->hasLoadedPage()) << "an empty view is no page";
    EXPECT_NE(engine->tab().url, URL::parse(fileURL())) << "the file's address is no page";
    ASSERT_EQ((*window)->windowState().allTabs().size(), 2u) << "the agent's pane stays";

    engine->reload();
    // Whatever a reload starts, it reports at once; a reload with nothing to load must not
    // read loading afterwards.
    MainQueue::drain();
    EXPECT_TRUE(MainQueue::runUntil([&] { return !engine->tab().isLoading; }, 10))
        << "the tab reads loading for good";
    EXPECT_EQ(server.timesRequested("/files/file.bin"), 1u);
}

TEST_F(DownloadingTabsGui, AStoppedSlowLoadKeepsTheLastRealTitle)
{
    const auto engine = registry->controller(start.id);
    engine->navigate(*URL::parse(server.url("/slow")));
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.wasRequested("/slow"); }, 30));
    ASSERT_TRUE(engine->tab().isLoading);
    engine->stop();
    MainQueue::drain();
    EXPECT_FALSE(engine->tab().isLoading);
    EXPECT_EQ(engine->tab().title, "Start");
}
