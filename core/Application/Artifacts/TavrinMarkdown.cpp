/*
 * Turns Markdown text into a standalone HTML page in two layers. The block layer splits the text
 * into lines and walks them once, with a small state object that holds the open paragraph, list or
 * code block and appends each finished block to one growing body. The inline layer escapes a piece
 * of text first and then passes it through the code, link, bold and italic rules in that order,
 * each reading the output of the one before. Lines are kept as views into one string that lives
 * for the whole render, so nothing may change or free that string meanwhile.
 */
#include "Application/Artifacts/TavrinMarkdown.hpp"

#include "Application/NavigationFailure.hpp"
#include "Support/Text.hpp"

#include <glib.h>

#include <initializer_list>
#include <map>
#include <memory>

namespace tavrin {

namespace {

// Returns a narrower view of the same characters, so the result lives only as long as the text
// passed in. Text made of blanks alone gives an empty view.
std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the length to what the text has, so a text shorter than the prefix compares
    // unequal instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// Copies the text once from left to right and never searches what it has inserted. `from` must not
// be empty: an empty one is found at `start` each time and the search would not move on.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
}

struct RegexRelease {
    // unique_ptr calls this only for a non-null pointer, so a pattern that failed to compile can
    // sit in the cache as null.
    void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
using RegexHolder = std::unique_ptr<GRegex, RegexRelease>;

// Patterns compile once per thread; the renderer runs each of its four for every block.
GRegex* compiled(const std::string& pattern)
{
    // One cache per thread needs no lock. Entries are not removed while the thread runs, so the
    // plain pointer handed out stays valid that long and the caller must not unref it.
    thread_local std::map<std::string, RegexHolder> cache;
    const auto found = cache.find(pattern);
    if (found != cache.end()) {
        return found->second.get();
    }
    // No error is collected: a bad pattern gives null, which is cached like the rest, so it is
    // compiled once and the caller has to check for null.
    GRegex* regex = g_regex_new(pattern.c_str(), static_cast<GRegexCompileFlags>(0),
                                static_cast<GRegexMatchFlags>(0), nullptr);
    cache.emplace(pattern, RegexHolder(regex));
    return regex;
}

bool isLinkTarget(std::string_view target)
{
    for (const std::string_view prefix : {"http://", "https://", "tavrin://", "./", "../"}) {
        if (startsWith(target, prefix)) {
            return true;
        }
    }
    return false;
}

// The inline rules, each one pass over its text that copies it to the result and writes
// each span it finds in its place, spans found left to right and never overlapping. They
// give what the patterns named beside them give; a pattern engine took time that grew
// with the square of a paragraph (a search from every "[" to the one "]" of a paragraph
// of brackets, and the UTF-8 of the whole paragraph checked again at every match).
class SpanWriter {
public:
    // Keeps a view, not a copy, so the text must outlive the writer.
    explicit SpanWriter(std::string_view text) : text_(text) { result_.reserve(text.size()); }

    // Writes `parts` in place of the text between `from` and `to`.
    void replace(std::size_t from, std::size_t to, std::initializer_list<std::string_view> parts)
    {
        // Calls must come left to right with `from` not before the last `to`; otherwise the
        // unsigned difference wraps and text is copied twice. The parts are appended at once, so
        // they may point at temporaries of the calling expression.
        result_.append(text_.substr(copied_, from - copied_));
        for (const std::string_view part : parts) {
            result_.append(part);
        }
        copied_ = to;
    }

