// Element references and the methods that hand them out or act on them: "page.snapshot",
// the listings "dom.query", "page.links" and "page.outline", and "dom.html", "dom.click"
// and "dom.type".

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/JSON.hpp"
#include "Support/JSONText.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace tavrin {

namespace {

// A reported element as the page's helpers send it, with the key the agent's script world
// gave it ("" when none).
struct PageNode {
    BrowserAgentDOMNode node;
    std::string elementKey;
};

struct DecodedSnapshot {
    BrowserAgentPageSnapshot snapshot;
    std::vector<std::vector<std::string>> keys; // per list of `browserAgentSnapshotLists`
};

// The element paths a snapshot sends as a table: each row is its parent's row (negative
// for none, which must come before it) and one more step, with its ":nth-of-type" place
// when given. A row's whole path is written only when an element names it, by walking up
// its chain: keeping every ancestor's path made a page nested thousands deep cost the
// square of its depth, in time and in memory (each of its ancestors' paths held whole).
class PathTable {
public:
    struct Row {
        std::int64_t parent;
        std::string step;
        std::optional<std::int64_t> place;
    };

    void reserve(std::size_t rows) { rows_.reserve(rows); }
    std::size_t size() const { return rows_.size(); }

    // Whether `parent` names a row before the next one (or none).
    bool admits(std::int64_t parent) const
    {
        return parent < 0 || std::uint64_t(parent) < rows_.size();
    }

    void add(Row row) { rows_.push_back(std::move(row)); }

