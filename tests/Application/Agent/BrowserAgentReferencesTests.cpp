// Element references: snapshots start a generation, listings continue it, and a request's
// target parameters resolve against it; the element methods on fake engines.

#include "Application/Agent/BrowserAgentService.hpp"

#include "TestSupport/WindowHarness.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::WindowHarness;

// Builds one element as a record with named fields. The node id is the same "n0" for each node
// made here, so a test that later sees "e1" there knows the service has replaced it. A missing
// selector is written as JSON null, and a key only when it is not empty, so the default leaves
// "elementKey" out altogether.
Json node(std::string tag, std::optional<std::string> selector, std::string key = "")
{
    Json value{{"nodeId", "n0"}, {"tag", tag}, {"text", tag + " text"}, {"role", nullptr}};
    value["selector"] = selector ? Json(*selector) : Json(nullptr);
    if (!key.empty()) {
        value["elementKey"] = key;
    }
    return value;
}

// `count` h2 nodes whose selectors are "#h0", "#h1", ...
Json headings(int count)
{
    // Starts as an explicit array so that a count of 0 gives [] and not null.
    Json list = Json::array();
    for (int index = 0; index < count; ++index) {
        list.push_back(node("h2", "#h" + std::to_string(index)));
    }
    return list;
}

// Makes a whole page answer as text, with the given lists added as top-level keys; a group named
// like a fixed field would overwrite it. The protocol version is 7 on purpose unlike the 2 that
// the tests expect back, so an echoed value would show.
std::string snapshotJSON(Json groups)
{
    Json value{{"protocolVersion", 7}, {"snapshotId", nullptr}, {"title", "T"},
               {"url", "https://a.test/"}, {"text", "body"}, {"blockedSource", false},
               {"blockReason", nullptr}};
    // Lists not named in `groups` stay out of the answer, so the decoder also has to cope with
    // absent lists.
    for (const auto& [key, list] : groups.items()) {
        value[key] = list;
    }
    return value.dump();
}

BrowserAgentRequest request(std::string method, std::map<std::string, std::string> params = {})
{
    return {"r-1", std::move(method), std::move(params), std::nullopt};
}

TEST(BrowserAgentReferences, TheFirstHeadingIsE1AndEveryNodeCarriesTheSnapshot)
{
    BrowserAgentService service;
    // Each default-built UUID stands for a tab of its own. References are kept per tab, so the
    // same `tab` must go to the snapshot and to the lookups after it.
    const UUID tab;
    const auto snapshot = service.snapshot(
        snapshotJSON({{"headings", Json::array({node("h1", "#top")})},
                      {"links", Json::array({node("a", "body > a:nth-of-type(1)"),
                                             node("a", std::nullopt)})}}),
        tab);
    ASSERT_TRUE(snapshot.snapshotId);
    // rfind with position 0 can only match at the very start, so this asks whether the id begins
    // with "snapshot-".
    EXPECT_EQ(snapshot.snapshotId->rfind("snapshot-", 0), 0u);
    // The answer said 7; the service reports its own version and not the page's.
    EXPECT_EQ(snapshot.protocolVersion, 2);
    ASSERT_EQ(snapshot.headings.size(), 1u);
    EXPECT_EQ(snapshot.headings[0].ref, "e1");
    // The script's "n0" is replaced, so the node id and the reference are the same name after a
    // snapshot.
    EXPECT_EQ(snapshot.headings[0].nodeId, "e1");
    EXPECT_EQ(snapshot.headings[0].snapshotId, snapshot.snapshotId);
    ASSERT_EQ(snapshot.links.size(), 2u);
    EXPECT_EQ(snapshot.links[0].ref, "e2");
    // No selector: no reference, and nothing stored.
    EXPECT_FALSE(snapshot.links[1].ref);
    EXPECT_FALSE(snapshot.links[1].nodeId);
    EXPECT_EQ(service.selectorForReference("e2", tab), "body > a:nth-of-type(1)");
    // The link without a selector used up no number: the heading took e1 and the first link e2, e3
    // is still free here, and the listing below gets it.
    EXPECT_FALSE(service.selectorForReference("e3", tab));
    EXPECT_EQ(service.nodes(Json::array({node("p", "#p")}).dump(), tab).at(0).ref, "e3");
}

// Numbers are given only to nodes that exist, so absent lists ahead of the landmarks leave no gap.
TEST(BrowserAgentReferences, WithoutHeadingsTheFirstLandmarkIsE1)
{
    BrowserAgentService service;
    const UUID tab;
    const auto snapshot =
        service.snapshot(snapshotJSON({{"landmarks", Json::array({node("main", "#m")})}}), tab);
    ASSERT_EQ(snapshot.landmarks.size(), 1u);
    EXPECT_EQ(snapshot.landmarks[0].ref, "e1");
}

// One element may be reported in two lists. Each report gets its own number, with no merging by
// selector, so a client can use the reference from either list.
TEST(BrowserAgentReferences, ASubmitInputGetsTwoReferencesToOneSelector)
{
    BrowserAgentService service;
    const UUID tab;
    const auto snapshot = service.snapshot(
        snapshotJSON({{"buttons", Json::array({node("input", "#go")})},
                      {"inputs", Json::array({node("input", "#go")})}}),
        tab);
    EXPECT_EQ(snapshot.buttons[0].ref, "e1");
    EXPECT_EQ(snapshot.inputs[0].ref, "e2");
    EXPECT_EQ(service.selectorForReference("e1", tab), "#go");
    EXPECT_EQ(service.selectorForReference("e2", tab), "#go");
}

TEST(BrowserAgentReferences, TargetParametersResolveByTheTable)
{
    BrowserAgentService service;
    const UUID tab;
    // Taken only for its id. The next snapshot on the same tab ends this generation, so `stale`
    // names one that is no longer current and e1 means "#x" and no longer "#a".
    const auto old = service.snapshot(snapshotJSON({{"headings", Json::array({node("h1", "#a")})}}), tab);
    const auto current = service.snapshot(
        snapshotJSON({{"headings", Json::array({node("h1", "#x"), node("h2", "#y")})}}), tab);
    const std::string now = *current.snapshotId;
    const std::string stale = *old.snapshotId;
    struct Case {
        std::map<std::string, std::string> params;
        std::optional<std::string> expected;
    };
    // The order of precedence is selector, then ref, then nodeId. A selector that is not empty
    // wins outright, even beside a stale snapshot id. An empty selector or empty snapshot id
    // counts as not given, but an empty ref still blocks nodeId. A snapshot id that is given must
    // match the current one: e1 with `now` resolves to "#x", and with `stale` to nothing.
    const std::vector<Case> cases{
        {{{"selector", "div.c"}}, "div.c"},
        {{{"selector", "div.c"}, {"ref", "e1"}, {"snapshotId", stale}}, "div.c"},
        {{{"selector", ""}, {"ref", "e2"}}, "#y"},
        {{{"ref", ""}, {"nodeId", "e2"}}, std::nullopt}, // a present ref wins, even empty
        {{{"nodeId", "e2"}}, "#y"},
        {{{"ref", "e1"}, {"nodeId", "e2"}}, "#x"},
        {{{"ref", "e9"}}, std::nullopt},
        {{}, std::nullopt},
        {{{"ref", "e1"}, {"snapshotId", now}}, "#x"},
        {{{"ref", "e1"}, {"snapshotId", stale}}, std::nullopt},
        {{{"ref", "e1"}, {"snapshotId", ""}}, "#x"},
    };
    for (const auto& c : cases) {
        BrowserAgentRequest r = request("dom.click", c.params);
        // Names the parameters in a failure message, since the cases share one line of checks.
        SCOPED_TRACE(Json(c.params).dump());
        EXPECT_EQ(service.selector(r, tab), c.expected);
    }
    // References never cross tabs.
    EXPECT_FALSE(service.selector(request("dom.click", {{"ref", "e1"}}), UUID()));
}

