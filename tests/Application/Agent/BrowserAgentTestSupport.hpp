/*
 * Gives the codec tests one spelling for JSON work and a few ready-made records. encode() picks
 * the matching toJSON overload at compile time, while decode<T>() is a set of specializations that
 * forward to each type's own FromJSON function, with the agent's date coding where that function
 * takes one. roundTrip() and expectEachFailsToDecode() are built on these two, and withKey() and
 * withoutKey() make the altered objects that failure tables need. The sample records are built
 * afresh on each call, so a test may change its copy freely.
 */
#pragma once

// Helpers for the tests of the agent wire types: one spelling, encode(x) and
// decode<T>(json), for every codec, dated or not, with the agent's date coding. The
// tests take them all with `using namespace testing;`.

#include "Application/Agent/BrowserAgentModels.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tavrin::testing {

// encode() and the dated decode() lines share this one value, since reading with another coding
// than was used for writing could change or refuse a timestamp.
inline constexpr DateCoding agentDates = DateCoding::secondsSinceReferenceDate;

template <typename T> Json encode(const T& value)
{
    // Asks the compiler whether a toJSON overload with a date coding exists for T. The branch not
    // taken is discarded, so a type without a dated codec still compiles; a type with both forms
    // would use the dated one.
    if constexpr (requires { toJSON(value, agentDates); }) {
        return toJSON(value, agentDates);
    } else {
        return toJSON(value);
    }
}

// Has no general body: decode<T>() for a type without a line below compiles but fails to link, so
// a new wire type needs its own line. The lines are inline because several test sources may
// include this header.
template <typename T> T decode(const Json& value);
// clang-format off
template <> inline BrowserAgentCapabilities decode(const Json& v) { return browserAgentCapabilitiesFromJSON(v); }
template <> inline BrowserAgentUserAgent decode(const Json& v) { return browserAgentUserAgentFromJSON(v); }
template <> inline BrowserAgentBrowserState decode(const Json& v) { return browserAgentBrowserStateFromJSON(v); }
template <> inline BrowserAgentWindow decode(const Json& v) { return browserAgentWindowFromJSON(v); }
template <> inline BrowserAgentTabGroup decode(const Json& v) { return browserAgentTabGroupFromJSON(v); }
template <> inline BrowserAgentTab decode(const Json& v) { return browserAgentTabFromJSON(v); }
template <> inline BrowserAgentHTMLResult decode(const Json& v) { return browserAgentHTMLResultFromJSON(v); }
template <> inline BrowserAgentReaderResult decode(const Json& v) { return browserAgentReaderResultFromJSON(v); }
template <> inline BrowserAgentDOMNode decode(const Json& v) { return browserAgentDOMNodeFromJSON(v); }
template <> inline BrowserAgentPageSnapshot decode(const Json& v) { return browserAgentPageSnapshotFromJSON(v); }
// Unlike encode(), nothing detects the date coding here; a line has to pass agentDates itself
// where the FromJSON function takes it.
template <> inline BrowserAgentDiagnosticEvent decode(const Json& v) { return browserAgentDiagnosticEventFromJSON(v, agentDates); }
template <> inline BrowserAgentDiagnostics decode(const Json& v) { return browserAgentDiagnosticsFromJSON(v, agentDates); }
template <> inline BrowserAgentNavigationState decode(const Json& v) { return browserAgentNavigationStateFromJSON(v, agentDates); }
template <> inline BrowserAgentPageHealth decode(const Json& v) { return browserAgentPageHealthFromJSON(v); }
template <> inline BrowserAgentPageSummary decode(const Json& v) { return browserAgentPageSummaryFromJSON(v); }
template <> inline BrowserAgentObservation decode(const Json& v) { return browserAgentObservationFromJSON(v, agentDates); }
template <> inline BrowserAgentPageReference decode(const Json& v) { return browserAgentPageReferenceFromJSON(v); }
template <> inline BrowserAgentActionConfidence decode(const Json& v) { return browserAgentActionConfidenceFromJSON(v); }
template <> inline BrowserAgentActionResult decode(const Json& v) { return browserAgentActionResultFromJSON(v, agentDates); }
template <> inline BrowserAgentVisualSummary decode(const Json& v) { return browserAgentVisualSummaryFromJSON(v); }
template <> inline BrowserAgentVisualElement decode(const Json& v) { return browserAgentVisualElementFromJSON(v); }
template <> inline BrowserAgentFormSummary decode(const Json& v) { return browserAgentFormSummaryFromJSON(v); }
template <> inline BrowserAgentPageInspection decode(const Json& v) { return browserAgentPageInspectionFromJSON(v, agentDates); }
template <> inline BrowserAgentVerificationResult decode(const Json& v) { return browserAgentVerificationResultFromJSON(v, agentDates); }
template <> inline BrowserAgentArtifact decode(const Json& v) { return browserAgentArtifactFromJSON(v); }
template <> inline BrowserAgentActivityAction decode(const Json& v) { return browserAgentActivityActionFromJSON(v); }
template <> inline BrowserAgentActivityEvent decode(const Json& v) { return browserAgentActivityEventFromJSON(v, agentDates); }
template <> inline BrowserAgentValue decode(const Json& v) { return browserAgentValueFromJSON(v, agentDates); }
template <> inline BrowserAgentRequest decode(const Json& v) { return browserAgentRequestFromJSON(v); }
template <> inline BrowserAgentError decode(const Json& v) { return browserAgentErrorFromJSON(v); }
template <> inline BrowserAgentResponse decode(const Json& v) { return browserAgentResponseFromJSON(v, agentDates); }
// clang-format on