    std::string finished()
    {
        // Adds the tail after the last span, or the whole text when no span was found. The result
        // is moved out, so this is the last call on a writer.
        result_.append(text_.substr(copied_));
        return std::move(result_);
    }

private:
    std::string_view text_;
    std::string result_;
    std::size_t copied_ = 0;
};

constexpr std::size_t none = std::string_view::npos;

// "`([^`]+)`": code.
std::string codeSpans(std::string_view text)
{
    SpanWriter out(text);
    std::size_t open = text.find('`');
    while (open != none) {
        const std::size_t close = text.find('`', open + 1);
        // Without a closing mark no later span can exist either, and finished() copies the rest as
        // it stands.
        if (close == none) {
            break;
        }
        // For "``a`" the marks at 0 and 1 enclose nothing, so the mark at 1 becomes the opener and
        // pairs with the one at 3, giving "`<code>a</code>".
        if (close == open + 1) {
            open = close; // an empty span: the second mark may open one
            continue;
        }
        out.replace(open, close + 1, {"<code>", text.substr(open + 1, close - open - 1), "</code>"});
        open = text.find('`', close + 1);
    }
    return out.finished();
}

// "\[([^\]]+)\]\(([^)]+)\)": a link when the target is one, else its text alone. Every
// "[" before the same "]" ends its text there, so each "]" and ")" is searched for once.
std::string links(std::string_view text)
{
    SpanWriter out(text);
    std::size_t close = none;  // the first "]" after `open`, once searched for
    std::size_t paren = none;  // the first ")" after the target's first character
    std::size_t parenFrom = 0; // where that search began
    std::size_t open = text.find('[');
    while (open != none) {
        // The "]" found earlier is still the first one after `open` as long as it lies beyond it,
        // so it is searched for again only once `open` has passed it.
        if (close == none || close <= open) {
            close = text.find(']', open + 1);
            if (close == none) {
                break;
            }
        }
        // An empty label is no link. Only this "[" is given up, and the search goes on right after
        // it.
        if (close == open + 1) {
            open = text.find('[', open + 1);
            continue;
        }
        // Past here every "[" before `close` fares alike: the next that may match is after it.
        if (close + 1 >= text.size() || text[close + 1] != '(') {
            open = text.find('[', close + 1);
            continue;
        }
        const std::size_t targetStart = close + 2;
        // A remembered ")" is good only if its search began no later than this target and it has
        // not been passed; a ")" left over from before the target would give a negative length.
        if (paren == none || paren < targetStart || parenFrom > targetStart) {
            parenFrom = targetStart;
            paren = text.find(')', targetStart);
            // With no ")" from here to the end, no later "[" can complete a link either.
            if (paren == none) {
                break;
            }
        }
        // An empty target, as in "[a]()", leaves the text as written.
        if (paren == targetStart) {
            open = text.find('[', close + 1);
            continue;
        }
        // The label runs from the first "[", so it may hold another one: in "[a[b](./c)" `open` is
        // 0, `close` is 4 and `paren` is 9, which gives the label "a[b" and the target "./c".
        const std::string_view label = text.substr(open + 1, close - open - 1);
        const std::string_view target = text.substr(targetStart, paren - targetStart);
        // A code span's markup (the only "<" left in escaped text) in the address makes it
        // no address: the label stands alone, as for any other target that is no link.
        if (target.find('<') == none && isLinkTarget(target)) {
            // A star in the address is written as its character reference, the same
            // address, so the bold and italic rules after this one never mark inside it.
            const std::string address = replacingAll(target, "*", "&#42;");
            // The target was escaped together with the whole text, double quotes included, so it
            // cannot end the href attribute. The label goes in unchanged, and stars in it are
            // still read by the bold and italic rules.
            out.replace(open, paren + 1, {"<a href=\"", address, "\">", label, "</a>"});
        } else {
            // The brackets and the target vanish: "[notes](notes.md)" becomes "notes".
            out.replace(open, paren + 1, {label});
        }
        open = text.find('[', paren + 1);
    }
    return out.finished();
}

// "\*\*([^*]+)\*\*": bold.
std::string strongSpans(std::string_view text)
{
    SpanWriter out(text);
    std::size_t open = text.find("**");
    while (open != none) {
        const std::size_t close = text.find('*', open + 2);
        if (close == none) {
            break;
        }
        // Bold needs at least one character, no star inside and two stars at the end. A failed
        // opener moves on by one character, not two, because pairs overlap: in "***a**" the pair
        // at 0 fails, the pair at 1 closes at 4, and the result is "*<strong>a</strong>".
        if (close == open + 2 || close + 1 >= text.size() || text[close + 1] != '*') {
            open = text.find("**", open + 1);
            continue;
        }
        out.replace(open, close + 2, {"<strong>", text.substr(open + 2, close - open - 2), "</strong>"});
        open = text.find("**", close + 2);
    }
    return out.finished();
}

// "(?<!\*)\*([^*]+)\*(?!\*)": italic; a mark beside another (a match's last included)
// is no mark.
std::string emphasis(std::string_view text)
{
    SpanWriter out(text);
    std::size_t open = text.find('*');
    while (open != none) {
        // The second star of a pair cannot open a span, so what the bold rule left of a "**" is
        // not turned into italics.
        if (open > 0 && text[open - 1] == '*') {
            open = text.find('*', open + 1);
            continue;
        }
        const std::size_t close = text.find('*', open + 1);
        if (close == none) {
            break;
        }
        // A star rejected as the closer is tried next as an opener. In "*a**" the star at 2 has
        // another after it, then fails as an opener because nothing lies between it and the star
        // at 3, and the text stays unchanged.
        if (close == open + 1 || (close + 1 < text.size() && text[close + 1] == '*')) {
            open = close;
            continue;
        }
        out.replace(open, close + 1, {"<em>", text.substr(open + 1, close - open - 1), "</em>"});
        open = text.find('*', close + 1);
    }
    return out.finished();
}

// One block of the body as it is built.
class BlockRenderer {
public:
    // Does nothing when no lines are waiting, so the block loop can call it before any other
    // block. The lines are joined with a space before the inline rules run, so a span may cross a
    // line break: "*a" followed by "b*" gives "<em>a b</em>".
    void flushParagraph()
    {
        if (paragraph_.empty()) {
            return;
        }
        std::string joined;
        for (std::size_t index = 0; index < paragraph_.size(); ++index) {
            if (index > 0) {
                joined += ' ';
            }
            joined.append(paragraph_[index]);
        }
        emit("<p>" + TavrinMarkdown::inlineMarkdown(joined) + "</p>");
        paragraph_.clear();
    }