// An answer that cannot be decoded must not cost the client its references. The service decodes
// first and starts a new generation only on success, so e1 from the earlier snapshot still
// resolves after both bad answers.
TEST(BrowserAgentReferences, AFallbackSnapshotKeepsEarlierReferences)
{
    BrowserAgentService service;
    const UUID tab;
    service.snapshot(snapshotJSON({{"headings", Json::array({node("h1", "#a")})}}), tab);
    const auto fallback = service.snapshot("not json", tab);
    EXPECT_EQ(fallback.protocolVersion, 2);
    EXPECT_EQ(fallback.title, "");
    // The raw answer is handed back as the text, and the missing snapshot id tells a caller that
    // this was not a decoded snapshot.
    EXPECT_EQ(fallback.text, "not json");
    EXPECT_FALSE(fallback.snapshotId);
    EXPECT_FALSE(fallback.url);
    EXPECT_TRUE(fallback.headings.empty());
    EXPECT_EQ(service.selectorForReference("e1", tab), "#a");
    // A node of the wrong shape falls back too.
    service.snapshot(snapshotJSON({{"links", Json::array({Json{{"tag", 3}}})}}), tab);
    EXPECT_EQ(service.selectorForReference("e1", tab), "#a");
}

TEST(BrowserAgentReferences, ListingsContinueTheGenerationAndTheNextSnapshotEndsIt)
{
    BrowserAgentService service;
    const UUID tab;
    // Twelve headings take e1 to e12. Selectors count from 0 and references from 1, so e12 is
    // "#h11", and the listing that follows goes on at e13 under the same snapshot id.
    const auto first = service.snapshot(snapshotJSON({{"headings", headings(12)}}), tab);
    const auto listed = service.nodes(Json::array({node("p", "#p", "k7")}).dump(), tab);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].ref, "e13");
    EXPECT_EQ(listed[0].snapshotId, first.snapshotId);
    EXPECT_EQ(service.selectorForReference("e12", tab), "#h11");
    // The key is read from the stored reference, because the listed node itself does not carry it.
    EXPECT_EQ(service.reference("e13", tab)->elementKey, "k7");

    const auto second = service.snapshot(snapshotJSON({{"headings", Json::array({node("h1", "#z")})}}), tab);
    EXPECT_EQ(second.headings[0].ref, "e1");
    // The new snapshot restarts at e1 and drops all that went before. An e13 from the listing must
    // not live on, or it would point into a page state that has been replaced.
    EXPECT_FALSE(service.selectorForReference("e13", tab));
    EXPECT_EQ(service.selectorForReference("e1", tab), "#z");

    // A listing that does not parse gives an empty result and no fallback node.
    EXPECT_TRUE(service.nodes("{", tab).empty());
    // Invalidating clears the references and the snapshot id together. The next listing therefore
    // starts at e1 again and has no snapshot id to carry, just as if no snapshot had been taken on
    // this tab.
    service.invalidateDOMReferences(tab);
    EXPECT_FALSE(service.selectorForReference("e1", tab));
    const auto after = service.nodes(Json::array({node("p", "#p")}).dump(), tab);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].ref, "e1");
    EXPECT_FALSE(after[0].snapshotId);
}

// Only a reference as it was handed out names an element: the same number written
// another way does not.
TEST(BrowserAgentReferences, AReferenceWrittenAnotherWayNamesNothing)
{
    BrowserAgentService service;
    const UUID tab;
    // Eleven headings make both e1 and e11 real, so that "e01" and "e011" would find an element if
    // leading zeros were accepted, while e12 is the first number past the end.
    service.snapshot(snapshotJSON({{"headings", headings(11)}}), tab);
    ASSERT_EQ(service.selectorForReference("e1", tab), "#h0");
    ASSERT_EQ(service.selectorForReference("e11", tab), "#h10");
    // Each spelling is one that a loose number parser might take. 18446744073709551617 is 2 to the
    // 64th plus 1, which would wrap round to 1 in 64-bit arithmetic and so name e1; the longer
    // number overflows as well. The parser has to refuse overflow, signs, spaces, trailing letters
    // and upper case.
    for (const std::string written :
         {"e", "e0", "e01", "e011", "E1", "e+1", "e-1", " e1", "e1 ", "e1x", "1", "n1", "e12",
          "e18446744073709551617", "e99999999999999999999999", ""}) {
        EXPECT_FALSE(service.selectorForReference(written, tab)) << written;
    }
    EXPECT_FALSE(service.selectorForReference("e1", UUID()));
}

// References work without a snapshot, as long as the request does not ask for one. A request that
// does give a snapshot id is refused, since there is no current id that "s" could equal.
TEST(BrowserAgentReferences, AListingBeforeAnySnapshotHasNoSnapshotID)
{
    BrowserAgentService service;
    const UUID tab;
    const auto listed = service.nodes(Json::array({node("a", "#l")}).dump(), tab);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].ref, "e1");
    EXPECT_FALSE(listed[0].snapshotId);
    EXPECT_EQ(service.selector(request("dom.click", {{"ref", "e1"}}), tab), "#l");
    EXPECT_FALSE(service.selector(request("dom.click", {{"ref", "e1"}, {"snapshotId", "s"}}), tab));
    // Decoding alone keeps the script's ids.
    const auto plain = BrowserAgentService::nodes(Json::array({node("a", "#l")}).dump());
    // The static decoder has no tab and no table, so it hands out no reference and leaves the node
    // id as the script wrote it.
    EXPECT_EQ(plain[0].nodeId, "n0");
    EXPECT_FALSE(plain[0].ref);
}

