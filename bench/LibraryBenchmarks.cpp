// History search over a large library (100,000 visited addresses) as the address field
// runs it on every key press, and the cost of recording one visit.
//   build/bench/LibraryBenchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only
//
// Queries of 1, 2, 3 and 8 characters, limit 8, in two kinds: "common" text that many
// rows hold (the search stops after the newest 8 matches) and "rare" text that only a
// few old rows hold (without the index the search reads the whole table). The plain scan
// is the search without any index: lower() of both columns of every row, LIKE, newest
// first.

#include "Infrastructure/SQLiteRepositories.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using namespace tavrin;

namespace {

constexpr int historyRows = 100'000;

constexpr std::array<const char*, 24> words{
    "news",    "weather", "recipe",  "python",   "release", "github",  "issue",   "review",
    "travel",  "music",   "science", "history",  "market",  "garden",  "football", "guide",
    "install", "kernel",  "photo",   "library",  "support", "account", "report",  "video"};

class HistoryLibrary {
public:
    HistoryLibrary()
        : folder_(std::filesystem::temp_directory_path() /
                  ("tavrin-bench-library-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        database_ = std::make_shared<SQLiteDatabase>((folder_ / "Tavrin.sqlite").string());
        history_ = std::make_shared<SQLiteHistoryRepository>(database_);

        std::mt19937 random(20240601);
        std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
        std::uniform_int_distribution<int> host(0, 1999);
        database_->inTransaction([&] {
            for (int row = 0; row < historyRows; ++row) {
                const std::string first = words[word(random)];
                const std::string second = words[word(random)];
                std::string address = "https://site" + std::to_string(host(random)) + ".example/" +
                                      first + "/" + second + "-" + std::to_string(row);
                std::string title = first + " and " + second + " page " + std::to_string(row);
                // A handful of old rows hold the rare texts, so a rare search reads on to
                // the oldest part of the table.
                if (row % 25'000 == 7) {
                    address += "/zqx";
                    title += " Quokkazz";
                }
                history_->recordVisit(*URL::parse(address), title,
                                      Date::fromSecondsSince1970(1'600'000'000.0 + row));
            }
        });
    }
    ~HistoryLibrary()
    {
        history_.reset();
        database_.reset();
        std::filesystem::remove_all(folder_);
    }

    SQLiteHistoryRepository& history() { return *history_; }
    SQLiteDatabase& database() { return *database_; }

private:
    std::filesystem::path folder_;
    std::shared_ptr<SQLiteDatabase> database_;
    std::shared_ptr<SQLiteHistoryRepository> history_;
};

HistoryLibrary& library()
{
    static HistoryLibrary shared;
    return shared;
}

void search(benchmark::State& state, const std::string& query)
{
    auto& history = library().history();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto records = history.searchHistory(query, 8);
        found = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["found"] = static_cast<double>(found);
}

void SearchHistoryCommon1(benchmark::State& state) { search(state, "n"); }
void SearchHistoryCommon3(benchmark::State& state) { search(state, "gui"); }
void SearchHistoryCommon8(benchmark::State& state) { search(state, "football"); }
void SearchHistoryRare1(benchmark::State& state) { search(state, "Q"); }
void SearchHistoryRare2(benchmark::State& state) { search(state, "zq"); }
void SearchHistoryRare3(benchmark::State& state) { search(state, "zqx"); }
void SearchHistoryRare8(benchmark::State& state) { search(state, "quokkazz"); }
void SearchHistoryNoMatch8(benchmark::State& state) { search(state, "absentxy"); }
// Pasted text: 2,000 characters (looked up by its first 256) and 20,000 (longer than any
// ordinary row).
void SearchHistoryPasted(benchmark::State& state)
{
    std::string text;
    for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i) {
        text += words[static_cast<std::size_t>(i) % words.size()];
        text += ' ';
    }
    text.resize(static_cast<std::size_t>(state.range(0)));
    search(state, text);
}

BENCHMARK(SearchHistoryCommon1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryCommon3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryCommon8)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare2)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare8)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryNoMatch8)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryPasted)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void plainScan(benchmark::State& state, const std::string& query)
{
    auto& database = library().database();
    std::size_t found = 0;
    for (auto _ : state) {
        auto statement = database.prepare("SELECT id, url, title, last_visited, visit_count\n"
                                          "FROM history_entries\n"
                                          "WHERE lower(url) LIKE ? OR lower(title) LIKE ?\n"
                                          "ORDER BY last_visited DESC\n"
                                          "LIMIT 8;");
        const std::string pattern = "%" + query + "%";
        statement.bindText(1, pattern).bindText(2, pattern);
        found = 0;
        while (statement.step()) {
            ++found;
        }
    }
    state.counters["found"] = static_cast<double>(found);
}

