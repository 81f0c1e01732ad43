// One keystroke in the palette: `updateCommandQuery` recomputes every local row at once
// (tabs, history, the typed address or search, commands), with 200 open tabs in two
// windows, every command of the table registered and a library of 100,000 history rows
// on disk. Target: under 8 ms median for each kind of text.
// The palette's views (under a display): opening it to its first painted frame and to the
// first frame in which it can be seen (target under 50 ms), and the list's update for one
// keystroke, view part only, in a window of 200 tabs (rows are built as they scroll into
// view; target under 4 ms).
// Two megabytes pasted at once, the whole palette step: the model's update of the query,
// the suggestion service, and the list the view shows (target: 50 ms of CPU), against a
// bare text entry taking the same paste (what GTK spends on the text itself).
//   build/bench/WindowPaletteBenchmarks --benchmark_repetitions=5
//   scripts/run-bench build/bench/WindowPaletteBenchmarks --benchmark_filter=view
//   scripts/run-bench build/bench/WindowPaletteBenchmarks --benchmark_filter=Paste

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

#include <algorithm>
#include <chrono>
#include <ctime>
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

// Two megabytes pasted into the field: words, a host before words (a search either way),
// an address with a long path (opened as an address), one word with no blank, accented
// words, and a prepended mark before every blank.
constexpr std::size_t pastedBytes = 2'000'000;

std::string pasted(std::string_view start, std::string_view piece)
{
    std::string text(start);
    text.reserve(pastedBytes + start.size() + piece.size());
    while (text.size() < pastedBytes) {
        text += piece;
    }
    return text;
}

const std::string& pastedText(int kind)
{
    static const std::string texts[] = {
        pasted("", "word "),
        pasted("example.com/", "word "),
        pasted("https://example.com/", "abcdefgh/"),
        pasted("", "x"),
        pasted("", "\u00e9t\u00e9 "),
        pasted("example.com/", "\u0600 "),
    };
    return texts[kind];
}

// The model's part: the query's update, every local row, the published lists.
void modelPaste(benchmark::State& state, CommandPaletteMode mode, int kind)
{
    const std::string& text = pastedText(kind);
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
    for (auto _ : state) {
        state.PauseTiming();
        window->updateCommandQuery("");
        state.ResumeTiming();
        window->updateCommandQuery(text);
    }
    state.counters["rows"] = static_cast<double>(window->suggestions().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    app.scheduler->advance(1);
}

constexpr int pastedWords = 0;
constexpr int pastedHostThenWords = 1;
constexpr int pastedAddress = 2;
constexpr int pastedOneWord = 3;
constexpr int pastedAccentedWords = 4;
constexpr int pastedPrependedMarks = 5;

BENCHMARK_CAPTURE(modelPaste, searchWords, CommandPaletteMode::search, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, searchHostThenWords, CommandPaletteMode::search, pastedHostThenWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, searchAddress, CommandPaletteMode::search, pastedAddress)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, searchOneWord, CommandPaletteMode::search, pastedOneWord)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, searchAccentedWords, CommandPaletteMode::search, pastedAccentedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, searchPrependedMarks, CommandPaletteMode::search, pastedPrependedMarks)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, newTabWords, CommandPaletteMode::newTab, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, newTabAddress, CommandPaletteMode::newTab, pastedAddress)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, commandsWords, CommandPaletteMode::commands, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, commandsAccentedWords, CommandPaletteMode::commands,
                  pastedAccentedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, tabSwitcherWords, CommandPaletteMode::tabSwitcher, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modelPaste, themesWords, CommandPaletteMode::themes, pastedWords)
    ->Unit(benchmark::kMillisecond);

// --- The views

bool hasDisplay()
{
    return testing::initializeGtk();
}

// Every wait below is for its condition: the bound only keeps a broken run from hanging
// for ever, and lies far past what the busiest machine takes (a frame on a software
// rasteriser under full load takes seconds).
constexpr double conditionBound = 600;

