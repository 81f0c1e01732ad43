// A deterministic page for the agent benchmarks: `controls` interactive elements (links,
// buttons, text inputs with <label for>, checkboxes inside their labels, selects,
// textareas, role=button and role=tab elements) in sections of 25, each section with a
// heading, prose, a list and a table; one control in 50 is hidden. The same count always
// gives the same page: 500, 2,000, 5,000 and 8,000 controls make about 1.8k, 7k, 18k and
// 28k elements.
//
//   const std::string html = tavrin::bench::agentBenchPage(2000);
//   tavrin::bench::writeAgentBenchPage(folder / "page.html", 2000); // for a file:// load

#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavrin::bench {

inline constexpr int agentBenchSectionSize = 25;
inline constexpr int agentBenchHiddenEvery = 50;

namespace detail {

// A fixed linear congruential sequence, so the prose never depends on the platform.
class AgentBenchWords {
public:
    std::string sentence(int words)
    {
        static constexpr const char* vocabulary[] = {
            "river", "lantern", "quiet", "harbor", "meadow", "signal", "copper", "window",
            "orbit",  "thread", "garden", "marble", "summit", "pocket", "ember", "canvas"};
        std::string text;
        for (int index = 0; index < words; ++index) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            if (index > 0) {
                text += ' ';
            }
            text += vocabulary[(state_ >> 33) % 16];
        }
        text += '.';
        return text;
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

inline void appendControl(std::string& html, int index)
{
    const std::string n = std::to_string(index);
    const bool hidden = index % agentBenchHiddenEvery == agentBenchHiddenEvery - 1;
    html += hidden ? "<div class=\"control\" style=\"display:none\">" : "<div class=\"control\">";
    switch (index % 8) {
    case 0:
        html += "<a href=\"/item/" + n + "\">Item " + n + "</a>";
        break;
    case 1:
        html += "<button type=\"button\">Action " + n + "</button>";
        break;
    case 2:
        html += "<label for=\"field-" + n + "\">Field " + n + "</label><input id=\"field-" + n +
                "\" name=\"field" + n + "\" placeholder=\"Value " + n + "\">";
        break;
    case 3:
        html += "<label><input type=\"checkbox\" name=\"check" + n + "\"> Option " + n +
                "</label>";
        break;
    case 4:
        html += "<label for=\"choice-" + n + "\">Choice " + n + "</label><select id=\"choice-" +
                n + "\" name=\"choice" + n +
                "\"><option>One</option><option>Two</option><option>Three</option></select>";
        break;
    case 5:
        html += "<label for=\"note-" + n + "\">Note " + n + "</label><textarea id=\"note-" + n +
                "\" name=\"note" + n + "\">Draft " + n + "</textarea>";
        break;
    case 6:
        html += "<div role=\"button\" tabindex=\"0\">Toggle " + n + "</div>";
        break;
    default:
        html += "<span role=\"tab\" tabindex=\"0\" aria-label=\"Tab " + n + "\">Tab " + n +
                "</span>";
        break;
    }
    html += "</div>\n";
}

inline void appendSection(std::string& html, int section, int first, int count,
                          AgentBenchWords& words)
{
    const std::string s = std::to_string(section);
    html += "<section><h2>Section " + s + "</h2>\n<p>" + words.sentence(24) + "</p>\n<ul>";
    for (int item = 0; item < 3; ++item) {
        html += "<li>" + words.sentence(4) + "</li>";
    }
    html += "</ul>\n<table><tbody>";
    for (int row = 0; row < 2; ++row) {
        html += "<tr><td>" + s + "." + std::to_string(row) + "</td><td>" + words.sentence(2) +
                "</td><td>" + words.sentence(3) + "</td></tr>";
    }
    html += "</tbody></table>\n";
    for (int index = first; index < first + count; ++index) {
        appendControl(html, index);
    }
    html += "</section>\n";
}

} // namespace detail

// The page's HTML for `controls` interactive elements.
inline std::string agentBenchPage(int controls)
{
    detail::AgentBenchWords words;
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Bench " +
                       std::to_string(controls) + " controls</title></head><body>\n<main>\n";
    html.reserve(static_cast<std::size_t>(controls) * 150);
    for (int first = 0, section = 1; first < controls;
         first += agentBenchSectionSize, ++section) {
        const int count = std::min(agentBenchSectionSize, controls - first);
        detail::appendSection(html, section, first, count, words);
    }
    html += "</main>\n</body></html>\n";
    return html;
}

// Writes the page to `path` (for a file:// load of a page too large for a data: address).
inline void writeAgentBenchPage(const std::filesystem::path& path, int controls)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << agentBenchPage(controls);
    if (!out) {
        throw std::runtime_error("could not write the bench page to " + path.string());
    }
}

} // namespace tavrin::bench
