/*
 * Turns the agent protocol's requests, responses and typed results into JSON trees and back, and
 * writes a response as the text sent to the client. A result's variant index doubles as its
 * ValueType: encoding visits the payload, while decoding looks the type name up in a table and
 * switches on it. Decoders throw on input of the wrong shape, whereas encodeBrowserAgentResponse
 * catches exceptions and answers with a failure instead. That function has two routes to the text:
 * a snapshot result is streamed member by member, any other response is built as a tree, checked
 * for non-finite numbers and dumped. Both routes must yield the same layout, so a change to a
 * response's fields has to be made in both.
 */
#include "Application/Agent/BrowserAgentEnvelope.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"
#include "Support/PrettyJSONWriter.hpp"

#include <cmath>
#include <utility>

namespace tavrin {

using namespace agentcoding;

namespace {

using ValueType = BrowserAgentValue::ValueType;

// Read in both directions: type to name when encoding, name to type when decoding. The names are
// wire text, so renaming one breaks clients that send or expect it. A new case needs a row here, a
// larger array size, an alternative in Payload at the same position and a case in decodePayload.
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

// BrowserAgentValue::type() casts the variant's index straight to ValueType, so Payload must list
// its alternatives in enum order. These checks pin the count and two positions, tabs at index 4
// and ok at index 17. An alternative inserted before either one shifts it and stops the build; the
// order among the others has to be kept by hand.
static_assert(std::variant_size_v<BrowserAgentValue::Payload> == valueTypeNames.size());
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ValueType::tabs),
                                                        BrowserAgentValue::Payload>,
                             std::vector<BrowserAgentTab>>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ValueType::ok),
                                                        BrowserAgentValue::Payload>,
                             BrowserAgentValue::Ok>);

// Payload encoders: records by their own codecs (with the dates where they hold any),
// lists as arrays, the three string cases as plain strings.
struct PayloadEncoder {
    DateCoding dates;

    Json operator()(const BrowserAgentValue::Text& text) const { return text.value; }
    Json operator()(const BrowserAgentValue::Link& link) const { return link.value; }
    // Only the status word is encoded here, because the visitor's answer becomes the "value"
    // member. The tabId belongs beside that member, so toJSON for BrowserAgentValue adds it
    // afterwards.
    Json operator()(const BrowserAgentValue::Ok& ok) const { return ok.value; }
    // More specialised than the plain template below, so overload resolution picks it for the tabs
    // and nodes lists. Each element goes back through operator(), which chooses the codec for the
    // element type.
    template <typename T> Json operator()(const std::vector<T>& records) const
    {
        return encodeList(records, [this](const T& record) { return (*this)(record); });
    }
    template <typename T> Json operator()(const T& record) const
    {
        // Decided at compile time for each record type: if a toJSON taking dates exists for it,
        // that one is called, otherwise the one without. A record that gains its first date
        // therefore needs no change here once its codec takes a DateCoding.
        if constexpr (requires { toJSON(record, dates); }) {
            return toJSON(record, dates);
        } else {
            return toJSON(record);
        }
    }
};

// Decodes only what stands under "value"; the caller has already resolved the type name and made
// sure that the member exists.
BrowserAgentValue decodePayload(ValueType type, const Json& value, DateCoding dates)
{
    const std::string context = keyContext("value");
    const auto string = [&] { return json::asString(value, context); };
    // Checks that the value is an array before decoding its elements, so a single object sent for
    // tabs or nodes is an error, not a list of one.
    const auto list = [&](auto decode) { return decodeArray(asArray(value, context), decode); };
    switch (type) {
    case ValueType::capabilities:
        return BrowserAgentValue::capabilities(browserAgentCapabilitiesFromJSON(value));
    case ValueType::userAgent:
        return BrowserAgentValue::userAgent(browserAgentUserAgentFromJSON(value));
    case ValueType::browserState:
        return BrowserAgentValue::browserState(browserAgentBrowserStateFromJSON(value));
    case ValueType::tab:
        return BrowserAgentValue::tab(browserAgentTabFromJSON(value));
    case ValueType::tabs:
        return BrowserAgentValue::tabs(list(browserAgentTabFromJSON));
    case ValueType::text:
        return BrowserAgentValue::text(string());
    case ValueType::html:
        return BrowserAgentValue::html(browserAgentHTMLResultFromJSON(value));
    case ValueType::reader:
        return BrowserAgentValue::reader(browserAgentReaderResultFromJSON(value));
    case ValueType::snapshot:
        return BrowserAgentValue::snapshot(browserAgentPageSnapshotFromJSON(value));
    case ValueType::nodes:
        return BrowserAgentValue::nodes(list(browserAgentDOMNodeFromJSON));
    case ValueType::action:
        return BrowserAgentValue::action(browserAgentActionResultFromJSON(value, dates));
    case ValueType::observation:
        return BrowserAgentValue::observation(browserAgentObservationFromJSON(value, dates));
    case ValueType::inspection:
        return BrowserAgentValue::inspection(browserAgentPageInspectionFromJSON(value, dates));
    case ValueType::verification:
        return BrowserAgentValue::verification(
            browserAgentVerificationResultFromJSON(value, dates));
    case ValueType::diagnostics:
        return BrowserAgentValue::diagnostics(browserAgentDiagnosticsFromJSON(value, dates));
    case ValueType::artifact:
        return BrowserAgentValue::artifact(browserAgentArtifactFromJSON(value));
    case ValueType::link:
        return BrowserAgentValue::link(string());
    case ValueType::ok:
        return BrowserAgentValue::ok(string());
    }
    // Reached only if the enum holds a number outside its named cases. The switch has no default,
    // which lets compilers warn when a new case is left out.
    throw JSONDecodingError("Invalid agent value type");
}

