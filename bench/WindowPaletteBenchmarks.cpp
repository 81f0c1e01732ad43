// One keystroke in the palette: `updateCommandQuery` recomputes every local row at once
// (tabs, history, the typed address or search, commands), with 200 open tabs in two
// windows, every command of the table registered and a library of 100,000 history rows
// on disk. Target: under 8 ms median for each kind of text.
// The palette's views (under a display): opening it to its first painted frame and to the
// first frame in which it can be seen (target under 50 ms), and the list's update for one
// keystroke, view part only, in a window of 200 tabs (rows are built as they scroll into
// view; target under 4 ms).
//   build/bench/WindowPaletteBenchmarks --benchmark_repetitions=5
//   xvfb-run -a build/bench/WindowPaletteBenchmarks --benchmark_filter=view

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "Interface/Palette/CommandPaletteView.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

// Every window over one library database on disk holding 100,000 history rows.
class LibraryWindowServices final : public WindowServicesFactory {
public:
    explicit LibraryWindowServices(const std::filesystem::path& file)
        : store_(std::make_shared<SQLiteDatabase>(file.string()))
    {
        store_.database()->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO history_entries (url, title, last_visited, visit_count) "
            "SELECT 'https://site' || i || '.test/', 'Site ' || i, 1700000000 + i, 1 FROM n");
    }
    WindowServices makeWindowServices() override
    {
        WindowServices services = fakes_.makeWindowServices();
        services.libraryStores = store_.libraryStores();
        return services;
    }

private:
    BrowserDataStore store_;
    FakeWindowServices fakes_;
};

void keystroke(benchmark::State& state, CommandPaletteMode mode, const char* text)
{
    TemporaryDirectory libraryFolder;
    auto library = std::make_shared<LibraryWindowServices>(libraryFolder / "Tavrin.sqlite");
    BrowserWorkspace workspace;
    workspace.windows.push_back(WindowHarness::windowWithGroups(2, 50));
    workspace.windows.push_back(WindowHarness::windowWithGroups(2, 50));
    CoordinatorHarness app({
        .storedWorkspace = workspace,
        .customize =
            [&](BrowserAppCoordinator::Parameters& parameters) {
                parameters.windowServices = library;
            },
    });
    app.settle();
    auto window = app.window(0);
    for (const Command& command : window->commandBus().commands()) {
        window->commandBus().registerCommand(command.id, [](const CommandPayload&) {});
    }
    window->openCommandPalette(mode);

    // Alternating with the empty text keeps each timed keystroke a change of the text.
    for (auto _ : state) {
        state.PauseTiming();
        window->updateCommandQuery("");
        state.ResumeTiming();
        window->updateCommandQuery(text);
    }
    state.counters["tabs"] = static_cast<double>(window->windowState().allTabs().size() +
                                                 app.window(1)->windowState().allTabs().size());
    state.counters["commands"] = static_cast<double>(window->commandBus().commands().size());
    state.counters["rows"] = static_cast<double>(window->suggestions().size());
    app.scheduler->advance(1);
}

BENCHMARK_CAPTURE(keystroke, searchOneLetter, CommandPaletteMode::search, "s")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, searchWord, CommandPaletteMode::search, "site")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, searchAddress, CommandPaletteMode::search, "https://site5.test/")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, commandsWord, CommandPaletteMode::commands, "tab")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, tabSwitcherWord, CommandPaletteMode::tabSwitcher, "g1")
    ->Unit(benchmark::kMillisecond);

// --- The views

bool hasDisplay()
{
    return testing::initializeGtk();
}

