/*
 * Sorts a tab's diagnostic events into error lists, condenses the latest navigation event into a
 * state, and converts these records, along with page health and page summary, to JSON and back.
 * The sorting in fromEvents and the condensing in describing happen when a record is built; the
 * codecs carry the finished fields and do not derive them again. Both builders decide by comparing
 * the kind and level strings of an event, so those spellings matter beyond display.
 */
#include "Application/BrowserAgentDiagnostics.hpp"

#include "Application/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json BrowserAgentDiagnosticEvent::toJSON() const
{
    // Kind, level, message and timestamp are required on both sides. The remaining six describe
    // where an event came from or its error code, and an event may lack any of them.
    Json object{
        {"kind", kind},
        {"level", level},
        {"message", message},
        {"timestamp", encodeDate(timestamp)},
    };
    json::setOptional(object, "source", source);
    json::setOptional(object, "line", line);
    json::setOptional(object, "column", column);
    json::setOptional(object, "url", url);
    json::setOptional(object, "domain", domain);
    json::setOptional(object, "code", code);
    return object;
}

BrowserAgentDiagnosticEvent BrowserAgentDiagnosticEvent::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentDiagnosticEvent");
    return {
        .kind = json::requireString(object, "kind"),
        .level = json::requireString(object, "level"),
        .message = json::requireString(object, "message"),
        .source = json::optionalString(object, "source"),
        .line = json::optionalInteger(object, "line"),
        .column = json::optionalInteger(object, "column"),
        .url = json::optionalString(object, "url"),
        .domain = json::optionalString(object, "domain"),
        .code = json::optionalInteger(object, "code"),
        .timestamp = json::requireDate(object, "timestamp", dateCoding),
    };
}

// Builds the report from one list of events: the full list is kept, and matching events are also
// copied into at most one of three error lists. Order is preserved in each. For example,
// console/log, console/warn, javascript/info and navigation/error give four events, one console
// error, one JavaScript error and one navigation error.
BrowserAgentDiagnostics
BrowserAgentDiagnostics::fromEvents(const UUID& tabID,
                                    std::vector<BrowserAgentDiagnosticEvent> events)
{
    BrowserAgentDiagnostics report{.tabID = tabID};
    for (const BrowserAgentDiagnosticEvent& event : events) {
        // Warnings count as console errors, while other console levels stay in the full list only.
        // The comparison is exact, so a level of "warning" would not match.
        if (event.kind == "console" && (event.level == "error" || event.level == "warn")) {
            // Copies the event, because the full list still needs it after the loop.
            report.consoleErrors.push_back(event);
        } else if (event.kind == "javascript") {
            // The level is not looked at for this kind: any javascript event is listed.
            report.jsErrors.push_back(event);
        } else if (event.kind == "navigation" && event.level == "error") {
            report.navigationErrors.push_back(event);
        }
    }
    // Has to come after the loop, which still reads from the vector that is moved away here.
    report.events = std::move(events);
    return report;
}

Json BrowserAgentDiagnostics::toJSON() const
{
    // An event that was sorted into an error list is written twice, once under "events" and once
    // under its own list.
    return Json{
        {"tabID", json::encodeUUID(tabID)},
        {"events", encodeList(events)},
        {"consoleErrors", encodeList(consoleErrors)},
        {"jsErrors", encodeList(jsErrors)},
        {"navigationErrors", encodeList(navigationErrors)},
    };
}

BrowserAgentDiagnostics BrowserAgentDiagnostics::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentDiagnostics");
    // Shared reader for the four lists. Each key must hold an array, so a report without errors
    // still needs its empty arrays.
    const auto events = [&](std::string_view key) {
        return requireList(object, key, BrowserAgentDiagnosticEvent::fromJSON);
    };
    // The error lists are taken as sent and not recomputed from "events", so a decoded report
    // repeats the sender's sorting.
    return {
        .tabID = json::requireUUID(object, "tabID"),
        .events = events("events"),
        .consoleErrors = events("consoleErrors"),
        .jsErrors = events("jsErrors"),
        .navigationErrors = events("navigationErrors"),
    };
}