    // Row `index`'s steps from the top, joined by " > ".
    std::string path(std::size_t index)
    {
        constexpr std::string_view between = " > ";
        constexpr std::string_view placeStart = ":nth-of-type(";
        chain_.clear();
        std::size_t bytes = 0;
        for (auto row = std::int64_t(index); row >= 0; row = rows_[std::size_t(row)].parent) {
            const Row& step = rows_[std::size_t(row)];
            chain_.push_back(std::size_t(row));
            bytes += step.step.size() + (step.place ? placeStart.size() + 21 : 0);
        }
        std::string path;
        path.reserve(bytes + (chain_.size() - 1) * between.size());
        for (auto next = chain_.rbegin(); next != chain_.rend(); ++next) {
            const Row& row = rows_[*next];
            if (next != chain_.rbegin()) {
                path += between;
            }
            path += row.step;
            if (row.place) {
                char digits[24];
                const char* end = std::to_chars(std::begin(digits), std::end(digits), *row.place).ptr;
                path += placeStart;
                path.append(digits, std::size_t(end - digits));
                path += ')';
            }
        }
        return path;
    }

private:
    std::vector<Row> rows_;
    std::vector<std::size_t> chain_; // kept between calls: a path allocates only itself
};

// One more row of a path table.
void addPath(PathTable& paths, std::int64_t parent, std::string_view step,
             std::optional<std::int64_t> place)
{
    if (!paths.admits(parent)) {
        throw JSONDecodingError("A path row names a parent after it");
    }
    paths.add({parent, std::string(step), place});
}

// The table as the answer holds it: a list of rows of a parent, a step that is whole text
// or a tag and maybe its ":nth-of-type" place; or numbers alone, three per row, whose step
// is a tag's place in `steps` (fewer bytes to cross from the page).
PathTable pathTable(const Json& rows, const Json& steps)
{
    PathTable paths;
    if (rows.is_null()) {
        return paths;
    }
    if (!rows.is_array()) {
        throw JSONDecodingError("Expected a table of element paths");
    }
    if (!rows.empty() && !rows[0].is_array()) {
        if (rows.size() % 3 != 0 || !steps.is_array()) {
            throw JSONDecodingError("Expected three numbers per path row and their steps");
        }
        paths.reserve(rows.size() / 3);
        for (std::size_t at = 0; at < rows.size(); at += 3) {
            const Json& step = rows[at + 1];
            if (!rows[at].is_number_integer() || !step.is_number_unsigned() ||
                !rows[at + 2].is_number_integer() || step.get<std::uint64_t>() >= steps.size() ||
                !steps[step.get<std::size_t>()].is_string()) {
                throw JSONDecodingError("Expected a parent, a step and a place in a path row");
            }
            addPath(paths, rows[at].get<std::int64_t>(),
                    steps[step.get<std::size_t>()].get_ref<const std::string&>(),
                    rows[at + 2].get<std::int64_t>());
        }
        return paths;
    }
    paths.reserve(rows.size());
    for (const auto& row : rows) {
        const bool placed = row.is_array() && row.size() == 3 && row[2].is_number_integer();
        if (!row.is_array() || (row.size() != 2 && !placed) || !row[0].is_number_integer() ||
            !row[1].is_string()) {
            throw JSONDecodingError("Expected a parent and a step in a path row");
        }
        addPath(paths, row[0].get<std::int64_t>(), row[1].get_ref<const std::string&>(),
                placed ? std::optional(row[2].get<std::int64_t>()) : std::nullopt);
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
            // Eight letters of ASCII at once: each is one byte and one unit.
            if (unit - unit_ >= 8 && byte_ + 8 <= text_.size()) {
                std::uint64_t word;
                std::memcpy(&word, text_.data() + byte_, sizeof word);
                if ((word & 0x8080808080808080ULL) == 0) {
                    unit_ += 8;
                    byte_ += 8;
                    continue;
                }
            }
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

// What a row may take from the row before it in its list: its address, and the number of
// its element key (none when that row's key was no number); and whether a row without a
// key takes the number after it (a snapshot that says "keysFollow").
struct RowBefore {
    const std::optional<std::string>* href = nullptr;
    std::optional<std::uint64_t> keyNumber;
    bool keysFollow = false;
};

// An address given as [length, "rest"]: the first `length` UTF-16 units of the address of
// the row before, then the rest.
std::string hrefAfter(const RowBefore& before, std::int64_t length, std::string_view rest)
{
    if (!before.href || !*before.href) {
        throw JSONDecodingError("An address continues one the row before does not have");
    }
    const std::string& earlier = **before.href;
    std::string href = SharedText(earlier).stretch(0, length);
    href += rest;
    return href;
}

// The key of a row that left it out: the number after the row before's, when keys follow.
std::string followingKey(const RowBefore& before)
{
    if (!before.keysFollow) {
        return {};
    }
    if (!before.keyNumber || *before.keyNumber == std::numeric_limits<std::uint64_t>::max()) {
        throw JSONDecodingError("A row leaves out a key that follows no number");
    }
    return "k" + std::to_string(*before.keyNumber + 1);
}

// The number of a key written "k" and a number, as the decoders write numbered keys.
std::optional<std::uint64_t> keyNumber(const std::string& key, bool numbered)
{
    if (!numbered) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    std::from_chars(key.data() + 1, key.data() + key.size(), number);
    return number;
}

// One element: a row of its fields in the helpers' order (tag, role, text, selector, href,
// type, name, placeholder, value, label, element key or its number), whose node id is its place in its
// list, whose selector may be a row of the snapshot's path table, whose text may be a
// stretch [start, length] of the page's text, whose address may continue the row before's
// and whose texts may be words of the snapshot's `words` (the steps), a word n given as
// the number n + 1; or a record with named fields. As strict as the record: a field of
// the wrong kind fails the whole answer. `before` is updated for the next row.
PageNode pageNode(Json& value, std::size_t index, PathTable* paths,
                  SharedText* shared, const Json* words, RowBefore& before)
{
    if (!value.is_array()) {
        auto node = browserAgentDOMNodeFromJSON(value);
        const auto key = value.find("elementKey");
        before.keyNumber.reset();
        return {std::move(node),
                key != value.end() && key->is_string() ? key->get<std::string>() : std::string()};
    }
    constexpr std::size_t fields = 10;
    if (value.size() < fields) {
        throw JSONDecodingError("An element row has too few fields");
    }
    // The parsed answer is thrown away after decoding: its texts are moved, not copied.
    // A text the element lacks is null, or 0 (fewer bytes to cross).
    const auto text = [&](std::size_t field) -> std::optional<std::string> {
        Json& item = value[field];
        if (item.is_null() || (item.is_number_unsigned() && item.get<std::uint64_t>() == 0)) {
            return std::nullopt;
        }
        if (item.is_number_unsigned() && words) {
            const auto place = item.get<std::uint64_t>() - 1;
            if (place >= words->size() || !(*words)[std::size_t(place)].is_string()) {
                throw JSONDecodingError("An element names a word the answer does not hold");
            }
            return (*words)[std::size_t(place)].get<std::string>();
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
        if (row < 0 || !paths || std::uint64_t(row) >= paths->size()) {
            throw JSONDecodingError("An element names a path the answer does not hold");
        }
        selector = paths->path(std::size_t(row));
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
    std::optional<std::string> href;
    if (const Json& continued = value[4]; continued.is_array()) {
        if (continued.size() != 2 || !continued[0].is_number_integer() ||
            !continued[1].is_string()) {
            throw JSONDecodingError("Expected a length and the rest of an address");
        }
        href = hrefAfter(before, continued[0].get<std::int64_t>(),
                         continued[1].get_ref<const std::string&>());
    } else {
        href = text(4);
    }
    PageNode decoded{
        .node =
            {
                .nodeId = "n" + std::to_string(index),
                .tag = required(0),
                .role = text(1),
                .text = std::move(shown),
                .selector = std::move(selector),
                .href = std::move(href),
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
    // When keys follow, a row of ten fields has the key after the row before's.
    bool numbered = false;
    if (value.size() > fields && value[fields].is_string()) {
        decoded.elementKey = std::move(value[fields].get_ref<std::string&>());
    } else if (value.size() > fields && value[fields].is_number_unsigned()) {
        decoded.elementKey = "k" + std::to_string(value[fields].get<std::uint64_t>());
        numbered = true;
    } else if (value.size() == fields) {
        decoded.elementKey = followingKey(before);
        numbered = before.keysFollow;
    }
    before.keyNumber = keyNumber(decoded.elementKey, numbered);
    return decoded;
}

// A list of elements, null reading as empty; anything else that is not a list fails.
std::vector<BrowserAgentDOMNode> pageNodes(Json& list, std::vector<std::string>& keys,
                                           PathTable* paths = nullptr,
                                           SharedText* shared = nullptr,
                                           const Json* words = nullptr, bool keysFollow = false)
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
    RowBefore before{.href = nullptr, .keyNumber = std::nullopt, .keysFollow = keysFollow};
    for (std::size_t index = 0; index < list.size(); ++index) {
        auto decoded = pageNode(list[index], index, paths, shared, words, before);
        nodes.push_back(std::move(decoded.node));
        keys.push_back(std::move(decoded.elementKey));
        before.href = &nodes.back().href;
    }
    return nodes;
}

// The UTF-16 unit the escape "\uXXXX" at `at` stands for; none when no such escape
// stands there.
std::optional<std::uint32_t> escapedUnit(std::string_view json, std::size_t at)
{
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
        return std::nullopt;
    }
    std::uint32_t unit = 0;
    for (std::size_t digit = at + 2; digit < at + 6; ++digit) {
        const char c = json[digit];
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value < 0) {
            return std::nullopt;
        }
        unit = unit * 16 + std::uint32_t(value);
    }
    return unit;
}

bool isHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The length of the escape at `at` when it is half a character standing alone, else 0.
std::size_t loneSurrogateAt(std::string_view json, std::size_t at)
{
    const auto unit = escapedUnit(json, at);
    if (!unit || (!isHighSurrogate(*unit) && !isLowSurrogate(*unit))) {
        return 0;
    }
    if (isHighSurrogate(*unit)) {
        const auto next = escapedUnit(json, at + 6);
        if (next && isLowSurrogate(*next)) {
            return 0;
        }
    }
    return 6;
}

// The page's texts may hold half a character: scripts cut strings by UTF-16 units, and a
// cut between the halves of a character beyond the BMP leaves one, which JSON.stringify
// writes as the escape of a lone surrogate. UTF-8 has no spelling for it, and the parser
// refuses it, which lost the whole answer. It becomes U+FFFD, as WebKit writes half a
// character in UTF-8; it is still one UTF-16 unit, as the page counted it. Answers the
// text with every such escape replaced, or nothing when it holds none.
std::optional<std::string> loneSurrogatesReplaced(std::string_view json)
{
    std::optional<std::string> replaced;
    std::size_t copied = 0;
    for (std::size_t at = json.find('\\'); at != std::string_view::npos;
         at = json.find('\\', at)) {
        const std::size_t lone = loneSurrogateAt(json, at);
        if (lone == 0) {
            // Any other escape: a pair's first half is passed over with its second.
            const auto unit = escapedUnit(json, at);
            at += unit && isHighSurrogate(*unit) ? 12 : unit ? 6 : 2;
            continue;
        }
        if (!replaced) {
            replaced.emplace();
            replaced->reserve(json.size());
        }
        replaced->append(json.substr(copied, at - copied));
        replaced->append("\\ufffd");
        at += lone;
        copied = at;
    }
    if (replaced) {
        replaced->append(json.substr(copied));
    }
    return replaced;
}

std::optional<Json> parsed(std::string_view json)
{
    try {
        if (const auto whole = loneSurrogatesReplaced(json)) {
            return Json::parse(*whole);
        }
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
        for (const auto& [name, member] : browserAgentSnapshotLists) {
            const auto found = value->find(name);
            lists.push_back(found == value->end() ? Json() : std::move(*found));
            if (found != value->end()) {
                *found = nullptr;
            }
        }
        const auto table = value->find("paths");
        const auto steps = value->find("steps");
        auto paths = pathTable(table == value->end() ? Json() : *table,
                                     steps == value->end() ? Json() : *steps);
        DecodedSnapshot decoded{browserAgentPageSnapshotFromJSON(*value), {}};
        decoded.keys.resize(lists.size());
        SharedText shared(decoded.snapshot.text);
        const Json* words = steps != value->end() && steps->is_array() ? &*steps : nullptr;
        // Whether rows may leave out a key that follows the row before's: true, or absent
        // (false or null); anything else fails.
        const auto follow = value->find("keysFollow");
        if (follow != value->end() && !follow->is_boolean() && !follow->is_null()) {
            throw JSONDecodingError("Expected keysFollow to be true or false");
        }
        const bool keysFollow = follow != value->end() && follow->is_boolean() && follow->get<bool>();
        for (std::size_t list = 0; list < lists.size(); ++list) {
            decoded.snapshot.*browserAgentSnapshotLists[list].second =
                pageNodes(lists[list], decoded.keys[list], &paths, &shared, words, keysFollow);
        }
        return decoded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The snapshot answer read straight from its text, for the shape the page's helpers
// send: an object of the known keys, each once, whose element lists are rows of texts,
// numbers and nulls. Building the general tree first costs several times more than the
// reading itself. Anything outside that shape (a record for an element, a fraction, a key
// twice, a field of the wrong kind, a bad stretch or path) is left to the tree decoder,
// whose answer then stands, failure or not: so this reader only ever answers what the
// tree decoder answers for the same text.
class PlainSnapshotReader {
public:
    explicit PlainSnapshotReader(std::string_view text) : text_(text) {}

    std::optional<DecodedSnapshot> read()
    {
        try {
            return readSnapshot();
        } catch (const NotPlain&) {
            return std::nullopt;
        } catch (const JSONDecodingError&) {
            return std::nullopt;
        }
    }

private:
    struct NotPlain {};

    // A JSON integer as written: no fraction, no exponent, small enough for any reading.
    struct Integer {
        std::int64_t value;
        bool negative; // written with a minus sign: the tree holds it as signed
    };

    // What an element's row leaves until the path table and the page's text are known.
    struct Deferred {
        std::optional<std::int64_t> pathRow; // field 3 as a row of the path table
        std::optional<std::pair<std::int64_t, std::int64_t>> stretch; // field 2
    };
    using Lists = std::vector<Deferred>[std::size(browserAgentSnapshotLists)];

    // The page's helpers report at most this many elements of each kind.
    static constexpr std::size_t rowsOfAKind = 80;

    [[noreturn]] static void notPlain() { throw NotPlain{}; }

    void skipSpace()
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++at_;
        }
    }

    // The next character after white space, not taken.
    char peek()
    {
        skipSpace();
        if (at_ >= text_.size()) {
            notPlain();
        }
        return text_[at_];
    }

    void expect(char c)
    {
        if (peek() != c) {
            notPlain();
        }
        ++at_;
    }

    // Takes `c` when it comes next.
    bool take(char c)
    {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }

    bool takeWord(std::string_view word)
    {
        skipSpace();
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool takeNull() { return peek() == 'n' && takeWord("null"); }

    std::string string()
    {
        expect('"');
        std::string out;
        while (true) {
            // Raw bytes as they stand, up to the closing quote or an escape: no control
            // characters, and well-formed UTF-8.
            const std::size_t from = at_;
            bool ascii = true;
            while ((at_ = json::plainRunEnd(text_, at_)) < text_.size()) {
                const auto byte = static_cast<unsigned char>(text_[at_]);
                if (byte == '"' || byte == '\\') {
                    break;
                }
                if (byte < 0x20) {
                    notPlain();
                }
                ascii = false;
                ++at_;
            }
            if (at_ >= text_.size()) {
                notPlain();
            }
            const std::string_view raw = text_.substr(from, at_ - from);
            if (!ascii && !text::isValidUTF8(raw)) {
                notPlain();
            }
            out.append(raw);
            if (text_[at_] == '"') {
                ++at_;
                return out;
            }
            // An escape.
            if (at_ + 1 >= text_.size()) {
                notPlain();
            }
            const char escaped = text_[at_ + 1];
            at_ += 2;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escaped);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                const auto escaped = escapedUnit(text_, at_ - 2);
                if (!escaped) {
                    notPlain();
                }
                std::uint32_t unit = *escaped;
                at_ += 4;
                if (isHighSurrogate(unit)) {
                    if (const auto next = escapedUnit(text_, at_); next && isLowSurrogate(*next)) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (*next - 0xDC00);
                        at_ += 6;
                    } else {
                        unit = 0xFFFD; // half a character (see loneSurrogatesReplaced)
                    }
                } else if (isLowSurrogate(unit)) {
                    unit = 0xFFFD;
                }
                const char32_t point = unit;
                out += text::fromCodePoints(std::u32string_view(&point, 1));
                break;
            }
            default:
                notPlain();
            }
        }
    }

    std::optional<std::string> optionalString()
    {
        if (takeNull()) {
            return std::nullopt;
        }
        if (peek() != '"') {
            notPlain();
        }
        return string();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool integerComes()
    {
        const char c = peek();
        return c == '-' || isDigit(c);
    }

    Integer integer()
    {
        skipSpace();
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative) {
            ++at_;
        }
        const std::size_t first = at_;
        while (at_ < text_.size() && isDigit(text_[at_])) {
            ++at_;
        }
        const std::size_t digits = at_ - first;
        // JSON allows no leading zero; 18 digits always fit in 64 bits, signed or not.
        if (digits == 0 || digits > 18 || (digits > 1 && text_[first] == '0')) {
            notPlain();
        }
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            notPlain();
        }
        std::int64_t value = 0;
        for (std::size_t index = first; index < at_; ++index) {
            value = value * 10 + (text_[index] - '0');
        }
        return {negative ? -value : value, negative};
    }

