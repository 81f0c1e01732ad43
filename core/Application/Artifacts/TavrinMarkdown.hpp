#pragma once

// The small Markdown renderer behind artifact pages: block rules, four inline rules and
// the page template. It knows nothing of files or web views, so the scheme handler and
// the tests use the same functions.
//
// Everything the renderer emits from the author's text passes through escapeHTML first;
// only tags it writes itself reach the page. Links keep only web, artifact and relative
// targets (a javascript: target renders as plain text).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct TavrinMarkdown {
    // The whole HTML page: the template, its style sheet (dark, light under the light
    // colour-scheme preference) and the rendered body, the title escaped. A `baseURL`
    // becomes the page's base address, against which its relative links resolve.
    static std::string markdownHTML(std::string_view title, std::string_view markdown,
                                    std::string_view baseURL = {});
    // The HTML body: the rendered blocks joined with "\n".
    static std::string renderMarkdown(std::string_view markdown);
    // The escaped text with code, link, bold and italic applied, in that order, each
    // over the previous rule's output.
    static std::string inlineMarkdown(std::string_view text);
    // "&", "<", ">" and the double quote, in that order.
    static std::string escapeHTML(std::string_view text);
    // "#" to "####", a space and text: the heading element; none otherwise.
    static std::optional<std::string> headingHTML(std::string_view trimmedLine);
    // "<digits>. <text>": the text; none otherwise.
    static std::optional<std::string> orderedListItem(std::string_view trimmedLine);
    // A line with "|" followed by a separator line of "|", "-", ":" and spaces.
    static bool isTableStart(const std::vector<std::string_view>& lines, std::size_t index);
    static std::vector<std::string> tableCells(std::string_view line);
    static std::string renderTable(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows);
    // Replaces every match of `pattern` (found in the text as given, without overlap) by
    // `transform` of its groups: the whole match, then each capture group (empty when it
    // took no part). A pattern that does not compile leaves the text unchanged.
    static std::string replacing(const std::string& pattern, std::string_view text,
                                 const std::function<std::string(const std::vector<std::string>&)>&
                                     transform);

    // The style sheet of the page template, one rule a line, indented for the template.
    static std::string_view styleSheet();
};

} // namespace tavrin
