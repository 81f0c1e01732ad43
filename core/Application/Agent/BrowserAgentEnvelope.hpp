#pragma once

// The agent protocol's envelope: one request and one response per connection, the typed
// result a success carries, and the one function that turns a response into wire text.
// JSON codecs follow the pattern described at the top of Domain/BrowserModels.hpp; agent
// JSON dates are seconds since 2001-01-01 (DateCoding::secondsSinceReferenceDate).

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Application/Agent/BrowserAgentBrowserState.hpp"
#include "Application/Agent/BrowserAgentCapabilities.hpp"
#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Application/Agent/BrowserAgentInspection.hpp"
#include "Application/Agent/BrowserAgentObservation.hpp"
#include "Application/Agent/BrowserAgentPageModels.hpp"
#include "Support/JSON.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

// The result of a successful request, written as {"type": <case name>, "value": <payload>};
// a status word that names the tab it opened carries "tabId" beside them.
class BrowserAgentValue {
public:
    enum class ValueType {
        capabilities,
        userAgent,
        browserState,
        tab,
        tabs,
        text,
        html,
        reader,
        snapshot,
        nodes,
        action,
        observation,
        inspection,
        verification,
        diagnostics,
        artifact,
        link,
        ok,
    };

    // Three cases carry a plain string; these wrappers keep them apart in the variant.
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Link {
        std::string value; // a link of the browser's own URL scheme
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Ok {
        std::string value; // a status word such as "selected" or "closed"
        // The tab the request opened or loaded, written beside the word as "tabId" (an
        // addition: the word stays where callers read it).
        std::optional<std::string> tabId;
        friend bool operator==(const Ok&, const Ok&) = default;
    };

    // In the order of ValueType, so that the alternative's index is the case.
    using Payload = std::variant<
        BrowserAgentCapabilities, BrowserAgentUserAgent, BrowserAgentBrowserState, BrowserAgentTab,
        std::vector<BrowserAgentTab>, Text, BrowserAgentHTMLResult, BrowserAgentReaderResult,
        BrowserAgentPageSnapshot, std::vector<BrowserAgentDOMNode>, BrowserAgentActionResult,
        BrowserAgentObservation, BrowserAgentPageInspection, BrowserAgentVerificationResult,
        BrowserAgentDiagnostics, BrowserAgentArtifact, Link, Ok>;

    BrowserAgentValue(Payload payload) : payload_(std::move(payload)) {}

    static BrowserAgentValue capabilities(BrowserAgentCapabilities value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue userAgent(BrowserAgentUserAgent value) { return {std::move(value)}; }
    static BrowserAgentValue browserState(BrowserAgentBrowserState value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue tab(BrowserAgentTab value) { return {std::move(value)}; }
    static BrowserAgentValue tabs(std::vector<BrowserAgentTab> value) { return {std::move(value)}; }
    static BrowserAgentValue text(std::string value) { return {Text{std::move(value)}}; }
    static BrowserAgentValue html(BrowserAgentHTMLResult value) { return {std::move(value)}; }
    static BrowserAgentValue reader(BrowserAgentReaderResult value) { return {std::move(value)}; }
    static BrowserAgentValue snapshot(BrowserAgentPageSnapshot value) { return {std::move(value)}; }
    static BrowserAgentValue nodes(std::vector<BrowserAgentDOMNode> value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue action(BrowserAgentActionResult value) { return {std::move(value)}; }
    static BrowserAgentValue observation(BrowserAgentObservation value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue inspection(BrowserAgentPageInspection value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue verification(BrowserAgentVerificationResult value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue diagnostics(BrowserAgentDiagnostics value)
    {
        return {std::move(value)};
    }
    static BrowserAgentValue artifact(BrowserAgentArtifact value) { return {std::move(value)}; }
    static BrowserAgentValue link(std::string value) { return {Link{std::move(value)}}; }
    static BrowserAgentValue ok(std::string value) { return {Ok{std::move(value), {}}}; }
    static BrowserAgentValue ok(std::string value, std::optional<std::string> tabId)
    {
        return {Ok{std::move(value), std::move(tabId)}};
    }

    ValueType type() const { return static_cast<ValueType>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    // The payload when it is a `T`, else null: `value.get<BrowserAgentValue::Ok>()`.
    template <typename T> const T* get() const { return std::get_if<T>(&payload_); }

    friend bool operator==(const BrowserAgentValue&, const BrowserAgentValue&) = default;

private:
    Payload payload_;
};

Json toJSON(const BrowserAgentValue& value, DateCoding dates);
// Fails on a missing, non-string or unknown "type", and on a "value" that is missing, null
// or not the payload the type names.
BrowserAgentValue browserAgentValueFromJSON(const Json& value, DateCoding dates);

std::string_view browserAgentValueTypeName(BrowserAgentValue::ValueType type);
// Exact, case-sensitive match with the case names.
std::optional<BrowserAgentValue::ValueType> browserAgentValueType(std::string_view name);

struct BrowserAgentRequest {
    std::optional<std::string> id; // the client's correlation text, echoed back
    std::string method;
    std::map<std::string, std::string> params; // numbers and flags travel as strings too
    std::optional<std::string> token;
    // The window whose terminal started the client ("windowID" on the wire); none for a
    // client started anywhere else.
    std::optional<std::string> windowID;

    friend bool operator==(const BrowserAgentRequest&, const BrowserAgentRequest&) = default;
};

Json toJSON(const BrowserAgentRequest& request);
// "method" and "params" are required; a parameter that is not a string fails the whole
// request. Requests hold no dates.
BrowserAgentRequest browserAgentRequestFromJSON(const Json& value);

// A failure carried by a response; never thrown.
struct BrowserAgentError {
    std::string code;    // lower snake_case, e.g. "tab_not_found"
    std::string message; // an English sentence ending with a full stop

    friend bool operator==(const BrowserAgentError&, const BrowserAgentError&) = default;
};

Json toJSON(const BrowserAgentError& error);
BrowserAgentError browserAgentErrorFromJSON(const Json& value);

// Build responses through success() and failure(): a success has a result and no error,
// a failure an error and no result. Decoding does not enforce that.
struct BrowserAgentResponse {
    std::optional<std::string> id;
    bool ok = false;
    std::optional<BrowserAgentValue> result;
    std::optional<BrowserAgentError> error;
    std::optional<BrowserAgentActivityEvent> activity;

    static BrowserAgentResponse success(std::optional<std::string> id, BrowserAgentValue result,
                                        std::optional<BrowserAgentActivityEvent> activity = {});
    static BrowserAgentResponse failure(std::optional<std::string> id, std::string code,
                                        std::string message,
                                        std::optional<BrowserAgentActivityEvent> activity = {});

    friend bool operator==(const BrowserAgentResponse&, const BrowserAgentResponse&) = default;
};

Json toJSON(const BrowserAgentResponse& response, DateCoding dates);
BrowserAgentResponse browserAgentResponseFromJSON(const Json& value, DateCoding dates);

// The wire text of a response: pretty-printed JSON with keys sorted at every level. A
// response that cannot be written faithfully (a NaN or infinite number anywhere in it)
// becomes the failure "encoding_failed" under the same id, so the client always gets an
// answer and never a success whose numbers were quietly turned into null.
std::string encodeBrowserAgentResponse(const BrowserAgentResponse& response);

} // namespace tavrin
