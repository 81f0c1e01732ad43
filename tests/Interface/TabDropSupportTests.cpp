/*
 * Checks where a dragged tab would land in a row of tabs, and how its id is read from a drop
 * offer, without needing a display. TabDropCalculator is a pure function from a position, a group
 * and the pinned flag to an insertion index and an indicator, so its tests are tables of
 * positions. The payload tests feed loadTabID with FakeProvider objects, run the main queue, and
 * look at what was asked for and which completions came back.
 */
#include "Interface/TabDropSupport.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace tavrin {
namespace {

Tab tab(bool isPinned)
{
    Tab tab = Tab::fresh(std::nullopt);
    tab.isPinned = isPinned;
    return tab;
}

// The row of the examples: P1, P2 pinned (44 wide), A, B regular (176 wide).
struct Row {
    // Members are initialized in order of declaration, so the group comes last: it copies the four
    // tabs, and the expectations find them again by the ids the copies share.
    Tab p1 = tab(true);
    Tab p2 = tab(true);
    Tab a = tab(false);
    Tab b = tab(false);
    TabGroup group{std::vector<Tab>{p1, p2, a, b}};
};

// With these widths the edges in Row lie at 0, 44, 88, 264 and 440.
const TabDropMetrics stripMetrics{44, 176};
// The calculator only carries this index through, into both the destination and its indicator. A
// value other than 0 makes a dropped index visible.
constexpr std::int64_t groupIndex = 3;

// The target is the tab now standing at the insertion index, or nothing at the end of the row. The
// x is the left edge of that slot, so insertion 2 in Row gives 44 + 44 = 88.
TabDropDestination expected(std::int64_t insertion, std::optional<UUID> target, double x,
                            TabDropIndicatorPlacement placement)
{
    return {groupIndex, insertion, target, {groupIndex, x, std::move(placement)}};
}

using P = TabDropIndicatorPlacement;

TEST(TabDropSupportTests, DropPlacementInAMixedRow)
{
    const Row row;
    struct Case {
        double locationX;
        std::optional<bool> draggedTabIsPinned;
        TabDropDestination destination;
    };
    // The middle of a tab decides: P1 spans 0 to 44, so 10 goes before it and 22 already goes
    // after it. A shared edge belongs to the tab on its left, so 44 is after P1 and 44.5 before
    // P2. A known pinned flag then limits the slot: pinned tabs may use 0 to 2, regular ones 2 to
    // 4. At 200, past the middle of A at 176, the slot is 3, which a pinned tab has pulled back to
    // 2, with the indicator moved to before A.
    const Case cases[] = {
        {10, std::nullopt, expected(0, row.p1.id, 0, P::beforeTab(row.p1.id))},
        {10, true, expected(0, row.p1.id, 0, P::beforeTab(row.p1.id))},
        {10, false, expected(2, row.a.id, 88, P::beforeTab(row.a.id))},
        {-30, std::nullopt, expected(0, row.p1.id, 0, P::beforeTab(row.p1.id))},
        {22, std::nullopt, expected(1, row.p2.id, 44, P::afterTab(row.p1.id))},
        {44, std::nullopt, expected(1, row.p2.id, 44, P::afterTab(row.p1.id))},
        {44.5, std::nullopt, expected(1, row.p2.id, 44, P::beforeTab(row.p2.id))},
        {66, false, expected(2, row.a.id, 88, P::afterTab(row.p2.id))},
        {80, true, expected(2, row.a.id, 88, P::afterTab(row.p2.id))},
        {100, true, expected(2, row.a.id, 88, P::beforeTab(row.a.id))},
        {200, std::nullopt, expected(3, row.b.id, 264, P::afterTab(row.a.id))},
        {200, false, expected(3, row.b.id, 264, P::afterTab(row.a.id))},
        {200, true, expected(2, row.a.id, 88, P::beforeTab(row.a.id))},
        {440, std::nullopt, expected(4, std::nullopt, 440, P::afterTab(row.b.id))},
        {500, std::nullopt, expected(4, std::nullopt, 440, P::endOfGroup())},
        {500, false, expected(4, std::nullopt, 440, P::endOfGroup())},
        {500, true, expected(2, row.a.id, 88, P::beforeTab(row.a.id))},
    };
    for (const Case& c : cases) {
        // Prints 1 or 0 for a known flag and -1 for an unknown one.
        SCOPED_TRACE(testing::Message() << "x " << c.locationX << " pinned "
                                        << (c.draggedTabIsPinned ? *c.draggedTabIsPinned : -1));
        EXPECT_EQ(TabDropCalculator::destination(c.locationX, row.group, groupIndex, stripMetrics,
                                                 c.draggedTabIsPinned),
                  c.destination);
    }
}

TEST(TabDropSupportTests, RegularTabLandsAfterARowOfPinnedTabs)
{
    const Tab p1 = tab(true), p2 = tab(true), p3 = tab(true);
    const TabGroup group{std::vector<Tab>{p1, p2, p3}};
    struct Case {
        double locationX;
        TabDropDestination destination;
    };
    // A regular tab may only take slot 3, at 3 * 44 = 132. Position 120 is past the middle of P3
    // at 110 and reaches that slot by itself, so it keeps the indicator after P3. Positions 10 and
    // 60 are moved there from slots 0 and 1, and as no tab stands at slot 3 the indicator becomes
    // the end of the group.
    const Case cases[] = {
        {10, expected(3, std::nullopt, 132, P::endOfGroup())},
        {60, expected(3, std::nullopt, 132, P::endOfGroup())},
        {120, expected(3, std::nullopt, 132, P::afterTab(p3.id))},
        {500, expected(3, std::nullopt, 132, P::endOfGroup())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locationX);
        EXPECT_EQ(
            TabDropCalculator::destination(c.locationX, group, groupIndex, stripMetrics, false),
            c.destination);
    }
}

TEST(TabDropSupportTests, PinnedTabLandsFirstInARowWithoutPinnedTabs)
{
    const Tab a = tab(false), b = tab(false);
    const TabGroup group{std::vector<Tab>{a, b}};
    // Slot 0 is the only one open to a pinned tab here. The positions run from left of the row to
    // well past its end at 352; 300, for instance, would be slot 2 for a regular tab.
    for (const double x : {-5.0, 10.0, 100.0, 300.0, 1000.0}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(TabDropCalculator::destination(x, group, groupIndex, stripMetrics, true),
                  expected(0, a.id, 0, P::beforeTab(a.id)));
    }
}

TEST(TabDropSupportTests, EmptyGroupWhateverThePinnedFlag)
{
    const TabGroup empty;
    // With no tabs there is no boundary to limit, so the flag changes nothing and the indicator
    // names no tab.
    for (const std::optional<bool> pinned :
         {std::optional<bool>(), std::optional(true), std::optional(false)}) {
        EXPECT_EQ(TabDropCalculator::destination(120, empty, groupIndex, stripMetrics, pinned),
                  expected(0, std::nullopt, 0, P::emptyGroup()));
    }
}

TEST(TabDropSupportTests, MetricsMeasurePinnedAndRegularTabs)
{
    EXPECT_EQ(stripMetrics.width(tab(true)), 44);
    EXPECT_EQ(stripMetrics.width(tab(false)), 176);
}

// A drop offer that answers as told.
class FakeProvider : public TabDragPayload::ItemProvider {
public:
    std::vector<std::string> types;
    bool offersString = false;
    // Left empty, the load still completes but delivers nothing.
    std::optional<std::string> answer;
    bool answerFromAnotherThread = false;
    // How often each load calls its completion; more than 1 plays a source that answers twice.
    int answers = 1;
    std::vector<std::string> loads; // content types asked for; "string" for a string