    // Does nothing when no list is open; the remembered tag makes the closing tag match the one
    // that was opened.
    void closeList()
    {
        if (!openList_.empty()) {
            emit("</" + openList_ + ">");
            openList_.clear();
        }
    }

    void listItem(std::string_view tag, std::string_view item)
    {
        // A waiting paragraph must be written before the list opens, or it would land after the
        // items it precedes. Together with the closeList() call before each paragraph line, this
        // keeps a paragraph and a list from being open at once.
        flushParagraph();
        // Items in a row with the same tag share one list. A change from "ul" to "ol" closes the
        // first list and opens a second, so lists do not nest.
        if (openList_ != tag) {
            closeList();
            emit("<" + std::string(tag) + ">");
            openList_ = std::string(tag);
        }
        emit("<li>" + TavrinMarkdown::inlineMarkdown(item) + "</li>");
    }

    void emitCode()
    {
        // Code is escaped but skips the inline rules, so stars and brackets show as typed. A block
        // without lines still gives an empty pre element.
        std::string joined;
        for (std::size_t index = 0; index < code_.size(); ++index) {
            if (index > 0) {
                joined += '\n';
            }
            joined.append(code_[index]);
        }
        emit("<pre><code>" + TavrinMarkdown::escapeHTML(joined) + "</code></pre>");
        code_.clear();
    }

    // Blocks are joined with "\n" as they come, into one growing page body.
    void emit(std::string_view block)
    {
        if (emittedAny_) {
            body_ += '\n';
        }
        body_.append(block);
        emittedAny_ = true;
    }
    void addParagraphLine(std::string_view line) { paragraph_.push_back(line); }
    void addCodeLine(std::string_view line) { code_.push_back(line); }

