// One keystroke's local suggestions, the way a window refreshes its palette: a new
// suggestion service over the window's collaborators, then one presentation. The
// library holds 100,000 history rows, the window 200 open tabs, the bus the 62 commands.
//   build/bench/SuggestionBenchmarks --benchmark_repetitions=5

#include "Application/SuggestionService.hpp"
#include "Application/ThemeService.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tavrin;

constexpr int historyRowCount = 100'000;
constexpr int openTabCount = 200;

const char* const topics[] = {"rust",   "linux",  "kernel",   "weather", "recipes",  "news",
                              "github", "python", "webkit",   "gtk",     "sqlite",   "music",
                              "maps",   "travel", "football", "climate", "compiler", "garden"};

std::string topic(int i)
{
    return topics[static_cast<std::size_t>(i) % std::size(topics)];
}

struct Library {
    std::filesystem::path folder;
    std::shared_ptr<SQLiteDatabase> database;
    std::shared_ptr<SQLiteHistoryRepository> history;

    Library()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        database = std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string());
        history = std::make_shared<SQLiteHistoryRepository>(database);
        const Date start = Date::fromSecondsSince1970(1.7e9);
        database->inTransaction([&] {
            for (int i = 0; i < historyRowCount; ++i) {
                const std::string n = std::to_string(i);
                const URL url =
                    *URL::parse("https://site" + std::to_string(i % 4000) + ".example.org/" +
                                topic(i) + "/articles/" + n + "?ref=feed");
                history->recordVisit(
                    url, "Notes on " + topic(i) + " and " + topic(i / 7) + ", part " + n,
                    start.addingSeconds(i * 37.0));
            }
        });
    }
    ~Library()
    {
        history.reset();
        database.reset();
        std::filesystem::remove_all(folder);
    }
};

Library& library()
{
    static Library shared;
    return shared;
}

const BrowserWindowState& window()
{
    static const BrowserWindowState state = [] {
        std::vector<TabGroup> groups;
        const Date now = Date::now();
        for (int g = 0; g < 4; ++g) {
            std::vector<Tab> tabs;
            for (int t = 0; t < openTabCount / 4; ++t) {
                const int i = g * 100 + t;
                Tab tab = Tab::fresh(URL::parse("https://tab" + std::to_string(i) +
                                                ".example.net/" + topic(i) + "/page"),
                                     now.addingSeconds(-60.0 * i));
                tab.title =
                    "Open " + topic(i) + " page " + std::to_string(i) + " — something to read";
                tabs.push_back(std::move(tab));
            }
            groups.emplace_back(std::move(tabs), std::nullopt, 0.25);
        }
        return BrowserWindowState(UUID(), std::move(groups));
    }();
    return state;
}

CommandBus& bus()
{
    static CommandBus shared(Command::defaults());
    return shared;
}

enum class History { none, shared, fresh };

// `History::shared` keeps one repository across keystrokes, as a window does while the
// user types; `History::fresh` makes a new one per keystroke, so nothing it remembers
// about earlier text helps (the first keystroke after a launch).
void keystroke(benchmark::State& state, const std::string& text, SuggestionUseCase useCase,
               History history = History::shared)
{
    Library& shared = library();
    const BrowserWindowState& browserWindow = window();
    const SearchEngine& engine = SearchEngine::defaults().front();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<SQLiteHistoryRepository> fresh;
        SQLiteHistoryRepository* repository = nullptr;
        if (history == History::shared) {
            repository = shared.history.get();
        } else if (history == History::fresh) {
            fresh = std::make_unique<SQLiteHistoryRepository>(shared.database);
            repository = fresh.get();
        }
        const SuggestionService service(bus(), NavigationService{}, ThemeService::defaultThemes(),
                                        nullptr, repository, SearchEngine::defaults());
        const SuggestionPresentation presentation =
            service.presentation(text, browserWindow, engine, useCase);
        rows = presentation.suggestions.size();
        benchmark::DoNotOptimize(presentation);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Address field: one letter, a word, two words, an address, a keyword search and a text
// that no history row holds (a scan would read every row; the trigram index answers instead).
BENCHMARK_CAPTURE(keystroke, address_one_letter, std::string("r"), SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_word, std::string("kernel"), SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_two_words, std::string("rust and"),
                  SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_url, std::string("site12.example.org/rust"),
                  SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_keyword, std::string("ddg gtk"),
                  SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_no_history_match, std::string("zzqx"),
                  SuggestionUseCase::addressSearch)
    ->Unit(benchmark::kMillisecond);
// The rare texts again on the first keystroke, with nothing remembered from earlier ones.
BENCHMARK_CAPTURE(keystroke, address_url_first_keystroke, std::string("site12.example.org/rust"),
                  SuggestionUseCase::addressSearch, History::fresh)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, address_no_history_match_first_keystroke, std::string("zzqx"),
                  SuggestionUseCase::addressSearch, History::fresh)
    ->Unit(benchmark::kMillisecond);
// The same text in a private window, which has no history: what the service itself costs.
BENCHMARK_CAPTURE(keystroke, private_window_no_history_match, std::string("zzqx"),
                  SuggestionUseCase::addressSearch, History::none)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, new_tab_empty, std::string(""), SuggestionUseCase::newTab)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, tab_switcher, std::string("page 1"), SuggestionUseCase::tabSwitcher)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, commands_empty, std::string(""), SuggestionUseCase::commands)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, commands_word, std::string("split"), SuggestionUseCase::commands)
    ->Unit(benchmark::kMillisecond);

} // namespace