using Keys = std::set<std::string>;

// A set makes comparisons independent of key order and shows a missing as well as an extra key.
// Keys of nested objects are not looked at.
inline Keys keysOf(const Json& object)
{
    Keys keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

// Copies of a valid object with one key changed or taken out, for the tables of
// objects that must fail to decode.
inline Json withKey(Json object, const std::string& key, Json value)
{
    // The object came in by value, so the caller's valid record stays whole for the next row.
    // Indexing adds the key when it is absent and replaces its value when present.
    object[key] = std::move(value);
    return object;
}

inline Json withoutKey(Json object, const std::string& key)
{
    // Erasing a key that is not there does nothing, so a misspelled key would leave a valid
    // object, which expectEachFailsToDecode() then reports as not throwing.
    object.erase(key);
    return object;
}

// Decodes, encodes and decodes again: the record must survive its own JSON.
template <typename T> T roundTrip(const Json& object)
{
    const T decoded = decode<T>(object);
    // Compares records, not JSON: a key of the input that decoding drops goes unnoticed here. The
    // check is non-fatal, so the record is still returned for the caller's own checks.
    EXPECT_EQ(decode<T>(encode(decoded)), decoded);
    return decoded;
}

// A table of objects that must each fail to decode as `T`.
template <typename T> void expectEachFailsToDecode(const std::vector<Json>& objects)
{
    for (const Json& object : objects) {
        // An exception of another type fails the check as well as no exception. The table goes on
        // after a failure, and the dumped object tells which row it was.
        EXPECT_THROW(decode<T>(object), JSONDecodingError) << object.dump();
    }
}

// Small but complete records for the tests of the records that nest them.
inline BrowserAgentTab sampleTab()
{
    // The parse results are dereferenced unchecked, so these texts must stay valid UUIDs. The
    // three differ, which lets a mix-up of tab, window and group show in a comparison.
    return {.id = *UUID::parse("11111111-2222-4333-8444-555555555555"),
            .windowID = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
            .groupID = *UUID::parse("99999999-8888-4777-8666-555555555555"),
            .groupIndex = 1,
            .title = "Example",
            .url = "https://example.com/",
            .isActive = true,
            .securityState = SecurityState::secure};
}

inline BrowserAgentObservation sampleObservation()
{
    // The fraction .25 is exact in binary, so the timestamp need not suffer rounding on a round
    // trip. The same event feeds the navigation state and the diagnostics below, so the two agree.
    const BrowserAgentDiagnosticEvent finished{
        .kind = "navigation",
        .level = "info",
        .message = "didFinish",
        .url = "https://example.com/",
        .timestamp = Date::fromSecondsSinceReferenceDate(700000000.25)};
    return {.tab = sampleTab(),
            .navigation = BrowserAgentNavigationState::describing("finished", false, finished),
            .health = {.status = "ok"},
            .page = {.title = "Example",
                     .url = "https://example.com/",
                     .textLength = 120,
                     .domNodeCount = 30,
                     .meaningfulContent = true,
                     .visibleInteractiveCount = 4},
            .diagnostics = BrowserAgentDiagnostics::fromEvents(sampleTab().id, {finished}),
            .suggestedNextActions = {"continue"}};
}

} // namespace tavrin::testing
