#pragma once

// Writes JSON text straight from values, without building a tree first, exactly as
// `Json::dump(2, ' ', false, Json::error_handler_t::replace)` writes the same tree: two
// spaces of indent, "[]" and "{}" for empty containers, nlohmann's escapes, invalid UTF-8
// replaced by U+FFFD where nlohmann replaces it. Large answers (a page snapshot) are
// written this way at about the cost of copying their text.
//
// Keys come out in the order they are given: the caller gives them sorted by byte, as a
// tree (an ordered map) would hold them.

#include "Support/JSON.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class PrettyJSONWriter {
public:
    explicit PrettyJSONWriter(std::string& out) : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next value is this key's.
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t number);
    void boolean(bool flag);
    void null();
    // A tree, written where it stands: for the small parts that have no writer of their
    // own. The caller checks it for numbers JSON cannot carry, as for any tree.
    void value(const Json& tree);

    // `text` as a JSON string with nlohmann's escapes and replacement of invalid UTF-8.
    static void appendEscaped(std::string& out, std::string_view text);

private:
    // A container begun or ended: its bracket, the members' count, the closing indent.
    void open(char bracket);
    void close(char bracket);
    // Before a value: the separator and indent of an element, or nothing after a key.
    void beforeValue();
    void indent();

    std::string& out_;
    std::vector<std::size_t> counts_; // per open container: the members written so far
    bool afterKey_ = false;
};

} // namespace tavrin