    bool hasItemConforming(std::string_view contentType) const override
    {
        return std::ranges::find(types, contentType) != types.end();
    }
    bool canLoadString() const override { return offersString; }
    void loadData(std::string_view contentType,
                  std::function<void(std::optional<std::string>)> completion) override
    {
        loads.emplace_back(contentType);
        respond(std::move(completion));
    }
    void loadString(std::function<void(std::optional<std::string>)> completion) override
    {
        loads.emplace_back("string");
        respond(std::move(completion));
    }

private:
    void respond(std::function<void(std::optional<std::string>)> completion)
    {
        // The completion is copied into the lambda and not moved, because it may be called several
        // times and on another thread.
        auto send = [this, completion] {
            for (int i = 0; i < answers; ++i) {
                completion(answer);
            }
        };
        if (answerFromAnotherThread) {
            // Joining at once keeps this object alive for the whole thread and means that all
            // answers have been given before the load call returns.
            std::thread(send).join();
        } else {
            send();
        }
    }
};

// The two vectors grow together: entry i of threads is the thread that completion i ran on.
struct LoadOutcome {
    bool started = false;
    std::vector<std::optional<UUID>> completions;
    std::vector<std::thread::id> threads;
};

LoadOutcome load(const std::vector<std::shared_ptr<TabDragPayload::ItemProvider>>& providers)
{
    // Held by the completion as well, so a late call after the timeout does not write to a dead
    // local.
    auto outcome = std::make_shared<LoadOutcome>();
    outcome->started = TabDragPayload::loadTabID(providers, [outcome](std::optional<UUID> id) {
        outcome->completions.push_back(id);
        outcome->threads.push_back(std::this_thread::get_id());
    });
    if (outcome->started) {
        MainQueue::runUntil([&] { return !outcome->completions.empty(); }, 5);
    }
    // A repeated completion would still be queued at this point; draining brings it into the
    // vectors, where the tests can see it.
    MainQueue::drain();
    return *outcome;
}

std::shared_ptr<FakeProvider> provider(std::vector<std::string> types, bool offersString,
                                       std::optional<std::string> answer)
{
    auto fake = std::make_shared<FakeProvider>();
    fake->types = std::move(types);
    fake->offersString = offersString;
    fake->answer = std::move(answer);
    return fake;
}

const std::string tabIDType(TabDragPayload::tabIDContentType);

TEST(TabDropSupportTests, AcceptedContentTypesAreTheTabIDThenPlainText)
{
    EXPECT_EQ(TabDragPayload::acceptedContentTypes(),
              (std::vector<std::string>{"app.tavrin.tab-id", "text/plain;charset=utf-8"}));
}

TEST(TabDropSupportTests, NothingUsableOfferedMeansNoLoadAndNoCompletion)
{
    EXPECT_FALSE(load({}).started);
    const auto unrelated = provider({"image/png"}, false, "x");
    // The null entry has to be passed over without being called. The image provider would answer
    // "x", but its empty load list shows it was never asked.
    const LoadOutcome outcome = load({unrelated, nullptr});
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.completions.empty());
    EXPECT_TRUE(unrelated->loads.empty());
}

