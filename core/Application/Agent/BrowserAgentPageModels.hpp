#pragma once

// What agents read of a page: its HTML, its reader view, and the structured snapshot
// whose element nodes agents address by reference. JSON codecs follow the pattern
// described at the top of Domain/BrowserModels.hpp.

#include "Support/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

class PrettyJSONWriter;

// HTML of a document or of one element, cut to `maxBytes` bytes of UTF-8.
struct BrowserAgentHTMLResult {
    std::string html;
    bool truncated = false;
    std::int64_t maxBytes = 0;

    friend bool operator==(const BrowserAgentHTMLResult&, const BrowserAgentHTMLResult&) = default;
};

Json toJSON(const BrowserAgentHTMLResult& result);
BrowserAgentHTMLResult browserAgentHTMLResultFromJSON(const Json& value);

struct BrowserAgentReaderResult {
    std::string title;
    std::optional<std::string> url;
    std::optional<std::string> markdown;
    std::string text;
    bool truncated = false;
    std::optional<bool> blockedSource;
    std::optional<std::string> blockReason;

    friend bool operator==(const BrowserAgentReaderResult&,
                           const BrowserAgentReaderResult&) = default;
};

Json toJSON(const BrowserAgentReaderResult& result);
// Strict: "title", "text" and "truncated" are required.
BrowserAgentReaderResult browserAgentReaderResultFromJSON(const Json& value);

struct BrowserAgentDOMNode {
    std::optional<std::string> nodeId;
    std::optional<std::string> ref;
    std::optional<std::string> snapshotId;
    std::string tag;
    std::optional<std::string> role;
    std::string text;
    std::optional<std::string> selector;
    std::optional<std::string> href;
    std::optional<std::string> type;
    std::optional<std::string> name;
    std::optional<std::string> placeholder;
    std::optional<std::string> value;
    std::optional<std::string> label;

    friend bool operator==(const BrowserAgentDOMNode&, const BrowserAgentDOMNode&) = default;
};

Json toJSON(const BrowserAgentDOMNode& node);
// Strict: every node must carry "tag" and "text".
BrowserAgentDOMNode browserAgentDOMNodeFromJSON(const Json& value);
// Writes what `toJSON(node)` holds, as its tree would be written.
void writeJSON(PrettyJSONWriter& writer, const BrowserAgentDOMNode& node);

struct BrowserAgentPageSnapshot {
    static constexpr std::int64_t defaultProtocolVersion = 2;

    std::optional<std::int64_t> protocolVersion;
    std::optional<std::string> snapshotId;
    std::string title;
    std::optional<std::string> url;
    std::string text;
    std::vector<BrowserAgentDOMNode> headings;
    std::vector<BrowserAgentDOMNode> landmarks;
    std::vector<BrowserAgentDOMNode> links;
    std::vector<BrowserAgentDOMNode> buttons;
    std::vector<BrowserAgentDOMNode> inputs;
    std::vector<BrowserAgentDOMNode> forms;
    std::vector<BrowserAgentDOMNode> dialogs;
    std::optional<bool> blockedSource;
    std::optional<std::string> blockReason;

    friend bool operator==(const BrowserAgentPageSnapshot&,
                           const BrowserAgentPageSnapshot&) = default;
};

// The element lists of a snapshot, by their keys, in the order their elements receive
// references.
using BrowserAgentSnapshotList = std::vector<BrowserAgentDOMNode> BrowserAgentPageSnapshot::*;
inline constexpr std::pair<const char*, BrowserAgentSnapshotList> browserAgentSnapshotLists[] = {
    {"headings", &BrowserAgentPageSnapshot::headings},
    {"landmarks", &BrowserAgentPageSnapshot::landmarks},
    {"links", &BrowserAgentPageSnapshot::links},
    {"buttons", &BrowserAgentPageSnapshot::buttons},
    {"inputs", &BrowserAgentPageSnapshot::inputs},
    {"forms", &BrowserAgentPageSnapshot::forms},
    {"dialogs", &BrowserAgentPageSnapshot::dialogs},
};

Json toJSON(const BrowserAgentPageSnapshot& snapshot);
// Writes what `toJSON(snapshot)` holds, as its tree would be written: a snapshot is the
// largest answer an agent gets, and building its tree first costs more than writing it.
void writeJSON(PrettyJSONWriter& writer, const BrowserAgentPageSnapshot& snapshot);
// Lenient, because the page script may leave out any key: a missing or null key takes
// its default (protocol version 2, empty texts and lists, absent optionals). A present
// value of the wrong type still fails, and so does any malformed node.
BrowserAgentPageSnapshot browserAgentPageSnapshotFromJSON(const Json& value);

} // namespace tavrin