// Builds the state from a phase, a crash flag and, if there is one, the latest navigation event.
// Without an event the remaining fields keep their defaults.
BrowserAgentNavigationState BrowserAgentNavigationState::describing(
    std::string phase, bool crashed,
    const std::optional<BrowserAgentDiagnosticEvent>& lastNavigationEvent)
{
    BrowserAgentNavigationState state{.phase = std::move(phase), .crashed = crashed};
    if (lastNavigationEvent) {
        // These four fields are taken from the event whatever its level, so a successful
        // navigation also fills lastEvent and lastEventAt.
        state.lastEvent = lastNavigationEvent->message;
        state.lastEventAt = lastNavigationEvent->timestamp;
        state.lastErrorDomain = lastNavigationEvent->domain;
        state.lastErrorCode = lastNavigationEvent->code;
        // Only an event of level "error" sets the error message, which then equals lastEvent; for
        // other levels lastErrorMessage stays unset.
        if (lastNavigationEvent->level == "error") {
            state.lastErrorMessage = lastNavigationEvent->message;
        }
    }
    return state;
}

Json BrowserAgentNavigationState::toJSON() const
{
    Json object{{"phase", phase}, {"crashed", crashed}};
    json::setOptional(object, "lastEvent", lastEvent);
    // The date needs its own encoder, the same one that writes an event's timestamp; fromJSON
    // reads it back with dateCoding.
    json::setOptional(object, "lastEventAt", lastEventAt, encodeDate);
    json::setOptional(object, "lastErrorDomain", lastErrorDomain);
    json::setOptional(object, "lastErrorCode", lastErrorCode);
    json::setOptional(object, "lastErrorMessage", lastErrorMessage);
    return object;
}

BrowserAgentNavigationState BrowserAgentNavigationState::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentNavigationState");
    return {
        .phase = json::requireString(object, "phase"),
        .lastEvent = json::optionalString(object, "lastEvent"),
        .lastEventAt = json::optionalDate(object, "lastEventAt", dateCoding),
        .lastErrorDomain = json::optionalString(object, "lastErrorDomain"),
        .lastErrorCode = json::optionalInteger(object, "lastErrorCode"),
        .lastErrorMessage = json::optionalString(object, "lastErrorMessage"),
        .crashed = json::requireBool(object, "crashed"),
    };
}

Json BrowserAgentPageHealth::toJSON() const
{
    Json object{{"status", status}};
    json::setOptional(object, "reason", reason);
    json::setOptional(object, "visibleErrorText", visibleErrorText);
    return object;
}

BrowserAgentPageHealth BrowserAgentPageHealth::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentPageHealth");
    return {
        .status = json::requireString(object, "status"),
        .reason = json::optionalString(object, "reason"),
        .visibleErrorText = json::optionalString(object, "visibleErrorText"),
    };
}

Json BrowserAgentPageSummary::toJSON() const
{
    // The three counts at the end are written even when they are 0, although fromJSON does not
    // insist on them.
    Json object{
        {"title", title},
        {"textLength", textLength},
        {"domNodeCount", domNodeCount},
        {"meaningfulContent", meaningfulContent},
        {"blockedSource", blockedSource},
        {"visibleInteractiveCount", visibleInteractiveCount},
        {"modalCount", modalCount},
        {"overlayCount", overlayCount},
    };
    json::setOptional(object, "url", url);
    json::setOptional(object, "blockReason", blockReason);
    json::setOptional(object, "focusedElement", focusedElement);
    return object;
}

BrowserAgentPageSummary BrowserAgentPageSummary::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentPageSummary");
    // The visible-interactive, modal and overlay counts fall back to 0 when absent, so after
    // decoding, "not reported" and "none" look the same, and encoding again writes 0. The text
    // length and node count have no such fallback.
    return {
        .title = json::requireString(object, "title"),
        .url = json::optionalString(object, "url"),
        .textLength = json::requireInteger(object, "textLength"),
        .domNodeCount = json::requireInteger(object, "domNodeCount"),
        .meaningfulContent = json::requireBool(object, "meaningfulContent"),
        .blockedSource = json::requireBool(object, "blockedSource"),
        .blockReason = json::optionalString(object, "blockReason"),
        .visibleInteractiveCount = json::optionalInteger(object, "visibleInteractiveCount").value_or(0),
        .modalCount = json::optionalInteger(object, "modalCount").value_or(0),
        .overlayCount = json::optionalInteger(object, "overlayCount").value_or(0),
        .focusedElement = json::optionalString(object, "focusedElement"),
    };
}

} // namespace tavrin
