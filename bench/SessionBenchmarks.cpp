// Saving and restoring a large session: 8 windows x 4 split groups x 20 tabs.
//   build/bench/SessionBenchmarks --benchmark_repetitions=5

#include "Application/SessionService.hpp"
#include "Support/AtomicFile.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace tavrin;

// Builds one synthetic workspace and times five operations on it: a full save, a full restore,
// encoding alone, decoding alone and the file write alone. The first two go through the session
// service and its JSON store, so their times include both coding and file access. The cases that
// touch the disk each own a temporary folder. Input is prepared before the timed loop, so only the
// measured step is counted.
const URL homepage = *URL::parse("https://start.example/");

BrowserWorkspace largeWorkspace()
{
    BrowserWorkspace workspace;
    const Date now = Date::now();
    // 8 x 4 x 20 gives 640 tabs. The three indexes go into each address and title, as in "2-1-15",
    // so no two tabs share theirs.
    for (int w = 0; w < 8; ++w) {
        std::vector<TabGroup> groups;
        for (int g = 0; g < 4; ++g) {
            std::vector<Tab> tabs;
            for (int t = 0; t < 20; ++t) {
                const std::string n = std::to_string(w) + "-" + std::to_string(g) + "-" + std::to_string(t);
                Tab tab;
                tab.url = URL::parse("https://site" + n + ".example.org/articles/2024/some-long-path?id=" + n +
                                     "&ref=session");
                tab.faviconURL = URL::parse("https://site" + n + ".example.org/favicon.ico");
                tab.title = "A reasonably long page title for tab " + n + " — with some Unicode ✓";
                // Tabs 0 and 1 of each group are pinned, which makes 64 in the workspace.
                tab.isPinned = t < 2;
                tab.canGoBack = t % 3 == 0;
                tab.lastVisited = now.addingSeconds(-60.0 * t);
                tab.securityState = SecurityState::secure;
                // Tabs 0, 5, 10 and 15 of each group carry permissions, 128 tabs in all, so the
                // coded lists are a mix of empty and filled.
                if (t % 5 == 0) {
                    tab.activePermissions = {{PermissionKind::camera, PermissionStatus::granted},
                                             {PermissionKind::microphone, PermissionStatus::denied}};
                }
                tabs.push_back(std::move(tab));
            }
            groups.emplace_back(std::move(tabs), std::nullopt, 0.25);
        }
        workspace.windows.emplace_back(UUID(), std::move(groups), 1);
    }
    return workspace;
}

struct SessionFolder {
    std::filesystem::path path;
    SessionFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and not a temporary path.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~SessionFolder() { std::filesystem::remove_all(path); }
};

void SaveWorkspace(benchmark::State& state)
{
    // Declared before the service, so it is destroyed after it, and the folder outlives the store
    // that writes there.
    SessionFolder folder;
    SessionService service(std::make_shared<JSONFileSessionStore>(folder.path / "session.json"));
    const BrowserWorkspace workspace = largeWorkspace();
    for (auto _ : state) {
        service.persist(workspace);
    }
    // Read after the loop, once a save has written the file, and before the folder goes.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder.path / "session.json"));
}
BENCHMARK(SaveWorkspace)->Unit(benchmark::kMillisecond);

void RestoreWorkspace(benchmark::State& state)
{
    SessionFolder folder;
    SessionService service(std::make_shared<JSONFileSessionStore>(folder.path / "session.json"));
    // One untimed save gives every iteration the same file to read.
    service.persist(largeWorkspace());
    for (auto _ : state) {
        BrowserWorkspace restored = service.restoreWorkspace(homepage);
        benchmark::DoNotOptimize(restored);
    }
}
BENCHMARK(RestoreWorkspace)->Unit(benchmark::kMillisecond);

// The in-memory halves, to tell the coding cost from the file system's.
void EncodeWorkspace(benchmark::State& state)
{
    const BrowserWorkspace workspace = largeWorkspace();
    for (auto _ : state) {
        std::string text = toJSON(workspace, DateCoding::iso8601).dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(EncodeWorkspace)->Unit(benchmark::kMillisecond);

void DecodeWorkspace(benchmark::State& state)
{
    const std::string text = toJSON(largeWorkspace(), DateCoding::iso8601).dump();
    for (auto _ : state) {
        // Parsing the text is timed together with building the workspace. The date coding must
        // match the one used to encode.
        BrowserWorkspace workspace = browserWorkspaceFromJSON(json::parse(text), DateCoding::iso8601);
        benchmark::DoNotOptimize(workspace);
    }
}
BENCHMARK(DecodeWorkspace)->Unit(benchmark::kMillisecond);

// The atomic replacement alone (temporary file, fsync, rename) of a document this size.
void WriteSessionBytes(benchmark::State& state)
{
    SessionFolder folder;
    const std::string text = toJSON(largeWorkspace(), DateCoding::iso8601).dump();
    for (auto _ : state) {
        // From the second iteration on, this replaces an existing file. The octal mode lets only
        // the owner read and write it.
        AtomicFile::write(folder.path / "session.json", text, 0600);
    }
}
BENCHMARK(WriteSessionBytes)->Unit(benchmark::kMillisecond);

} // namespace
