/*
 * Pins the JSON that agent requests, values and responses become, and what is read back or
 * refused. The first half works on JSON trees: a value is encoded, compared key by key or decoded
 * again, and lists of malformed input must fail to decode. The second half works on the finished
 * text from encodeBrowserAgentResponse: its layout, exact dates, non-finite numbers and broken
 * UTF-8. The snapshot tests at the end hold that text, byte for byte, to a plain dump of the tree
 * from toJSON. Events come from one helper that varies only their time, so a difference between
 * two of them lies in the date.
 */
#include "Application/Agent/BrowserAgentEnvelope.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin {
namespace {

using namespace testing;
using ValueType = BrowserAgentValue::ValueType;

// The hex letters matter: a later test expects them in upper case in the encoded text.
const UUID eventID = *UUID::parse("0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10");

// Two calls with the same seconds give equal events, because the id and the words are fixed. The
// optional detail stays unset here; the snapshot test fills it in itself.
BrowserAgentActivityEvent activityAt(double secondsSinceReferenceDate)
{
    return {.id = eventID,
            .category = BrowserAgentActivityCategory::page,
            .visibility = BrowserAgentActivityVisibility::hint,
            .title = "Clicked",
            .message = "Clicked the button.",
            .createdAt = Date::fromSecondsSinceReferenceDate(secondsSinceReferenceDate)};
}

TEST(BrowserAgentValue, EncodesTypeAndValueOnly)
{
    // The whole object is compared, so an extra key beside type and value would fail the test.
    EXPECT_EQ(encode(BrowserAgentValue::ok("selected")),
              (Json{{"type", "ok"}, {"value", "selected"}}));
    // An empty list is still written as an empty array; it does not turn into null or drop the
    // value key.
    EXPECT_EQ(encode(BrowserAgentValue::nodes({})),
              (Json{{"type", "nodes"}, {"value", Json::array()}}));
    EXPECT_EQ(encode(BrowserAgentValue::html({"<p>", true, 3}))["value"],
              (Json{{"html", "<p>"}, {"truncated", true}, {"maxBytes", 3}}));
}

TEST(BrowserAgentValue, RoundTripsEachCaseAndKeepsItsType)
{
    // One value of each case, filled just enough to show that its payload survives. A new case has
    // to be added here by hand, and the count below raised with it, since nothing ties this array
    // to the enumeration.
    const BrowserAgentValue values[] = {
        BrowserAgentValue::capabilities({.protocolVersion = 2, .commands = {"tabs.list"}}),
        BrowserAgentValue::userAgent({.source = "custom", .platform = "Linux"}),
        BrowserAgentValue::browserState({.socketPath = "/tmp/agent.sock"}),
        BrowserAgentValue::tab(testing::sampleTab()),
        BrowserAgentValue::tabs({testing::sampleTab(), testing::sampleTab()}),
        BrowserAgentValue::text("plain"),
        BrowserAgentValue::html({"<b>x</b>", false, 100}),
        BrowserAgentValue::reader({.title = "T", .text = "x"}),
        BrowserAgentValue::snapshot({.protocolVersion = 2, .title = "T"}),
        BrowserAgentValue::nodes({{.tag = "a", .text = "Home"}}),
        BrowserAgentValue::action(
            {.status = "clicked", .observation = testing::sampleObservation()}),
        BrowserAgentValue::observation(testing::sampleObservation()),
        BrowserAgentValue::inspection({.observation = testing::sampleObservation()}),
        BrowserAgentValue::verification(
            {.goal = "page_loaded", .status = "unknown", .confidence = "low"}),
        BrowserAgentValue::diagnostics(BrowserAgentDiagnostics::fromEvents(eventID, {})),
        BrowserAgentValue::artifact({.artifactId = "a1", .url = "tavrin://artifact/a1"}),
        BrowserAgentValue::link("tavrin://tab/0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10"),
        BrowserAgentValue::ok("closed"),
    };
    // Collects the distinct types. If two builders produced the same type, the set would end with
    // 17 entries instead of 18, even though both values made the round trip.
    std::set<ValueType> types;
    for (const BrowserAgentValue& value : values) {
        types.insert(value.type());
        const Json encoded = encode(value);
        EXPECT_EQ(encoded["type"], browserAgentValueTypeName(value.type()));
        // The encoded text is printed on failure, which tells the cases apart, as the loop sets no
        // other trace.
        EXPECT_EQ(decode<BrowserAgentValue>(encoded), value) << encoded.dump();
    }
    EXPECT_EQ(types.size(), 18u);
}

TEST(BrowserAgentValue, ATabIsNotAListOfThatTab)
{
    // The payloads hold the same tab, so the difference has to come from the case, in memory and
    // on the wire.
    const auto one = BrowserAgentValue::tab(testing::sampleTab());
    const auto list = BrowserAgentValue::tabs({testing::sampleTab()});
    EXPECT_NE(one, list);
    EXPECT_EQ(encode(list)["value"], Json::array({encode(testing::sampleTab())}));
    // With no elements there is nothing in the array to show what it lists; the type name alone
    // brings back a list of tabs.
    EXPECT_EQ(decode<BrowserAgentValue>(encode(BrowserAgentValue::tabs({}))),
              BrowserAgentValue::tabs({}));
}

TEST(BrowserAgentValue, CasesWithTheSamePayloadStayApart)
{
    // The three cases are built from the same string here, so a comparison of payloads alone would
    // call them equal.
    EXPECT_NE(BrowserAgentValue::text("x"), BrowserAgentValue::link("x"));
    EXPECT_NE(BrowserAgentValue::link("x"), BrowserAgentValue::ok("x"));
    EXPECT_EQ(BrowserAgentValue::link("x").type(), ValueType::link);
    // Asking for the payload of the wrong case gives a null pointer, so a caller can probe a value
    // before it reads it.
    ASSERT_NE(BrowserAgentValue::ok("x").get<BrowserAgentValue::Ok>(), nullptr);
    EXPECT_EQ(BrowserAgentValue::ok("x").get<BrowserAgentValue::Text>(), nullptr);
}

TEST(BrowserAgentValue, TypeNamesMatchExactly)
{
    // Names are matched with their case: "Text" and "browserstate" give no type, and a decoder
    // cannot fall back to a near match.
    EXPECT_EQ(browserAgentValueType("browserState"), ValueType::browserState);
    EXPECT_EQ(browserAgentValueType("verification"), ValueType::verification);
    EXPECT_FALSE(browserAgentValueType("Text"));
    EXPECT_FALSE(browserAgentValueType("browserstate"));
}

TEST(BrowserAgentValue, DecodesWholeOrNotAtAll)
{
    // An unknown key is ignored, so a sender may add fields without breaking this reader.
    const auto decoded = decode<BrowserAgentValue>({{"type", "text"}, {"value", "x"}, {"more", 1}});
    EXPECT_EQ(decoded, BrowserAgentValue::text("x"));

    // Each entry has one thing wrong: a payload of another kind, an unknown or missing type, a
    // missing or null value, or no object at all. The list whose only node lacks its text fails as
    // a whole; the node is not skipped.
    expectEachFailsToDecode<BrowserAgentValue>({
        {{"type", "text"}, {"value", 3}},
        {{"type", "Text"}, {"value", "x"}},
        {{"type", "text"}},
        {{"type", "text"}, {"value", nullptr}},
        {{"value", "x"}},
        {{"type", 6}, {"value", "x"}},
        {{"type", "link"}, {"value", {{"url", "tavrin://open"}}}},
        {{"type", "nodes"}, {"value", {{"tag", "a"}, {"text", "x"}}}},
        {{"type", "nodes"}, {"value", Json::array({Json{{"tag", "a"}}})}},
        Json::array({"text", "x"}),
    });
}

TEST(BrowserAgentRequest, DecodesMethodAndParamsWithOptionalIdAndToken)
{
    // Params must be present even when empty, while id and token may be left out.
    const auto bare =
        decode<BrowserAgentRequest>({{"method", "tabs.list"}, {"params", Json::object()}});
    EXPECT_EQ(bare, (BrowserAgentRequest{.method = "tabs.list"}));

    // A null id reads as no id, and the unknown key is dropped.
    const auto full = decode<BrowserAgentRequest>({{"id", nullptr},
                                                   {"method", "tab.select"},
                                                   {"params", {{"index", "2"}}},
                                                   {"token", "secret"},
                                                   {"extra", {1, 2}}});
    EXPECT_EQ(full, (BrowserAgentRequest{std::nullopt, "tab.select", {{"index", "2"}}, "secret"}));
    EXPECT_EQ(decode<BrowserAgentRequest>(encode(full)), full);
    // The missing id is left out when written, so the null that came in does not go out again.
    EXPECT_EQ(keysOf(encode(full)), (Keys{"method", "params", "token"}));
}

TEST(BrowserAgentRequest, RefusesMalformedRequests)
{
    // Parameter values must be strings: the index "2" is accepted above, but the number 2 is
    // refused here, and one bad value beside a good one fails the request. A null id counts as
    // absent, but an id or token of the wrong type is an error.
    expectEachFailsToDecode<BrowserAgentRequest>({
        {{"method", "tabs.list"}},
        {{"params", Json::object()}},
        {{"method", "tabs.list"}, {"params", nullptr}},
        {{"method", "tab.select"}, {"params", {{"index", 2}}}},
        {{"method", "tab.select"}, {"params", {{"index", "2"}, {"focus", true}}}},
        {{"method", "tab.select"}, {"params", {{"index", nullptr}}}},
        {{"method", "tab.select"}, {"params", Json::array({"2"})}},
        {{"method", 1}, {"params", Json::object()}},
        {{"method", "tabs.list"}, {"params", Json::object()}, {"id", 7}},
        {{"method", "tabs.list"}, {"params", Json::object()}, {"token", false}},
    });
}

TEST(BrowserAgentResponse, BuildersKeepTheInvariantAndWriteNoNulls)
{
    // The builders keep result and error apart: a success carries no error and a failure no
    // result. Absent parts leave no key behind.
    const auto success = BrowserAgentResponse::success("7", BrowserAgentValue::ok("selected"));
    EXPECT_TRUE(success.ok);
    EXPECT_FALSE(success.error);
    EXPECT_EQ(keysOf(encode(success)), (Keys{"id", "ok", "result"}));

    const auto failure =
        BrowserAgentResponse::failure(std::nullopt, "invalid_json", "Bad request.");
    EXPECT_FALSE(failure.ok);
    EXPECT_FALSE(failure.result);
    const Json encoded = encode(failure);
    EXPECT_EQ(keysOf(encoded), (Keys{"ok", "error"}));
    EXPECT_EQ(encoded["error"], (Json{{"code", "invalid_json"}, {"message", "Bad request."}}));
}

TEST(BrowserAgentResponse, RoundTripsAndComparesActivityByValue)
{
    // The expected responses are built afresh, so equality must look into the activity. A change
    // of its time from 5 to 6 seconds is enough to make two responses differ.
    const auto response =
        BrowserAgentResponse::success("1", BrowserAgentValue::text("hi"), activityAt(5));
    EXPECT_EQ(decode<BrowserAgentResponse>(encode(response)), response);
    EXPECT_EQ(BrowserAgentResponse::success("1", BrowserAgentValue::text("hi"), activityAt(5)),
              response);
    EXPECT_NE(BrowserAgentResponse::success("1", BrowserAgentValue::text("hi"), activityAt(6)),
              response);

    const auto failure =
        BrowserAgentResponse::failure("2", "tab_not_found", "No such tab.", activityAt(1));
    EXPECT_EQ(decode<BrowserAgentResponse>(encode(failure)), failure);
}

TEST(BrowserAgentResponse, DecodingFailsOnMissingOkOrMalformedNestedValues)
{
    // Only ok is required, and it must be a real boolean. The optional parts may be absent, but
    // one that is present must decode fully: a result without a value, an error without a message
    // or an activity with only a title fails the whole response.
    expectEachFailsToDecode<BrowserAgentResponse>({
        {{"id", "1"}},
        {{"ok", "true"}},
        {{"ok", true}, {"result", {{"type", "ok"}}}},
        {{"ok", false}, {"error", {{"code", "x"}}}},
        {{"ok", true}, {"activity", {{"title", "x"}}}},
    });
    // Nulls read as absent. A success without a result is accepted here, so code that decodes a
    // response must check the result before using it.
    const auto loose = decode<BrowserAgentResponse>(
        {{"ok", true}, {"id", nullptr}, {"result", nullptr}, {"error", nullptr}});
    EXPECT_EQ(loose, (BrowserAgentResponse{.ok = true}));
}

TEST(BrowserAgentResponseEncoding, WritesPrettySortedJSONWithActivityFirst)
{
    const std::string text = encodeBrowserAgentResponse(
        BrowserAgentResponse::success("7", BrowserAgentValue::ok("selected"), activityAt(12.5)));
    // A text that is not found gives npos, the largest position, so a missing left-hand text fails
    // its comparison.
    const auto position = [&](const char* needle) { return text.find(needle); };
    EXPECT_LT(position("\"activity\""), position("\"id\": \"7\""));
    EXPECT_LT(position("\"id\": \"7\""), position("\"ok\": true"));
    EXPECT_LT(position("\"ok\": true"), position("\"result\""));
    EXPECT_LT(position("\"type\": \"ok\""), position("\"value\": \"selected\""));
    // The needle runs across line breaks, so it fixes the two-space indent and that category is
    // the first key inside the activity.
    EXPECT_NE(position("\n  \"activity\": {\n    \"category\": \"page\""), std::string::npos)
        << text;
    EXPECT_NE(position("\"createdAt\": 12.5"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(BrowserAgentResponseEncoding, KeepsDateFractionsAndUpperCaseIDs)
{
    // The time has fifteen significant digits; a writer that kept only six would lose the fraction
    // and most of the seconds.
    const Json decoded = json::parse(encodeBrowserAgentResponse(BrowserAgentResponse::success(
        std::nullopt, BrowserAgentValue::text("x"), activityAt(760000000.123456))));
    EXPECT_DOUBLE_EQ(decoded["activity"]["createdAt"].get<double>(), 760000000.123456);
    EXPECT_EQ(decoded["activity"]["id"], "0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10");
}

TEST(BrowserAgentResponseEncoding, DatesTravelExactlyBothWays)
{
    // The times cover a fraction with no exact binary form, a very small one, one before the
    // reference date and a large one. They are compared for equality, not closeness. Moving a time
    // to an epoch about 1e9 seconds away and back would fail, since doubles of that size lie about
    // 1.2e-7 apart and 1e-6 would come back changed.
    for (const double seconds : {0.1, 1e-6, -0.1, 760000000.123456}) {
        const std::string text = encodeBrowserAgentResponse(
            BrowserAgentResponse::success("d", BrowserAgentValue::ok("done"), activityAt(seconds)));
        const Json wire = json::parse(text);
        EXPECT_EQ(wire["activity"]["createdAt"].get<double>(), seconds) << text;

        const auto decoded = decode<BrowserAgentResponse>(wire);
        ASSERT_TRUE(decoded.activity) << text;
        // The date object must hold the same double too, so a response that is decoded and encoded
        // again does not drift.
        EXPECT_EQ(decoded.activity->createdAt.secondsSinceReferenceDate(), seconds);
        EXPECT_EQ(encode(decoded)["activity"]["createdAt"].get<double>(), seconds);
    }
}

TEST(BrowserAgentResponseEncoding, NonFiniteNumbersBecomeAnEncodingFailureUnderTheSameID)
{
    // JSON has no form for NaN or infinity, and the library's dump would write null for them. The
    // encoder must answer with an error the client can match to its request.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    BrowserAgentDiagnosticEvent event{.kind = "javascript", .level = "error", .message = "x"};
    event.timestamp = Date::fromSecondsSinceReferenceDate(nan);
    auto tab = testing::sampleTab();
    BrowserAgentBrowserState state{.socketPath = "/tmp/agent.sock"};
    // The bad number sits deep in the value here: window, group, split ratio. A check of the outer
    // fields alone would miss it.
    state.windows.push_back({.groups = {{.splitRatio = nan, .tabs = {tab}}}});
    BrowserAgentPageInspection inspection{.observation = testing::sampleObservation()};
    inspection.controls.push_back({.tag = "a", .label = "", .rect = {0, 0, infinity, 1}});

    const BrowserAgentResponse responses[] = {
        BrowserAgentResponse::success(
            "42",
            BrowserAgentValue::diagnostics(BrowserAgentDiagnostics::fromEvents(eventID, {event}))),
        BrowserAgentResponse::success("42", BrowserAgentValue::browserState(state)),
        BrowserAgentResponse::success("42", BrowserAgentValue::inspection(inspection)),
        BrowserAgentResponse::success("42", BrowserAgentValue::ok("done"), activityAt(infinity)),
        BrowserAgentResponse::failure("42", "tab_not_found", "No such tab.", activityAt(-infinity)),
    };
    for (const BrowserAgentResponse& response : responses) {
        const std::string text = encodeBrowserAgentResponse(response);
        // The whole response is replaced: the id stays 42, but the activity is gone, and in the
        // last case the original tab_not_found gives way to encoding_failed.
        EXPECT_EQ(decode<BrowserAgentResponse>(json::parse(text)),
                  BrowserAgentResponse::failure("42", "encoding_failed",
                                                "Agent response could not be encoded."))
            << text;
    }
}

TEST(BrowserAgentResponseEncoding, InvalidUTF8IsReplacedRatherThanLosingTheAnswer)
{
    const std::string cut = "caf\xC3"; // "café" cut inside its last character
    // The lone lead byte becomes U+FFFD, the bytes EF BF BD, and the answer still counts as a
    // success.
    const std::string text = encodeBrowserAgentResponse(
        BrowserAgentResponse::success("1", BrowserAgentValue::text(cut)));
    const Json decoded = json::parse(text);
    EXPECT_EQ(decoded["ok"], true);
    EXPECT_EQ(decoded["result"]["value"], "caf\xEF\xBF\xBD");
}

// Texts that ask for every escape and every kind of broken UTF-8.
std::vector<std::string> hardTexts()
{
    // Bytes 0x00 to 0x1F. They are pushed one at a time because a NUL in a plain literal would end
    // the string there.
    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte) {
        controls.push_back(static_cast<char>(byte));
    }
    // The first five texts are valid UTF-8, up to the last code point U+10FFFF; the other five are
    // broken in different ways. The "cut" text is two joined literals because its second part
    // starts with A, which the hex escape before it would otherwise take as a digit.
    return {
        "",
        controls,
        "quote \" backslash \\ slash / delete \x7F",
        "\xE2\x80\xA8 separators \xE2\x80\xA9",
        "caf\xC3\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
        "lone \x80 continuation \xBF",
        "cut \xE2\x82"
        "A and at the end \xF0\x9F\x98",
        "overlong \xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF",
        "surrogates \xED\xA0\x80 \xED\xBF\xBF",
        "past the last \xF4\x90\x80\x80 and \xF5 \xFE \xFF",
    };
}

// An even variant fills the optional fields below, and an odd one leaves them unset, so both the
// writing and the omitting of a field are covered. With the empty text the fields are set but
// empty, which is not the same as absent.
BrowserAgentDOMNode hardNode(const std::string& text, std::size_t variant)
{
    BrowserAgentDOMNode node{.tag = "a" + text, .text = text};
    if (variant % 2 == 0) {
        node.nodeId = "e" + text;
        node.ref = text;
        node.snapshotId = text;
        node.role = text;
        node.selector = text;
        node.href = text;
        node.type = text;
        node.name = text;
        node.placeholder = text;
        node.value = text;
        node.label = text;
    }
    return node;
}

// The dump of the tree is the reference. However the encoder writes a snapshot, its escapes, key
// order, indentation and replacement of broken bytes must give the same text.
TEST(BrowserAgentResponseEncoding, SnapshotAnswersAreTheTreesTextByteForByte)
{
    // Two snapshots without hard texts come first: one as it is by default, one with the protocol
    // version unset.
    std::vector<BrowserAgentPageSnapshot> snapshots{{}, {.protocolVersion = std::nullopt}};
    std::size_t variant = 0;
    for (const std::string& text : hardTexts()) {
        // The version cycles through the smallest and largest 64-bit integers and zero, so the
        // longest numbers with and without a sign are written.
        BrowserAgentPageSnapshot snapshot{
            .protocolVersion = variant % 3 == 0   ? std::numeric_limits<std::int64_t>::min()
                               : variant % 3 == 1 ? std::numeric_limits<std::int64_t>::max()
                                                  : 0,
            .snapshotId = text,
            .title = text,
            .url = text,
            .text = text + text,
            .blockedSource = variant % 2 == 0,
            .blockReason = text,
        };
        std::vector<BrowserAgentDOMNode>* lists[] = {
            &snapshot.headings, &snapshot.landmarks, &snapshot.links,  &snapshot.buttons,
            &snapshot.inputs,   &snapshot.forms,     &snapshot.dialogs};
        std::size_t list = 0;
        // The node count is (list + variant) % 4. Variant 0 gives the seven lists 0, 1, 2, 3, 0, 1
        // and 2 nodes; variant 1 starts at 1, so the empty lists move along.
        for (auto* nodes : lists) {
            // Some lists empty, some of one node, some of several.
            for (std::size_t count = 0; count < (list + variant) % 4; ++count) {
                // Adding count makes neighbours alternate between full and sparse nodes.
                nodes->push_back(hardNode(text, variant + count));
            }
            ++list;
        }
        // The list pointers aim into this local snapshot, so it may be moved away only after the
        // lists are filled.
        snapshots.push_back(std::move(snapshot));
        ++variant;
    }
    constexpr DateCoding dates = DateCoding::secondsSinceReferenceDate;
    std::size_t index = 0;
    for (const BrowserAgentPageSnapshot& snapshot : snapshots) {
        auto activity = activityAt(760000000.5 + double(index));
        activity.detail = snapshot.title;
        // The third response has ok false with both a result and an error, which neither builder
        // makes. It also sends the hard text through the id and the error.
        const BrowserAgentResponse responses[] = {
            BrowserAgentResponse::success("7", BrowserAgentValue::snapshot(snapshot)),
            BrowserAgentResponse::success(std::nullopt, BrowserAgentValue::snapshot(snapshot),
                                          activity),
            BrowserAgentResponse{.id = snapshot.title,
                                 .ok = false,
                                 .result = BrowserAgentValue::snapshot(snapshot),
                                 .error = BrowserAgentError{snapshot.title, snapshot.text},
                                 .activity = activity},
        };
        for (const BrowserAgentResponse& response : responses) {
            // The arguments ask for two-space indentation, for non-ASCII text left unescaped and
            // for broken bytes replaced. The index in a failure message is two ahead of the hard
            // texts: snapshot 7 holds text 5, the lone continuation bytes.
            EXPECT_EQ(encodeBrowserAgentResponse(response),
                      toJSON(response, dates).dump(2, ' ', false, Json::error_handler_t::replace))
                << "snapshot " << index;
        }
        ++index;
    }
}

TEST(BrowserAgentResponseEncoding, ASnapshotAnswerWithAnActivityOfNoFiniteTimeFails)
{
    // The snapshot itself is sound, so only the time of the activity beside it can cause the
    // failure.
    BrowserAgentPageSnapshot snapshot{.title = "T"};
    snapshot.links.push_back({.tag = "a", .text = "Home"});
    for (const double seconds :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const std::string text = encodeBrowserAgentResponse(BrowserAgentResponse::success(
            "42", BrowserAgentValue::snapshot(snapshot), activityAt(seconds)));
        EXPECT_EQ(decode<BrowserAgentResponse>(json::parse(text)),
                  BrowserAgentResponse::failure("42", "encoding_failed",
                                                "Agent response could not be encoded."))
            << text;
    }
}

} // namespace
} // namespace tavrin
