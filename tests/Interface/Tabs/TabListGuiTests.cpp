// The tab lists of a real window over real pages: after every change of the list (a tab
// opened from the palette, a split, a tab moved between panes) each sidebar row and each
// strip chip shows its tab, and rows follow their tabs within two seconds with every core
// busy, after which the browser stops drawing.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

// Busy loops in processes of their own (so that this process's own processor time stays
// its own), twice as many as the machine has cores, ended by their ids.
class BusyProcesses {
public:
    BusyProcesses()
    {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            const char* arguments[] = {"sh", "-c", "while :; do :; done", nullptr};
            pid_t pid = -1;
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(arguments),
                             environ) == 0) {
                pids_.push_back(pid);
            }
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The processor time this process has used, all its threads, in seconds.
double processorSeconds()
{
    std::ifstream file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 13; ++index) {
        rest >> field;
    }
    double user = 0;
    double system = 0;
    rest >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Gtk::Spinner* spinnerIn(Gtk::Widget& widget)
{
    if (auto* spinner = dynamic_cast<Gtk::Spinner*>(&widget)) {
        return spinner;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (Gtk::Spinner* found = spinnerIn(*child)) {
            return found;
        }
    }
    return nullptr;
}

// What a row or chip shows that differs from its tab; empty when it shows the tab.
std::string differenceFrom(Gtk::Widget& row, const Tab& tab, bool showsTitle, bool showsClose)
{
    std::string difference;
    auto* title = dynamic_cast<Gtk::Label*>(testing::findByClass(row, "tab-title"));
    if (showsTitle && (!title || !title->get_mapped() || title->get_text().raw() != tab.title)) {
        difference += " title \"" + (title ? title->get_text().raw() : "(none)") + "\" for \"" +
                      tab.title + "\"";
    }
    Gtk::Widget* close = testing::findByClass(row, "tab-close-button");
    if (showsClose && (!close || !close->get_mapped())) {
        difference += " no close button";
    }
    Gtk::Spinner* spinner = spinnerIn(row);
    const bool spins = spinner && spinner->get_mapped() && spinner->get_spinning();
    if (!spinner) {
        difference += " no icon";
    } else if (spins != tab.isLoading) {
        difference += tab.isLoading ? " no spinner while loading" : " a spinner after loading";
    }
    return difference;
}

// Every row of the sidebar against the model, or with the tabs on top every chip of the strip
// (and no row of the sidebar drawn beside it).
std::string listDifferences(Gtk::Widget& root, const BrowserViewModel& model)
{
    std::vector<Tab> tabs;
    for (const TabGroup& group : model.windowState().groups) {
        tabs.insert(tabs.end(), group.tabs.begin(), group.tabs.end());
    }
    std::string report;
    const auto rows = testing::findAllByClass(root, "vertical-tab-row");
    if (model.windowState().tabPlacement == BrowserTabPlacement::top) {
        // The list lives in the strip then: the sidebar draws none of its rows.
        const auto drawn =
            std::ranges::count_if(rows, [](Gtk::Widget* row) { return row->get_mapped(); });
        if (drawn != 0) {
            return std::to_string(drawn) + " sidebar rows drawn beside the strip";
        }
    } else if (rows.size() != tabs.size()) {
        return std::to_string(rows.size()) + " rows for " + std::to_string(tabs.size()) + " tabs";
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string difference =
                differenceFrom(*rows[i], tabs[i], true, !tabs[i].isPinned);
            if (!difference.empty()) {
                report += "row " + std::to_string(i) + ":" + difference + "; ";
            }
        }
    }
    if (model.windowState().tabPlacement == BrowserTabPlacement::top) {
        const auto chips = testing::findAllByClass(root, "tab-chip");
        if (chips.size() != tabs.size()) {
            return report + std::to_string(chips.size()) + " chips for " +
                   std::to_string(tabs.size()) + " tabs";
        }
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const std::string difference =
                differenceFrom(*chips[i], tabs[i], !tabs[i].isPinned, false);
            if (!difference.empty()) {
                report += "chip " + std::to_string(i) + ":" + difference + "; ";
            }
        }
    }
    return report;
}

class TabListGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds = 0.2)
    {
        MainQueue::runUntil([] { return false; }, seconds);
    }

    void TearDown() override
    {
        RootViewGuiTest::TearDown();
        if (harness) {
            harness->model.reset();
        }
        registry->removeAllControllers();
    }

    void page(const std::string& path, const std::string& title, double delaySeconds = 0)
    {
        server.route(path, {.status = 200,
                            .contentType = "text/html; charset=utf-8",
                            .body = "<!doctype html><title>" + title + "</title><p>" + title,
                            .delaySeconds = delaySeconds});
    }

    WindowHarness& makeWindow(BrowserWindowState state)
    {
        harness = testing::windowOverRegistry(std::move(state), registry);
        return *harness;
    }

    // Every tab of the window has finished loading and has its page's title.
    bool allLoaded(const std::vector<std::string>& titles)
    {
        std::vector<std::string> shown;
        for (const TabGroup& group : (*harness)->windowState().groups) {
            for (const Tab& tab : group.tabs) {
                if (tab.isLoading) {
                    return false;
                }
                shown.push_back(tab.title);
            }
        }
        return shown == titles;
    }

    // Waits for the list to show the model; says what it shows otherwise.
    void expectListShowsTheModel(const std::string& step, double seconds = 10)
    {
        std::string differences;
        const bool shown = MainQueue::runUntil(
            [&] {
                differences = listDifferences(*root, **harness);
                return differences.empty();
            },
            seconds);
        EXPECT_TRUE(shown) << step << ": " << differences;
    }

    std::string target() { return "--window " + std::to_string(testing::xWindowID(*window)) + " "; }

    // Where a click reaches the first widget of `cssClass`: the middle of its frame once it
    // is laid out there and nothing covers it. A widget made by the last change is shown
    // before it has a size (it sits at its parent's corner until the next frame is laid
    // out), and a loaded machine can hold that frame back for seconds: the pointer must
    // not go by the frame of a widget that is not laid out yet.
    std::optional<Bounds> clickableFrame(const std::string& cssClass)
    {
        const auto found = testing::findAllByClass(*root, cssClass);
        if (found.empty() || !found.front()->get_mapped()) {
            return std::nullopt;
        }
        Gtk::Widget& target = *found.front();
        const auto frame = testing::boundsIn(target, *window);
        if (!frame || frame->width < 1 || frame->height < 1) {
            return std::nullopt;
        }
        Gtk::Widget* picked =
            window->pick(frame->x + frame->width / 2, frame->y + frame->height / 2);
        // The widget under the middle is the target, a part of it or the box it sits in.
        if (!picked ||
            (picked != &target && !picked->is_ancestor(target) && !target.is_ancestor(*picked))) {
            return std::nullopt;
        }
        return frame;
    }

    // Moves the pointer onto the first widget of `cssClass` once a click there reaches it.
    void pointToFirst(const std::string& cssClass)
    {
        std::optional<Bounds> frame;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                frame = clickableFrame(cssClass);
                return frame.has_value();
            },
            30))
            << "no " << cssClass << " laid out where a click reaches it";
        pointTo(*frame);
    }

    void pointTo(const Bounds& frame)
    {
        ASSERT_TRUE(testing::xdotool("mousemove " + target() +
                                     std::to_string(int(frame.x + frame.width / 2)) + " " +
                                     std::to_string(int(frame.y + frame.height / 2))));
        settle(0.1);
    }

    // Ctrl+T, an address and Return; then a split; then a tab moved to the other pane; then
    // a click on a row. Each change leaves every row (and chip) showing its tab.
    void newTabSplitAndMove(BrowserTabPlacement placement)
    {
        if (!testing::onOwnDisplay()) {
            return;
        }
        page("/a", "Page A");
        page("/b", "Page B");
        page("/c", "Page C");
        const Tab first = Tab::fresh(URL::parse(server.url("/a")));
        BrowserWindowState state(UUID(), {TabGroup({first})});
        state.tabPlacement = placement;
        WindowHarness& window = makeWindow(state);
        presentRoot(window, 1180, 760, true);
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded({"Page A"}); }, 30));
        expectListShowsTheModel("the first page");

        // A click into the page gives the window the keyboard, as a person's would.
        this->window->present();
        pointToFirst("split-pane");
        ASSERT_TRUE(testing::xdotool("click 1"));
        MainQueue::runUntil([&] { return this->window->is_active(); }, 10);
        settle(0.3);
        // A loaded machine may lose the first press while the click is still being taken;
        // a person presses again.
        for (int press = 0; press < 2 && !window->isCommandPalettePresented(); ++press) {
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+t"));
            MainQueue::runUntil([&] { return window->isCommandPalettePresented(); }, 15);
        }
        ASSERT_TRUE(window->isCommandPalettePresented()) << "Ctrl+T opened no palette";
        settle(0.3);
        ASSERT_TRUE(testing::xdotool("type --delay 20 '" + server.url("/b") + "'"));
        ASSERT_TRUE(
            MainQueue::runUntil([&] { return window->commandQuery() == server.url("/b"); }, 20))
            << window->commandQuery();
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded({"Page A", "Page B"}); }, 30));
        expectListShowsTheModel("a new tab from the palette");

        window->split(URL::parse(server.url("/c")));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return allLoaded({"Page A", "Page B", "Page C"});
            },
            30));
        ASSERT_EQ(window->windowState().groups.size(), 2u);
        expectListShowsTheModel("a split");

        window->reorderTab(first.id, std::nullopt, 1);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return window->windowState().groups[1].tabs.size() == 2; }, 10));
        expectListShowsTheModel("a tab moved to the other pane");

        // A row (or with the tabs on top, a chip) answers a click: the first one (Page B,
        // alone in the first pane) is selected.
        const std::string rowClass =
            placement == BrowserTabPlacement::top ? "tab-chip" : "vertical-tab-row";
        ASSERT_EQ(testing::findAllByClass(*root, rowClass).size(), 3u);
        const UUID clicked = window->windowState().groups[0].tabs[0].id;
        window->focusGroup(1);
        // The chips of both panes were made again by the move: the pointer goes to the
        // first one once it is laid out, not to where it stood before its first frame.
        expectListShowsTheModel("the other pane focused");
        pointToFirst(rowClass);
        ASSERT_TRUE(testing::xdotool("click 1"));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                const auto focused = window->focusedTab();
                return focused && focused->id == clicked;
            },
            10))
            << "a click on the row did not select its tab";
        expectListShowsTheModel("a row clicked");
    }

    testing::LocalHTTPServer server;
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    std::unique_ptr<WindowHarness> harness;
};

