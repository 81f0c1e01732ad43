#pragma once

// Identifies the editable element that had keyboard focus inside a page, well enough to
// find and focus it again later. The focus page script describes the element; the
// restoration script compares against this value, so the normalisation here (upper-case
// tag name, lower-case type) has to match what that script does.

#include "Support/JSON.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct WebEditableFocusDescriptor {
    std::optional<std::string> tagName; // upper-cased
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> autocomplete; // as the page wrote it
    std::optional<std::string> type;         // lower-cased
    std::vector<int> path;                   // element-child indexes from the document element down
    bool isContentEditable = false;

    static constexpr std::size_t maximumTextLength = 256;

    WebEditableFocusDescriptor() = default;
    // The normalising constructor: texts trimmed, blank ones absent, at most 256
    // characters, tag name upper-cased and type lower-cased after the cut; negative path
    // entries dropped.
    WebEditableFocusDescriptor(std::optional<std::string> tagName, std::optional<std::string> id,
                               std::optional<std::string> name,
                               std::optional<std::string> autocomplete,
                               std::optional<std::string> type, std::vector<int> path,
                               bool isContentEditable);

    // From the "descriptor" object of a focus message. Values of the wrong kind are
    // ignored key by key; any object gives a descriptor.
    static WebEditableFocusDescriptor fromDictionary(const Json& dictionary);
    // From a whole focus message body: nothing unless "descriptor" holds an object.
    static std::optional<WebEditableFocusDescriptor> fromMessageBody(const Json& body);

    // The descriptor as the restoration script reads it: "path" and "isContentEditable"
    // always, the texts only when present. Also the JSON encoding.
    Json jsonObject() const;
    // Decoding takes the stored values as they are (no normalisation); "path" and
    // "isContentEditable" are required. Throws JSONDecodingError.
    static WebEditableFocusDescriptor fromJSON(const Json& json);

    friend bool operator==(const WebEditableFocusDescriptor&,
                           const WebEditableFocusDescriptor&) = default;
};

} // namespace tavrin
