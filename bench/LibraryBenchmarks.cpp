// History search over a large library (100,000 visited addresses) as the address field
// runs it on every key press, and the cost of recording one visit.
//
// Queries of 1, 3 and 8 characters, limit 8, in two kinds: "common" text that many
// rows hold (the search stops after the newest 8 matches) and "rare" text that only a
// few old rows hold (the search reads the whole table).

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
void SearchHistoryRare3(benchmark::State& state) { search(state, "zqx"); }
void SearchHistoryRare8(benchmark::State& state) { search(state, "quokkazz"); }
void SearchHistoryNoMatch8(benchmark::State& state) { search(state, "absentxy"); }

BENCHMARK(SearchHistoryCommon1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryCommon3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryCommon8)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare3)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryRare8)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHistoryNoMatch8)->Unit(benchmark::kMillisecond);

// One visit as the window records it: its own statement and its own commit.
void RecordVisit(benchmark::State& state)
{
    auto& history = library().history();
    std::int64_t visit = 0;
    for (auto _ : state) {
        // Every second visit returns to an address already stored, every other is new.
        const auto row = visit % 2 == 0 ? visit % historyRows : historyRows + visit;
        history.recordVisit(*URL::parse("https://visit.example/page-" + std::to_string(row)), "Visit",
                            Date::now());
        ++visit;
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time: the commit waits for the disk, which is most of a visit's cost.
BENCHMARK(RecordVisit)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