// JSON has no spelling for NaN or infinity; nlohmann would quietly write them as null.
bool holdsNonFiniteNumber(const Json& value)
{
    // Integers, strings, booleans and null fall to the default and count as harmless; containers
    // are searched depth first and the search stops at the first hit. An empty object or array
    // gives false.
    switch (value.type()) {
    case Json::value_t::number_float:
        return !std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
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
    // a string (page text cut inside a character, say) becomes U+FFFD instead of
    // aborting the answer.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A response whose result is a snapshot, written without its tree: the same text as
// `prettyPrinted(toJSON(response))`. Its small members (activity, error) still go by
// their trees. No answer when the activity holds a number JSON cannot carry.
std::optional<std::string> writtenSnapshotResponse(const BrowserAgentResponse& response,
                                                   const BrowserAgentPageSnapshot& snapshot,
                                                   DateCoding dates)
{
    // The activity is built and checked before any text is written, so a bad number ends the work
    // early. The caller then answers with its failure response.
    std::optional<Json> activity;
    if (response.activity) {
        activity = toJSON(*response.activity, dates);
        if (holdsNonFiniteNumber(*activity)) {
            return std::nullopt;
        }
    }
    // Room for the whole text, so that it is never copied as it grows: each member's text
    // and a line of its own (indent, key, quotes), escapes left out.
    constexpr std::size_t line = 32;
    // An estimate, not a limit: the string still grows if escapes make the text longer. A node
    // with a 3-character tag, a 10-character text and only a 2-character ref adds 2 * 32 + 3 + 10
    // = 77, then 32 + 2 = 34, so 111 in all. Absent optional members add nothing.
    std::size_t room = 1024 + snapshot.text.size() + snapshot.title.size();
    for (const auto& [name, list] : browserAgentSnapshotLists) {
        for (const auto& node : snapshot.*list) {
            room += 2 * line + node.tag.size() + node.text.size();
            for (const auto* member : {&node.nodeId, &node.ref, &node.snapshotId, &node.role,
                                       &node.selector, &node.href, &node.type, &node.name,
                                       &node.placeholder, &node.value, &node.label}) {
                room += *member ? line + (*member)->size() : 0;
            }
        }
    }
    std::string text;
    text.reserve(room);
    PrettyJSONWriter writer(text);
    writer.beginObject();
    // Keys are written by hand in sorted order (activity, error, id, ok, result, and inside the
    // result type before value), since the tree version gets that order from its map. A new
    // response member must be inserted at its alphabetical place, and left out when empty.
    if (activity) {
        writer.key("activity");
        writer.value(*activity);
    }
    if (response.error) {
        writer.key("error");
        writer.value(toJSON(*response.error));
    }
    if (response.id) {
        writer.key("id");
        writer.string(*response.id);
    }
    writer.key("ok");
    writer.boolean(response.ok);
    writer.key("result");
    writer.beginObject();
    writer.key("type");
    writer.string(browserAgentValueTypeName(ValueType::snapshot));
    writer.key("value");
    writeJSON(writer, snapshot);
    writer.endObject();
    writer.endObject();
    return text;
}

} // namespace

std::string_view browserAgentValueTypeName(BrowserAgentValue::ValueType type)
{
    return enumName(type, valueTypeNames);
}

std::optional<BrowserAgentValue::ValueType> browserAgentValueType(std::string_view name)
{
    return enumValue(name, valueTypeNames);
}

Json toJSON(const BrowserAgentValue& value, DateCoding dates)
{
    Json object{
        {"type", std::string(browserAgentValueTypeName(value.type()))},
        {"value", std::visit(PayloadEncoder{dates}, value.payload())},
    };
    // For example, ok("selected", "t1") becomes type "ok", value "selected" and tabId "t1". For
    // other payloads get() returns null and the object keeps its two members.
    if (const auto* ok = value.get<BrowserAgentValue::Ok>(); ok && ok->tabId) {
        object["tabId"] = *ok->tabId;
    }
    return object;
}

BrowserAgentValue browserAgentValueFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentValue");
    const std::string typeName = json::requireString(value, "type");
    const std::optional<ValueType> type = browserAgentValueType(typeName);
    if (!type) {
        throw JSONDecodingError("Invalid agent value type \"" + typeName + "\"");
    }
    // Handled before decodePayload because tabId lies beside "value", and decodePayload sees only
    // the value itself.
    if (*type == ValueType::ok) {
        return BrowserAgentValue::ok(json::asString(json::requireValue(value, "value"),
                                                    keyContext("value")),
                                     json::optionalString(value, "tabId"));
    }
    return decodePayload(*type, json::requireValue(value, "value"), dates);
}

