// One keystroke in the palette: `updateCommandQuery` recomputes every local row at once
// (tabs, history, the typed address or search, commands), with 200 open tabs in two
// windows, every command of the table registered and a library of 100,000 history rows
// on disk. Target: under 8 ms median for each kind of text.
//   build/bench/WindowPaletteBenchmarks --benchmark_repetitions=5

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <benchmark/benchmark.h>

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

} // namespace