    // A text given as a number: none for 0, else the word at its place less one in the
    // steps, which come before the rows.
    std::optional<std::string> word()
    {
        const auto number = integer();
        if (number.negative) {
            notPlain();
        }
        if (number.value == 0) {
            return std::nullopt;
        }
        if (!steps_ || std::uint64_t(number.value) > steps_->size()) {
            notPlain();
        }
        return (*steps_)[std::size_t(number.value - 1)];
    }

    // One element's row, read into its node as it goes; its node id is its place in its
    // list.
    void row(std::vector<BrowserAgentDOMNode>& nodes, std::vector<Deferred>& later,
             std::vector<std::string>& keys, RowBefore& before)
    {
        BrowserAgentDOMNode& node = nodes.emplace_back();
        node.nodeId = "n" + std::to_string(nodes.size() - 1);
        Deferred& deferred = later.emplace_back();
        std::optional<std::string>* const texts[] = {
            nullptr,    &node.role,  nullptr,           &node.selector, &node.href,
            &node.type, &node.name,  &node.placeholder, &node.value,    &node.label,
        };
        expect('[');
        for (std::size_t field = 0; field < std::size(texts); ++field) {
            if (field > 0) {
                expect(',');
            }
            if (field == 2 && peek() == '[') {
                ++at_;
                const auto start = integer().value;
                expect(',');
                const auto length = integer().value;
                expect(']');
                deferred.stretch = std::pair(start, length);
            } else if (field == 3 && integerComes()) {
                deferred.pathRow = integer().value;
            } else if (field == 4 && peek() == '[') {
                ++at_;
                const auto length = integer().value;
                expect(',');
                if (peek() != '"') {
                    notPlain();
                }
                const std::string rest = string();
                expect(']');
                before.href = nodes.size() > 1 ? &nodes[nodes.size() - 2].href : nullptr;
                node.href = hrefAfter(before, length, rest);
            } else if (!texts[field]) {
                // The tag and the text are required.
                auto text = integerComes() ? word() : optionalString();
                if (!text) {
                    notPlain();
                }
                (field == 0 ? node.tag : node.text) = std::move(*text);
            } else if (integerComes()) {
                // A text the element lacks, as 0, or a word of the steps.
                *texts[field] = word();
            } else {
                *texts[field] = optionalString();
            }
        }
        // The element's key: whole text, or its number when that is not negative; any
        // other plain value leaves the element without a key.
        std::string& key = keys.emplace_back();
        bool numbered = false;
        if (take(',')) {
            const char c = peek();
            if (c == '"') {
                key = string();
            } else if (c == '-' || isDigit(c)) {
                const auto number = integer();
                if (!number.negative) {
                    key = "k" + std::to_string(number.value);
                    numbered = true;
                }
            } else if (!takeNull() && !takeWord("true") && !takeWord("false")) {
                notPlain();
            }
        } else {
            // Ten fields: when keys follow, the key after the row before's.
            key = followingKey(before);
            numbered = before.keysFollow;
        }
        before.keyNumber = keyNumber(key, numbered);
        expect(']');
    }