    // Set and cleared by the block loop; while it is true, lines go to the code block and are not
    // read as Markdown.
    bool inCode = false;

    // Moves the body out, so it is called once, after everything open has been flushed.
    std::string joined() { return std::move(body_); }
    void reserve(std::size_t bytes) { body_.reserve(bytes); }

private:
    std::string body_;
    bool emittedAny_ = false;
    // These views, like those of the code lines, point into the text held by renderMarkdown() and
    // must be flushed before it goes away.
    std::vector<std::string_view> paragraph_;
    std::vector<std::string_view> code_;
    // The tag name of the open list, "ul" or "ol", or empty when none is open.
    std::string openList_;
};

// Goes into the page's style element unescaped. The base rules are the dark colours; the light
// block has to stay last, because its selectors weigh the same as those above and win only by
// coming later.
constexpr std::string_view pageStyle = R"(    :root { color-scheme: dark light; }
    body { margin: 0; padding: 38px; font: 15px system-ui, sans-serif; line-height: 1.62; color: #f4f5f7; background: #17181c; }
    main { max-width: 920px; margin: 0 auto; }
    h1, h2, h3, h4 { line-height: 1.2; margin: 1.55em 0 .65em; font-weight: 750; }
    h1 { font-size: 30px; margin-top: 0; }
    h2 { font-size: 22px; border-bottom: 1px solid rgba(255,255,255,.12); padding-bottom: 8px; }
    h3 { font-size: 18px; }
    p, ul, ol, blockquote, table, pre { margin: 0 0 16px; }
    a { color: #7fb4ff; text-decoration-thickness: .08em; text-underline-offset: .18em; }
    code { font: 13px ui-monospace, monospace; background: rgba(255,255,255,.08); padding: 2px 5px; border-radius: 5px; }
    pre { overflow: auto; padding: 14px 16px; border-radius: 10px; background: #101217; border: 1px solid rgba(255,255,255,.10); }
    pre code { display: block; background: transparent; padding: 0; white-space: pre; }
    blockquote { border-left: 3px solid #7fb4ff; padding: 6px 0 6px 14px; color: #cbd2df; background: rgba(127,180,255,.06); }
    ul, ol { padding-left: 1.35rem; }
    li + li { margin-top: 5px; }
    table { display: block; width: 100%; overflow-x: auto; border-collapse: collapse; border-spacing: 0; }
    th, td { padding: 8px 10px; border: 1px solid rgba(255,255,255,.13); vertical-align: top; }
    th { background: rgba(255,255,255,.08); font-weight: 700; }
    tr:nth-child(even) td { background: rgba(255,255,255,.035); }
    hr { border: 0; border-top: 1px solid rgba(255,255,255,.14); margin: 28px 0; }
    @media (prefers-color-scheme: light) {
    body { color: #17191f; background: #f7f7f9; }
    h2 { border-bottom-color: rgba(0,0,0,.12); }
    a { color: #075ec2; }
    code { background: rgba(0,0,0,.07); }
    pre { background: #fff; border-color: rgba(0,0,0,.12); }
    blockquote { color: #3d4654; background: rgba(7,94,194,.06); }
    th, td { border-color: rgba(0,0,0,.13); }
    th { background: rgba(0,0,0,.06); }
    tr:nth-child(even) td { background: rgba(0,0,0,.03); }
    hr { border-top-color: rgba(0,0,0,.14); }
    }
)";

} // namespace

std::string_view TavrinMarkdown::styleSheet()
{
    return pageStyle;
}

std::string TavrinMarkdown::escapeHTML(std::string_view text)
{
    // &, <, > and " in one pass, as the browser's own pages escape them.
    return htmlEscaped(text);
}

// Runs the pattern over the text and puts what `transform` returns in place of each match,
// unescaped. groups[0] is the whole match and groups[n] the nth capture. A pattern that does not
// compile gives the text back unchanged.
std::string TavrinMarkdown::replacing(
    const std::string& pattern, std::string_view text,
    const std::function<std::string(const std::vector<std::string>&)>& transform)
{
    GRegex* regex = compiled(pattern);
    if (!regex) {
        return std::string(text);
    }
    GMatchInfo* info = nullptr;
    // The length is passed because a view need not end in a zero byte. The match info refers to
    // the text rather than copying it, so the text must stay alive until the info is freed.
    g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0,
                       static_cast<GRegexMatchFlags>(0), &info, nullptr);
    // Building the result left to right from the original text gives what replacing the
    // matches from the last to the first does: no replacement is searched again.
    std::string result;
    std::size_t copied = 0;
    const int groupCount = g_regex_get_capture_count(regex);
    while (info && g_match_info_matches(info)) {
        std::vector<std::string> groups;
        groups.reserve(static_cast<std::size_t>(groupCount) + 1);
        int matchStart = 0;
        int matchEnd = 0;
        g_match_info_fetch_pos(info, 0, &matchStart, &matchEnd);
        for (int group = 0; group <= groupCount; ++group) {
            int start = -1;
            int end = -1;
            // Positions are byte offsets and are -1 for a group that took no part in the match.
            // Such a group still adds an empty string, so that the indexes keep matching the group
            // numbers.
            if (g_match_info_fetch_pos(info, group, &start, &end) && start >= 0 && end >= start) {
                groups.emplace_back(text.substr(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(end - start)));
            } else {
                groups.emplace_back();
            }
        }
        result.append(text.substr(copied, static_cast<std::size_t>(matchStart) - copied));
        result += transform(groups);
        copied = static_cast<std::size_t>(matchEnd);
        if (!g_match_info_next(info, nullptr)) {
            break;
        }
    }
    // The match info has to be freed even when nothing matched.
    if (info) {
        g_match_info_free(info);
    }
    result.append(text.substr(copied));
    return result;
}

// Escaping comes first, so the tags added by the later rules are not escaped themselves and "<"
// typed in the text stays text. Bold runs before italic so that bold can sit inside italic: "*x
// **b** y*" first loses its double stars, and only then do the outer stars find each other.
std::string TavrinMarkdown::inlineMarkdown(std::string_view text)
{
    std::string result = escapeHTML(text);
    // A rule whose marker character is absent cannot match; most lines skip the rules.
    const bool hasCode = result.find('`') != std::string::npos;
    const bool hasLink = result.find('[') != std::string::npos;
    if (!hasCode && !hasLink && result.find('*') == std::string::npos) {
        return result;
    }
    // The rules read characters, and text that is not UTF-8 has none: it stays as escaped.
    if (!tavrin::text::isValidUTF8(result)) {
        return result;
    }
    if (hasCode) {
        result = codeSpans(result);
    }
    if (hasLink) {
        result = links(result);
    }
    // Checked again because the earlier rules may have removed the last star: one in a link's
    // address is now a character reference.
    if (result.find('*') == std::string::npos) {
        return result;
    }
    return emphasis(strongSpans(result));
}

std::optional<std::string> TavrinMarkdown::headingHTML(std::string_view trimmedLine)
{
    std::size_t level = 0;
    while (level < trimmedLine.size() && trimmedLine[level] == '#') {
        ++level;
    }
    // One to four "#" and then a space make a heading: "## Plan" has level 2 and its text starts
    // at 3. "#Plan" and "##### Plan" fall through to a paragraph. The size test comes before the
    // character is read, since a line of "#" alone has none there.
    if (level < 1 || level > 4 || level >= trimmedLine.size() || trimmedLine[level] != ' ') {
        return std::nullopt;
    }
    const std::string tag = "h" + std::to_string(level);
    return "<" + tag + ">" + inlineMarkdown(trimmedLine.substr(level + 1)) + "</" + tag + ">";
}

// Returns the item's text without its number: for "12. Tea" the dot is at 2 and the text starts at
// 4. "1.5 cups" is no item, because a "5" follows the dot. The number itself is dropped, so the
// page counts from 1 in each list.
std::optional<std::string> TavrinMarkdown::orderedListItem(std::string_view trimmedLine)
{
    const std::size_t dot = trimmedLine.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= trimmedLine.size() ||
        trimmedLine[dot + 1] != ' ') {
        return std::nullopt;
    }
    const std::string_view number = trimmedLine.substr(0, dot);
    // The GLib calls below step through characters without checking them and need valid UTF-8.
    // Digits of other scripts count as digits too.
    if (!g_utf8_validate(number.data(), static_cast<gssize>(number.size()), nullptr)) {
        return std::nullopt;
    }
    for (const char* cursor = number.data(); cursor < number.data() + number.size();
         cursor = g_utf8_next_char(cursor)) {
        if (!g_unichar_isdigit(g_utf8_get_char(cursor))) {
            return std::nullopt;
        }
    }
    return std::string(trimmedLine.substr(dot + 2));
}

// A table needs a bar in this line and a next line made only of bars, dashes, colons and spaces
// with at least one bar, such as "a | b" over "---|---". The number of columns in the two is not
// compared.
bool TavrinMarkdown::isTableStart(const std::vector<std::string_view>& lines, std::size_t index)
{
    if (index + 1 >= lines.size() || lines[index].find('|') == std::string_view::npos) {
        return false;
    }
    const std::string_view separator = trimmedSpacesAndTabs(lines[index + 1]);
    if (separator.find('|') == std::string_view::npos) {
        return false;
    }
    return separator.find_first_not_of("|-: ") == std::string_view::npos;
}

// One outer bar is dropped on each side before splitting, so "| a | b |" and "a | b" both give "a"
// and "b". Neighbouring bars give an empty cell, and the result holds at least one cell.
std::vector<std::string> TavrinMarkdown::tableCells(std::string_view line)
{
    std::string_view rest = trimmedSpacesAndTabs(line);
    if (startsWith(rest, "|")) {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.back() == '|') {
        rest.remove_suffix(1);
    }
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = rest.find('|', start);
        const std::string_view cell =
            rest.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        cells.emplace_back(trimmedSpacesAndTabs(cell));
        if (bar == std::string_view::npos) {
            return cells;
        }
        start = bar + 1;
    }
}

// Cells are rendered one by one, so an inline span cannot reach from one cell into the next. Rows
// are written with as many cells as they have, neither padded nor cut to the header's width.
std::string TavrinMarkdown::renderTable(const std::vector<std::string>& header,
                                        const std::vector<std::vector<std::string>>& rows)
{
    std::string html = "<table><thead><tr>";
    for (const std::string& cell : header) {
        html += "<th>" + inlineMarkdown(cell) + "</th>";
    }
    html += "</tr></thead><tbody>";
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            html += '\n';
        }
        html += "<tr>";
        for (const std::string& cell : rows[index]) {
            html += "<td>" + inlineMarkdown(cell) + "</td>";
        }
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

// Walks the lines once, and the order of the tests decides what a line is: a fence first, then
// code, a blank line, a table, a rule, a heading, a quote, a list item, and a paragraph for what
// is left. A branch that writes a block directly flushes the paragraph and closes the list before
// it, which keeps the blocks in the order of the text.
std::string TavrinMarkdown::renderMarkdown(std::string_view markdown)
{
    // Owns the characters that the line views point into, so it must stay unchanged until the body
    // is returned. With "\r\n" reduced to "\n", no line from such a text ends in a stray "\r" that
    // would defeat comparisons like "---".
    const std::string text = replacingAll(markdown, "\r\n", "\n");
    std::vector<std::string_view> lines;
    {
        const std::string_view whole = text;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = whole.find('\n', start);
            if (end == std::string_view::npos) {
                // The last line needs no newline, and empty text gives a single empty line, which
                // renders to nothing.
                lines.push_back(whole.substr(start));
                break;
            }
            lines.push_back(whole.substr(start, end - start));
            start = end + 1;
        }
    }

    BlockRenderer out;
    // Markup makes a page about a third larger than its text.
    out.reserve(text.size() + text.size() / 2);
    std::size_t index = 0;
    while (index < lines.size()) {
        const std::string_view line = lines[index];
        const std::string_view trimmed = trimmedSpacesAndTabs(line);
        // Tested before the code state, or a code block could never close. What follows the three
        // marks, such as a language name, is dropped.
        if (startsWith(trimmed, "```")) {
            if (out.inCode) {
                out.emitCode();
                out.inCode = false;
            } else {
                out.flushParagraph();
                out.closeList();
                out.inCode = true;
            }
        } else if (out.inCode) {
            // The untrimmed line is kept, so the code's indentation survives.
            out.addCodeLine(line);
        } else if (trimmed.empty()) {
            out.flushParagraph();
            out.closeList();
        } else if (isTableStart(lines, index)) {
            out.flushParagraph();
            out.closeList();
            const std::vector<std::string> header = tableCells(line);
            std::vector<std::vector<std::string>> rows;
            // Skips the header and the separator, both known to exist from the table test.
            index += 2;
            while (index < lines.size() && lines[index].find('|') != std::string_view::npos &&
                   !trimmedSpacesAndTabs(lines[index]).empty()) {
                rows.push_back(tableCells(lines[index]));
                ++index;
            }
            out.emit(renderTable(header, rows));
            // `index` already stands on the first line after the table; the increment at the end
            // of the loop would skip it.
            continue;
        } else if (trimmed == "---" || trimmed == "***") {
            out.flushParagraph();
            out.closeList();
            out.emit("<hr>");
        } else if (const auto heading = headingHTML(trimmed)) {
            out.flushParagraph();
            out.closeList();
            out.emit(*heading);
        } else if (startsWith(trimmed, ">")) {
            out.flushParagraph();
            out.closeList();
            std::string_view quote = trimmed;
            // Strips a whole run of ">" and spaces, so ">> a" is a plain quote of "a" without
            // nesting. Each quoted line becomes a blockquote of its own.
            while (!quote.empty() && (quote.front() == '>' || quote.front() == ' ')) {
                quote.remove_prefix(1);
            }
            out.emit("<blockquote>" + inlineMarkdown(quote) + "</blockquote>");
        } else if (startsWith(trimmed, "- ") || startsWith(trimmed, "* ") ||
                   startsWith(trimmed, "+ ")) {
            // Drops the marker and its space. The line is already trimmed, so a marker with
            // nothing after it has lost its space and is read as paragraph text.
            out.listItem("ul", trimmed.substr(2));
        } else if (const auto item = orderedListItem(trimmed)) {
            out.listItem("ol", *item);
        } else {
            // Ends a list when plain text follows directly, so an item's text does not continue on
            // the next line.
            out.closeList();
            out.addParagraphLine(trimmed);
        }
        ++index;
    }
    // A fence left open at the end of the text still shows the lines gathered so far.
    if (out.inCode) {
        out.emitCode();
    }
    out.flushParagraph();
    out.closeList();
    return out.joined();
}

// The title and the base address are escaped because they land in markup; the style sheet and the
// rendered body are already in their final form and go in as they are.
std::string TavrinMarkdown::markdownHTML(std::string_view title, std::string_view markdown,
                                         std::string_view baseURL)
{
    std::string page = "<!doctype html>\n<html>\n<head>\n";
    page += "  <meta charset=\"utf-8\">\n";
    page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // An empty base leaves the element out, and relative links then resolve against the page's own
    // address.
    if (!baseURL.empty()) {
        page += "  <base href=\"" + escapeHTML(baseURL) + "\">\n";
    }
    page += "  <title>" + escapeHTML(title) + "</title>\n";
    page += "  <style>\n";
    page += styleSheet();
    page += "  </style>\n</head>\n<body><main>";
    page += renderMarkdown(markdown);
    page += "\n</main></body>\n</html>\n";
    return page;
}

} // namespace tavrin
