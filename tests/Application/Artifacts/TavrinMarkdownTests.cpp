// The artifact pages' Markdown renderer: block rules, inline rules and the page template.

#include "Application/Artifacts/TavrinMarkdown.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// The name serves only to label a failed comparison; a case passes when the rendered text equals
// html byte for byte, newlines included.
struct RenderCase {
    const char* name;
    std::string markdown;
    std::string html;
};

// Each case holds one block rule or the border between two, where an open paragraph or list must
// be closed before the next block is written.
TEST(TavrinMarkdown, BlockRulesRenderEachKindOfBlock)
{
    // Blocks are joined by one newline with none after the last. An ordered item needs digits, a
    // dot and a space, so "1.5 x" and ".5 y" stay text. A fence that is never closed keeps its
    // lines to the end of the text. A table begins only when a separator follows the line with
    // bars: "a | b\nc" stays a paragraph, while "||" is enough of a separator. A short row such as
    // "| 3 |" gets one cell and is not padded to the header's width.
    const std::vector<RenderCase> cases = {
        {"lines join into one paragraph", "a\nb\n\nc", "<p>a b</p>\n<p>c</p>"},
        {"CRLF is a line break", "a\r\nb\r\n\r\nc", "<p>a b</p>\n<p>c</p>"},
        {"paragraph lines are trimmed", "  a  \n\tb", "<p>a b</p>"},
        {"headings one to four", "# A\n## B\n### C\n#### D",
         "<h1>A</h1>\n<h2>B</h2>\n<h3>C</h3>\n<h4>D</h4>"},
        {"five hashes are paragraph text", "##### five", "<p>##### five</p>"},
        {"a hash without a space is paragraph text", "#word", "<p>#word</p>"},
        {"a lone hash is paragraph text", "#", "<p>#</p>"},
        {"heading text keeps its inner spaces", "#  two", "<h1> two</h1>"},
        {"rules", "a\n---\n***", "<p>a</p>\n<hr>\n<hr>"},
        {"quotes are separate elements", "> one\n>> two",
         "<blockquote>one</blockquote>\n<blockquote>two</blockquote>"},
        {"unordered markers", "- a\n* b\n+ c", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>"},
        {"a text line closes the list before the paragraph", "- a\ntext",
         "<ul>\n<li>a</li>\n</ul>\n<p>text</p>"},
        {"ordered then unordered", "1. one\n2. two\n- three",
         "<ol>\n<li>one</li>\n<li>two</li>\n</ol>\n<ul>\n<li>three</li>\n</ul>"},
        {"a list item flushes the paragraph", "text\n- a", "<p>text</p>\n<ul>\n<li>a</li>\n</ul>"},
        {"not an ordered item", "1.5 x\n.5 y\n1.x", "<p>1.5 x .5 y 1.x</p>"},
        {"an open fence is still emitted, untrimmed and escaped", "```js\n  if (a < b && c)\n*x*",
         "<pre><code>  if (a &lt; b &amp;&amp; c)\n*x*</code></pre>"},
        {"a closed fence then a paragraph", "```\ncode\n```\nafter",
         "<pre><code>code</code></pre>\n<p>after</p>"},
        {"a fence closes the list", "- a\n```\nx\n```",
         "<ul>\n<li>a</li>\n</ul>\n<pre><code>x</code></pre>"},
        {"a table with ragged rows", "| A | B |\n|---|:-:|\n| 1 | 2 |\n| 3 |\nafter",
         "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>\n"
         "<tr><td>3</td></tr></tbody></table>\n<p>after</p>"},
        {"a separator of bars only", "A|B\n||\n1|2",
         "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>"
         "</tbody></table>"},
        {"a table without rows", "| A |\n| - |",
         "<table><thead><tr><th>A</th></tr></thead><tbody></tbody></table>"},
        {"a bar without a separator is text", "a | b\nc", "<p>a | b c</p>"},
        {"empty text", "", ""},
    };
    for (const RenderCase& test : cases) {
        EXPECT_EQ(TavrinMarkdown::renderMarkdown(test.markdown), test.html) << test.name;
    }
}

// These cases call the inline step alone, so no paragraph tags surround the results. They pin the
// order of the rules: escaping, code, links, bold, italics.
TEST(TavrinMarkdown, InlineRulesApplyInOrderOverEachOthersOutput)
{
    const std::vector<RenderCase> cases = {
        {"code", "use `x < y`", "use <code>x &lt; y</code>"},
        {"the italic rule runs inside code", "`a*b*c`", "<code>a<em>b</em>c</code>"},
        {"bold and italic", "**b** and *i*", "<strong>b</strong> and <em>i</em>"},
        {"web link", "[site](https://a.test/?q=1)", "<a href=\"https://a.test/?q=1\">site</a>"},
        {"relative links", "[a](./x.png) [b](../y)", "<a href=\"./x.png\">a</a> <a href=\"../y\">b</a>"},
        {"artifact link", "[p](tavrin://artifact/x)", "<a href=\"tavrin://artifact/x\">p</a>"},
        {"javascript link is text only", "[x](javascript:alert`1`)", "x"},
        {"data link is text only", "[x](data:text/html,hi)", "x"},
        {"a quote cannot leave the href", "[x](https://a.test/\"onmouseover=\"y)",
         "<a href=\"https://a.test/&quot;onmouseover=&quot;y\">x</a>"},
        {"stars in an address stay in it", "[a](https://x.test/a*b*c) [b](./**d**)",
         "<a href=\"https://x.test/a&#42;b&#42;c\">a</a> <a href=\"./&#42;&#42;d&#42;&#42;\">b</a>"},
        {"a starred label keeps its marks", "[*a*](https://x.test/)",
         "<a href=\"https://x.test/\"><em>a</em></a>"},
        {"code in an address makes no link", "[a](https://x.test/`b`c) *d*", "a <em>d</em>"},
        {"a link in code in an address is none", "[a](https://x.test/`[c](./y)`c)",
         "a</code>c)"},
        {"several matches on one line", "*a* *b*", "<em>a</em> <em>b</em>"},
        {"escaping order", "\"&<>", "&quot;&amp;&lt;&gt;"},
    };
    for (const RenderCase& test : cases) {
        EXPECT_EQ(TavrinMarkdown::inlineMarkdown(test.markdown), test.html) << test.name;
    }
}

// Every way into the output is tried with the same tag: plain text, heading, quote, both list
// kinds, fence, table head and cell, link label, code and bold.
TEST(TavrinMarkdown, AScriptTagIsEscapedInEveryKindOfBlock)
{
    const std::string tag = "<script>alert(1)</script>";
    const std::vector<std::string> documents = {
        tag,
        "# " + tag,
        "> " + tag,
        "- " + tag,
        "1. " + tag,
        "```\n" + tag + "\n```",
        "| " + tag + " |\n|---|\n| " + tag + " |",
        "[" + tag + "](https://a.test/)",
        "`" + tag + "`",
        "**" + tag + "**",
    };
    // Both checks are needed: the first fails if the tag comes through raw, the second if the
    // renderer got rid of it by dropping the text.
    for (const std::string& markdown : documents) {
        const std::string html = TavrinMarkdown::renderMarkdown(markdown);
        EXPECT_EQ(html.find("<script"), std::string::npos) << markdown << " gave " << html;
        EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << markdown << " gave " << html;
    }
    // Here the tag is the page's title and the body is empty, so this covers the title's own
    // escaping. It also requires that the template itself holds no script element.
    const std::string page = TavrinMarkdown::markdownHTML(tag, "");
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// The page is checked at its two ends, and the style sheet on its own, so most style rules can
// change without touching this test.
TEST(TavrinMarkdown, ThePageTemplateHoldsTheEscapedTitleTheStyleAndTheBody)
{
    const std::string page = TavrinMarkdown::markdownHTML("Plans <A & B>", "# Hi");
    const std::string head = "<!doctype html>\n<html>\n<head>\n  <meta charset=\"utf-8\">\n"
                             "  <meta name=\"viewport\" content=\"width=device-width, "
                             "initial-scale=1\">\n  <title>Plans &lt;A &amp; B&gt;</title>\n"
                             "  <style>\n    :root { color-scheme: dark light; }\n";
    EXPECT_EQ(page.substr(0, head.size()), head);
    const std::string tail = "  </style>\n</head>\n<body><main><h1>Hi</h1>\n</main></body>\n</html>\n";
    // The sizes are unsigned: were the page shorter than the tail, the subtraction below would
    // wrap and substr would throw, so the test stops here first.
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);

    const std::string style(TavrinMarkdown::styleSheet());
    const std::size_t light = style.find("@media (prefers-color-scheme: light)");
    // npos is the largest value, so without this stop a missing light block would let the "dark
    // rules come first" check pass.
    ASSERT_NE(light, std::string::npos);
    // The order matters in CSS: of two rules with equal weight the later one wins, so the light
    // block can only override the dark colours from behind them.
    EXPECT_LT(style.find("background: #17181c"), light) << "dark rules come first";
    EXPECT_GT(style.find("background: #f7f7f9"), light);
    EXPECT_NE(style.find("font: 15px system-ui, sans-serif"), std::string::npos);
    EXPECT_NE(style.find("font: 13px ui-monospace, monospace"), std::string::npos);
}

// The inline rules as patterns, each over the one before's output: what the renderer's own
// rules must give for every text.
std::string inlineByPatterns(std::string_view text)
{
    // Makes a replacement that wraps one group in a pair of tags. Group 0 is the whole match, so
    // the callers pass 1 for the text between the marks. The inner lambda copies its captures
    // because it outlives this call's parameters.
    const auto group = [](std::size_t index, std::string open, std::string close) {
        return [=](const std::vector<std::string>& groups) { return open + groups[index] + close; };
    };
    // Escaping has to come first: run later, it would also escape the tags which the rules below
    // insert.
    std::string result = TavrinMarkdown::escapeHTML(text);
    result = TavrinMarkdown::replacing("`([^`]+)`", result, group(1, "<code>", "</code>"));
    result = TavrinMarkdown::replacing(
        R"(\[([^\]]+)\]\(([^)]+)\))", result, [](const std::vector<std::string>& groups) {
            for (const std::string_view start : {"http://", "https://", "tavrin://", "./", "../"}) {
                // The text is already escaped, so a "<" can only come from the code rule before
                // this one. An address that holds a code span therefore makes no link, whatever it
                // starts with.
                if (groups[2].find('<') == std::string::npos && groups[2].starts_with(start)) {
                    std::string address;
                    for (const char c : groups[2]) {
                        address += c == '*' ? std::string("&#42;") : std::string(1, c);
                    }
                    return "<a href=\"" + address + "\">" + groups[1] + "</a>";
                }
            }
            // A target with none of the listed starts, such as "javascript:", loses its address
            // and leaves the label as text.
            return groups[1];
        });
    // Bold goes before italics so that three stars work: "***a***" first becomes
    // "*<strong>a</strong>*", and the italic rule then takes the single stars left outside.
    result = TavrinMarkdown::replacing(R"(\*\*([^*]+)\*\*)", result,
                                       group(1, "<strong>", "</strong>"));
    // The look-behind and look-ahead accept only a star with no star beside it on the outer side,
    // so a leftover "**" is not read as italics.
    return TavrinMarkdown::replacing(R"((?<!\*)\*([^*]+)\*(?!\*))", result,
                                     group(1, "<em>", "</em>"));
}

// Texts made of the rules' marks, link targets and characters of every width (a byte that
// is no UTF-8 among them, a NUL), the same for every run.
TEST(TavrinMarkdown, InlineRulesGiveWhatTheirPatternsGive)
{
    // Joined pieces such as "](" and "[x](" are listed beside the single marks so that random
    // texts form links, or nearly form them, often enough to matter.
    const std::vector<std::string> atoms{"[", "]", "(", ")", "*", "**", "`", "a", " ", "./",
                                         "http://", "javascript:", "tavrin://", "../", "<",
                                         "\"", "](", "[x](", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                         "\xFF", std::string(1, '\0')};
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    // A linear congruential generator; the unsigned product wraps at 64 bits, which is well
    // defined. The result comes from the high bits, since the low bits of such a generator repeat
    // after short periods. It lies in 0 to below - 1, so below must not be zero.
    const auto next = [&](std::uint64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % below;
    };
    for (int round = 0; round < 60'000; ++round) {
        std::string text;
        // Every fourth round draws 0 to 39 pieces, the others 0 to 11; a count of 0 tests the
        // empty text.
        for (auto count = next(round % 4 == 0 ? 40 : 12); count > 0; --count) {
            text += atoms[next(atoms.size())];
        }
        ASSERT_EQ(TavrinMarkdown::inlineMarkdown(text), inlineByPatterns(text)) << text;
    }
}

// Paragraphs whose marks make a pattern search again and again: a search from every "["
// to the paragraph's one "]" took 8 s for 128 KB, and the pattern engine checked the
// paragraph's UTF-8 again at every match. Each shape of 256 KB renders within a bound
// that a cost growing with the square of its length cannot meet, even in a sanitizer
// build on a busy machine; and as the patterns render it.
TEST(TavrinMarkdown, ParagraphsOfManyMarksRenderInTimeThatGrowsWithTheirLength)
{
    constexpr std::size_t size = 256 * 1024;
    // Repeats the unit as long as unit and end still fit, so the result never exceeds size. For
    // "[" with the end "]()" that is 262144 - 3 = 262141 brackets.
    const auto repeated = [&](std::string_view unit, std::string_view end = {}) {
        std::string text;
        while (text.size() + unit.size() + end.size() <= size) {
            text += unit;
        }
        return text + std::string(end);
    };
    struct Case {
        const char* name;
        std::string markdown;
    };
    // The rows cover inline marks and block marks alike, as each rule could have its own repeated
    // search. The nested emphasis row joins two full runs and is 524289 bytes long.
    const std::vector<Case> cases{
        {"brackets, then one link's end", repeated("[", "]()")},
        {"links without their end", repeated("[a](")},
        {"links to a target", repeated("[a](https://a.test/) ")},
        {"texts in brackets without a target", repeated("[a] ")},
        {"italics", repeated("*a* ")},
        {"bold", repeated("**a** ")},
        {"stars", repeated("*")},
        {"stars and letters", repeated("*a")},
        {"emphasis nested deep", repeated("*") + "a" + repeated("*")},
        {"backticks", repeated("`")},
        {"code spans", repeated("`a` ")},
        {"code without its end", repeated("`a")},
        {"angle brackets", repeated("<")},
        {"underscores", repeated("_")},
        {"quotes and ampersands", repeated("\"&")},
        {"a line of bars", repeated("|")},
        {"lines of bars", repeated("|a|\n")},
        {"quote marks", repeated(">")},
        {"hashes", repeated("#")},
        {"list marks", repeated("- ")},
        {"lines of digits", repeated("1.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A steady clock is not moved by changes to the system time, so the measured span cannot
        // jump.
        const auto started = std::chrono::steady_clock::now();
        const std::string html = TavrinMarkdown::renderMarkdown(c.markdown);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 2.0);
        EXPECT_FALSE(html.empty());
    }
    // The bracket paragraph is text alone, as its pattern leaves it.
    const std::string brackets = repeated("[", "]()");
    // A link's address needs at least one character and "()" has none, so no rule matches and the
    // text comes back whole.
    EXPECT_EQ(TavrinMarkdown::renderMarkdown(brackets), "<p>" + brackets + "</p>");
}

// A group that took no part in the match still arrives, as an empty string, so a replacement may
// index every group of its pattern.
TEST(TavrinMarkdown, ReplacingPassesEveryGroupAndLeavesTheTextForABadPattern)
{
    std::vector<std::vector<std::string>> seen;
    // In "ba-a" the pattern matches at offsets 1 and 3. The "b" and "-" between the matches are
    // copied unchanged, which gives "b[a]-[a]".
    const std::string result = TavrinMarkdown::replacing(
        "(a)(x)?", "ba-a", [&](const std::vector<std::string>& groups) {
            seen.push_back(groups);
            return std::string("[") + groups[1] + "]";
        });
    EXPECT_EQ(result, "b[a]-[a]");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"a", "a", ""}));
    // The lone "(" is no valid pattern. The text comes back as it was, and a "!" in the result
    // would show that the replacement had run.
    EXPECT_EQ(TavrinMarkdown::replacing("(", "text", [](const auto&) { return std::string("!"); }),
              "text");
}

} // namespace
} // namespace tavrin
