// The artifact renderer gets an agent's Markdown, and agents copy text from pages. What
// it promises: only tags it writes itself reach the page, so no script element, no event
// attribute and no script address (javascript:, vbscript:, data:) in a link, whatever the
// text.

#include "FuzzCheck.hpp"

#include "Application/Artifacts/TavrinMarkdown.hpp"

#include <cctype>
#include <string>

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// An attribute's value as the browser reads it: the entities the renderer writes decoded
// (and numeric ones), then the blanks and controls a browser skips in a scheme dropped.
std::string schemeText(std::string_view value)
{
    std::string decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '&') {
            const std::size_t end = value.find(';', i);
            if (end != std::string_view::npos && end - i <= 10) {
                const std::string entity = lowered(value.substr(i + 1, end - i - 1));
                long code = -1;
                if (entity == "amp") code = '&';
                else if (entity == "lt") code = '<';
                else if (entity == "gt") code = '>';
                else if (entity == "quot") code = '"';
                else if (entity.size() > 1 && entity[0] == '#') {
                    const bool hex = entity[1] == 'x';
                    code = std::strtol(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
                }
                if (code >= 0 && code < 128) {
                    decoded.push_back(static_cast<char>(code));
                    i = end;
                    continue;
                }
            }
        }
        decoded.push_back(value[i]);
    }
    std::string kept;
    for (char c : decoded) {
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) {
            kept.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return kept;
}

void checkSafe(const std::string& html)
{
    const std::string page = lowered(html);
    FUZZ_CHECK(page.find("<script") == std::string::npos);
    FUZZ_CHECK(page.find("<iframe") == std::string::npos);
    FUZZ_CHECK(page.find("<object") == std::string::npos);
    FUZZ_CHECK(page.find("<embed") == std::string::npos);
    // Every tag: no event attribute, and no script address in a link or a source.
    for (std::size_t open = page.find('<'); open != std::string::npos;
         open = page.find('<', open + 1)) {
        const std::size_t close = page.find('>', open);
        FUZZ_CHECK(close != std::string::npos);
        const std::string_view tag = std::string_view(page).substr(open, close - open + 1);
        bool inValue = false;
        for (std::size_t i = 0; i < tag.size(); ++i) {
            if (tag[i] == '"') {
                inValue = !inValue;
                continue;
            }
            if (inValue || !std::isspace(static_cast<unsigned char>(tag[i]))) {
                continue;
            }
            const std::string_view rest = tag.substr(i + 1);
            FUZZ_CHECK(!(rest.size() > 2 && rest[0] == 'o' && rest[1] == 'n' &&
                         std::isalpha(static_cast<unsigned char>(rest[2]))));
            for (std::string_view attribute : {"href=\"", "src=\"", "action=\"", "formaction=\""}) {
                if (rest.substr(0, attribute.size()) == attribute) {
                    const std::string_view value = rest.substr(attribute.size());
                    const std::string scheme = schemeText(value.substr(0, value.find('"')));
                    FUZZ_CHECK(scheme.rfind("javascript:", 0) != 0);
                    FUZZ_CHECK(scheme.rfind("vbscript:", 0) != 0);
                    FUZZ_CHECK(scheme.rfind("data:", 0) != 0);
                }
            }
        }
        FUZZ_CHECK(!inValue);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);
    checkSafe(tavrin::TavrinMarkdown::renderMarkdown(text));
    // The title comes from the file's name, the base from its folder: text as well.
    const std::size_t cut = text.find('\n');
    const std::string_view title = cut == std::string_view::npos ? text : text.substr(0, cut);
    const std::string page = tavrin::TavrinMarkdown::markdownHTML(title, text);
    const std::size_t body = page.find("<body");
    FUZZ_CHECK(body != std::string::npos);
    checkSafe(page.substr(body));
    // The head holds the style sheet; the escaped title is all the text there.
    const std::string head = lowered(page.substr(0, body));
    FUZZ_CHECK(head.find("<script") == std::string::npos);
    return 0;
}