BENCHMARK_CAPTURE(plainScan, Rare1, std::string("q"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScan, Rare2, std::string("zq"))->Unit(benchmark::kMillisecond);

// One visit as the window records it: its own statement and its own commit, with the
// library's own synchronous setting (NORMAL) and with FULL, which waits for the disk at
// every commit.
void RecordVisit(benchmark::State& state, const std::string& synchronous)
{
    auto& database = library().database();
    auto& history = library().history();
    database.execute("PRAGMA synchronous = " + synchronous + ";");
    std::int64_t visit = 0;
    for (auto _ : state) {
        // Every second visit returns to an address already stored, every other is new.
        const auto row = visit % 2 == 0 ? visit % historyRows : historyRows + visit;
        history.recordVisit(*URL::parse("https://visit.example/page-" + std::to_string(row)),
                            "Visit", Date::now());
        ++visit;
    }
    database.execute("PRAGMA synchronous = NORMAL;");
    state.SetItemsProcessed(state.iterations());
}
// Real time: the commit waits for the disk, which is most of a visit's cost.
BENCHMARK_CAPTURE(RecordVisit, NORMAL, std::string("NORMAL"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RecordVisit, FULL, std::string("FULL"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A page whose title changes while it is open: the same address visited again and again,
// each time with the other of two titles. Addresses of 100 bytes and of 100 KB, in the
// library and, for comparison, in a history table without any of the search's indexes
// and triggers (what the table itself costs).
void changeTitles(benchmark::State& state, SQLiteHistoryRepository& history)
{
    const std::string prefix = "https://long.example/" + std::to_string(state.range(0)) + "/";
    const URL address = *URL::parse(
        prefix + std::string(static_cast<std::size_t>(state.range(0)) - prefix.size(), 'a'));
    const std::array<std::string, 2> titles{"Inbox (3) - Mail", "Inbox (12) - Mail"};
    history.recordVisit(address, titles[1], Date::now());
    std::size_t visit = 0;
    for (auto _ : state) {
        history.recordVisit(address, titles[visit++ % 2], Date::now());
    }
    state.SetItemsProcessed(state.iterations());
}

void RecordVisitChangedTitle(benchmark::State& state)
{
    changeTitles(state, library().history());
}
BENCHMARK(RecordVisitChangedTitle)
    ->Arg(100)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void RecordVisitChangedTitleTableAlone(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tavrin-bench-table-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        auto database = std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string());
        // Every trigger either layout of the library makes.
        database->execute("DROP TRIGGER history_search_after_insert;"
                          "DROP TRIGGER history_search_after_update;"
                          "DROP TRIGGER IF EXISTS history_search_after_address_update;"
                          "DROP TRIGGER history_search_after_delete;"
                          "DROP TRIGGER IF EXISTS history_long_row_mark_after_insert;"
                          "DROP TRIGGER IF EXISTS history_long_row_mark_after_update;"
                          "DROP INDEX idx_history_search;"
                          "DROP INDEX history_search_long_entries;");
        SQLiteHistoryRepository history(database);
        changeTitles(state, history);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(RecordVisitChangedTitleTableAlone)
    ->Arg(100)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
