#include "Application/Agent/BrowserAgentPageModels.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"
#include "Support/PrettyJSONWriter.hpp"

namespace tavrin {

using namespace agentcoding;

namespace {

void writeOptional(PrettyJSONWriter& writer, std::string_view key,
                   const std::optional<std::string>& text)
{
    if (text) {
        writer.key(key);
        writer.string(*text);
    }
}

void writeNodes(PrettyJSONWriter& writer, std::string_view key,
                const std::vector<BrowserAgentDOMNode>& nodes)
{
    writer.key(key);
    writer.beginArray();
    for (const auto& node : nodes) {
        writeJSON(writer, node);
    }
    writer.endArray();
}

} // namespace

Json toJSON(const BrowserAgentHTMLResult& result)
{
    return Json{
        {"html", result.html}, {"truncated", result.truncated}, {"maxBytes", result.maxBytes}};
}

BrowserAgentHTMLResult browserAgentHTMLResultFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentHTMLResult");
    return {
        .html = json::requireString(value, "html"),
        .truncated = json::requireBool(value, "truncated"),
        .maxBytes = json::requireInteger(value, "maxBytes"),
    };
}

Json toJSON(const BrowserAgentReaderResult& result)
{
    Json object{{"title", result.title}, {"text", result.text}, {"truncated", result.truncated}};
    json::setOptional(object, "url", result.url);
    json::setOptional(object, "markdown", result.markdown);
    json::setOptional(object, "blockedSource", result.blockedSource);
    json::setOptional(object, "blockReason", result.blockReason);
    return object;
}

BrowserAgentReaderResult browserAgentReaderResultFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentReaderResult");
    return {
        .title = json::requireString(value, "title"),
        .url = json::optionalString(value, "url"),
        .markdown = json::optionalString(value, "markdown"),
        .text = json::requireString(value, "text"),
        .truncated = json::requireBool(value, "truncated"),
        .blockedSource = json::optionalBool(value, "blockedSource"),
        .blockReason = json::optionalString(value, "blockReason"),
    };
}

Json toJSON(const BrowserAgentDOMNode& node)
{
    Json object{{"tag", node.tag}, {"text", node.text}};
    json::setOptional(object, "nodeId", node.nodeId);
    json::setOptional(object, "ref", node.ref);
    json::setOptional(object, "snapshotId", node.snapshotId);
    json::setOptional(object, "role", node.role);
    json::setOptional(object, "selector", node.selector);
    json::setOptional(object, "href", node.href);
    json::setOptional(object, "type", node.type);
    json::setOptional(object, "name", node.name);
    json::setOptional(object, "placeholder", node.placeholder);
    json::setOptional(object, "value", node.value);
    json::setOptional(object, "label", node.label);
    return object;
}

// The keys in the order a tree holds them: sorted by byte.
void writeJSON(PrettyJSONWriter& writer, const BrowserAgentDOMNode& node)
{
    writer.beginObject();
    writeOptional(writer, "href", node.href);
    writeOptional(writer, "label", node.label);
    writeOptional(writer, "name", node.name);
    writeOptional(writer, "nodeId", node.nodeId);
    writeOptional(writer, "placeholder", node.placeholder);
    writeOptional(writer, "ref", node.ref);
    writeOptional(writer, "role", node.role);
    writeOptional(writer, "selector", node.selector);
    writeOptional(writer, "snapshotId", node.snapshotId);
    writer.key("tag");
    writer.string(node.tag);
    writer.key("text");
    writer.string(node.text);
    writeOptional(writer, "type", node.type);
    writeOptional(writer, "value", node.value);
    writer.endObject();
}

BrowserAgentDOMNode browserAgentDOMNodeFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentDOMNode");
    return {
        .nodeId = json::optionalString(value, "nodeId"),
        .ref = json::optionalString(value, "ref"),
        .snapshotId = json::optionalString(value, "snapshotId"),
        .tag = json::requireString(value, "tag"),
        .role = json::optionalString(value, "role"),
        .text = json::requireString(value, "text"),
        .selector = json::optionalString(value, "selector"),
        .href = json::optionalString(value, "href"),
        .type = json::optionalString(value, "type"),
        .name = json::optionalString(value, "name"),
        .placeholder = json::optionalString(value, "placeholder"),
        .value = json::optionalString(value, "value"),
        .label = json::optionalString(value, "label"),
    };
}

Json toJSON(const BrowserAgentPageSnapshot& snapshot)
{
    Json object{
        {"title", snapshot.title},
        {"text", snapshot.text},
        {"headings", encodeRecords(snapshot.headings)},
        {"landmarks", encodeRecords(snapshot.landmarks)},
        {"links", encodeRecords(snapshot.links)},
        {"buttons", encodeRecords(snapshot.buttons)},
        {"inputs", encodeRecords(snapshot.inputs)},
        {"forms", encodeRecords(snapshot.forms)},
        {"dialogs", encodeRecords(snapshot.dialogs)},
    };
    json::setOptional(object, "protocolVersion", snapshot.protocolVersion);
    json::setOptional(object, "snapshotId", snapshot.snapshotId);
    json::setOptional(object, "url", snapshot.url);
    json::setOptional(object, "blockedSource", snapshot.blockedSource);
    json::setOptional(object, "blockReason", snapshot.blockReason);
    return object;
}

// The keys in the order a tree holds them: sorted by byte ("blockReason" before
// "blockedSource").
void writeJSON(PrettyJSONWriter& writer, const BrowserAgentPageSnapshot& snapshot)
{
    writer.beginObject();
    writeOptional(writer, "blockReason", snapshot.blockReason);
    if (snapshot.blockedSource) {
        writer.key("blockedSource");
        writer.boolean(*snapshot.blockedSource);
    }
    writeNodes(writer, "buttons", snapshot.buttons);
    writeNodes(writer, "dialogs", snapshot.dialogs);
    writeNodes(writer, "forms", snapshot.forms);
    writeNodes(writer, "headings", snapshot.headings);
    writeNodes(writer, "inputs", snapshot.inputs);
    writeNodes(writer, "landmarks", snapshot.landmarks);
    writeNodes(writer, "links", snapshot.links);
    if (snapshot.protocolVersion) {
        writer.key("protocolVersion");
        writer.integer(*snapshot.protocolVersion);
    }
    writeOptional(writer, "snapshotId", snapshot.snapshotId);
    writer.key("text");
    writer.string(snapshot.text);
    writer.key("title");
    writer.string(snapshot.title);
    writeOptional(writer, "url", snapshot.url);
    writer.endObject();
}

BrowserAgentPageSnapshot browserAgentPageSnapshotFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentPageSnapshot");
    const auto nodes = [&](std::string_view key) {
        return optionalList(value, key, browserAgentDOMNodeFromJSON);
    };
    return {
        .protocolVersion = json::optionalInteger(value, "protocolVersion")
                               .value_or(BrowserAgentPageSnapshot::defaultProtocolVersion),
        .snapshotId = json::optionalString(value, "snapshotId"),
        .title = json::optionalString(value, "title").value_or(""),
        .url = json::optionalString(value, "url"),
        .text = json::optionalString(value, "text").value_or(""),
        .headings = nodes("headings"),
        .landmarks = nodes("landmarks"),
        .links = nodes("links"),
        .buttons = nodes("buttons"),
        .inputs = nodes("inputs"),
        .forms = nodes("forms"),
        .dialogs = nodes("dialogs"),
        .blockedSource = json::optionalBool(value, "blockedSource"),
        .blockReason = json::optionalString(value, "blockReason"),
    };
}

} // namespace tavrin