    // A list of rows, null reading as empty.
    void rows(std::vector<BrowserAgentDOMNode>& nodes, std::vector<Deferred>& later,
              std::vector<std::string>& keys)
    {
        if (takeNull()) {
            return;
        }
        expect('[');
        if (take(']')) {
            return;
        }
        // Room for the most rows the helpers send of a kind: a node is half a kilobyte,
        // and growing a list of 80 one doubling at a time allocated four times the room
        // and moved each node a second time.
        nodes.reserve(nodes.size() + rowsOfAKind);
        later.reserve(later.size() + rowsOfAKind);
        keys.reserve(keys.size() + rowsOfAKind);
        RowBefore before{.href = nullptr, .keyNumber = std::nullopt, .keysFollow = keysFollow_};
        do {
            row(nodes, later, keys, before);
        } while (take(','));
        expect(']');
    }

    PathTable pathRows()
    {
        PathTable table;
        if (takeNull()) {
            return table;
        }
        expect('[');
        if (take(']')) {
            return table;
        }
        // Rows of a parent, a step and maybe a place; or numbers alone, three per row,
        // the step a tag's place in the steps, which the helpers send first.
        const bool numbered = integerComes();
        if (numbered && !steps_) {
            notPlain();
        }
        do {
            if (!numbered) {
                expect('[');
            }
            PathTable::Row row{.parent = integer().value, .step = {}, .place = {}};
            expect(',');
            if (numbered) {
                const auto step = integer();
                if (step.negative || std::uint64_t(step.value) >= steps_->size()) {
                    notPlain();
                }
                row.step = (*steps_)[std::size_t(step.value)];
                expect(',');
                row.place = integer().value;
            } else {
                if (peek() != '"') {
                    notPlain();
                }
                row.step = string();
                if (take(',')) {
                    row.place = integer().value;
                }
                expect(']');
            }
            // A parent must come before its child; a negative one is no parent.
            if (!table.admits(row.parent)) {
                notPlain();
            }
            table.add(std::move(row));
        } while (take(','));
        expect(']');
        return table;
    }

