// Element references and the methods that hand them out or act on them: "page.snapshot",
// the listings "dom.query", "page.links" and "page.outline", and "dom.html", "dom.click"
// and "dom.type".

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/JSON.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tavrin {

namespace {

// A reported element as the page's helpers send it, with the key the agent's script world
// gave it ("" when none).
struct PageNode {
    BrowserAgentDOMNode node;
    std::string elementKey;
};

// The lists of a decoded snapshot, in the order their elements receive references.
using SnapshotList = std::vector<BrowserAgentDOMNode> BrowserAgentPageSnapshot::*;
constexpr std::pair<const char*, SnapshotList> snapshotLists[] = {
    {"headings", &BrowserAgentPageSnapshot::headings},
    {"landmarks", &BrowserAgentPageSnapshot::landmarks},
    {"links", &BrowserAgentPageSnapshot::links},
    {"buttons", &BrowserAgentPageSnapshot::buttons},
    {"inputs", &BrowserAgentPageSnapshot::inputs},
    {"forms", &BrowserAgentPageSnapshot::forms},
    {"dialogs", &BrowserAgentPageSnapshot::dialogs},
};

struct DecodedSnapshot {
    BrowserAgentPageSnapshot snapshot;
    std::vector<std::vector<std::string>> keys; // per list of `snapshotLists`
};

// The element paths a snapshot sends as a table: each row is its parent's row (-1 for
// none) and one more step, parents before their children; the step is either whole text
// or a tag and its ":nth-of-type" place (fewer bytes to cross from the page). Answers
// each row's whole path.
std::vector<std::string> pathTable(const Json& rows)
{
    std::vector<std::string> paths;
    if (rows.is_null()) {
        return paths;
    }
    if (!rows.is_array()) {
        throw JSONDecodingError("Expected a table of element paths");
    }
    paths.reserve(rows.size());
    for (const auto& row : rows) {
        const bool placed = row.is_array() && row.size() == 3 && row[2].is_number_integer();
        if (!row.is_array() || (row.size() != 2 && !placed) || !row[0].is_number_integer() ||
            !row[1].is_string()) {
            throw JSONDecodingError("Expected a parent and a step in a path row");
        }
        const auto parent = row[0].get<std::int64_t>();
        std::string path;
        if (parent >= 0 && std::uint64_t(parent) < paths.size()) {
            path = paths[std::size_t(parent)] + " > ";
        } else if (parent >= 0) {
            throw JSONDecodingError("A path row names a parent after it");
        }
        path += row[1].get_ref<const std::string&>();
        if (placed) {
            path += ":nth-of-type(";
            path += std::to_string(row[2].get<std::int64_t>());
            path += ')';
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

// Where the page's text (UTF-8) holds a stretch the page named by its UTF-16 places: an
// element's text that is also a part of the page's text crosses as that stretch's start
// and length. Places are asked for in about the page's order, so each search goes on from
// the last place found.
class SharedText {
public:
    explicit SharedText(const std::string& text) : text_(text) {}

    std::string stretch(std::int64_t start, std::int64_t length)
    {
        if (start < 0 || length < 0) {
            throw JSONDecodingError("An element's text names a stretch outside the page's text");
        }
        const std::size_t from = byteAt(std::uint64_t(start));
        const std::size_t to = byteAt(std::uint64_t(start) + std::uint64_t(length));
        return text_.substr(from, to - from);
    }

private:
    // The byte where the UTF-16 place `unit` starts; a place inside a character, or past
    // the end, is no answer.
    std::size_t byteAt(std::uint64_t unit)
    {
        if (unit < unit_) {
            unit_ = 0;
            byte_ = 0;
        }
        while (unit_ < unit) {
            if (byte_ >= text_.size()) {
                throw JSONDecodingError("An element's text names a stretch past the page's text");
            }
            const auto lead = static_cast<unsigned char>(text_[byte_]);
            const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            unit_ += bytes == 4 ? 2 : 1;
            byte_ = std::min(byte_ + bytes, text_.size());
        }
        if (unit_ != unit) {
            throw JSONDecodingError("An element's text names a place inside a character");
        }
        return byte_;
    }

    const std::string& text_;
    std::uint64_t unit_ = 0;
    std::size_t byte_ = 0;
};

// One element: a row of its fields in the helpers' order (tag, role, text, selector, href,
// type, name, placeholder, value, label, element key or its number), whose node id is its place in its
// list, whose selector may be a row of the snapshot's path table and whose text may be a
// stretch [start, length] of the page's text; or a record with named fields. As strict as
// the record: a field of the wrong kind fails the whole answer.
PageNode pageNode(Json& value, std::size_t index, const std::vector<std::string>& paths,
                  SharedText* shared)
{
    if (!value.is_array()) {
        auto node = browserAgentDOMNodeFromJSON(value);
        const auto key = value.find("elementKey");
        return {std::move(node),
                key != value.end() && key->is_string() ? key->get<std::string>() : std::string()};
    }
    constexpr std::size_t fields = 10;
    if (value.size() < fields) {
        throw JSONDecodingError("An element row has too few fields");
    }
    // The parsed answer is thrown away after decoding: its texts are moved, not copied.
    const auto text = [&](std::size_t field) -> std::optional<std::string> {
        Json& item = value[field];
        if (item.is_null()) {
            return std::nullopt;
        }
        if (!item.is_string()) {
            throw JSONDecodingError("Expected text in field " + std::to_string(field) +
                                    " of an element row");
        }
        return std::move(item.get_ref<std::string&>());
    };
    const auto required = [&](std::size_t field) {
        auto found = text(field);
        if (!found) {
            throw JSONDecodingError("Missing field " + std::to_string(field) +
                                    " of an element row");
        }
        return std::move(*found);
    };
    std::optional<std::string> selector;
    if (value[3].is_number_integer()) {
        const auto row = value[3].get<std::int64_t>();
        if (row < 0 || std::uint64_t(row) >= paths.size()) {
            throw JSONDecodingError("An element names a path the answer does not hold");
        }
        selector = paths[std::size_t(row)];
    } else {
        selector = text(3);
    }
    std::string shown;
    if (const Json& stretch = value[2]; stretch.is_array()) {
        if (!shared || stretch.size() != 2 || !stretch[0].is_number_integer() ||
            !stretch[1].is_number_integer()) {
            throw JSONDecodingError("Expected a start and a length in an element's text");
        }
        shown = shared->stretch(stretch[0].get<std::int64_t>(), stretch[1].get<std::int64_t>());
    } else {
        shown = required(2);
    }
    PageNode decoded{
        .node =
            {
                .nodeId = "n" + std::to_string(index),
                .tag = required(0),
                .role = text(1),
                .text = std::move(shown),
                .selector = std::move(selector),
                .href = text(4),
                .type = text(5),
                .name = text(6),
                .placeholder = text(7),
                .value = text(8),
                .label = text(9),
            },
        .elementKey = {},
    };
    // The key is whole text, or its number alone (the script world's keys are "k" and a
    // number, and the number crosses in fewer bytes).
    if (value.size() > fields && value[fields].is_string()) {
        decoded.elementKey = std::move(value[fields].get_ref<std::string&>());
    } else if (value.size() > fields && value[fields].is_number_unsigned()) {
        decoded.elementKey = "k" + std::to_string(value[fields].get<std::uint64_t>());
    }
    return decoded;
}

// A list of elements, null reading as empty; anything else that is not a list fails.
std::vector<BrowserAgentDOMNode> pageNodes(Json& list, std::vector<std::string>& keys,
                                           const std::vector<std::string>& paths = {},
                                           SharedText* shared = nullptr)
{
    std::vector<BrowserAgentDOMNode> nodes;
    if (list.is_null()) {
        return nodes;
    }
    if (!list.is_array()) {
        throw JSONDecodingError("Expected a list of elements");
    }
    nodes.reserve(list.size());
    keys.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        auto decoded = pageNode(list[index], index, paths, shared);
        nodes.push_back(std::move(decoded.node));
        keys.push_back(std::move(decoded.elementKey));
    }
    return nodes;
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

std::optional<DecodedSnapshot> decodedSnapshot(std::optional<Json> value)
{
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    try {
        // The lists leave the parsed answer before the rest is decoded, so nothing of
        // them is read twice.
        std::vector<Json> lists;
        for (const auto& [name, member] : snapshotLists) {
            const auto found = value->find(name);
            lists.push_back(found == value->end() ? Json() : std::move(*found));
            if (found != value->end()) {
                *found = nullptr;
            }
        }
        const auto table = value->find("paths");
        const auto paths = pathTable(table == value->end() ? Json() : *table);
        DecodedSnapshot decoded{browserAgentPageSnapshotFromJSON(*value), {}};
        decoded.keys.resize(lists.size());
        SharedText shared(decoded.snapshot.text);
        for (std::size_t list = 0; list < lists.size(); ++list) {
            decoded.snapshot.*snapshotLists[list].second =
                pageNodes(lists[list], decoded.keys[list], paths, &shared);
        }
        return decoded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::pair<std::vector<BrowserAgentDOMNode>, std::vector<std::string>>>
decodedNodes(std::optional<Json> value)
{
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    try {
        std::vector<std::string> keys;
        auto nodes = pageNodes(*value, keys);
        return std::pair(std::move(nodes), std::move(keys));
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
    auto decoded = decodedSnapshot(parsed(json));
    if (!decoded) {
        return fallbackSnapshot(json);
    }
    const std::string id = "snapshot-" + UUID::random().uuidString();
    activeSnapshotID_[tabID] = id;
    domReferences_[tabID].clear();
    nextDOMReferenceIndex_.erase(tabID);
    auto snapshot = std::move(decoded->snapshot);
    snapshot.protocolVersion = 2;
    snapshot.snapshotId = id;
    for (std::size_t list = 0; list < std::size(snapshotLists); ++list) {
        auto& nodes = snapshot.*snapshotLists[list].second;
        nodes = nodesWithReferences(std::move(nodes), tabID, decoded->keys[list]);
    }
    return snapshot;
}

BrowserAgentValue BrowserAgentService::snapshot(std::string_view json)
{
    auto decoded = decodedSnapshot(parsed(json));
    return BrowserAgentValue::snapshot(decoded ? std::move(decoded->snapshot)
                                               : fallbackSnapshot(json));
}

std::vector<BrowserAgentDOMNode>
BrowserAgentService::nodesWithReferences(std::vector<BrowserAgentDOMNode> nodes, const UUID& tabID,
                                         const std::vector<std::string>& keys)
{
    const auto active = activeSnapshotID_.find(tabID);
    const std::optional<std::string> snapshotID =
        active == activeSnapshotID_.end() ? std::nullopt : std::optional(active->second);
    auto& references = domReferences_[tabID];
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        auto& node = nodes[index];
        if (!node.selector || node.selector->empty()) {
            node.nodeId.reset();
            node.ref.reset();
            continue;
        }
        std::string reference = nextNodeID(tabID);
        node.nodeId = reference;
        node.ref = reference;
        node.snapshotId = snapshotID;
        references.insert_or_assign(
            std::move(reference),
            DOMReference{snapshotID.value_or(""), *node.selector,
                         index < keys.size() ? keys[index] : std::string()});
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
    auto decoded = decodedNodes(parsed(json));
    if (!decoded) {
        return {};
    }
    return nodesWithReferences(std::move(decoded->first), tabID, decoded->second);
}

std::vector<BrowserAgentDOMNode> BrowserAgentService::nodes(std::string_view json)
{
    auto decoded = decodedNodes(parsed(json));
    return decoded ? std::move(decoded->first) : std::vector<BrowserAgentDOMNode>{};
}

std::string BrowserAgentService::elementExpression(const Target& target)
{
    if (!target.elementKey.empty()) {
        return "((element) => element && dom.isConnected(element) ? element : null)("
               "globalThis[Symbol.for('tavrin.agent.elements')]?.find(" +
               javascriptString(target.elementKey) + "))";
    }
    return "dom.first(" + javascriptString(target.selector) + ")";
}

std::string BrowserAgentService::typeScript(const Target& target, std::string_view text)
{
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           "  const element = " + elementExpression(target) +
           ";\n  if (!element) return 'not_found';\n  dom.focus(element);\n  element.value = " +
           javascriptString(text) +
           ";\n  dom.dispatchEvent(element, new Event('input', { bubbles: true }));\n"
           "  dom.dispatchEvent(element, new Event('change', { bubbles: true }));\n"
           "  return 'typed';\n})()";
}

std::string BrowserAgentService::highlightScript(const Target& target)
{
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           "  const element = " + elementExpression(target) +
           ";\n  if (!element) return;\n"
           "  dom.scrollIntoView(element, { block: 'center', inline: 'center' });\n"
           "  const style = dom.style(element);\n"
           "  style.outline = '3px solid rgba(77, 163, 255, .95)';\n"
           "  style.outlineOffset = '3px';\n})()";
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
    const std::string script = "(() => {\n" + std::string(domBuiltInsScript()) +
                               "  const element = " + elementExpression(*resolved) +
                               ";\n  const html = element ? (dom.outerHTML(element) || '') : '';\n"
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
    const std::string script = "(() => {\n" + std::string(domBuiltInsScript()) +
                               "  const element = " + elementExpression(*resolved) +
                               ";\n  if (!element) return 'not_found';\n  dom.click(element);\n"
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
