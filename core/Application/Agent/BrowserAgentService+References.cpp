// Element references and the methods that hand them out or act on them: "page.snapshot",
// the listings "dom.query", "page.links" and "page.outline", and "dom.html", "dom.click"
// and "dom.type".

#include "Application/Agent/BrowserAgentService.hpp"

namespace tavrin {

namespace {

// The element keys the script gave each node of a list, in list order ("" when none).
std::vector<std::string> elementKeys(const Json& list)
{
    std::vector<std::string> keys;
    if (!list.is_array()) {
        return keys;
    }
    for (const auto& node : list) {
        const auto key = node.is_object() ? node.find("elementKey") : node.end();
        keys.push_back(node.is_object() && key != node.end() && key->is_string()
                           ? key->get<std::string>()
                           : std::string());
    }
    return keys;
}

std::optional<Json> parsed(std::string_view json)
{
    try {
        return Json::parse(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BrowserAgentPageSnapshot fallbackSnapshot(std::string_view json)
{
    BrowserAgentPageSnapshot snapshot;
    snapshot.protocolVersion = 2;
    snapshot.text = std::string(json);
    return snapshot;
}

std::optional<BrowserAgentPageSnapshot> decodedSnapshot(const std::optional<Json>& value)
{
    if (!value) {
        return std::nullopt;
    }
    try {
        return browserAgentPageSnapshotFromJSON(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<BrowserAgentDOMNode>> decodedNodes(const std::optional<Json>& value)
{
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    try {
        std::vector<BrowserAgentDOMNode> nodes;
        for (const auto& node : *value) {
            nodes.push_back(browserAgentDOMNodeFromJSON(node));
        }
        return nodes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BrowserAgentResponse nodeNotFound(const BrowserAgentRequest& request)
{
    return BrowserAgentResponse::failure(request.id, "node_not_found",
                                         "Selector or node id not found.");
}

} // namespace

void BrowserAgentService::invalidateDOMReferences(const UUID& tabID)
{
    domReferences_.erase(tabID);
    nextDOMReferenceIndex_.erase(tabID);
    activeSnapshotID_.erase(tabID);
}

BrowserAgentPageSnapshot BrowserAgentService::snapshot(std::string_view json, const UUID& tabID)
{
    const auto value = parsed(json);
    auto decoded = decodedSnapshot(value);
    if (!decoded) {
        return fallbackSnapshot(json);
    }
    const std::string id = "snapshot-" + UUID::random().uuidString();
    activeSnapshotID_[tabID] = id;
    domReferences_[tabID].clear();
    nextDOMReferenceIndex_.erase(tabID);
    auto keysOf = [&](const char* group) { return elementKeys(value->value(group, Json())); };
    auto snapshot = std::move(*decoded);
    snapshot.protocolVersion = 2;
    snapshot.snapshotId = id;
    snapshot.headings = nodesWithReferences(std::move(snapshot.headings), tabID, keysOf("headings"));
    snapshot.landmarks =
        nodesWithReferences(std::move(snapshot.landmarks), tabID, keysOf("landmarks"));
    snapshot.links = nodesWithReferences(std::move(snapshot.links), tabID, keysOf("links"));
    snapshot.buttons = nodesWithReferences(std::move(snapshot.buttons), tabID, keysOf("buttons"));
    snapshot.inputs = nodesWithReferences(std::move(snapshot.inputs), tabID, keysOf("inputs"));
    snapshot.forms = nodesWithReferences(std::move(snapshot.forms), tabID, keysOf("forms"));
    snapshot.dialogs = nodesWithReferences(std::move(snapshot.dialogs), tabID, keysOf("dialogs"));
    return snapshot;
}

BrowserAgentValue BrowserAgentService::snapshot(std::string_view json)
{
    auto decoded = decodedSnapshot(parsed(json));
    return BrowserAgentValue::snapshot(decoded ? std::move(*decoded) : fallbackSnapshot(json));
}

std::vector<BrowserAgentDOMNode>
BrowserAgentService::nodesWithReferences(std::vector<BrowserAgentDOMNode> nodes, const UUID& tabID,
                                         const std::vector<std::string>& keys)
{
    const auto active = activeSnapshotID_.find(tabID);
    const std::optional<std::string> snapshotID =
        active == activeSnapshotID_.end() ? std::nullopt : std::optional(active->second);
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        auto& node = nodes[index];
        if (!node.selector || node.selector->empty()) {
            node.nodeId.reset();
            node.ref.reset();
            continue;
        }
        const std::string reference = nextNodeID(tabID);
        node.nodeId = reference;
        node.ref = reference;
        node.snapshotId = snapshotID;
        domReferences_[tabID][reference] = DOMReference{
            snapshotID.value_or(""), *node.selector, index < keys.size() ? keys[index] : ""};
    }
    return nodes;
}

std::string BrowserAgentService::nextNodeID(const UUID& tabID)
{
    const std::int64_t next = ++nextDOMReferenceIndex_[tabID];
    return "e" + std::to_string(next);
}

std::optional<BrowserAgentService::Target>
BrowserAgentService::target(const BrowserAgentRequest& request, const UUID& tabID) const
{
    if (const auto given = parameter(request, "selector"); given && !given->empty()) {
        return Target{*given, ""};
    }
    auto value = parameter(request, "ref");
    if (!value) {
        value = parameter(request, "nodeId");
    }
    if (!value || value->empty()) {
        return std::nullopt;
    }
    const auto found = reference(*value, tabID);
    if (!found) {
        return std::nullopt;
    }
    if (const auto snapshotID = parameter(request, "snapshotId");
        snapshotID && !snapshotID->empty() && *snapshotID != found->snapshotId) {
        return std::nullopt;
    }
    return Target{found->selector, found->elementKey};
}

std::optional<std::string> BrowserAgentService::selector(const BrowserAgentRequest& request,
                                                         const UUID& tabID) const
{
    const auto resolved = target(request, tabID);
    return resolved ? std::optional(resolved->selector) : std::nullopt;
}

std::optional<BrowserAgentService::DOMReference>
BrowserAgentService::reference(const std::string& reference, const UUID& tabID) const
{
    const auto tab = domReferences_.find(tabID);
    if (tab == domReferences_.end()) {
        return std::nullopt;
    }
    const auto found = tab->second.find(reference);
    if (found == tab->second.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> BrowserAgentService::selectorForReference(const std::string& reference,
                                                                     const UUID& tabID) const
{
    const auto found = this->reference(reference, tabID);
    return found ? std::optional(found->selector) : std::nullopt;
}

std::string BrowserAgentService::snapshotScript()
{
    return helperCallScript("helpers.snapshot()");
}

std::string BrowserAgentService::queryScript(std::string_view selectorLiteral)
{
    return helperCallScript("helpers.query(" + std::string(selectorLiteral) + ")");
}

std::vector<BrowserAgentDOMNode> BrowserAgentService::nodes(std::string_view json,
                                                            const UUID& tabID)
{
    const auto value = parsed(json);
    auto decoded = decodedNodes(value);
    if (!decoded) {
        return {};
    }
    return nodesWithReferences(std::move(*decoded), tabID, elementKeys(*value));
}

std::vector<BrowserAgentDOMNode> BrowserAgentService::nodes(std::string_view json)
{
    return decodedNodes(parsed(json)).value_or(std::vector<BrowserAgentDOMNode>{});
}

std::string BrowserAgentService::elementExpression(const Target& target)
{
    if (!target.elementKey.empty()) {
        return "((element) => element && element.isConnected ? element : null)("
               "globalThis[Symbol.for('tavrin.agent.elements')]?.elements.get(" +
               javascriptString(target.elementKey) + ")?.deref())";
    }
    return "document.querySelector(" + javascriptString(target.selector) + ")";
}

std::string BrowserAgentService::typeScript(const Target& target, std::string_view text)
{
    return "(() => {\n  const element = " + elementExpression(target) +
           ";\n  if (!element) return 'not_found';\n  element.focus();\n  element.value = " +
           javascriptString(text) +
           ";\n  element.dispatchEvent(new Event('input', { bubbles: true }));\n"
           "  element.dispatchEvent(new Event('change', { bubbles: true }));\n"
           "  return 'typed';\n})()";
}

std::string BrowserAgentService::highlightScript(const Target& target)
{
    return "(() => {\n  const element = " + elementExpression(target) +
           ";\n  if (!element) return;\n"
           "  element.scrollIntoView({ block: 'center', inline: 'center' });\n"
           "  element.style.outline = '3px solid rgba(77, 163, 255, .95)';\n"
           "  element.style.outlineOffset = '3px';\n})()";
}

void BrowserAgentService::pageSnapshot(const Call& call)
{
    // "format" is read by nothing: there is one snapshot form.
    evaluateJavaScript(snapshotScript(), call.request, call.windows,
                       [this, alive = std::weak_ptr<bool>(alive_), completion = call.completion](
                           BrowserAgentJSResponse response, std::optional<UUID> tabID) {
                           if (alive.expired()) {
                               tabID.reset();
                           }
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           auto value = tabID ? BrowserAgentValue::snapshot(
                                                    snapshot(response.text, *tabID))
                                              : snapshot(response.text);
                           completion(BrowserAgentResponse::success(response.id, std::move(value)));
                       });
}

void BrowserAgentService::listing(const Call& call, std::string selector)
{
    evaluateJavaScript(queryScript(javascriptString(selector)), call.request, call.windows,
                       [this, alive = std::weak_ptr<bool>(alive_), completion = call.completion](
                           BrowserAgentJSResponse response, std::optional<UUID> tabID) {
                           if (alive.expired()) {
                               tabID.reset();
                           }
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           auto list = tabID ? nodes(response.text, *tabID) : nodes(response.text);
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::nodes(std::move(list))));
                       });
}

void BrowserAgentService::domQuery(const Call& call)
{
    listing(call, parameter(call.request, "selector").value_or(""));
}

void BrowserAgentService::pageLinks(const Call& call)
{
    listing(call, "a[href]");
}

void BrowserAgentService::pageOutline(const Call& call)
{
    listing(call, "h1,h2,h3,h4,h5,h6,main,article,nav,aside,section");
}

void BrowserAgentService::domHTML(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    const auto resolved = addressed ? target(call.request, addressed->tab.id) : std::nullopt;
    if (!resolved) {
        call.completion(nodeNotFound(call.request));
        return;
    }
    const auto limitBytes = maxBytes(call.request);
    if (!limitBytes) {
        call.completion(maxBytesFailure(call.request));
        return;
    }
    // The page cuts first, so a large element never crosses whole: every UTF-16 unit is
    // at least one byte of UTF-8.
    const std::string script = "(() => {\n  const element = " + elementExpression(*resolved) +
                               ";\n  const html = element ? (element.outerHTML || '') : '';\n"
                               "  return html.length > " + std::to_string(*limitBytes) +
                               " ? html.slice(0, " + std::to_string(*limitBytes + 1) +
                               ") : html;\n})()";
    evaluateJavaScript(script, call.request, *addressed->window, addressed->tab,
                       [completion = call.completion, bytes = *limitBytes](
                           BrowserAgentJSResponse response) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           auto cut = limit(response.text, bytes);
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::html({
                                                .html = std::move(cut.value),
                                                .truncated = cut.truncated,
                                                .maxBytes = bytes,
                                            })));
                       });
}

void BrowserAgentService::domClick(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    const auto resolved = addressed ? target(call.request, addressed->tab.id) : std::nullopt;
    if (!resolved) {
        call.completion(nodeNotFound(call.request));
        return;
    }
    const std::string script = "(() => {\n  const element = " + elementExpression(*resolved) +
                               ";\n  if (!element) return 'not_found';\n  element.click();\n"
                               "  return 'clicked';\n})()";
    evaluateJavaScript(script, call.request, *addressed->window, addressed->tab,
                       [completion = call.completion](BrowserAgentJSResponse response) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::ok(std::move(response.text))));
                       });
}

void BrowserAgentService::domType(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    const auto resolved = addressed ? target(call.request, addressed->tab.id) : std::nullopt;
    if (!resolved) {
        call.completion(nodeNotFound(call.request));
        return;
    }
    evaluateJavaScript(typeScript(*resolved, parameter(call.request, "text").value_or("")),
                       call.request, *addressed->window, addressed->tab,
                       [completion = call.completion](BrowserAgentJSResponse response) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::ok(std::move(response.text))));
                       });
}

} // namespace tavrin