// A row has no field names, so its meaning rests on position alone: tag, role, text, selector,
// href, type and name come first, value and label are the ninth and tenth fields, and the key is
// last. A change to this order has to be made in the decoder and the page helpers together.
TEST(BrowserAgentReferences, ElementRowsFromThePageDecodeLikeRecordsWithTheirPlaceAsNodeID)
{
    // What the page helpers send: each element a row of its fields in a fixed order.
    const Json button = Json::array({"button", nullptr, "Send", "#send", nullptr, "submit",
                                     "go", nullptr, "", "Send it", "k3"});
    const Json link = Json::array({"a", "link", "Home", "body:nth-of-type(1) > a:nth-of-type(1)",
                                   "https://a.test/", nullptr, nullptr, nullptr, nullptr, "",
                                   "k4"});
    const auto plain = BrowserAgentService::nodes(Json::array({button, link}).dump());
    ASSERT_EQ(plain.size(), 2u);
    // Comparing the whole node also checks the fields that are not named here, which must keep
    // their defaults. The empty value stays an empty string and does not turn into an absent one,
    // unlike the null fields.
    EXPECT_EQ(plain[0], (BrowserAgentDOMNode{.nodeId = "n0",
                                             .tag = "button",
                                             .text = "Send",
                                             .selector = "#send",
                                             .type = "submit",
                                             .name = "go",
                                             .value = "",
                                             .label = "Send it"}));
    // Rows carry no node id, so the decoder makes one from the place in the list: the second row
    // becomes "n1".
    EXPECT_EQ(plain[1].nodeId, "n1");
    EXPECT_EQ(plain[1].role, "link");
    EXPECT_EQ(plain[1].href, "https://a.test/");
    EXPECT_FALSE(plain[1].type);

    BrowserAgentService service;
    const UUID tab;
    const auto snapshot =
        service.snapshot(snapshotJSON({{"buttons", Json::array({button})},
                                       {"links", Json::array({link})}}),
                         tab);
    ASSERT_TRUE(snapshot.snapshotId);
    ASSERT_EQ(snapshot.links.size(), 1u);
    // Numbers follow the service's own order of lists, with links before buttons, and not the
    // order in which the groups were written above.
    EXPECT_EQ(snapshot.links[0].ref, "e1");
    EXPECT_EQ(snapshot.buttons[0].ref, "e2");
    EXPECT_EQ(service.reference("e2", tab)->elementKey, "k3");
    EXPECT_EQ(service.reference("e2", tab)->selector, "#send");

    // A row with a field of the wrong kind, or too few fields, fails like a bad record.
    Json wrong = button;
    // Index 4 is the address, which may not be 7. One bad field refuses the whole snapshot, so e2
    // from the good one before it must still resolve.
    wrong[4] = 7;
    const auto fallback = service.snapshot(snapshotJSON({{"buttons", Json::array({wrong})}}), tab);
    EXPECT_FALSE(fallback.snapshotId);
    EXPECT_EQ(service.selectorForReference("e2", tab), "#send");
    EXPECT_TRUE(BrowserAgentService::nodes(Json::array({Json::array({"a", nullptr})}).dump())
                    .empty());
}

TEST(BrowserAgentReferences, ASnapshotsPathTableGivesItsRowsTheirWholeSelectors)
{
    // Here the fourth field is not a selector but the index of a row in the answer's "paths"
    // table.
    const auto row = [](Json selector) {
        return Json::array({"a", nullptr, "Home", std::move(selector), nullptr, nullptr, nullptr,
                            nullptr, nullptr, "", "k1"});
    };
    // Parses the finished answer again so that a "paths" key can be added at the top level beside
    // the lists.
    const auto withPaths = [&](Json selector, Json paths) {
        Json value = Json::parse(snapshotJSON({{"links", Json::array({row(std::move(selector))})}}));
        value["paths"] = std::move(paths);
        return value.dump();
    };
    // A path row holds the index of its parent row and its own step, with -1 for no parent. The
    // selector is read by climbing: row 2 has parent 1, row 1 has parent 0 and row 0 has none,
    // which gives body > main > a.
    const Json paths = Json::array({Json::array({-1, "body:nth-of-type(1)"}),
                                    Json::array({0, "main:nth-of-type(1)"}),
                                    Json::array({1, "a:nth-of-type(2)"})});
    BrowserAgentService service;
    const UUID tab;
    const auto snapshot = service.snapshot(withPaths(2, paths), tab);
    ASSERT_EQ(snapshot.links.size(), 1u);
    EXPECT_EQ(snapshot.links[0].selector,
              "body:nth-of-type(1) > main:nth-of-type(1) > a:nth-of-type(2)");
    EXPECT_EQ(service.selectorForReference("e1", tab), snapshot.links[0].selector);
    // Index 0 names the topmost row, so the selector is the body step alone. The static decoder
    // has to resolve the table too, and not only the service.
    const auto decoded = BrowserAgentService::snapshot(withPaths(0, paths));
    ASSERT_TRUE(decoded.get<BrowserAgentPageSnapshot>());
    EXPECT_EQ(decoded.get<BrowserAgentPageSnapshot>()->links[0].selector, "body:nth-of-type(1)");

    // A row past the table, or a parent named after its child, is no answer.
    EXPECT_FALSE(service.snapshot(withPaths(3, paths), tab).snapshotId);
    // Index 3 above is one past the three rows. Here row 0 names row 1 as its parent, and a parent
    // has to come earlier in the table; that rule also makes a loop of parents impossible.
    EXPECT_FALSE(
        service
            .snapshot(withPaths(0, Json::array({Json::array({1, "a:nth-of-type(1)"}),
                                                Json::array({-1, "body:nth-of-type(1)"})})),
                      tab)
            .snapshotId);
    // Both answers were refused, so the reference from the first snapshot stands with its full
    // selector.
    EXPECT_EQ(service.selectorForReference("e1", tab), snapshot.links[0].selector);
}

TEST(BrowserAgentReferences, ASnapshotsPathRowsMayGiveTheirStepAsATagAndPlace)
{
    Json value = Json::parse(snapshotJSON(
        {{"links", Json::array({Json::array({"a", nullptr, "Home", 2, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, "", "k1"})})}}));
    // A row of three gives parent, tag and place, and the step is put together as
    // tag:nth-of-type(place). A row of two holds the step ready written, and one table may mix
    // both forms.
    value["paths"] = Json::array({Json::array({-1, "body", 1}),
                                  Json::array({0, "main:nth-of-type(1)"}),
                                  Json::array({1, "a", 12})});
    BrowserAgentService service;
    const UUID tab;
    const auto snapshot = service.snapshot(value.dump(), tab);
    ASSERT_EQ(snapshot.links.size(), 1u);
    EXPECT_EQ(snapshot.links[0].selector,
              "body:nth-of-type(1) > main:nth-of-type(1) > a:nth-of-type(12)");

    // A place that is not a whole number, or a row of four, is no answer.
    for (const Json& row : {Json::array({0, "a", "12"}), Json::array({0, "a", 1, 2})}) {
        // Only the third row is swapped, so the two rows above it stay valid and the refusal can
        // come from nothing else.
        value["paths"][2] = row;
        EXPECT_FALSE(service.snapshot(value.dump(), tab).snapshotId) << row.dump();
    }
}

// A whole number that is not negative becomes "k" and the number, so 3 and "k3" name the same
// element. A negative, fractional or null key does not refuse the row: the element is reported as
// usual, but its reference holds an empty key.
TEST(BrowserAgentReferences, AnElementRowsKeyMayCrossAsItsNumber)
{
    const auto row = [](Json key) {
        return Json::array({"a", nullptr, "Home", "#home", nullptr, nullptr, nullptr, nullptr,
                            nullptr, "", std::move(key)});
    };
    struct Case {
        Json key;
        std::string elementKey; // "": the element has no key
    };
    const Case cases[] = {
        {"k3", "k3"}, {3, "k3"}, {0, "k0"}, {-3, ""}, {3.5, ""}, {nullptr, ""},
    };
    for (const auto& [key, elementKey] : cases) {
        // A fresh service for each case, so that the element of the snapshot is e1 every time.
        BrowserAgentService service;
        const UUID tab;
        const auto snapshot =
            service.snapshot(snapshotJSON({{"links", Json::array({row(key)})}}), tab);
        ASSERT_TRUE(snapshot.snapshotId) << key.dump();
        ASSERT_EQ(snapshot.links.size(), 1u) << key.dump();
        EXPECT_EQ(snapshot.links[0].text, "Home") << key.dump();
        EXPECT_EQ(service.reference("e1", tab)->elementKey, elementKey) << key.dump();

        // The element listings send the same rows.
        const auto listed = service.nodes(Json::array({row(key)}).dump(), tab);
        ASSERT_EQ(listed.size(), 1u) << key.dump();
        // The listing continues the snapshot's generation, so its node is no longer e1, and the
        // check uses the reference that was handed out.
        EXPECT_EQ(service.reference(*listed[0].ref, tab)->elementKey, elementKey) << key.dump();
    }
}

