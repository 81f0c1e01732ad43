/*
 * Encodes and decodes the messages exchanged with the agent: requests, responses, errors and the
 * typed value a successful response carries. A value travels as a type name beside its payload;
 * type() derives the name from the variant's current alternative, and fromJSON uses the name to
 * choose the payload decoder. The success and failure builders fill a response, and
 * encodeBrowserAgentResponse turns it into text, replacing an answer that cannot be encoded with a
 * failure that can. The helpers in the unnamed namespace serve these steps.
 */
#include "Application/BrowserAgentEnvelope.hpp"

#include "Application/BrowserAgentCoding.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace tavrin {

using namespace agentcoding;

namespace {

using ValueType = BrowserAgentValue::ValueType;

// One table serves both directions: type to name when encoding, name to type when decoding. The
// strings are part of the wire format, and the 18 must change together with the rows.
constexpr EnumNames<ValueType, 18> valueTypeNames{{
    {ValueType::capabilities, "capabilities"},
    {ValueType::userAgent, "userAgent"},
    {ValueType::browserState, "browserState"},
    {ValueType::tab, "tab"},
    {ValueType::tabs, "tabs"},
    {ValueType::text, "text"},
    {ValueType::html, "html"},
    {ValueType::reader, "reader"},
    {ValueType::snapshot, "snapshot"},
    {ValueType::nodes, "nodes"},
    {ValueType::action, "action"},
    {ValueType::observation, "observation"},
    {ValueType::inspection, "inspection"},
    {ValueType::verification, "verification"},
    {ValueType::diagnostics, "diagnostics"},
    {ValueType::artifact, "artifact"},
    {ValueType::link, "link"},
    {ValueType::ok, "ok"},
}};

// Joins several lambdas into one callable object, so that std::visit picks the lambda whose
// parameter matches the stored alternative.
template <typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Fallback for payloads that are records with their own toJSON. The more specialised vector
// overload and the plain functions below win over it where they match.
template <typename Record> Json encodePayload(const Record& record) { return record.toJSON(); }
template <typename Record> Json encodePayload(const std::vector<Record>& records)
{
    return encodeList(records);
}
// These wrappers each hold one string and are written as that bare string. Being distinct C++
// types, they let type() tell a text from a link or an ok.
Json encodePayload(const BrowserAgentValue::Text& text) { return text.value; }
Json encodePayload(const BrowserAgentValue::Link& link) { return link.value; }
Json encodePayload(const BrowserAgentValue::Ok& ok) { return ok.value; }

// Picks the decoder by type and wraps the result through the matching factory. A record payload is
// decoded by its own fromJSON, a string payload by asString, and nodes element by element.
BrowserAgentValue decodePayload(ValueType type, const Json& value)
{
    // Both helpers run only in the cases that call them, so a record payload is never tested for
    // being a string or an array.
    const auto string = [&] { return json::asString(value, "key \"value\""); };
    const auto list = [&](auto decode) {
        if (!value.is_array()) {
            throw JSONDecodingError("Expected an array for key \"value\"");
        }
        return decodeArray(value, decode);
    };
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a type is added.
    switch (type) {
    case ValueType::capabilities:
        return BrowserAgentValue::capabilities(BrowserAgentCapabilities::fromJSON(value));
    case ValueType::userAgent:
        return BrowserAgentValue::userAgent(BrowserAgentUserAgent::fromJSON(value));
    case ValueType::text:
        return BrowserAgentValue::text(string());
    case ValueType::html:
        return BrowserAgentValue::html(BrowserAgentHTMLResult::fromJSON(value));
    case ValueType::reader:
        return BrowserAgentValue::reader(BrowserAgentReaderResult::fromJSON(value));
    case ValueType::snapshot:
        return BrowserAgentValue::snapshot(BrowserAgentPageSnapshot::fromJSON(value));
    case ValueType::nodes:
        return BrowserAgentValue::nodes(list(BrowserAgentDOMNode::fromJSON));
    case ValueType::diagnostics:
        return BrowserAgentValue::diagnostics(BrowserAgentDiagnostics::fromJSON(value));
    case ValueType::artifact:
        return BrowserAgentValue::artifact(BrowserAgentArtifact::fromJSON(value));
    case ValueType::link:
        return BrowserAgentValue::link(string());
    case ValueType::ok:
        return BrowserAgentValue::ok(string());
    // These seven names are in the table and therefore count as known types, but they have no
    // decoder here and end in the throw below the switch.
    case ValueType::browserState:
    case ValueType::tab:
    case ValueType::tabs:
    case ValueType::action:
    case ValueType::observation:
    case ValueType::inspection:
    case ValueType::verification:
        break;
    }
    throw JSONDecodingError("Agent value type \"" +
                            std::string(browserAgentValueTypeName(type)) +
                            "\" cannot be decoded yet");
}

// JSON has no spelling for NaN or infinity; nlohmann would write them as null.
bool holdsNonFiniteNumber(const Json& value)
{
    // Walks the whole tree and stops at the first NaN or infinity. Integers, strings, booleans and
    // null cannot hold one and take the default branch.
    switch (value.type()) {
    case Json::value_t::number_float:
        return !std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
        // Iterating over a JSON object yields its values, so one loop serves objects and arrays;
        // an empty one gives false.
        for (const Json& element : value) {
            if (holdsNonFiniteNumber(element)) {
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

std::string prettyPrinted(const Json& value)
{
    // Objects are ordered maps, so keys come out sorted at every level. Invalid UTF-8 in
    // a string (page text cut in the middle of a character, say) becomes U+FFFD instead
    // of aborting the answer.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string_view browserAgentValueTypeName(BrowserAgentValue::ValueType type)
{
    return enumName(type, valueTypeNames);
}

std::optional<BrowserAgentValue::ValueType> browserAgentValueType(std::string_view name)
{
    // An unknown name gives no value instead of throwing, which leaves the error message to the
    // caller.
    return enumValue(name, valueTypeNames);
}

BrowserAgentValue::ValueType BrowserAgentValue::type() const
{
    // Derives the type from the payload, so no separately stored tag can disagree with it. A new
    // alternative in the variant needs its own lambda here, or the visit does not compile.
    return std::visit(Overloaded{
                          [](const BrowserAgentCapabilities&) { return ValueType::capabilities; },
                          [](const BrowserAgentUserAgent&) { return ValueType::userAgent; },
                          [](const Text&) { return ValueType::text; },
                          [](const BrowserAgentHTMLResult&) { return ValueType::html; },
                          [](const BrowserAgentReaderResult&) { return ValueType::reader; },
                          [](const BrowserAgentPageSnapshot&) { return ValueType::snapshot; },
                          [](const std::vector<BrowserAgentDOMNode>&) { return ValueType::nodes; },
                          [](const BrowserAgentDiagnostics&) { return ValueType::diagnostics; },
                          [](const BrowserAgentArtifact&) { return ValueType::artifact; },
                          [](const Link&) { return ValueType::link; },
                          [](const Ok&) { return ValueType::ok; },
                      },
                      payload_);
}

Json BrowserAgentValue::toJSON() const
{
    // The generic lambda is instantiated for each alternative, and overload resolution then
    // selects the right encodePayload.
    return Json{
        {"type", std::string(browserAgentValueTypeName(type()))},
        {"value", std::visit([](const auto& payload) { return encodePayload(payload); }, payload_)},
    };
}

BrowserAgentValue BrowserAgentValue::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentValue");
    const std::string typeName = json::requireString(object, "type");
    const std::optional<ValueType> type = browserAgentValueType(typeName);
    // Separates two failures: a name missing from the table, such as "foo", is invalid here, while
    // "tab" passes this check and is refused later in decodePayload.
    if (!type) {
        throw JSONDecodingError("Invalid agent value type \"" + typeName + "\"");
    }
    return decodePayload(*type, json::requireValue(object, "value"));
}

Json BrowserAgentRequest::toJSON() const
{
    // Starts as an explicit empty object, because a default-constructed Json is null and fromJSON
    // would reject null as params.
    Json parameters = Json::object();
    for (const auto& [key, value] : params) {
        parameters[key] = value;
    }
    Json object{{"method", method}, {"params", std::move(parameters)}};
    json::setOptional(object, "id", id);
    json::setOptional(object, "token", token);
    return object;
}

BrowserAgentRequest BrowserAgentRequest::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentRequest");
    BrowserAgentRequest request{
        .id = json::optionalString(object, "id"),
        .method = json::requireString(object, "method"),
        .token = json::optionalString(object, "token"),
    };
    // The key is mandatory even for a method without parameters, which then sends {}.
    const Json& parameters = json::requireValue(object, "params");
    if (!parameters.is_object()) {
        throw JSONDecodingError("Expected an object for key \"params\"");
    }
    for (const auto& [key, value] : parameters.items()) {
        // Each parameter value goes through asString, with its own key in the error context, so a
        // bad one can be told from its neighbours.
        request.params.emplace(key, json::asString(value, "parameter \"" + key + "\""));
    }
    return request;
}

Json BrowserAgentError::toJSON() const { return Json{{"code", code}, {"message", message}}; }

BrowserAgentError BrowserAgentError::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentError");
    return {
        .code = json::requireString(object, "code"),
        .message = json::requireString(object, "message"),
    };
}

// Sets ok together with a result and leaves error empty; failure does the reverse. Building
// responses through these two keeps the flag and the payload in agreement. The activity may
// accompany either.
BrowserAgentResponse BrowserAgentResponse::success(std::optional<std::string> id,
                                                   BrowserAgentValue result,
                                                   std::optional<BrowserAgentActivityEvent> activity)
{
    return {
        .id = std::move(id),
        .ok = true,
        .result = std::move(result),
        .activity = std::move(activity),
    };
}

BrowserAgentResponse BrowserAgentResponse::failure(std::optional<std::string> id,
                                                   std::string code, std::string message,
                                                   std::optional<BrowserAgentActivityEvent> activity)
{
    return {
        .id = std::move(id),
        .ok = false,
        .error = BrowserAgentError{std::move(code), std::move(message)},
        .activity = std::move(activity),
    };
}

Json BrowserAgentResponse::toJSON() const
{
    Json object{{"ok", ok}};
    json::setOptional(object, "id", id);
    json::setOptional(object, "result", result, [](const auto& value) { return value.toJSON(); });
    json::setOptional(object, "error", error, [](const auto& value) { return value.toJSON(); });
    json::setOptional(object, "activity", activity,
                      [](const auto& value) { return value.toJSON(); });
    return object;
}

BrowserAgentResponse BrowserAgentResponse::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentResponse");
    // Decodes a nested record only if its key is present and otherwise gives an empty optional. An
    // error inside a record that is present still propagates.
    const auto nested = [&](std::string_view key, auto decode) {
        return json::has(object, key) ? std::optional(decode(object.at(std::string(key))))
                                      : std::nullopt;
    };
    // The flag, result and error are read independently of one another; their agreement is not
    // checked at this point.
    return {
        .id = json::optionalString(object, "id"),
        .ok = json::requireBool(object, "ok"),
        .result = nested("result", BrowserAgentValue::fromJSON),
        .error = nested("error", BrowserAgentError::fromJSON),
        .activity = nested("activity", BrowserAgentActivityEvent::fromJSON),
    };
}

// Gives the response as indented JSON text. If building the JSON throws a standard exception, or
// the result holds a non-finite number, the text is an "encoding_failed" failure instead.
std::string encodeBrowserAgentResponse(const BrowserAgentResponse& response)
{
    try {
        const Json object = response.toJSON();
        // Checked before printing because the printer would not complain: a NaN among the values
        // would go out silently as null.
        if (!holdsNonFiniteNumber(object)) {
            return prettyPrinted(object);
        }
    } catch (const std::exception&) {
        // Fall through to the failure answer: an answer must always go out.
    }
    // Built only from the request's id and fixed strings, so whatever broke the first attempt in
    // the result or activity is left out, and the caller can still match the answer to its
    // request.
    return prettyPrinted(BrowserAgentResponse::failure(response.id, "encoding_failed",
                                                       "Agent response could not be encoded.")
                             .toJSON());
}

} // namespace tavrin
