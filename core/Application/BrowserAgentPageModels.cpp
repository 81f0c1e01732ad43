/*
 * Turns four kinds of page result (HTML, reader text, a DOM node and a whole page snapshot) into
 * JSON objects and back. Each type pairs toJSON with a fromJSON that checks for an object first
 * and then reads the same keys, so a key renamed on one side must be renamed on the other. The
 * snapshot is built from nodes: its seven lists leave through encodeList and return through
 * lenientNodes, which decodes them with the node's own fromJSON. The other three types insist on
 * their core fields, while the snapshot puts defaults in place of missing ones.
 */
#include "Application/BrowserAgentPageModels.hpp"

#include "Application/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json BrowserAgentHTMLResult::toJSON() const
{
    return Json{{"html", html}, {"truncated", truncated}, {"maxBytes", maxBytes}};
}

BrowserAgentHTMLResult BrowserAgentHTMLResult::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentHTMLResult");
    // Designated initializers must follow the order in which the struct declares its fields, here
    // and in the other fromJSON functions, so a field moved in the header has to move here too.
    return {
        .html = json::requireString(object, "html"),
        .truncated = json::requireBool(object, "truncated"),
        .maxBytes = json::requireInteger(object, "maxBytes"),
    };
}

Json BrowserAgentReaderResult::toJSON() const
{
    // fromJSON requires these three keys, so they are written even when a string is empty; the
    // other four may be absent.
    Json object{{"title", title}, {"text", text}, {"truncated", truncated}};
    json::setOptional(object, "url", url);
    json::setOptional(object, "markdown", markdown);
    json::setOptional(object, "blockedSource", blockedSource);
    json::setOptional(object, "blockReason", blockReason);
    return object;
}

BrowserAgentReaderResult BrowserAgentReaderResult::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentReaderResult");
    return {
        .title = json::requireString(object, "title"),
        .url = json::optionalString(object, "url"),
        .markdown = json::optionalString(object, "markdown"),
        .text = json::requireString(object, "text"),
        .truncated = json::requireBool(object, "truncated"),
        .blockedSource = json::optionalBool(object, "blockedSource"),
        .blockReason = json::optionalString(object, "blockReason"),
    };
}

Json BrowserAgentDOMNode::toJSON() const
{
    // Tag and text are the only keys a node must have to decode again, so an element without text
    // still carries "text" as an empty string.
    Json object{{"tag", tag}, {"text", text}};
    json::setOptional(object, "nodeId", nodeId);
    json::setOptional(object, "ref", ref);
    json::setOptional(object, "snapshotId", snapshotId);
    json::setOptional(object, "role", role);
    json::setOptional(object, "selector", selector);
    json::setOptional(object, "href", href);
    json::setOptional(object, "type", type);
    json::setOptional(object, "name", name);
    json::setOptional(object, "placeholder", placeholder);
    json::setOptional(object, "value", value);
    json::setOptional(object, "label", label);
    return object;
}

BrowserAgentDOMNode BrowserAgentDOMNode::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentDOMNode");
    return {
        .nodeId = json::optionalString(object, "nodeId"),
        .ref = json::optionalString(object, "ref"),
        .snapshotId = json::optionalString(object, "snapshotId"),
        .tag = json::requireString(object, "tag"),
        .role = json::optionalString(object, "role"),
        .text = json::requireString(object, "text"),
        .selector = json::optionalString(object, "selector"),
        .href = json::optionalString(object, "href"),
        .type = json::optionalString(object, "type"),
        .name = json::optionalString(object, "name"),
        .placeholder = json::optionalString(object, "placeholder"),
        .value = json::optionalString(object, "value"),
        .label = json::optionalString(object, "label"),
    };
}

Json BrowserAgentPageSnapshot::toJSON() const
{
    Json object{
        {"title", title},
        {"text", text},
        {"headings", encodeList(headings)},
        {"landmarks", encodeList(landmarks)},
        {"links", encodeList(links)},
        {"buttons", encodeList(buttons)},
        {"inputs", encodeList(inputs)},
        {"forms", encodeList(forms)},
        {"dialogs", encodeList(dialogs)},
    };
    json::setOptional(object, "protocolVersion", protocolVersion);
    json::setOptional(object, "snapshotId", snapshotId);
    json::setOptional(object, "url", url);
    json::setOptional(object, "blockedSource", blockedSource);
    json::setOptional(object, "blockReason", blockReason);
    return object;
}

namespace {

// Lenient only about a missing key, which gives an empty list. A list that is there goes through
// requireList, and its nodes must still have their tag and text: {} has no links, but {"links":
// [{"tag": "a"}]} is refused for want of "text".
std::vector<BrowserAgentDOMNode> lenientNodes(const Json& object, std::string_view key)
{
    if (!json::has(object, key)) {
        return {};
    }
    return requireList(object, key, BrowserAgentDOMNode::fromJSON);
}

} // namespace

BrowserAgentPageSnapshot BrowserAgentPageSnapshot::fromJSON(const Json& object)
{
    json::requireObject(object, "BrowserAgentPageSnapshot");
    // An empty object decodes to the default protocol version, an empty title and text, and seven
    // empty lists. toJSON then writes these out, so decoding and encoding again can add keys the
    // input lacked.
    return {
        .protocolVersion =
            json::optionalInteger(object, "protocolVersion").value_or(defaultProtocolVersion),
        .snapshotId = json::optionalString(object, "snapshotId"),
        .title = json::optionalString(object, "title").value_or(""),
        .url = json::optionalString(object, "url"),
        .text = json::optionalString(object, "text").value_or(""),
        .headings = lenientNodes(object, "headings"),
        .landmarks = lenientNodes(object, "landmarks"),
        .links = lenientNodes(object, "links"),
        .buttons = lenientNodes(object, "buttons"),
        .inputs = lenientNodes(object, "inputs"),
        .forms = lenientNodes(object, "forms"),
        .dialogs = lenientNodes(object, "dialogs"),
        .blockedSource = json::optionalBool(object, "blockedSource"),
        .blockReason = json::optionalString(object, "blockReason"),
    };
}

} // namespace tavrin