// Runs the main loop until the widget's window has painted a frame with it mapped (and,
// when given, `shown` true of it). The window may get a new surface while this waits (GTK
// realizes a window again when its title bar is set after it was realized, and the old
// surface's frame clock is disposed with every handler on it): the watch follows the
// widget to its current frame clock, or it would wait for a clock that paints no more.
bool waitForPaintedFrame(Gtk::Widget& widget, std::function<bool(Gtk::Widget&)> shown = {})
{
    bool painted = false;
    struct Watch {
        Gtk::Widget* widget;
        bool* painted;
        std::function<bool(Gtk::Widget&)>* shown;
    } watch{&widget, &painted, &shown};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(conditionBound);
    while (!painted) {
        auto clock = widget.get_frame_clock();
        if (!clock) {
            return MainQueue::runUntil([&] { return widget.get_mapped(); }, conditionBound);
        }
        const gulong handler = g_signal_connect_swapped(
            clock->gobj(), "after-paint", G_CALLBACK(+[](Watch* w) {
                *w->painted =
                    w->widget->get_mapped() && (!*w->shown || (*w->shown)(*w->widget));
            }),
            &watch);
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        MainQueue::runUntil([&] { return painted || widget.get_frame_clock() != clock; },
                            std::max(left, 0.0));
        // A disposed clock has dropped its handlers already.
        if (g_signal_handler_is_connected(clock->gobj(), handler)) {
            g_signal_handler_disconnect(clock->gobj(), handler);
        }
        if (!painted && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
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
    if (!MainQueue::runUntil([&] { return root->get_mapped() && root->get_width() > 0; },
                             conditionBound) ||
        !waitForPaintedFrame(*root)) {
        state.SkipWithError("the window was never painted");
        return;
    }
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
        if (!MainQueue::runUntil([&] { return !layer->get_visible(); }, conditionBound)) {
            state.SkipWithError("the palette never closed");
            break;
        }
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
    if (!MainQueue::runUntil([&] { return surface->get_mapped() && surface->get_width() > 0; },
                             conditionBound)) {
        state.SkipWithError("the palette was never mapped");
        return;
    }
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
    MainQueue::runUntil([&] { return !window.get_visible(); }, conditionBound);
}
// The 50 tabs of one pane, then of another: the tab switcher lists 50 rows in one section.
BENCHMARK_CAPTURE(viewKeystrokeListUpdate, tabSwitcher, CommandPaletteMode::tabSwitcher, "g1", "g2")
    ->Unit(benchmark::kMillisecond);
// Commands in several sections.
BENCHMARK_CAPTURE(viewKeystrokeListUpdate, commands, CommandPaletteMode::commands, "e", "o")
    ->Unit(benchmark::kMillisecond);

// A paste into the palette's field, as a person makes it: the field's change reaches the
// model, which lists its rows, and the surface shows them and lays itself out. The field
// is emptied between pastes without timing.
void viewPaste(benchmark::State& state, CommandPaletteMode mode, int kind)
{
    if (!hasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    const std::string& text = pastedText(kind);
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(4, 50)});
    Gtk::Window window;
    window.set_default_size(614, 516);
    auto* surface = Gtk::make_managed<CommandPaletteSurface>(harness.model);
    window.set_child(*surface);
    window.present();
    if (!MainQueue::runUntil([&] { return surface->get_mapped() && surface->get_width() > 0; },
                             conditionBound)) {
        state.SkipWithError("the palette was never mapped");
        return;
    }
    harness->openCommandPalette(mode);
    surface->update();
    for (auto _ : state) {
        state.PauseTiming();
        surface->searchField().set_text("");
        surface->update();
        surface->size_allocate(Gtk::Allocation(0, 0, surface->get_width(), surface->get_height()),
                               -1);
        state.ResumeTiming();
        surface->searchField().set_text(text);
        surface->update();
        surface->size_allocate(Gtk::Allocation(0, 0, surface->get_width(), surface->get_height()),
                               -1);
    }
    state.counters["queryBytes"] = static_cast<double>(harness->commandQuery().size());
    state.counters["suggestions"] = static_cast<double>(harness->suggestions().size());
    window.close();
    MainQueue::runUntil([&] { return !window.get_visible(); }, conditionBound);
}
BENCHMARK_CAPTURE(viewPaste, searchWords, CommandPaletteMode::search, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(viewPaste, searchAddress, CommandPaletteMode::search, pastedAddress)
    ->Unit(benchmark::kMillisecond);
// A host, then U+0600 and a blank repeated: text GTK shapes right to left in its entry.
BENCHMARK_CAPTURE(viewPaste, searchPrependedMarks, CommandPaletteMode::search,
                  pastedPrependedMarks)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(viewPaste, newTabWords, CommandPaletteMode::newTab, pastedWords)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(viewPaste, commandsWords, CommandPaletteMode::commands, pastedWords)
    ->Unit(benchmark::kMillisecond);

// The yardstick: a bare entry of the same width taking the same paste and laying itself out.
void viewPasteBareEntry(benchmark::State& state, int kind)
{
    if (!hasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    const std::string& text = pastedText(kind);
    Gtk::Window window;
    window.set_default_size(614, 516);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_valign(Gtk::Align::START);
    window.set_child(*entry);
    window.present();
    if (!MainQueue::runUntil([&] { return entry->get_mapped() && entry->get_width() > 0; },
                             conditionBound)) {
        state.SkipWithError("the entry was never mapped");
        return;
    }
    const Gtk::Allocation allocation(0, 0, entry->get_width(), entry->get_height());
    for (auto _ : state) {
        state.PauseTiming();
        entry->set_text("");
        entry->size_allocate(allocation, -1);
        state.ResumeTiming();
        entry->set_text(text);
        entry->size_allocate(allocation, -1);
    }
    window.close();
    MainQueue::runUntil([&] { return !window.get_visible(); }, conditionBound);
}
BENCHMARK_CAPTURE(viewPasteBareEntry, words, pastedWords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(viewPasteBareEntry, address, pastedAddress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(viewPasteBareEntry, prependedMarks, pastedPrependedMarks)
    ->Unit(benchmark::kMillisecond);

// The palette's paste and the bare entry's, interleaved in one run so that both meet the
// same load: each round pastes into both (the order swapped every round) and records the
// main thread's CPU time of each step. Reports the medians of both and GTK's share (the
// bare entry's median over the palette's).
double threadCPUMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

void viewPasteAgainstBareEntry(benchmark::State& state, int kind)
{
    if (!hasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    const std::string& text = pastedText(kind);
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(4, 50)});
    Gtk::Window paletteWindow;
    paletteWindow.set_default_size(614, 516);
    auto* surface = Gtk::make_managed<CommandPaletteSurface>(harness.model);
    paletteWindow.set_child(*surface);
    paletteWindow.present();
    Gtk::Window entryWindow;
    entryWindow.set_default_size(614, 516);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_valign(Gtk::Align::START);
    entryWindow.set_child(*entry);
    entryWindow.present();
    if (!MainQueue::runUntil(
            [&] {
                return surface->get_mapped() && surface->get_width() > 0 && entry->get_mapped() &&
                       entry->get_width() > 0;
            },
            conditionBound)) {
        state.SkipWithError("the palette or the entry was never mapped");
        return;
    }
    harness->openCommandPalette(CommandPaletteMode::search);
    surface->update();
    const Gtk::Allocation entryAllocation(0, 0, entry->get_width(), entry->get_height());
    const auto pasteIntoPalette = [&] {
        surface->searchField().set_text("");
        surface->update();
        surface->size_allocate(Gtk::Allocation(0, 0, surface->get_width(), surface->get_height()),
                               -1);
        const double start = threadCPUMilliseconds();
        surface->searchField().set_text(text);
        surface->update();
        surface->size_allocate(Gtk::Allocation(0, 0, surface->get_width(), surface->get_height()),
                               -1);
        return threadCPUMilliseconds() - start;
    };
    const auto pasteIntoEntry = [&] {
        entry->set_text("");
        entry->size_allocate(entryAllocation, -1);
        const double start = threadCPUMilliseconds();
        entry->set_text(text);
        entry->size_allocate(entryAllocation, -1);
        return threadCPUMilliseconds() - start;
    };
    std::vector<double> palette, bare;
    int round = 0;
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            palette.push_back(pasteIntoPalette());
            bare.push_back(pasteIntoEntry());
        } else {
            bare.push_back(pasteIntoEntry());
            palette.push_back(pasteIntoPalette());
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["palette_cpu_ms"] = median(palette);
    state.counters["bare_entry_cpu_ms"] = median(bare);
    state.counters["gtk_share"] = median(palette) > 0 ? median(bare) / median(palette) : 0;
    paletteWindow.close();
    entryWindow.close();
    MainQueue::runUntil([&] { return !paletteWindow.get_visible() && !entryWindow.get_visible(); },
                        conditionBound);
}
BENCHMARK_CAPTURE(viewPasteAgainstBareEntry, prependedMarks, pastedPrependedMarks)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