TEST_F(TabListGuiTests, EveryRowShowsItsTabAfterANewTabASplitAndAMoveInTheSidebar)
{
    newTabSplitAndMove(BrowserTabPlacement::vertical);
}

TEST_F(TabListGuiTests, EveryRowShowsItsTabAfterANewTabASplitAndAMoveWithTabsOnTop)
{
    newTabSplitAndMove(BrowserTabPlacement::top);
}

// With twice as many busy loops as cores and the default renderer, every row shows what
// its tab is within two seconds of each change, and two seconds after the last load the
// window draws nothing more: a finished tab's spinner has stopped.
TEST_F(TabListGuiTests, RowsFollowTheirTabsWithinTwoSecondsAndGoQuietWithEveryCoreBusy)
{
    page("/login", "Login");
    page("/index", "Index Page", 0.3);
    page("/q0", "Q0", 0.3);
    page("/q1", "Q1", 0.3);
    const Tab login = Tab::fresh(URL::parse(server.url("/login")));
    WindowHarness& window = makeWindow(BrowserWindowState(UUID(), {TabGroup({login})}));
    presentRoot(window, 1180, 760, true);
    ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded({"Login"}); }, 30));
    expectListShowsTheModel("the first page");

    BusyProcesses busy;
    // The longest time the list showed something else than the model, from the first
    // change it had not shown yet.
    std::optional<std::chrono::steady_clock::time_point> unshownSince;
    double longest = 0;
    std::string lastDifference;
    auto changed = window->changed.connect([&] {
        if (!unshownSince) {
            unshownSince = std::chrono::steady_clock::now();
        }
    });
    const auto watch = [&](const std::vector<std::string>& titles, double seconds) {
        return MainQueue::runUntil(
            [&] {
                const std::string difference = listDifferences(*root, *window);
                if (unshownSince) {
                    const double waited = std::chrono::duration<double>(
                                              std::chrono::steady_clock::now() - *unshownSince)
                                              .count();
                    if (difference.empty()) {
                        unshownSince.reset();
                    } else if (waited > longest) {
                        longest = waited;
                        lastDifference = difference;
                    }
                }
                return difference.empty() && allLoaded(titles);
            },
            seconds);
    };

    window->navigateActiveTab(*URL::parse(server.url("/index")));
    EXPECT_TRUE(watch({"Index Page"}, 25)) << listDifferences(*root, *window);
    window->newTab(URL::parse(server.url("/q0")));
    EXPECT_TRUE(watch({"Index Page", "Q0"}, 25)) << listDifferences(*root, *window);
    window->split(URL::parse(server.url("/q1")));
    EXPECT_TRUE(watch({"Index Page", "Q0", "Q1"}, 25)) << listDifferences(*root, *window);
    changed.disconnect();
    EXPECT_LT(longest, 2.0) << "the list lagged the model: " << lastDifference;

    // Quiet: two seconds after the last load, under a twentieth of a core for two seconds.
    settle(2);
    const double before = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    settle(2);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = (processorSeconds() - before) / elapsed;
    EXPECT_LT(share, 0.05) << "the idle window still uses " << share << " of a core";
    EXPECT_EQ(listDifferences(*root, *window), "");
}

} // namespace
} // namespace tavrin