// Runs the main loop until the widget's window has painted a frame with it mapped (and,
// when given, `shown` true of it).
bool waitForPaintedFrame(Gtk::Widget& widget, std::function<bool(Gtk::Widget&)> shown = {})
{
    bool painted = false;
    auto clock = widget.get_frame_clock();
    if (!clock) {
        return MainQueue::runUntil([&] { return widget.get_mapped(); }, 5);
    }
    struct Watch {
        Gtk::Widget* widget;
        bool* painted;
        std::function<bool(Gtk::Widget&)>* shown;
    } watch{&widget, &painted, &shown};
    const gulong handler = g_signal_connect_swapped(
        clock->gobj(), "after-paint", G_CALLBACK(+[](Watch* w) {
            *w->painted = w->widget->get_mapped() && (!*w->shown || (*w->shown)(*w->widget));
        }),
        &watch);
    const bool done = MainQueue::runUntil([&] { return painted; }, 5);
    g_signal_handler_disconnect(clock->gobj(), handler);
    return done;
}

// The surface enters scaled to 0.98 and clear, and grows and fades in together: a frame
// drawn above 0.98 is one in which the palette can be seen.
bool drawnAboveEntranceScale(Gtk::Widget& surface)
{
    Gtk::Widget* parent = surface.get_parent();
    const auto drawn = parent ? boundsIn(surface, *parent) : std::nullopt;
    return drawn && surface.get_width() > 0 && drawn->width / surface.get_width() > 0.981;
}

void viewPaletteOpenToFrame(benchmark::State& state, bool visible)
{
    if (!hasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 20)});
    Gtk::Window window;
    window.set_default_size(1180, 760);
    auto* root = Gtk::make_managed<BrowserRootView>(harness.model);
    window.set_child(*root);
    window.present();
    MainQueue::runUntil([&] { return root->get_mapped() && root->get_width() > 0; }, 10);
    MainQueue::runUntil([] { return false; }, 0.3);
    auto* layer = dynamic_cast<CommandPaletteView*>(root->layer(BrowserRootLayer::commandPalette));
    if (!layer) {
        state.SkipWithError("no palette layer");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        harness->openCommandPalette(CommandPaletteMode::search);
        if (!waitForPaintedFrame(
                layer->surface(),
                visible ? std::function<bool(Gtk::Widget&)>(drawnAboveEntranceScale) : nullptr)) {
            state.SkipWithError("the palette was never painted");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        harness->closeCommandPalette();
        MainQueue::runUntil([&] { return !layer->get_visible(); }, 5);
    }
    window.close();
}
// The first frame with the palette mapped (it starts clear), and the first in which it shows.
BENCHMARK_CAPTURE(viewPaletteOpenToFrame, firstFrame, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(viewPaletteOpenToFrame, firstVisibleFrame, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// Two texts that each match many rows: each timed update replaces the whole list.
void viewKeystrokeListUpdate(benchmark::State& state, CommandPaletteMode mode, const char* first,
                             const char* second)
{
    if (!hasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(4, 50)});
    Gtk::Window window;
    window.set_default_size(614, 516);
    auto* surface = Gtk::make_managed<CommandPaletteSurface>(harness.model);
    window.set_child(*surface);
    window.present();
    MainQueue::runUntil([&] { return surface->get_mapped() && surface->get_width() > 0; }, 10);
    harness->openCommandPalette(mode);
    const char* texts[] = {first, second};
    std::size_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        harness->updateCommandQuery(texts[turn++ % 2]);
        state.ResumeTiming();
        surface->update();
        // The new rows' layout, as the next frame would do it.
        surface->size_allocate(Gtk::Allocation(0, 0, surface->get_width(), surface->get_height()),
                               -1);
    }
    state.counters["suggestions"] = static_cast<double>(harness->suggestions().size());
    state.counters["sections"] = static_cast<double>(harness->suggestionSections().size());
    state.counters["builtRows"] = static_cast<double>(surface->builtRowCount());
    window.close();
    MainQueue::runUntil([] { return false; }, 0.05);
}
// The 50 tabs of one pane, then of another: the tab switcher lists 50 rows in one section.
BENCHMARK_CAPTURE(viewKeystrokeListUpdate, tabSwitcher, CommandPaletteMode::tabSwitcher, "g1", "g2")
    ->Unit(benchmark::kMillisecond);
// Commands in several sections.
BENCHMARK_CAPTURE(viewKeystrokeListUpdate, commands, CommandPaletteMode::commands, "e", "o")
    ->Unit(benchmark::kMillisecond);

} // namespace