Json toJSON(const BrowserAgentRequest& request)
{
    // Starts as an explicit empty object, since a default Json is null. Without it a request with
    // no parameters would be written with "params" null, which browserAgentRequestFromJSON
    // rejects.
    Json parameters = Json::object();
    for (const auto& [key, value] : request.params) {
        parameters[key] = value;
    }
    Json object{{"method", request.method}, {"params", std::move(parameters)}};
    json::setOptional(object, "id", request.id);
    json::setOptional(object, "token", request.token);
    json::setOptional(object, "windowID", request.windowID);
    return object;
}

BrowserAgentRequest browserAgentRequestFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentRequest");
    BrowserAgentRequest request{
        .id = json::optionalString(value, "id"),
        .method = json::requireString(value, "method"),
        .token = json::optionalString(value, "token"),
        .windowID = json::optionalString(value, "windowID"),
    };
    const Json& parameters = json::requireValue(value, "params");
    if (!parameters.is_object()) {
        throw JSONDecodingError("Expected an object for key \"params\"");
    }
    // The parameter's key goes into the context passed to the string check. A count must arrive as
    // "5", not 5; the number would fail the whole request.
    for (const auto& [key, parameter] : parameters.items()) {
        request.params.emplace(key, json::asString(parameter, "parameter \"" + key + "\""));
    }
    return request;
}

Json toJSON(const BrowserAgentError& error)
{
    return Json{{"code", error.code}, {"message", error.message}};
}

BrowserAgentError browserAgentErrorFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentError");
    return {
        .code = json::requireString(value, "code"),
        .message = json::requireString(value, "message"),
    };
}

BrowserAgentResponse
BrowserAgentResponse::success(std::optional<std::string> id, BrowserAgentValue result,
                              std::optional<BrowserAgentActivityEvent> activity)
{
    // The error is not named in the initialiser, so it stays empty; failure() does the same with
    // the result.
    return {
        .id = std::move(id),
        .ok = true,
        .result = std::move(result),
        .activity = std::move(activity),
    };
}

BrowserAgentResponse
BrowserAgentResponse::failure(std::optional<std::string> id, std::string code, std::string message,
                              std::optional<BrowserAgentActivityEvent> activity)
{
    return {
        .id = std::move(id),
        .ok = false,
        .error = BrowserAgentError{std::move(code), std::move(message)},
        .activity = std::move(activity),
    };
}

Json toJSON(const BrowserAgentResponse& response, DateCoding dates)
{
    Json object{{"ok", response.ok}};
    json::setOptional(object, "id", response.id);
    json::setOptional(object, "result", response.result, recordEncoder(dates));
    json::setOptional(object, "error", response.error, recordEncoder());
    json::setOptional(object, "activity", response.activity, recordEncoder(dates));
    return object;
}

BrowserAgentResponse browserAgentResponseFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentResponse");
    return {
        .id = json::optionalString(value, "id"),
        .ok = json::requireBool(value, "ok"),
        .result = optionalRecord(value, "result", withDates(browserAgentValueFromJSON, dates)),
        .error = optionalRecord(value, "error", browserAgentErrorFromJSON),
        .activity =
            optionalRecord(value, "activity", withDates(browserAgentActivityEventFromJSON, dates)),
    };
}

std::string encodeBrowserAgentResponse(const BrowserAgentResponse& response)
{
    // Shared by both routes and the failure below. Whoever decodes this text has to pass the same
    // coding to browserAgentResponseFromJSON, or the dates will be misread.
    constexpr DateCoding agentDates = DateCoding::secondsSinceReferenceDate;
    try {
        if (const auto* snapshot =
                response.result ? response.result->get<BrowserAgentPageSnapshot>() : nullptr) {
            // When this gives no text, the tree branch is not tried for the snapshot; control
            // drops to the failure at the end.
            if (auto text = writtenSnapshotResponse(response, *snapshot, agentDates)) {
                return std::move(*text);
            }
        } else if (const Json object = toJSON(response, agentDates);
                   !holdsNonFiniteNumber(object)) {
            return prettyPrinted(object);
        }
    } catch (const std::exception&) {
        // Answer with the failure below: the client must always get a response.
    }
    // Keeps the id so that the client can match the answer, but drops the result and the activity,
    // which may hold the very value that could not be encoded.
    return prettyPrinted(
        toJSON(BrowserAgentResponse::failure(response.id, "encoding_failed",
                                             "Agent response could not be encoded."),
               agentDates));
}

} // namespace tavrin
