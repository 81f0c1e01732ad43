// Keys typed at full speed right after a chord that shows a new place (the palette, the
// find field, a new pane and then the palette) reach that place, in order and whole, with
// the page's web view having had the keyboard before the chord. The chord and every key
// are queued in one go while the main loop stands still, so every key is waiting before
// the chord's command has run; every core of the machine is busy meanwhile.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Palette/CommandPaletteView.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;


// The key name xdotool presses for a character of an address or a word.
std::string keyName(char character)
{
    switch (character) {
    case '.':
        return "period";
    case ':':
        return "colon";
    case '/':
        return "slash";
    default:
        return std::string(1, character);
    }
}

// What the burst is to end in.
enum class Outcome {
    addressLoadsInNewTab,     // the typed address loads in a tab other than the first
    addressLoadsInFirstTab,   // the typed address loads in the tab the window started with
    findFieldHoldsWord,       // the find field and the tab's find query hold the word
};

struct ChordBurst {
    const char* name;
    ViewMode viewMode;
    // The chords, then the text typed, then Return when `pressesReturn`.
    const char* chords;
    bool typesAddress; // the loopback address of "/typed", else `word`
    const char* word;
    bool pressesReturn;
    Outcome outcome;
};

class KeysAfterChordGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds) { MainQueue::runUntil([] { return false; }, seconds); }

    // One try of a row in a window of its own.
    void tryOnce(const ChordBurst& row, bool busy, int attempt)
    {
        SCOPED_TRACE(std::string(row.name) + (busy ? ", busy" : ", quiet") + ", try " +
                     std::to_string(attempt));
        testing::LocalHTTPServer server;
        // The page shows in its title any typing key it is given (the chords' modifier
        // presses go on to it as ever): none of the burst's keys is the page's.
        server.route("/start",
                     {200, "text/html; charset=utf-8",
                      "<!doctype html><title>Start</title><body style='margin:0;height:100vh'>"
                      "<p>a part of the page, part two</p><script>"
                      "addEventListener('keydown', e => {"
                      " if (e.key.length == 1 || e.key == 'Enter') {"
                      " document.title = 'page key ' + e.key; } });"
                      "</script></body>"});
        server.route("/typed", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>Typed page</title><p>typed</p>"});
        auto profile = WebKitBrowserProfile::incognito();
        auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
        const Tab start = Tab::fresh(URL::parse(server.url("/start")));
        BrowserWindowState state(UUID(), {TabGroup({start})});
        state.viewMode = row.viewMode;
        WindowHarness harness({.windowState = state,
                               .customize = [&](BrowserViewModel::Parameters& parameters) {
                                   parameters.tabRegistry = registry;
                                   parameters.scheduler = registry->scheduler();
                               }});
        presentRoot(harness, 1180, 760);
        auto shows = [&](const std::string& title) {
            const auto tab = harness->focusedTab();
            return tab && !tab->isLoading && tab->title == title;
        };
        ASSERT_TRUE(MainQueue::runUntil([&] { return shows("Start"); }, 60));
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
        // The page's view takes the keyboard, as after a click into the page.
        auto engine = harness->engine(start.id);
        ASSERT_NE(engine, nullptr);
        GtkWidget* page = GTK_WIDGET(WebKitTabController::webViewOf(*engine));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return gtk_widget_grab_focus(page) && gtk_widget_has_focus(page); }, 20));
        settle(0.2);
        ASSERT_TRUE(gtk_widget_has_focus(page));

        const std::string typed = row.typesAddress
                                      ? "127.0.0.1:" + std::to_string(server.port()) + "/typed"
                                      : std::string(row.word);
        // Every key by its name in one run of key presses, Return the real Return key.
        std::string burst = std::string("key --delay 0 ") + row.chords;
        for (const char character : typed) {
            burst += " " + keyName(character);
        }
        if (row.pressesReturn) {
            burst += " Return";
        }
        {
            std::optional<testing::BusyCores> cores;
            if (busy) {
                cores.emplace();
            }
            // One xdotool run: the main loop stands still until every key is queued.
            ASSERT_TRUE(testing::xdotool(burst));
            switch (row.outcome) {
            case Outcome::addressLoadsInNewTab:
            case Outcome::addressLoadsInFirstTab:
                EXPECT_TRUE(MainQueue::runUntil([&] { return shows("Typed page"); }, 30))
                    << "the focused tab shows \"" << harness->focusedTab()->title
                    << "\", the palette " << (harness->isCommandPalettePresented() ? "open" : "closed")
                    << " holding \"" << harness->commandQuery() << "\"";
                break;
            case Outcome::findFieldHoldsWord:
                EXPECT_TRUE(MainQueue::runUntil(
                    [&] { return harness->findState(start.id).query == typed; }, 30))
                    << "the find field holds \"" << harness->findState(start.id).query << "\"";
                break;
            }
        }
        // Whatever else was still on its way has arrived.
        settle(0.5);
        switch (row.outcome) {
        case Outcome::addressLoadsInNewTab:
        case Outcome::addressLoadsInFirstTab: {
            const auto focused = harness->focusedTab();
            ASSERT_TRUE(focused.has_value());
            ASSERT_TRUE(focused->url.has_value());
            EXPECT_EQ(focused->url->absoluteString(), "http://" + typed);
            EXPECT_EQ(focused->id == start.id, row.outcome == Outcome::addressLoadsInFirstTab);
            EXPECT_FALSE(harness->isCommandPalettePresented());
            break;
        }
        case Outcome::findFieldHoldsWord: {
            EXPECT_EQ(harness->findState(start.id).query, typed);
            auto* focus = dynamic_cast<Gtk::Editable*>(window->get_focus());
            ASSERT_NE(focus, nullptr) << "no text field has the keyboard";
            EXPECT_EQ(focus->get_text().raw(), typed);
            break;
        }
        }
        for (const Tab& tab : harness->windowState().allTabs()) {
            EXPECT_EQ(tab.title.rfind("page key", 0), std::string::npos)
                << "the page took a key: " << tab.title;
        }
        window->close();
        window.reset();
        settle(0.05);
        harness.model.reset();
        registry->removeAllControllers();
    }

    // The rows of one kind of place the chord shows, each tried `tries` times.
    void runTable(const char* kind, bool busy, int tries)
    {
        if (!testing::onOwnDisplay()) {
            return;
        }
        const ChordBurst rows[] = {
            {"Ctrl+T, address, Return", ViewMode::standard, "ctrl+t", true, "", true,
             Outcome::addressLoadsInNewTab},
            {"Ctrl+L, address, Return", ViewMode::standard, "ctrl+l", true, "", true,
             Outcome::addressLoadsInFirstTab},
            {"Ctrl+F, word", ViewMode::standard, "ctrl+f", false, "part", false,
             Outcome::findFieldHoldsWord},
            {"zen: Ctrl+F, word", ViewMode::zen, "ctrl+f", false, "part", false,
             Outcome::findFieldHoldsWord},
            {"Ctrl+\\, Ctrl+L, address, Return", ViewMode::standard, "ctrl+backslash ctrl+l", true,
             "", true, Outcome::addressLoadsInNewTab},
            {"zen: Ctrl+\\, Ctrl+L, address, Return", ViewMode::zen, "ctrl+backslash ctrl+l", true,
             "", true, Outcome::addressLoadsInNewTab},
        };
        const std::string wanted = kind;
        for (const ChordBurst& row : rows) {
            const std::string chords = row.chords;
            const std::string rowKind = chords == "ctrl+f"             ? "FindField"
                                        : chords.find("backslash") != std::string::npos ? "NewPane"
                                                                        : "Palette";
            if (rowKind != wanted) {
                continue;
            }
            for (int attempt = 1; attempt <= tries; ++attempt) {
                tryOnce(row, busy, attempt);
            }
        }
    }
};

// One test for each place a chord shows (the palette, the find field, a new pane then the
// palette), quiet and with every core busy, so that each stays short on a loaded machine.
class KeysAfterEachChordGuiTests : public KeysAfterChordGuiTests,
                                   public ::testing::WithParamInterface<std::tuple<std::string, bool>> {
};

TEST_P(KeysAfterEachChordGuiTests, EveryKeyTypedRightAfterAChordReachesTheNewPlaceInOrder)
{
    const auto [kind, busy] = GetParam();
    runTable(kind.c_str(), busy, 3);
}

INSTANTIATE_TEST_SUITE_P(
    PlaceAndLoad, KeysAfterEachChordGuiTests,
    ::testing::Combine(::testing::Values(std::string("Palette"), std::string("FindField"),
                                         std::string("NewPane")), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
        return std::get<0>(info.param) +
               (std::get<1>(info.param) ? "WithEveryCoreBusy" : "Quiet");
    });

} // namespace
} // namespace tavrin