// In place of a string, an element may send [start, length], counted in UTF-16 units as script
// counts them. The decoder has to turn these into byte offsets of its UTF-8 text without cutting a
// character in two.
TEST(BrowserAgentReferences, AnElementsTextMayBeAStretchOfThePagesText)
{
    // UTF-16 places over a text of one-, two-, three- and four-byte characters.
    const std::string text = "Intro \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 Section one\nBody";
    const auto row = [](Json shown) {
        return Json::array({"section", nullptr, std::move(shown), nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, "", "k1"});
    };
    const auto answer = [&](Json shown) {
        Json value = Json::parse(snapshotJSON({{"landmarks", Json::array({row(std::move(shown))})}}));
        value["text"] = text;
        return value.dump();
    };
    BrowserAgentService service;
    const UUID tab;
    struct Case {
        Json stretch;
        std::optional<std::string> shown; // nullopt: the answer is refused
    };
    // Counted in units, "Intro " fills 0 to 5, the accented word 6 to 8, the dash is at 10, the
    // emoji takes 12 and 13, and "Section" starts at 15. The whole text is 31 units long, so [15,
    // 16] ends exactly at its end and [15, 17] is one too many. Starting at 13 would split the
    // emoji. A length of 0 is valid and gives an empty text.
    const Case cases[] = {
        {Json::array({0, 5}), "Intro"},
        {Json::array({6, 3}), "\xC3\xA9t\xC3\xA9"},
        {Json::array({10, 1}), "\xE2\x80\x94"},
        {Json::array({12, 2}), "\xF0\x9F\x98\x80"},             // a pair of UTF-16 units
        {Json::array({15, 16}), "Section one\nBody"},
        {Json::array({0, 0}), ""},
        {Json::array({13, 1}), std::nullopt},                     // inside a character
        {Json::array({15, 17}), std::nullopt},                    // past the end
        {Json::array({-1, 2}), std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::array({"1", 2}), std::nullopt},
    };
    for (const auto& [stretch, shown] : cases) {
        const auto snapshot = service.snapshot(answer(stretch), tab);
        if (!shown) {
            // A bad stretch refuses the whole answer, not just the one element.
            EXPECT_FALSE(snapshot.snapshotId) << stretch.dump();
            continue;
        }
        ASSERT_EQ(snapshot.landmarks.size(), 1u) << stretch.dump();
        EXPECT_EQ(snapshot.landmarks[0].text, *shown) << stretch.dump();
    }
    // A listing has no page text to share.
    EXPECT_TRUE(BrowserAgentService::nodes(Json::array({row(Json::array({0, 1}))}).dump()).empty());
}

// An answer with one more key, which no one reads: the same snapshot, read by the
// decoder's general path (only the page helpers' own keys go the direct way).
std::string withUnreadKey(const std::string& answer)
{
    // The key goes in straight after the first brace. An answer with no brace, such as [], gives
    // npos, and npos + 1 is 0, so the key lands in front of the text. The result is not valid
    // JSON, which still suits the tests of refused answers.
    const std::size_t open = answer.find('{');
    const std::size_t next = answer.find_first_not_of(" \n\r\t", open + 1);
    // An empty object must get no comma after the new key, or {} would become invalid. The npos
    // check keeps the index in range when nothing follows the brace.
    const bool empty = next != std::string::npos && answer[next] == '}';
    return answer.substr(0, open + 1) + "\"unread\": [{\"x\": 1.5}]" + (empty ? "" : ",") +
           answer.substr(open + 1);
}

// The answer of one tab's snapshot, with what its references hold; the generated
// snapshot id left out.
struct DecodedAnswer {
    BrowserAgentPageSnapshot snapshot;
    std::vector<std::optional<BrowserAgentService::DOMReference>> references;
    // The default comparison covers every node field and every stored reference, so a field added
    // to either type is compared without a change here.
    bool operator==(const DecodedAnswer&) const = default;
};

// Decodes through a new service, so numbering starts at e1 and two calls can be compared node by
// node.
DecodedAnswer decodedAnswer(const std::string& answer)
{
    BrowserAgentService service;
    const UUID tab;
    DecodedAnswer decoded{service.snapshot(answer, tab), {}};
    const std::optional<std::string> id = decoded.snapshot.snapshotId;
    // Ids differ from one snapshot to the next, so a present one is replaced by a fixed word. An
    // absent one stays absent, which keeps a refused answer unequal to an accepted one.
    decoded.snapshot.snapshotId = id ? std::optional<std::string>("id") : std::nullopt;
    for (auto* list : {&decoded.snapshot.headings, &decoded.snapshot.landmarks,
                       &decoded.snapshot.links, &decoded.snapshot.buttons,
                       &decoded.snapshot.inputs, &decoded.snapshot.forms,
                       &decoded.snapshot.dialogs}) {
        for (auto& node : *list) {
            if (node.ref) {
                // Has to run before the next line overwrites the id: it checks that the node
                // carried the real id of its snapshot.
                EXPECT_EQ(node.snapshotId, id);
                node.snapshotId = "id";
                auto reference = service.reference(*node.ref, tab);
                EXPECT_TRUE(reference && reference->snapshotId == id);
                if (reference) {
                    reference->snapshotId = "id";
                }
                // A lookup that failed is kept as an empty entry, so it shows up as a difference
                // and not as a shorter list.
                decoded.references.push_back(std::move(reference));
            }
        }
    }
    return decoded;
}

