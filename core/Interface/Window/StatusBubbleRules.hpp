#pragma once

// What the status bubble at the bottom of the focused pane shows of the window model's
// status message, and for how long. No toolkit: the bubble calls these, the headless tests
// check them.

#include <string_view>

namespace tavrin::statusBubble {

// An ordinary message is read at a glance; a failure stays long enough to be read whole.
inline constexpr double noticeSeconds = 3;
inline constexpr double failureSeconds = 6;
// Distance from the pane's leading and bottom edges.
inline constexpr int paneInset = 10;
// Wider than this, the text wraps.
inline constexpr int maximumWidthChars = 64;

// Whether a newly published message is worth a bubble: the resting "Ready" and an empty
// text are not news.
bool shows(std::string_view message);

// Whether the message says that something did not happen (a refused binding, a missing
// library, a failed open or copy).
bool isFailure(std::string_view message);

// How long the bubble stays when no newer message replaces it.
double visibleSeconds(std::string_view message);

} // namespace tavrin::statusBubble