TEST(TabDropSupportTests, FirstUsableProviderIsReadPreferringTheTabIDType)
{
    const UUID id;
    const auto unrelated = provider({"image/png"}, false, std::nullopt);
    // This one offers both routes, so its single recorded load shows that the tab id type is tried
    // before the string. The later provider holds a different id, which would give away a read
    // from the wrong one.
    const auto both = provider({tabIDType}, true, id.uuidString());
    const auto later = provider({tabIDType}, false, UUID().uuidString());

    const LoadOutcome outcome = load({unrelated, both, later});
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.completions, std::vector<std::optional<UUID>>{id});
    EXPECT_EQ(both->loads, std::vector<std::string>{tabIDType});
    EXPECT_TRUE(later->loads.empty());
}

TEST(TabDropSupportTests, ContentIsParsedAsAUUIDOfEitherCaseWithoutTrimming)
{
    const UUID id;
    std::string lower = id.uuidString();
    std::ranges::transform(lower, lower.begin(), [](char c) { return std::tolower(c); });
    struct Case {
        const char* name;
        bool viaTabIDType;
        std::optional<std::string> answer;
        std::optional<UUID> tabID;
    };
    // Every case starts a load, and bad content shows only in the completion, which then carries
    // no id. The run of 0xff bytes has the 36 characters of a real UUID, so length alone cannot
    // reject it, while the blanks make a valid id 38 characters long.
    const Case cases[] = {
        {"upper case", true, id.uuidString(), id},
        {"lower case", true, lower, id},
        {"plain text", false, lower, id},
        {"not a uuid", true, "tab-1", std::nullopt},
        {"blank around", true, " " + id.uuidString() + "\n", std::nullopt},
        {"not UTF-8", true, std::string(36, '\xff'), std::nullopt},
        {"no data", true, std::nullopt, std::nullopt},
        {"no string", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto offer =
            c.viaTabIDType ? provider({tabIDType}, false, c.answer) : provider({}, true, c.answer);
        const LoadOutcome outcome = load({offer});
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.completions, std::vector<std::optional<UUID>>{c.tabID});
        // One load even when the content is unusable: a failed parse is not followed by a second
        // attempt.
        EXPECT_EQ(offer->loads.size(), 1u);
    }
}

TEST(TabDropSupportTests, CompletionRunsOnceOnTheMainContext)
{
    const UUID id;
    const auto offer = provider({tabIDType}, false, id.uuidString());
    offer->answerFromAnotherThread = true;
    // Two answers from a foreign thread have to come out as one completion, on the thread that
    // runs the main queue, which here is the test's own.
    offer->answers = 2;
    const LoadOutcome outcome = load({offer});
    EXPECT_EQ(outcome.completions, std::vector<std::optional<UUID>>{id});
    ASSERT_EQ(outcome.threads.size(), 1u);
    EXPECT_EQ(outcome.threads.front(), std::this_thread::get_id());
}

} // namespace
} // namespace tavrin
