/*
 * Builds diagnostic reports and navigation states from recorded events, and carries them and the
 * page health and summary records to and from JSON. The sorting of events by kind and level
 * happens once, when a report is built; the codecs afterwards transport the resulting lists
 * without sorting again. The event codec is the shared piece, used for every list in a report.
 * Event times, wherever they appear, need the same DateCoding on both sides.
 */
#include "Application/Agent/BrowserAgentDiagnostics.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json toJSON(const BrowserAgentDiagnosticEvent& event, DateCoding dates)
{
    Json object{
        {"kind", event.kind},
        {"level", event.level},
        {"message", event.message},
        {"timestamp", json::encodeDate(event.timestamp, dates)},
    };
    json::setOptional(object, "source", event.source);
    json::setOptional(object, "line", event.line);
    json::setOptional(object, "column", event.column);
    json::setOptional(object, "url", event.url);
    json::setOptional(object, "domain", event.domain);
    json::setOptional(object, "code", event.code);
    return object;
}

BrowserAgentDiagnosticEvent browserAgentDiagnosticEventFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentDiagnosticEvent");
    return {
        .kind = json::requireString(value, "kind"),
        .level = json::requireString(value, "level"),
        .message = json::requireString(value, "message"),
        .source = json::optionalString(value, "source"),
        .line = json::optionalInteger(value, "line"),
        .column = json::optionalInteger(value, "column"),
        .url = json::optionalString(value, "url"),
        .domain = json::optionalString(value, "domain"),
        .code = json::optionalInteger(value, "code"),
        .timestamp = json::requireDate(value, "timestamp", dates),
    };
}

// Keeps the full list and also copies each event into at most one of three narrower lists, in the
// original order. A console event at "warn" lands in consoleErrors, while one at "log" stays in
// events alone. A "javascript" event counts at any level, a "navigation" event only at "error".
// The comparisons are exact, so a level spelled "warning" matches none of the console cases.
BrowserAgentDiagnostics
BrowserAgentDiagnostics::fromEvents(const UUID& tabID,
                                    std::vector<BrowserAgentDiagnosticEvent> events)
{
    BrowserAgentDiagnostics report{.tabID = tabID};
    for (const BrowserAgentDiagnosticEvent& event : events) {
        if (event.kind == "console" && (event.level == "error" || event.level == "warn")) {
            report.consoleErrors.push_back(event);
        } else if (event.kind == "javascript") {
            report.jsErrors.push_back(event);
        } else if (event.kind == "navigation" && event.level == "error") {
            report.navigationErrors.push_back(event);
        }
    }
    // The move has to come after the loop, which still reads from events; the narrower lists hold
    // copies, so they are unaffected by it.
    report.events = std::move(events);
    return report;
}

Json toJSON(const BrowserAgentDiagnostics& diagnostics, DateCoding dates)
{
    return Json{
        {"tabID", json::encodeUUID(diagnostics.tabID)},
        {"events", encodeRecords(diagnostics.events, dates)},
        {"consoleErrors", encodeRecords(diagnostics.consoleErrors, dates)},
        {"jsErrors", encodeRecords(diagnostics.jsErrors, dates)},
        {"navigationErrors", encodeRecords(diagnostics.navigationErrors, dates)},
    };
}

// The narrower lists are read as sent rather than rebuilt from events, so a report decodes to what
// the sender sorted. All four keys are required, even for empty lists.
BrowserAgentDiagnostics browserAgentDiagnosticsFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentDiagnostics");
    // withDates binds the date coding, because requireList calls its decoder with the JSON element
    // alone.
    const auto events = [&](std::string_view key) {
        return requireList(value, key, withDates(browserAgentDiagnosticEventFromJSON, dates));
    };
    return {
        .tabID = json::requireUUID(value, "tabID"),
        .events = events("events"),
        .consoleErrors = events("consoleErrors"),
        .jsErrors = events("jsErrors"),
        .navigationErrors = events("navigationErrors"),
    };
}