TEST(BrowserAgentReferences, AnswersDecodeAlikeWithOrWithoutAKeyNoOneReads)
{
    // Every kind of field the page's helpers send: escapes of every sort, raw text of one
    // to four bytes a character, stretches after non-BMP text, a path row named twice,
    // keys as text, as numbers, as minus zero and as other plain values, rows of ten
    // fields, white space between tokens.
    const std::string rich = R"j({"protocolVersion": 2, "snapshotId": null,
      "title": "T \u00e9\u2028\u0000 \/ \"q\" \\ \b\f\n\r\t \ud83d\ude00",
      "url": "https://a.test/",
      "text": "Intro )j" "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80" R"j( Section one\nBody",
      "headings": [["h1", null, [0, 5], 0, null, null, null, null, null, "", 1],
                   ["h2", "heading", [12, 2], 0, null, null, null, null, null, "", -0],
                   ["h3", null, [15, 16], "#h3", null, null, null, null, null, "", 0]],
      "landmarks": null,
      "links": [["a", null, "Home \t tab", 2, "https://a.test/", null, null, null, null, "", 42],
                ["a", null, "", 2, "x", null, null, null, null, "", "k9"],
                ["a", null, ")j" "\xE2\x80\xA8\xF4\x8F\xBF\xBF" R"j(", 3, null, null, null, null, null, null]],
      "buttons": [],
      "inputs": [["input", null, "", "#f", null, "text", "n", "p", "v", "l", true],
                 ["input", null, "", null, null, null, null, null, null, null, false],
                 ["input", null, "", "", null, null, null, null, null, null, null]],
      "forms" : [ [ "form" , null , "" , 1 , null , null , null , null , null , null , 7 ] ] ,
      "blockedSource": false, "blockReason": "\u0041",
      "paths": [[-1, "body", 1], [0, "main:nth-of-type(1)"], [1, "a", 12], [-5, "html"]]})j";
    // The rich answer has its text before the lists and its path table after them. This version
    // puts both first, so stretches and path indexes are also read when what they refer to is
    // already known.
    Json reordered = Json::parse(rich);
    std::string pathsFirst = "{\"paths\": " + reordered["paths"].dump() + ", \"text\": " +
                             reordered["text"].dump();
    for (auto& [key, value] : reordered.items()) {
        if (key != "paths" && key != "text") {
            pathsFirst += ", " + Json(key).dump() + ": " + value.dump();
        }
    }
    pathsFirst += "}";

    // The answer with the half characters must stay last: a check further down picks it by taking
    // the final entry. An empty object is a valid snapshot, and null stands for a field left out.
    const std::string accepted[] = {
        rich,
        Json::parse(rich).dump(2),
        pathsFirst,
        "{}",
        R"j({"title": null, "text": null, "url": null, "blockedSource": true, "protocolVersion": null})j",
        R"j({"protocolVersion": 123456789012345678, "paths": [[-1234, "b", -7]],
            "links": [["a", null, "x", 0, null, null, null, null, null, null, 123456789012345678]]})j",
        R"j({"title": "first", "title": "second"})j", // the last of a key twice
        // Half a character, left where the page cut a text.
        R"j({"text": "cut \ud83d", "title": "\udc00\ud83d\ud83d\ude00\ud83d\u0041\ud83d\\ud83d\ude00\ud83d",
            "links": [["a", null, [4, 1], null, null, null, null, null, null, "\ude00"]]})j",
    };
    for (const std::string& answer : accepted) {
        // Each answer is read once as it is and once with the extra key, first through the service
        // with its references and then through the static decoder. The check for a snapshot id
        // matters, because a refused answer would hold only its own raw text.
        const DecodedAnswer direct = decodedAnswer(answer);
        EXPECT_TRUE(direct.snapshot.snapshotId) << answer;
        EXPECT_EQ(direct, decodedAnswer(withUnreadKey(answer))) << answer;
        EXPECT_EQ(BrowserAgentService::snapshot(answer),
                  BrowserAgentService::snapshot(withUnreadKey(answer)))
            << answer;
    }
    // The compact form the helpers send: the path table as numbers with its steps, and 0
    // for a text an element lacks. It reads as the same answer written out.
    const std::string compact = R"j({"text": "", "steps": ["body", "main", "a"],
      "paths": [-1, 0, 1, 0, 1, 1, 1, 2, 12, -1, 1, 2],
      "links": [["a", 0, "x", 2, 0, 0, 0, 0, 0, "", 5], ["a", "link", "y", 3, "h", "t", "n", "p", "v", "l", 6]],
      "inputs": [["input", 0, "", 1, 0, "text", 0, 0, "", "", 7]]})j";
    // The compact table is a flat list read three numbers at a time: parent, index into the steps,
    // place. Its twelve numbers make four rows: -1, 0, 1 is the body, 0, 1, 1 a main inside it, 1,
    // 2, 12 the twelfth link of that, and -1, 1, 2 a second main with no parent.
    const std::string writtenOut = R"j({"text": "",
      "paths": [[-1, "body", 1], [0, "main", 1], [1, "a", 12], [-1, "main", 2]],
      "links": [["a", null, "x", 2, null, null, null, null, null, "", 5], ["a", "link", "y", 3, "h", "t", "n", "p", "v", "l", 6]],
      "inputs": [["input", null, "", 1, null, "text", null, null, "", "", 7]]})j";
    // Rows may give a tag or another text as a word of the steps, its place plus one,
    // with the steps first (the helpers' order) or after the rows.
    const std::string worded = R"j({"text": "", "steps": ["body", "main", "a", "input", "text"],
      "paths": [-1, 0, 1, 0, 1, 1, 1, 2, 12, -1, 1, 2],
      "links": [[3, 0, "x", 2, 0, 0, 0, 0, 0, "", 5], [3, "link", "y", 3, "h", "t", "n", "p", "v", "l", 6]],
      "inputs": [[4, 0, "", 1, 0, 5, 0, 0, "", "", 7]]})j";
    // In the worded rows the tag 3 means the third step, "a", and the input's type 5 means "text".
    // Adding one to the place leaves 0 free to mean that the element lacks the field.
    std::string wordedLast = worded;
    // Cuts from the "steps" key up to "paths", comma included, and the next line puts the steps
    // back before the closing brace. The words in the rows then have to wait until the whole
    // answer has been read.
    wordedLast.erase(wordedLast.find("\"steps\""), wordedLast.find("\"paths\"") - wordedLast.find("\"steps\""));
    wordedLast.insert(wordedLast.rfind('}'), R"j(, "steps": ["body", "main", "a", "input", "text"])j");
    for (const std::string& text : {compact, withUnreadKey(compact), worded,
                                    withUnreadKey(worded), wordedLast}) {
        const DecodedAnswer read = decodedAnswer(text);
        EXPECT_TRUE(read.snapshot.snapshotId) << text;
        EXPECT_EQ(read, decodedAnswer(writtenOut)) << text;
        ASSERT_EQ(read.snapshot.links.size(), 2u);
        EXPECT_EQ(read.snapshot.links[0].selector,
                  "body:nth-of-type(1) > main:nth-of-type(1) > a:nth-of-type(12)");
        EXPECT_EQ(read.snapshot.links[1].selector, "main:nth-of-type(2)");
        // The role was sent as 0 and is absent, while the label was sent as "" and stays a
        // present, empty string. The two must not be mixed up.
        EXPECT_FALSE(read.snapshot.links[0].role);
        EXPECT_EQ(read.snapshot.links[0].label, "");
        EXPECT_EQ(read.snapshot.inputs[0].value, "");
    }

    // A snapshot that says "keysFollow" may leave out a row's key when it is the number
    // after the row before's in its list; an address may continue the row before's, as
    // the length of their shared start in UTF-16 units and the rest. Before the lists or
    // after them, with or without a key no one reads.
    const std::string following = R"j({"text": "", "keysFollow": true,
      "links": [["a", 0, "x", "#a", "https://a.test/one", 0, 0, 0, 0, "", 5],
                ["a", 0, "y", "#b", [15, "two"], 0, 0, 0, 0, ""],
                ["a", 0, "z", "#c", [8, "b.test/"], 0, 0, 0, 0, "", "k9"],
                ["a", 0, "w", "#d", "https://)j" "\xC3\xA9" R"j(.test/x", 0, 0, 0, 0, "", 2],
                ["a", 0, "v", "#e", [9, ".test/y"], 0, 0, 0, 0, ""],
                ["a", 0, "u", "#f", [0, "mailto:x"], 0, 0, 0, 0, ""]],
      "inputs": [["input", 0, "", "#i", 0, 0, 0, 0, "", "", 7], ["input", 0, "", "#j", 0, 0, 0, 0, "", "", 3],
                 ["input", 0, "", "#k", 0, 0, 0, 0, "", ""]]})j";
    const std::string followingWrittenOut = R"j({"text": "",
      "links": [["a", null, "x", "#a", "https://a.test/one", null, null, null, null, "", 5],
                ["a", null, "y", "#b", "https://a.test/two", null, null, null, null, "", 6],
                ["a", null, "z", "#c", "https://b.test/", null, null, null, null, "", "k9"],
                ["a", null, "w", "#d", "https://)j" "\xC3\xA9" R"j(.test/x", null, null, null, null, "", 2],
                ["a", null, "v", "#e", "https://)j" "\xC3\xA9" R"j(.test/y", null, null, null, null, "", 3],
                ["a", null, "u", "#f", "mailto:x", null, null, null, null, "", 4]],
      "inputs": [["input", null, "", "#i", null, null, null, null, "", "", 7], ["input", null, "", "#j", null, null, null, null, "", "", 3],
                 ["input", null, "", "#k", null, null, null, null, "", "", 4]]})j";
    std::string followingLast = following;
    // Moves the flag behind the lists, so a row of ten fields is met before the decoder knows
    // whether its key is to follow on.
    followingLast.erase(followingLast.find("\"keysFollow\": true,"), std::strlen("\"keysFollow\": true,"));
    followingLast.insert(followingLast.rfind('}'), R"j(, "keysFollow": true)j");
    for (const std::string& text : {following, withUnreadKey(following), followingLast}) {
        const DecodedAnswer read = decodedAnswer(text);
        EXPECT_TRUE(read.snapshot.snapshotId) << text;
        EXPECT_EQ(read, decodedAnswer(followingWrittenOut)) << text;
        ASSERT_EQ(read.snapshot.links.size(), 6u) << text;
        EXPECT_EQ(read.snapshot.links[1].href, "https://a.test/two");
        // Six links and three inputs all have a selector, so each of the nine gets a reference.
        EXPECT_EQ(read.references.size(), 9u);
    }
    // Without "keysFollow" (or with it false or null), a row of ten fields has no key.
    for (const std::string& follow : {"", "\"keysFollow\": false,", "\"keysFollow\": null,"}) {
        const std::string text = "{" + follow + R"j( "links": [["a", 0, "x", "#a", 0, 0, 0, 0, 0, "", 5],
          ["a", 0, "y", "#b", 0, 0, 0, 0, 0, ""]]})j";
        BrowserAgentService service;
        const UUID tab;
        const auto snapshot = service.snapshot(text, tab);
        ASSERT_EQ(snapshot.links.size(), 2u) << text;
        // The row before has key 5, but without the flag nothing is counted on: the second link is
        // accepted and its reference has an empty key, not "k6".
        EXPECT_EQ(service.reference(*snapshot.links[1].ref, tab)->elementKey, "") << text;
    }
    // `follow` has to be empty or end with a comma, since the "links" key is written straight
    // after it.
    const auto refusedRows = [](const std::string& follow, const std::string& rows) {
        return "{\"text\": \"\", " + follow + "\"links\": [" + rows + "]}";
    };
    const std::string follows = "\"keysFollow\": true, ";
    // This address is 15 units long, so [15, "y"] continues it at its very end and [16, "y"] goes
    // past it.
    const std::string keyed = R"j(["a", 0, "x", "#a", "https://a.test/", 0, 0, 0, 0, "", 4])j";
    // Eight units and an emoji of two make 10. A shared start of 9 would end between the halves of
    // the emoji and is refused, while 10 is accepted.
    const std::string unicode = R"j(["a", 0, "x", "#a", "https://)j" "\xF0\x9F\x98\x80" R"j(", 0, 0, 0, 0, "", 4])j";
    // Makes the row that comes second. `href` is pasted in as raw JSON so that it can be a number,
    // a string or a pair, and `key` needs its own leading comma because an empty one leaves a row
    // of ten fields.
    const auto then = [](const std::string& href, const std::string& key = "") {
        return R"j(["a", 0, "y", "#b", )j" + href + R"j(, 0, 0, 0, 0, "")j" + key + "]";
    };
    // A flag that is neither true, false nor null is refused even though both rows bring their own
    // keys. A first key of "k3", -3 or null gives no number to count on from, so the ten-field row
    // after it has no answer.
    const std::string refusedFollowing[] = {
        // A key left out with nothing before it to follow, or after a key that is no number.
        refusedRows(follows, then("0")),
        refusedRows(follows, R"j(["a", 0, "x", "#a", 0, 0, 0, 0, 0, "", "k3"], )j" + then("0")),
        refusedRows(follows, R"j(["a", 0, "x", "#a", 0, 0, 0, 0, 0, "", -3], )j" + then("0")),
        refusedRows(follows, R"j(["a", 0, "x", "#a", 0, 0, 0, 0, 0, "", null], )j" + then("0")),
        refusedRows("\"keysFollow\": 1, ", keyed + ", " + then("0", ", 5")),
        refusedRows("\"keysFollow\": \"true\", ", keyed + ", " + then("0", ", 5")),
        // An address continuing none, one the row before lacks, past its end, inside a
        // character, or not a length and a text.
        refusedRows("", then("[1, \"y\"]", ", 5")),
        refusedRows("", R"j(["a", 0, "x", "#a", 0, 0, 0, 0, 0, "", 4], )j" + then("[0, \"y\"]", ", 5")),
        refusedRows("", keyed + ", " + then("[16, \"y\"]", ", 5")),
        refusedRows("", unicode + ", " + then("[9, \"y\"]", ", 5")),
        refusedRows("", keyed + ", " + then("[-1, \"y\"]", ", 5")),
        refusedRows("", keyed + ", " + then("[1]", ", 5")),
        refusedRows("", keyed + ", " + then("[1, 2]", ", 5")),
        refusedRows("", keyed + ", " + then("[\"1\", \"y\"]", ", 5")),
        refusedRows("", keyed + ", " + then("[1.5, \"y\"]", ", 5")),
        refusedRows("", keyed + ", " + then("[1, \"y\", 2]", ", 5")),
    };
    for (const std::string& answer : refusedFollowing) {
        for (const std::string& text : {answer, withUnreadKey(answer)}) {
            const auto snapshot = decodedAnswer(text).snapshot;
            EXPECT_FALSE(snapshot.snapshotId) << text;
            // The text is the complete raw answer, not the empty "text" field inside it, which
            // shows that nothing of a refused answer was taken over.
            EXPECT_EQ(snapshot.text, text);
        }
    }
    // The rows these were cut from are answers.
    EXPECT_TRUE(decodedAnswer(refusedRows(follows, keyed + ", " + then("[15, \"y\"]"))).snapshot.snapshotId);
    // Accepted answers next to the refused ones show that the helpers above build valid rows, so
    // the refusals come from the changed part alone.
    EXPECT_TRUE(decodedAnswer(refusedRows("", unicode + ", " + then("[10, \"y\"]", ", 5"))).snapshot.snapshotId);

    const DecodedAnswer decoded = decodedAnswer(rich);
    ASSERT_EQ(decoded.snapshot.links.size(), 3u);
    EXPECT_EQ(decoded.snapshot.links[0].selector,
              "body:nth-of-type(1) > main:nth-of-type(1) > a:nth-of-type(12)");
    // Two links may name the same path row, and both get the full selector; reading it for the
    // first must not use it up.
    EXPECT_EQ(decoded.snapshot.links[1].selector, decoded.snapshot.links[0].selector);
    // The fourth path row has the parent -5, which counts as no parent just as -1 does, so its
    // step stands alone.
    EXPECT_EQ(decoded.snapshot.links[2].selector, "html");
    EXPECT_EQ(decoded.snapshot.headings[1].text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(decoded.snapshot.headings[2].text, "Section one\nBody");
    // The zero character is added separately, because a string literal converted to std::string
    // would end at it and lose the rest.
    EXPECT_EQ(decoded.snapshot.title,
              std::string("T \xC3\xA9\xE2\x80\xA8") + '\0' +
                  " / \"q\" \\ \b\f\n\r\t \xF0\x9F\x98\x80");

    // Half a character reads as U+FFFD, one UTF-16 unit as the page counted it.
    const DecodedAnswer halves = decodedAnswer(accepted[std::size(accepted) - 1]);
    // In the title, a low half comes first and then a high half before another high half, so each
    // becomes U+FFFD. The next two halves make a real pair. The high half before "A" and the one
    // before the escaped backslash are alone again, the letters after that backslash are plain
    // text, and the last two halves stand in the wrong order.
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(halves.snapshot.text, "cut " + replacement);
    EXPECT_EQ(halves.snapshot.title, replacement + replacement + "\xF0\x9F\x98\x80" +
                                         replacement + "A" + replacement + "\\ud83d" +
                                         replacement + replacement);
    ASSERT_EQ(halves.snapshot.links.size(), 1u);
    // The stretch [4, 1] lands on the replacement character after "cut ". It works because the
    // half character is replaced by something that also counts as one unit.
    EXPECT_EQ(halves.snapshot.links[0].text, replacement);
    EXPECT_EQ(halves.snapshot.links[0].label, replacement);
    const auto listed =
        BrowserAgentService::nodes(R"j([["a", null, "x\ud83d", null, null, null, null, null, null, null]])j");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, "x" + replacement);

    // What both refuse: the answer stands as text.
    const std::string refused[] = {
        R"j({"text": ")j" "\xF0\x9F\x98\x80" R"j(", "links": [["a", null, [1, 1], null, null, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, "x", 4, null, null, null, null, null, null]], "paths": [[-1, "a"]]})j",
        R"j({"paths": [[1, "a"], [-1, "body"]]})j",
        R"j({"links": [["a", null, "x", "#x", 7, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, "x", "#x", -0, null, null, null, null, null]]})j",
        R"j({"links": [[0, null, "x", "#x", null, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, 0, "#x", null, null, null, null, null, null]]})j",
        // Numbered path rows without their steps, naming a step they lack, or cut short.
        R"j({"links": [["a", null, "x", 0, null, null, null, null, null, null]], "paths": [-1, 0, 1]})j",
        R"j({"steps": ["a"], "links": [["a", null, "x", 0, null, null, null, null, null, null]], "paths": [-1, 1, 1]})j",
        R"j({"steps": ["a"], "links": [["a", null, "x", 0, null, null, null, null, null, null]], "paths": [-1, 0]})j",
        R"j({"steps": [3], "links": [["a", null, "x", 0, null, null, null, null, null, null]], "paths": [-1, 0, 1]})j",
        // Words without their steps, past their steps, or a word that is no text.
        R"j({"links": [[1, null, "x", "#x", null, null, null, null, null, null]]})j",
        R"j({"steps": ["a"], "links": [[2, null, "x", "#x", null, null, null, null, null, null]]})j",
        R"j({"steps": ["a"], "links": [["a", null, "x", "#x", null, 2, null, null, null, null]]})j",
        R"j({"steps": [3], "links": [[1, null, "x", "#x", null, null, null, null, null, null]]})j",
        R"j({"steps": ["a"], "links": [[-1, null, "x", "#x", null, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, "x", "#x", null, null, null, null, null]]})j",
        R"j({"links": [["a", null, null, "#x", null, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, [0, 1.0], "#x", null, null, null, null, null, null]]})j",
        R"j({"links": [["a", null, "x", 1234567890123456789, null, null, null, null, null, null]]})j",
        R"j({"text": "raw )j" "\xC3" R"j("})j",
        "{\"text\": \"tab\traw\"}", // a raw control character
        R"j({"text": "x"} trailing)j",
        R"j({"links": {}})j",
        R"j({"title": 3})j",
        R"j([])j",
    };
    // Some of these lie close to accepted forms. 0 may stand for an absent role or address but not
    // for a tag or a text, which an element must have. -0 is not read as that 0, and 1.0 is no
    // length although its value is whole. Ten fields are the fewest a row may have, so nine are
    // refused. Both decoders have to agree on each of these.
    for (const std::string& answer : refused) {
        for (const std::string& text : {answer, withUnreadKey(answer)}) {
            const auto snapshot = decodedAnswer(text).snapshot;
            EXPECT_FALSE(snapshot.snapshotId) << text;
            EXPECT_EQ(snapshot.text, text);
        }
    }
}

// A page built by script may nest its elements thousands deep, and its helpers then send a
// path table as deep. Each reported element's selector is its own path, written once:
// building and keeping the path of every ancestor cost the square of the depth (8,000
// deep took 13 s and most of a gigabyte). Links at the bottom of one deep chain, in the
// helpers' compact shape and through the tree decoder (a key no one reads), and links at
// the bottom of many chains of their own.
TEST(BrowserAgentReferences, ADeepPathTableReadsInTimeThatGrowsWithItsSize)
{
    struct Case {
        const char* name;
        // Every level adds 21 characters to the selector, so one link 10,000 deep has a selector
        // of about 210,000 characters, and eighty of them share nearly all of it.
        int depth;   // divisions between the body and each link
        int chains;  // separate chains under the body, one link at the bottom of each
        int links;   // links at the bottom of each chain
        bool unread; // with a key no one reads: the tree decoder reads it
    };
    const std::vector<Case> cases{
        {"one link 10,000 deep", 10'000, 1, 1, false},
        {"one link 10,000 deep, through the tree decoder", 10'000, 1, 1, true},
        {"eighty links at the bottom of one chain", 10'000, 1, 80, false},
        {"eighty links at the bottom of one chain, through the tree decoder", 10'000, 1, 80, true},
        {"eighty chains 500 deep", 500, 80, 1, false},
        {"a shallow page", 3, 1, 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows: the body, then per chain its divisions and its links.
        std::string paths = "[-1, 0, 1";
        std::string links = "[";
        std::vector<std::string> expected;
        std::string chainPath;
        // Row 0 is the body, already written, so the next row to be added has index 1.
        int rows = 1;
        for (int chain = 0; chain < c.chains; ++chain) {
            int parent = 0;
            chainPath = "body:nth-of-type(1)";
            for (int level = 0; level < c.depth; ++level) {
                // The chains start as siblings under the body, so their first divisions are
                // numbered 1, 2, 3 and so on. Further down each division is an only child and has
                // place 1.
                const int place = level == 0 ? chain + 1 : 1;
                paths += ", " + std::to_string(parent) + ", 1, " + std::to_string(place);
                chainPath += " > div:nth-of-type(" + std::to_string(place) + ")";
                // The row just written has the current count as its index, and it becomes the
                // parent of the next level. With a depth of 3, the first chain takes rows 1 to 3
                // and its links start at row 4.
                parent = rows++;
            }
            for (int link = 0; link < c.links; ++link) {
                paths += ", " + std::to_string(parent) + ", 2, " + std::to_string(link + 1);
                // Before the first link the text is just "[", so the size check leaves out the
                // comma there. The keys run 1, 2, 3 over all chains, because `expected` has not
                // yet grown by this link when its size is read.
                links += std::string(links.size() > 1 ? ", " : "") + "[\"a\", 0, \"x\", " +
                         std::to_string(rows++) + ", 0, 0, 0, 0, 0, \"\", " +
                         std::to_string(expected.size() + 1) + "]";
                expected.push_back(chainPath + " > a:nth-of-type(" + std::to_string(link + 1) + ")");
            }
        }
        paths += "]";
        links += "]";
        std::string answer = R"j({"text": "", "steps": ["body", "div", "a"], "links": )j" + links +
                             ", \"paths\": " + paths + "}";
        if (c.unread) {
            answer = withUnreadKey(answer);
        }
        // The clock starts after the answer has been built, so only decoding and storing the
        // references is timed.
        const auto started = std::chrono::steady_clock::now();
        BrowserAgentService service;
        const UUID tab;
        const auto snapshot = service.snapshot(answer, tab);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(snapshot.snapshotId);
        // The cases make 80 links at most, so nothing is cut here. A case with more would be held
        // to 80 listed links, and the loop would compare only those.
        const std::size_t shown = std::min<std::size_t>(expected.size(), 80);
        ASSERT_EQ(snapshot.links.size(), shown);
        for (std::size_t index = 0; index < shown; ++index) {
            // Stops at the first mismatch, which avoids printing many selectors of this size.
            ASSERT_EQ(snapshot.links[index].selector, expected[index]) << index;
            ASSERT_EQ(service.selectorForReference("e" + std::to_string(index + 1), tab),
                      expected[index]);
        }
        // A generous bound, even for a sanitizer build on a busy machine: the selectors
        // are 18 MB at most, and the square of the depth is billions of bytes.
        EXPECT_LT(seconds, 3.0);
    }
}

// Runs the element methods through the same entry point as a real request, with a fake engine in
// place of the page. Tests set `agentScriptAnswer` to choose what the page answers and read
// `agentScripts` to see what was sent to it.
class BrowserAgentElementMethodTests : public ::testing::Test {
protected:
    BrowserAgentElementMethodTests() : window({.windowState = WindowHarness::windowWithGroups(1, 1)})
    {
        window.settle();
        // Called for its effect, as the result is not used. It comes before the engine is looked
        // up, and both use the tab that has the focus once the window has settled.
        window->controller(window.focusedTab());
        engine = window.engine(window.focusedTab().id);
    }

    // Turns the callback into a return value. The answer has to arrive before handle() returns,
    // and exactly once. The count is checked without stopping, so a missing answer is replaced by
    // a failure named "none" and front() is not called on an empty list.
    BrowserAgentResponse dispatch(const BrowserAgentRequest& r)
    {
        std::vector<BrowserAgentResponse> answers;
        service.handle(r, {window.model}, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                               : answers.front();
    }

    WindowHarness window;
    testing::FakeBrowserEngine* engine = nullptr;
    BrowserAgentService service;
};

TEST_F(BrowserAgentElementMethodTests, PageSnapshotIgnoresFormatAndHandsOutReferences)
{
    engine->agentScriptAnswer = [](const std::string&) {
        return Result<std::string>(
            snapshotJSON({{"headings", Json::array({node("h1", "#t", "k1")})}}));
    };
    const auto response = dispatch(request("page.snapshot", {{"format", "compact-markdown"}}));
    ASSERT_TRUE(response.ok);
    EXPECT_FALSE(response.activity);
    const auto* snapshot = response.result->get<BrowserAgentPageSnapshot>();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->headings[0].ref, "e1");
    // The element key stays in the browser.
    EXPECT_EQ(toJSON(*snapshot).dump().find("elementKey"), std::string::npos);

    // A reference acts through its kept element, never through its selector.
    engine->agentScriptAnswer = [](const std::string&) { return Result<std::string>("not_found"); };
    const auto click = dispatch(request("dom.click", {{"ref", "e1"}}));
    ASSERT_TRUE(click.ok);
    // The script's own word is passed on as a successful response: "not_found" is the page's
    // answer to the click, not an error of the request.
    EXPECT_EQ(click.result->get<BrowserAgentValue::Ok>()->value, "not_found");
    // The script has to name the element by its key "k1". Neither a lookup by selector nor the
    // selector "#t" may appear in it, or a click could hit another element that has come to match
    // since the snapshot.
    EXPECT_NE(engine->agentScripts.back().find("\"k1\""), std::string::npos);
    EXPECT_EQ(engine->agentScripts.back().find("dom.first("), std::string::npos);
    EXPECT_EQ(engine->agentScripts.back().find("\"#t\""), std::string::npos);
}

TEST_F(BrowserAgentElementMethodTests, ElementMethodsWithoutATargetAnswerNodeNotFound)
{
    for (const std::string method : {"dom.html", "dom.click", "dom.type"}) {
        SCOPED_TRACE(method);
        // A reference that was never handed out, no target at all, and a usable selector with the
        // id of a tab that no window has. All three end in the same error, so a client cannot tell
        // from the code which part was missing.
        for (const auto& params : std::vector<std::map<std::string, std::string>>{
                 {{"ref", "e4"}}, {}, {{"id", UUID().uuidString()}, {"selector", "a"}}}) {
            const auto response = dispatch(request(method, params));
            ASSERT_FALSE(response.ok);
            EXPECT_EQ(response.error->code, "node_not_found");
            EXPECT_EQ(response.error->message, "Selector or node id not found.");
        }
    }
    // The limit is checked even though the selector is good: 0 bytes is refused as an error and
    // not answered with empty HTML.
    const auto tooSmall = dispatch(request("dom.html", {{"selector", "a"}, {"maxBytes", "0"}}));
    EXPECT_EQ(tooSmall.error->code, "payload_too_large");
    engine->agentScriptAnswer = [](const std::string&) { return Result<std::string>(""); };
    // A limit that is no number does not fail the request but falls back to the default of 50,000
    // bytes. An empty answer from the page is a valid result, unlike a missing element.
    const auto html = dispatch(request("dom.html", {{"selector", "a"}, {"maxBytes", "abc"}}));
    ASSERT_TRUE(html.ok);
    EXPECT_EQ(html.result->get<BrowserAgentHTMLResult>()->maxBytes, 50'000);
    EXPECT_EQ(html.result->get<BrowserAgentHTMLResult>()->html, "");
}

} // namespace
} // namespace tavrin
