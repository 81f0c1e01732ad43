#include "Application/Agent/BrowserAgentInspection.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json toJSON(const BrowserAgentVisualSummary& summary)
{
    Json object{
        {"viewportWidth", summary.viewportWidth},
        {"viewportHeight", summary.viewportHeight},
        {"scrollX", summary.scrollX},
        {"scrollY", summary.scrollY},
        {"documentWidth", summary.documentWidth},
        {"documentHeight", summary.documentHeight},
        {"topTextBlocks", encodeValues(summary.topTextBlocks)},
    };
    json::setOptional(object, "backgroundColor", summary.backgroundColor);
    return object;
}

BrowserAgentVisualSummary browserAgentVisualSummaryFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentVisualSummary");
    return {
        .viewportWidth = json::requireInteger(value, "viewportWidth"),
        .viewportHeight = json::requireInteger(value, "viewportHeight"),
        .scrollX = json::requireInteger(value, "scrollX"),
        .scrollY = json::requireInteger(value, "scrollY"),
        .documentWidth = json::requireInteger(value, "documentWidth"),
        .documentHeight = json::requireInteger(value, "documentHeight"),
        .backgroundColor = json::optionalString(value, "backgroundColor"),
        .topTextBlocks = requireStringList(value, "topTextBlocks"),
    };
}

Json toJSON(const BrowserAgentVisualElement& element)
{
    Json object{
        {"tag", element.tag},
        {"label", element.label},
        {"rect", encodeValues(element.rect)},
        {"visible", element.visible},
    };
    json::setOptional(object, "role", element.role);
    json::setOptional(object, "selector", element.selector);
    return object;
}

BrowserAgentVisualElement browserAgentVisualElementFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentVisualElement");
    return {
        .tag = json::requireString(value, "tag"),
        .role = json::optionalString(value, "role"),
        .label = json::requireString(value, "label"),
        .selector = json::optionalString(value, "selector"),
        .rect = requireNumberList(value, "rect"),
        .visible = json::requireBool(value, "visible"),
    };
}

Json toJSON(const BrowserAgentFormSummary& form)
{
    Json object{
        {"label", form.label},
        {"inputCount", form.inputCount},
        {"buttonCount", form.buttonCount},
        {"visible", form.visible},
    };
    json::setOptional(object, "selector", form.selector);
    return object;
}

BrowserAgentFormSummary browserAgentFormSummaryFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentFormSummary");
    return {
        .selector = json::optionalString(value, "selector"),
        .label = json::requireString(value, "label"),
        .inputCount = json::requireInteger(value, "inputCount"),
        .buttonCount = json::requireInteger(value, "buttonCount"),
        .visible = json::requireBool(value, "visible"),
    };
}

Json toJSON(const BrowserAgentPageInspection& inspection, DateCoding dates)
{
    return Json{
        {"observation", toJSON(inspection.observation, dates)},
        {"visual", toJSON(inspection.visual)},
        {"landmarks", encodeRecords(inspection.landmarks)},
        {"controls", encodeRecords(inspection.controls)},
        {"forms", encodeRecords(inspection.forms)},
        {"blockingSignals", encodeValues(inspection.blockingSignals)},
        {"recoveryPlan", encodeValues(inspection.recoveryPlan)},
    };
}

BrowserAgentPageInspection browserAgentPageInspectionFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "BrowserAgentPageInspection");
    return {
        .observation =
            browserAgentObservationFromJSON(json::requireValue(value, "observation"), dates),
        .visual = browserAgentVisualSummaryFromJSON(json::requireValue(value, "visual")),
        .landmarks = requireList(value, "landmarks", browserAgentVisualElementFromJSON),
        .controls = requireList(value, "controls", browserAgentVisualElementFromJSON),
        .forms = requireList(value, "forms", browserAgentFormSummaryFromJSON),
        .blockingSignals = requireStringList(value, "blockingSignals"),
        .recoveryPlan = requireStringList(value, "recoveryPlan"),
    };
}

Json toJSON(const BrowserAgentVerificationResult& result, DateCoding dates)
{
    Json object{
        {"goal", result.goal},
        {"status", result.status},
        {"confidence", result.confidence},
        {"evidence", encodeValues(result.evidence)},
        {"suggestedNextActions", encodeValues(result.suggestedNextActions)},
        {"inspection", toJSON(result.inspection, dates)},
    };
    json::setOptional(object, "target", result.target);
    return object;
}

BrowserAgentVerificationResult browserAgentVerificationResultFromJSON(const Json& value,
                                                                      DateCoding dates)
{
    json::requireObject(value, "BrowserAgentVerificationResult");
    return {
        .goal = json::requireString(value, "goal"),
        .target = json::optionalString(value, "target"),
        .status = json::requireString(value, "status"),
        .confidence = json::requireString(value, "confidence"),
        .evidence = requireStringList(value, "evidence"),
        .suggestedNextActions = requireStringList(value, "suggestedNextActions"),
        .inspection =
            browserAgentPageInspectionFromJSON(json::requireValue(value, "inspection"), dates),
    };
}

} // namespace tavrin
