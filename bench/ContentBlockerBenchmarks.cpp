// Compile time of content filters: the built-in list with the default exemptions, and a
// large list of 50,000 block rules (WebKit accepts fewer than 150,000 per list).

#include "Infrastructure/WebKitContentBlocker.hpp"

#include "Support/JSON.hpp"
#include "Support/MainQueue.hpp"

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <filesystem>

using namespace tavrin;

namespace {

// Serializes `count` block rules whose patterns differ only in their number, so no two rules are
// the same: a count of 2 gives filters for tracker0 and tracker1.
std::string largeRuleList(int count)
{
    Json rules = Json::array();
    for (int i = 0; i < count; ++i) {
        // The doubled backslash leaves one in the pattern, so the dot before "example" matches
        // only a literal dot; `dump` escapes it again for JSON.
        rules.push_back({{"trigger", {{"url-filter", ".*tracker" + std::to_string(i) + "\\.example.*"},
                                      {"resource-type", {"script", "raw", "image"}}}},
                         {"action", {{"type", "block"}}}});
    }
    return rules.dump();
}

// Turns the callback-based compile into a blocking call: the callback records the outcome in the
// locals, and the main queue runs until `done` is set, so the wait counts towards the timed
// iteration.
void compileOnce(WebKitContentBlocker& blocker, const std::string& rules, benchmark::State& state)
{
    bool done = false;
    bool failed = false;
    blocker.compile("bench", rules, [&](auto, auto error) {
        failed = error.has_value();
        done = true;
    });
    MainQueue::runUntil([&] { return done; }, 600);
    if (failed) {
        state.SkipWithError("compile failed");
    }
}

// Both benchmarks share this one fixed folder under the system's temporary directory.
WebKitContentBlocker makeBlocker()
{
    const auto folder = std::filesystem::temp_directory_path() / "tavrin-bench-filters";
    auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
    return WebKitContentBlocker(store.get());
}

void BuiltInList(benchmark::State& state)
{
    auto blocker = makeBlocker();
    // Built before the loop, so generating the JSON stays out of the measured time.
    const std::string rules = WebKitContentBlocker::ruleListJSON(WebKitContentBlocker::defaultExemptDomains());
    for (auto _ : state) {
        compileOnce(blocker, rules, state);
    }
}
BENCHMARK(BuiltInList)->Unit(benchmark::kMillisecond);

void FiftyThousandRules(benchmark::State& state)
{
    auto blocker = makeBlocker();
    const std::string rules = largeRuleList(50000);
    for (auto _ : state) {
        compileOnce(blocker, rules, state);
    }
}
// The iteration count is fixed at three rather than left to the library to choose.
BENCHMARK(FiftyThousandRules)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
