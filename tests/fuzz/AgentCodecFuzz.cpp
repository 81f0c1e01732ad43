// The agent's wire: the browser decodes requests from any local program, and clients
// decode the browser's answers. What the codecs promise: bad input is an error, never a
// crash; what decodes encodes again and reads back as the same value (numbers and dates
// settle after one trip); every response has wire text.

#include "FuzzCheck.hpp"

#include "Application/Agent/BrowserAgentEnvelope.hpp"

#include <exception>

using namespace tavrin;

namespace {

std::optional<Json> parsedJSON(std::string_view text)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

void requestTrip(const Json& value)
{
    BrowserAgentRequest request;
    try {
        request = browserAgentRequestFromJSON(value);
    } catch (const std::exception&) {
        return;
    }
    const Json encoded = toJSON(request);
    const BrowserAgentRequest again = browserAgentRequestFromJSON(Json::parse(encoded.dump()));
    FUZZ_CHECK(again == request);
}

void responseTrip(const Json& value)
{
    constexpr DateCoding dates = DateCoding::secondsSinceReferenceDate;
    BrowserAgentResponse response;
    try {
        response = browserAgentResponseFromJSON(value, dates);
    } catch (const std::exception&) {
        return;
    }
    // The wire text stands for any response, a faithful one or "encoding_failed".
    const std::string wire = encodeBrowserAgentResponse(response);
    const Json written = Json::parse(wire);
    FUZZ_CHECK(written.is_object() && written.contains("ok"));
    // A date read from seconds since 2001 is kept as seconds since 1970, so the first trip
    // may move it by a rounding step; from then on each trip reads what it wrote.
    const Json first = toJSON(response, dates);
    const BrowserAgentResponse once = browserAgentResponseFromJSON(Json::parse(first.dump()), dates);
    const Json second = toJSON(once, dates);
    const BrowserAgentResponse twice =
        browserAgentResponseFromJSON(Json::parse(second.dump()), dates);
    FUZZ_CHECK(toJSON(twice, dates) == second);
    FUZZ_CHECK(once.id == response.id && once.ok == response.ok && once.error == response.error);
    FUZZ_CHECK(once.result.has_value() == response.result.has_value());
    if (response.result) {
        FUZZ_CHECK(once.result->type() == response.result->type());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = parsedJSON(tavrin::fuzz::textOf(data, size));
    if (!value) {
        return 0;
    }
    requestTrip(*value);
    responseTrip(*value);
    // A bare result as well: the "result" member a client reads.
    try {
        const BrowserAgentValue result = browserAgentValueFromJSON(*value, DateCoding::secondsSinceReferenceDate);
        const Json encoded = toJSON(result, DateCoding::secondsSinceReferenceDate);
        const BrowserAgentValue again = browserAgentValueFromJSON(
            Json::parse(encoded.dump()), DateCoding::secondsSinceReferenceDate);
        FUZZ_CHECK(again.type() == result.type());
    } catch (const std::exception&) {
    }
    return 0;
}