    // The path and the text an element's row left until the end.
    void complete(BrowserAgentDOMNode& node, const Deferred& deferred, SharedText& shared)
    {
        if (deferred.pathRow) {
            if (*deferred.pathRow < 0 || std::uint64_t(*deferred.pathRow) >= table_.size()) {
                notPlain();
            }
            node.selector = table_.path(std::size_t(*deferred.pathRow));
        }
        if (deferred.stretch) {
            node.text = shared.stretch(deferred.stretch->first, deferred.stretch->second);
        }
    }

    DecodedSnapshot readSnapshot()
    {
        DecodedSnapshot decoded;
        auto& snapshot = decoded.snapshot;
        snapshot.protocolVersion = BrowserAgentPageSnapshot::defaultProtocolVersion;
        Lists later;
        decoded.keys.resize(std::size(browserAgentSnapshotLists));
        std::vector<std::string> seen;
        expect('{');
        if (!take('}')) {
            do {
                if (peek() != '"') {
                    notPlain();
                }
                std::string key = string();
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                    notPlain();
                }
                expect(':');
                readMember(key, decoded, later);
                seen.push_back(std::move(key));
            } while (take(','));
            expect('}');
        }
        skipSpace();
        if (at_ != text_.size()) {
            notPlain();
        }
        SharedText shared(snapshot.text);
        for (std::size_t list = 0; list < std::size(browserAgentSnapshotLists); ++list) {
            auto& nodes = snapshot.*browserAgentSnapshotLists[list].second;
            for (std::size_t index = 0; index < nodes.size(); ++index) {
                complete(nodes[index], later[list][index], shared);
            }
        }
        return decoded;
    }

    void readMember(const std::string& key, DecodedSnapshot& decoded, Lists& later)
    {
        auto& snapshot = decoded.snapshot;
        for (std::size_t list = 0; list < std::size(browserAgentSnapshotLists); ++list) {
            if (key == browserAgentSnapshotLists[list].first) {
                rows(snapshot.*browserAgentSnapshotLists[list].second, later[list],
                     decoded.keys[list]);
                listsRead_ = true;
                return;
            }
        }
        if (key == "paths") {
            table_ = pathRows();
        } else if (key == "steps") {
            if (takeNull()) {
                return;
            }
            steps_.emplace();
            expect('[');
            if (!take(']')) {
                do {
                    if (peek() != '"') {
                        notPlain();
                    }
                    steps_->push_back(string());
                } while (take(','));
                expect(']');
            }
        } else if (key == "keysFollow") {
            // Read before any list, whose rows it changes (else the tree decoder reads it).
            if (listsRead_) {
                notPlain();
            }
            if (takeWord("true")) {
                keysFollow_ = true;
            } else if (!takeWord("false") && !takeNull()) {
                notPlain();
            }
        } else if (key == "protocolVersion") {
            if (!takeNull()) {
                snapshot.protocolVersion = integer().value;
            }
        } else if (key == "snapshotId") {
            snapshot.snapshotId = optionalString();
        } else if (key == "title") {
            snapshot.title = optionalString().value_or("");
        } else if (key == "url") {
            snapshot.url = optionalString();
        } else if (key == "text") {
            snapshot.text = optionalString().value_or("");
        } else if (key == "blockedSource") {
            if (takeWord("true")) {
                snapshot.blockedSource = true;
            } else if (takeWord("false")) {
                snapshot.blockedSource = false;
            } else if (!takeNull()) {
                notPlain();
            }
        } else if (key == "blockReason") {
            snapshot.blockReason = optionalString();
        } else {
            notPlain();
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    PathTable table_;
    std::optional<std::vector<std::string>> steps_;
    bool keysFollow_ = false;
    bool listsRead_ = false;
};

std::optional<DecodedSnapshot> decodedSnapshot(std::string_view json)
{
    if (auto plain = PlainSnapshotReader(json).read()) {
        return plain;
    }
    return decodedSnapshot(parsed(json));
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
}

void BrowserAgentService::forgetTab(const UUID& tabID)
{
    domReferences_.erase(tabID);
    lastAttention_.erase(tabID);
}

BrowserAgentPageSnapshot BrowserAgentService::snapshot(std::string_view json, const UUID& tabID)
{
    auto decoded = decodedSnapshot(json);
    if (!decoded) {
        return fallbackSnapshot(json);
    }
    const std::string id = "snapshot-" + UUID::random().uuidString();
    auto& references = domReferences_[tabID];
    references.snapshotId = id;
    references.elements.clear();
    auto snapshot = std::move(decoded->snapshot);
    snapshot.protocolVersion = 2;
    snapshot.snapshotId = id;
    for (std::size_t list = 0; list < std::size(browserAgentSnapshotLists); ++list) {
        auto& nodes = snapshot.*browserAgentSnapshotLists[list].second;
        nodes = nodesWithReferences(std::move(nodes), tabID, decoded->keys[list]);
    }
    return snapshot;
}

BrowserAgentValue BrowserAgentService::snapshot(std::string_view json)
{
    auto decoded = decodedSnapshot(json);
    return BrowserAgentValue::snapshot(decoded ? std::move(decoded->snapshot)
                                               : fallbackSnapshot(json));
}

BrowserAgentValue BrowserAgentService::snapshotFromTree(std::string_view json)
{
    auto decoded = decodedSnapshot(parsed(json));
    return BrowserAgentValue::snapshot(decoded ? std::move(decoded->snapshot)
                                               : fallbackSnapshot(json));
}

std::vector<BrowserAgentDOMNode>
BrowserAgentService::nodesWithReferences(std::vector<BrowserAgentDOMNode> nodes, const UUID& tabID,
                                         const std::vector<std::string>& keys)
{
    auto& references = domReferences_[tabID];
    references.elements.reserve(references.elements.size() + nodes.size());
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        auto& node = nodes[index];
        if (!node.selector || node.selector->empty()) {
            node.nodeId.reset();
            node.ref.reset();
            continue;
        }
        references.elements.push_back(
            {*node.selector, index < keys.size() ? keys[index] : std::string()});
        std::string reference = "e" + std::to_string(references.elements.size());
        node.nodeId = reference;
        node.ref = std::move(reference);
        node.snapshotId = references.snapshotId;
    }
    return nodes;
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
    // "e" and the place's number as handed out: no sign, no leading zero.
    if (tab == domReferences_.end() || reference.size() < 2 || reference.size() > 20 ||
        reference[0] != 'e' || reference[1] == '0') {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const char* const end = reference.data() + reference.size();
    const auto [stop, error] = std::from_chars(reference.data() + 1, end, number, 10);
    const auto& elements = tab->second.elements;
    if (error != std::errc() || stop != end || number == 0 || number > elements.size()) {
        return std::nullopt;
    }
    const auto& element = elements[number - 1];
    return DOMReference{tab->second.snapshotId.value_or(""), element.selector,
                        element.elementKey};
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
    evaluateJavaScript(
        snapshotScript(), call.request, call.windows,
        [this, alive = std::weak_ptr<bool>(alive_),
         completion = call.completion](BrowserAgentJSResponse response, std::optional<UUID> tabID) {
            if (alive.expired()) {
                tabID.reset();
            }
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            auto value = tabID ? BrowserAgentValue::snapshot(snapshot(response.text, *tabID))
                               : snapshot(response.text);
            completion(BrowserAgentResponse::success(response.id, std::move(value)));
        },
        ScriptEffect::reads);
}

void BrowserAgentService::listing(const Call& call, std::string selector)
{
    evaluateJavaScript(
        queryScript(javascriptString(selector)), call.request, call.windows,
        [this, alive = std::weak_ptr<bool>(alive_),
         completion = call.completion](BrowserAgentJSResponse response, std::optional<UUID> tabID) {
            if (alive.expired()) {
                tabID.reset();
            }
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            auto list = tabID ? nodes(response.text, *tabID) : nodes(response.text);
            completion(BrowserAgentResponse::success(response.id,
                                                     BrowserAgentValue::nodes(std::move(list))));
        },
        ScriptEffect::reads);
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
    evaluateJavaScript(
        script, call.request, *addressed->window, addressed->tab,
        [completion = call.completion, bytes = *limitBytes](BrowserAgentJSResponse response) {
            completion(htmlAnswer(std::move(response), bytes));
        },
        ScriptEffect::reads);
}

void BrowserAgentService::domClick(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    const auto resolved = addressed ? target(call.request, addressed->tab.id) : std::nullopt;
    if (!resolved) {
        call.completion(nodeNotFound(call.request));
        return;
    }
    // The click says which link it goes on to follow (none when the page kept it), so
    // that a link the browser follows only on a person's press is not answered as done.
    const std::string script =
        "(() => {\n" + std::string(domBuiltInsScript()) + "  const element = " +
        elementExpression(*resolved) +
        ";\n  if (!element) return 'not_found';\n"
        "  let click = null;\n"
        "  const note = (event) => { if (!click) click = event; };\n"
        "  dom.addEventListener(window, 'click', note, true);\n"
        "  try { dom.click(element); } finally { dom.removeEventListener(window, 'click', note, "
        "true); }\n"
        "  const origin = click && click.target && dom.nodeType(click.target) === 1 ? "
        "click.target : element;\n"
        "  const link = click && !click.defaultPrevented ? dom.closest(origin, 'a[href], "
        "area[href]') : null;\n"
        "  if (!link || dom.hasAttribute(link, 'download')) return 'clicked';\n"
        "  try { return 'clicked\\n' + new URL(String(dom.getAttribute(link, 'href') || ''), "
        "dom.baseURI()).href; } catch (error) { return 'clicked'; }\n"
        "})()";
    evaluateJavaScript(script, call.request, *addressed->window, addressed->tab,
                       [completion = call.completion, window = std::weak_ptr(addressed->window),
                        tabID = addressed->tab.id](BrowserAgentJSResponse response) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           std::string word = response.text;
                           std::string link;
                           if (const auto line = word.find('\n'); line != std::string::npos) {
                               link = word.substr(line + 1);
                               word.resize(line);
                           }
                           std::optional<URL> pageURL;
                           if (const auto held = window.lock()) {
                               if (const auto shown = tab(tabID.uuidString(), {held})) {
                                   pageURL = shown->tab.url;
                               }
                           }
                           if (!link.empty()) {
                               if (auto refused = linkNotFollowedMessage(link, pageURL)) {
                                   completion(BrowserAgentResponse::failure(
                                       response.id, "link_not_followed", *refused));
                                   return;
                               }
                           }
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::ok(std::move(word))));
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
    // The element's value is replaced by the text: without one the field would be emptied.
    const std::optional<std::string> text = parameter(call.request, "text");
    if (!text) {
        call.completion(BrowserAgentResponse::failure(call.request.id, "invalid_action",
                                                      "Missing text to type."));
        return;
    }
    evaluateJavaScript(typeScript(*resolved, *text),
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
