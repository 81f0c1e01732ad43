// The window's library lists and download events over a library database on disk.
//   build/bench/WindowLibraryBenchmarks --benchmark_repetitions=5
//
// - BM_ReloadLibraryData: one reload of the five lists (through opening the bookmarks
//   panel, which adds little else) over 100,000 history rows and 200 bookmarks, saved
//   credentials and downloads (target: under 3 ms).
// - BM_ProgressEventsEachWritten: 1,000 progress events of one download, each written to
//   the library at once; the counters give the median and the 99th percentile of one event
//   (target: median under 0.3 ms).

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

void seed(BrowserDataStore& store)
{
    SQLiteDatabase& database = *store.database();
    database.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO history_entries (url, title, last_visited, visit_count) "
        "SELECT 'https://site' || i || '.test/', 'Site ' || i, 1700000000 + i, 1 FROM n");
    // One transaction around these 620 writes (200 x 3, and 20 exemptions). SQLite would otherwise
    // commit each by itself, which makes seeding a file far slower.
    database.inTransaction([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string n = std::to_string(i);
            store.bookmarks()->addOrUpdateBookmark(*URL::parse("https://mark" + n + ".test/"),
                                                   "Mark " + n, std::nullopt);
            store.credentials()->upsertCredential(
                PasswordCredential{UUID(), "https://login" + n + ".test", "user" + n,
                                   Date::fromSecondsSince1970(1'600'000'000 + i),
                                   Date::fromSecondsSince1970(1'600'000'000 + i)});
            store.downloads()->upsertDownload(DownloadItem(
                UUID(), "file" + n + ".bin", URL::fileURL("/tmp/file" + n + ".bin"),
                DownloadState::finished, Date::fromSecondsSince1970(1'600'000'000 + i),
                Date::fromSecondsSince1970(1'600'000'100 + i), std::nullopt, 1000, 1000,
                std::nullopt, URL::parse("https://files.test/" + n), std::nullopt));
        }
        for (int i = 0; i < 20; ++i) {
            store.adBlockExemptions()->addExemption("exempt" + std::to_string(i) + ".test");
        }
    });
}

void BM_ReloadLibraryData(benchmark::State& state)
{
    WindowHarness window;
    seed(*window.dataStore);
    window->openPanel(BrowserPanel::bookmarks);
    // The first opening, outside the timing, proves that the lists are filled; otherwise the loop
    // could time empty reloads. History is expected to hold 100 entries, not the 100,000 rows
    // stored.
    if (window->recentHistory().size() != 100 || window->bookmarks().size() != 200 ||
        window->downloads().size() != 200 || window->savedCredentials().size() != 200) {
        state.SkipWithError("the lists did not load");
        return;
    }
    for (auto _ : state) {
        window->openPanel(BrowserPanel::bookmarks);
    }
}

void BM_ProgressEventsEachWritten(benchmark::State& state)
{
    WindowHarness window;
    seed(*window.dataStore);
    // One id for every round, so each Started event names the same download again.
    const UUID id;
    std::vector<double> microseconds;
    for (auto _ : state) {
        window->tabControllerDidEmitDownload({DownloadEvent::Started{
            id, "big.iso", URL::fileURL("/tmp/big.iso"), 1'000'000'000, std::nullopt}});
        // Only the last round's 1,000 samples survive to the percentiles below.
        microseconds.clear();
        for (int i = 1; i <= 1000; ++i) {
            // Timed one by one, since the benchmark's own clock gives only the mean of a whole
            // round and would hide slow events.
            const auto start = std::chrono::steady_clock::now();
            window->tabControllerDidEmitDownload(
                {DownloadEvent::Progress{id, i * 1'000'000LL, std::nullopt, 5e6}});
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    // The last event carries 1000 x 1,000,000 bytes. A seeded row in first place would fail this
    // check as well, as those hold 1,000 bytes.
    if (window.dataStore->downloads()->allDownloads(1).front().bytesReceived != 1'000'000'000) {
        state.SkipWithError("the last progress was not written");
    }
    std::sort(microseconds.begin(), microseconds.end());
    // With 1,000 sorted samples these are indexes 500 and 990, so nine samples lie above the
    // second.
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

} // namespace

BENCHMARK(BM_ReloadLibraryData)->Unit(benchmark::kMicrosecond);
// A fixed count avoids trial runs, each of which would seed the library again. One iteration is
// 1,000 events, so its milliseconds read as microseconds per event: 250 ms means 250 us each.
BENCHMARK(BM_ProgressEventsEachWritten)->Unit(benchmark::kMillisecond)->Iterations(5);
