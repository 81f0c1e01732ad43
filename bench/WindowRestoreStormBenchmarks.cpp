// The restore storm: the coordinator restores 8 windows x 4 groups x 20 tabs, every tab's
// engine is made (as the switcher or an agent would), and each of the 640 fake engines
// reports start, commit, title, favicon and finish through the registry's deferred
// delivery, with the workspace written to a JSON session file and a library of 100,000
// history rows on disk.
//   build/bench/WindowRestoreStormBenchmarks --benchmark_repetitions=5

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

// Counts the workspace writes that reach the session file.
class CountingFileStore final : public SessionStore {
public:
    explicit CountingFileStore(std::shared_ptr<SessionStore> file) : file_(std::move(file)) {}
    std::optional<BrowserWindowState> loadWindowState() override
    {
        return file_->loadWindowState();
    }
    void saveWindowState(const BrowserWindowState& window) override
    {
        // Counted before forwarding, so a save that throws in the wrapped store still counts as a
        // write.
        ++writes;
        file_->saveWindowState(window);
    }
    std::optional<BrowserWorkspace> loadWorkspace() override { return file_->loadWorkspace(); }
    void saveWorkspace(const BrowserWorkspace& workspace) override
    {
        ++writes;
        file_->saveWorkspace(workspace);
    }
    // Public so that the benchmark can zero it after seeding the file and read it around a phase.
    // Window saves and workspace saves share this one count, and loads leave it alone.
    int writes = 0;

private:
    std::shared_ptr<SessionStore> file_;
};

// Every window over one library database on disk holding 100,000 history rows.
class LibraryWindowServices final : public WindowServicesFactory {
public:
    explicit LibraryWindowServices(const std::filesystem::path& file)
        : store_(std::make_shared<SQLiteDatabase>(file.string()))
    {
        // One statement generates i from 1 to 100000 and inserts a row for each, so SQLite commits
        // them together rather than row by row. Each row has its own url, and last_visited rises
        // with i from 1700000001 to 1700100000.
        store_.database()->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO history_entries (url, title, last_visited, visit_count) "
            "SELECT 'https://site' || i || '.test/', 'Site ' || i, 1700000000 + i, 1 FROM n");
    }
    WindowServices makeWindowServices() override
    {
        // The fakes supply the rest of the services and only the library stores are replaced. Each
        // call hands out stores of the same store_, so all the windows share one database.
        WindowServices services = fakes_.makeWindowServices();
        services.libraryStores = store_.libraryStores();
        return services;
    }

private:
    BrowserDataStore store_;
    FakeWindowServices fakes_;
};

void BM_RestoreStormOf640ReportingTabs(benchmark::State& state)
{
    TemporaryDirectory libraryFolder;
    // Built once, outside the timed loop, so filling the history table is not measured. It is
    // declared after its folder and is therefore released before the folder goes.
    auto library = std::make_shared<LibraryWindowServices>(libraryFolder / "Tavrin.sqlite");
    BrowserWorkspace workspace;
    for (int w = 0; w < 8; ++w) {
        workspace.windows.push_back(WindowHarness::windowWithGroups(4, 20));
    }
    std::size_t changes = 0;
    std::size_t turnsWithChanges = 0;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TemporaryDirectory directory;
        auto store = std::make_shared<CountingFileStore>(
            std::make_shared<JSONFileSessionStore>(directory / "session.json"));
        // Seeding goes through the counting store and adds one write, which is why the count is
        // zeroed right after.
        store->saveWorkspace(workspace);
        store->writes = 0;
        state.ResumeTiming();

        // Built with the timer running, so the restore itself is part of the figure.
        CoordinatorHarness app({
            .storedWorkspace = workspace,
            .customize =
                [&](BrowserAppCoordinator::Parameters& parameters) {
                    parameters.sessionService = std::make_shared<SessionService>(store);
                    parameters.windowServices = library;
                },
        });
        app.settle();
        std::vector<FakeBrowserEngine*> engines;
        for (const auto& window : app->windows()) {
            for (const Tab& tab : window->windowState().allTabs()) {
                // Called for its effect: asking for the controller makes the tab's engine, which
                // the next line then looks up by tab id.
                window->controller(tab);
                engines.push_back(app.engine(tab.id));
            }
        }
        app.settle();
        // Taken once the work of restoring and engine making has settled, so the reported writes
        // are those made while the engines report.
        const int writesBefore = store->writes;
        int stage = 0;
        // Loading is switched on first so that switching it off in the last stage is a real
        // change. The second stage extends the address the tab already has, so it needs a tab with
        // a url.
        const std::function<void(Tab&)> stages[] = {
            [](Tab& tab) { tab.isLoading = true; },
            [](Tab& tab) { tab.url = URL::parse(tab.url->absoluteString() + "page"); },
            [](Tab& tab) { tab.title = "Loaded " + tab.title; },
            [](Tab& tab) { tab.faviconURL = URL::parse("https://icons.test/f.png"); },
            [](Tab& tab) { tab.isLoading = false; },
        };
        // Reset in each iteration, so the counters describe the last one. With 5 stages over 640
        // engines, changes ends at 3200.
        changes = 0;
        turnsWithChanges = 0;
        for (const auto& mutation : stages) {
            for (FakeBrowserEngine* engine : engines) {
                engine->report(mutation);
                ++changes;
            }
            // One main-loop turn delivers this stage's reports.
            while (app.scheduler->pendingCount() > 0) {
                // Work that schedules more work leaves something pending and costs another pass,
                // so turns can exceed one per stage.
                app.scheduler->runPending();
                ++turnsWithChanges;
            }
            ++stage;
        }
        // Read before the teardown below, so a save made while closing is not counted.
        writes = store->writes - writesBefore;
        state.PauseTiming();
        {
            // Moving the harness into this inner scope destroys its contents while the timer is
            // paused. Left in app, they would be torn down at the end of the loop body, after
            // timing has resumed.
            CoordinatorHarness discard = std::move(app);
        }
        state.ResumeTiming();
    }
    // A fixed figure from the workspace's shape, 8 x 4 x 20, not a measured one.
    state.counters["engines"] = 640;
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["turns"] = static_cast<double>(turnsWithChanges);
    state.counters["writes"] = writes;
}
BENCHMARK(BM_RestoreStormOf640ReportingTabs)->Unit(benchmark::kMillisecond);

} // namespace
