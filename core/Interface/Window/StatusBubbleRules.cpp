/*
 * Decides by plain text matching whether a status message is shown and for how long.
 * visibleSeconds() relies on isFailure() alone and does not ask shows(), so a blank text would
 * still get the notice time.
 */
#include "Interface/Window/StatusBubbleRules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tavrin::statusBubble {

namespace {

// The unsigned char matters: std::tolower is undefined for negative values, which bytes beyond
// ASCII can be.
std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

bool shows(std::string_view message)
{
    // An empty text counts as blank, since all_of holds for an empty range.
    const bool blank = std::all_of(message.begin(), message.end(),
                                   [](unsigned char c) { return std::isspace(c) != 0; });
    return !blank && message != "Ready";
}

bool isFailure(std::string_view message)
{
    // The model's refusals and errors all say so in one of these words.
    static constexpr std::array<std::string_view, 19> markers{
        "fail",    "could not", "cannot",   "unavailable", "missing",  "denied",
        "invalid", "not valid", "unknown",  "is already used", "reserved", "needs",
        "press esc", "no longer", "is not",  "incomplete",  "error", "not used", "not saved"};
    const std::string text = lowered(message);
    // Matched only at the start, because "no " also ends ordinary words, as in "casino open".
    if (text.starts_with("no ") || text.starts_with("add ctrl")) {
        return true;
    }
    return std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) {
        return text.find(marker) != std::string::npos;
    });
}

double visibleSeconds(std::string_view message)
{
    return isFailure(message) ? failureSeconds : noticeSeconds;
}

} // namespace tavrin::statusBubble