// Without an event, only phase and crashed are filled in. The event's kind is not checked, so the
// caller must pass a navigation event.
BrowserAgentNavigationState BrowserAgentNavigationState::describing(
    std::string phase, bool crashed,
    const std::optional<BrowserAgentDiagnosticEvent>& lastNavigationEvent)
{
    BrowserAgentNavigationState state{.phase = std::move(phase), .crashed = crashed};
    if (lastNavigationEvent) {
        state.lastEvent = lastNavigationEvent->message;
        state.lastEventAt = lastNavigationEvent->timestamp;
        // Domain and code are copied at any level, but the message counts as an error only at
        // "error". An event with level "error", message "Timed out" and code 7 sets both lastEvent
        // and lastErrorMessage to "Timed out"; at level "info" lastErrorMessage stays unset, while
        // lastErrorCode is still 7. To tell whether the last event failed, look at
        // lastErrorMessage rather than the code.
        state.lastErrorDomain = lastNavigationEvent->domain;
        state.lastErrorCode = lastNavigationEvent->code;
        if (lastNavigationEvent->level == "error") {
            state.lastErrorMessage = lastNavigationEvent->message;
        }
    }
    return state;
}

Json toJSON(const BrowserAgentNavigationState& state, DateCoding dates)
{
    Json object{{"phase", state.phase}, {"crashed", state.crashed}};
    json::setOptional(object, "lastEvent", state.lastEvent);
    // The lambda supplies the date coding, since setOptional hands its encoder only the value.
    json::setOptional(object, "lastEventAt", state.lastEventAt,
                      [dates](const Date& date) { return json::encodeDate(date, dates); });
    json::setOptional(object, "lastErrorDomain", state.lastErrorDomain);
    json::setOptional(object, "lastErrorCode", state.lastErrorCode);
    json::setOptional(object, "lastErrorMessage", state.lastErrorMessage);
    return object;
}

BrowserAgentNavigationState browserAgentNavigationStateFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentNavigationState");
    return {
        .phase = json::requireString(value, "phase"),
        .lastEvent = json::optionalString(value, "lastEvent"),
        .lastEventAt = json::optionalDate(value, "lastEventAt", dates),
        .lastErrorDomain = json::optionalString(value, "lastErrorDomain"),
        .lastErrorCode = json::optionalInteger(value, "lastErrorCode"),
        .lastErrorMessage = json::optionalString(value, "lastErrorMessage"),
        .crashed = json::requireBool(value, "crashed"),
    };
}

Json toJSON(const BrowserAgentPageHealth& health)
{
    Json object{{"status", health.status}};
    json::setOptional(object, "reason", health.reason);
    json::setOptional(object, "visibleErrorText", health.visibleErrorText);
    return object;
}

// The status is plain text with no name table behind it, so a new status passes through here
// without a change.
BrowserAgentPageHealth browserAgentPageHealthFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentPageHealth");
    return {
        .status = json::requireString(value, "status"),
        .reason = json::optionalString(value, "reason"),
        .visibleErrorText = json::optionalString(value, "visibleErrorText"),
    };
}

Json toJSON(const BrowserAgentPageSummary& summary)
{
    Json object{
        {"title", summary.title},
        {"textLength", summary.textLength},
        {"domNodeCount", summary.domNodeCount},
        {"meaningfulContent", summary.meaningfulContent},
        {"blockedSource", summary.blockedSource},
        {"visibleInteractiveCount", summary.visibleInteractiveCount},
        {"modalCount", summary.modalCount},
        {"overlayCount", summary.overlayCount},
    };
    json::setOptional(object, "url", summary.url);
    json::setOptional(object, "blockReason", summary.blockReason);
    json::setOptional(object, "focusedElement", summary.focusedElement);
    return object;
}

// The three counts for interactive elements, modals and overlays may be missing, but textLength
// and domNodeCount may not.
BrowserAgentPageSummary browserAgentPageSummaryFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentPageSummary");
    const auto count = [&](std::string_view key) {
        // A missing count becomes 0 and can no longer be told from a real zero: a summary without
        // "modalCount" decodes to 0 and is written out again as "modalCount": 0.
        return json::optionalInteger(value, key).value_or(0);
    };
    return {
        .title = json::requireString(value, "title"),
        .url = json::optionalString(value, "url"),
        .textLength = json::requireInteger(value, "textLength"),
        .domNodeCount = json::requireInteger(value, "domNodeCount"),
        .meaningfulContent = json::requireBool(value, "meaningfulContent"),
        .blockedSource = json::requireBool(value, "blockedSource"),
        .blockReason = json::optionalString(value, "blockReason"),
        .visibleInteractiveCount = count("visibleInteractiveCount"),
        .modalCount = count("modalCount"),
        .overlayCount = count("overlayCount"),
        .focusedElement = json::optionalString(value, "focusedElement"),
    };
}

} // namespace tavrin
