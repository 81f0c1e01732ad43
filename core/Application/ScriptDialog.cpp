/*
 * Words the dialogs a page or the browser raises, turns the closing button into an answer, and
 * counts dialogs so a page can be silenced. The kind given to make decides the wording there, and
 * later the buttons, the default button and the answer, so these must agree on each kind. The gate
 * is separate state: admit comes before offersToStop, since it does the counting.
 */
#include "Application/ScriptDialog.hpp"

namespace tavrin {

std::string ScriptDialog::dialogTitle(const std::optional<URL>& pageURL)
{
    if (pageURL) {
        // A host can be present yet empty; without the second check the title would read " says".
        if (const auto host = pageURL->host(); host && !host->empty()) {
            return *host + " says";
        }
    }
    return "This page says";
}

std::string ScriptDialog::frameDialogTitle(std::string_view frameOrigin,
                                           const std::optional<URL>& pageURL)
{
    if (const auto frame = URL::parse(frameOrigin)) {
        if (const auto host = frame->host(); host && !host->empty()) {
            return *host + " says";
        }
    }
    // An opaque origin (a sandboxed frame, a data address) names no one: the page it is
    // embedded in is the one thing the person knows.
    if (pageURL) {
        if (const auto host = pageURL->host(); host && !host->empty()) {
            return "An embedded page on " + *host + " says";
        }
    }
    return "An embedded page says";
}

std::string ScriptDialog::askingTabText(std::string_view tabTitle)
{
    if (tabTitle.empty()) {
        return "Asked by a tab that is not shown";
    }
    return "Asked by the tab \u201c" + std::string(tabTitle) + "\u201d";
}

ScriptDialog ScriptDialog::make(Kind kind, const std::optional<URL>& pageURL, std::string message,
                                std::optional<std::string> defaultText)
{
    // For the three kinds handled first, the caller's address, message and default text are all
    // dropped.
    if (kind == Kind::beforeUnload) {
        // The page's own text is not shown: a page must not word the way out of itself.
        return ScriptDialog{.kind = kind, .title = leaveTitle, .message = leaveMessage};
    }
    if (kind == Kind::resendForm) {
        return ScriptDialog{.kind = kind, .title = resendTitle, .message = resendMessage};
    }
    if (kind == Kind::pageNotAnswering) {
        return ScriptDialog{
            .kind = kind, .title = notAnsweringTitle, .message = notAnsweringMessage};
    }
    return ScriptDialog{.kind = kind,
                        .title = dialogTitle(pageURL),
                        .message = std::move(message),
                        .defaultText =
                            kind == Kind::prompt ? defaultText.value_or("") : std::string()};
}

std::vector<std::string> ScriptDialog::buttons() const
{
    // The order matters: answer takes only a press of the first button as confirming, so "Leave",
    // "Send" and "Close" must stay at index 0.
    switch (kind) {
    case Kind::alert:
        return {"OK"};
    case Kind::confirm:
    case Kind::prompt:
        break;
    case Kind::beforeUnload:
        return {"Leave", "Stay on Page"};
    case Kind::resendForm:
        return {"Send", "Cancel"};
    case Kind::pageNotAnswering:
        return {"Close", "Wait"};
    }
    return {"OK", "Cancel"};
}

std::size_t ScriptDialog::defaultButtonIndex() const
{
    // Index 1 is "Wait" in the list buttons returns; reordering that list means changing this too.
    return kind == Kind::pageNotAnswering ? 1 : 0;
}

ScriptDialog::Answer ScriptDialog::answer(bool pressedFirstButton, std::string_view fieldText) const
{
    switch (kind) {
    case Kind::alert:
        return {};
    case Kind::confirm:
    case Kind::beforeUnload:
    case Kind::resendForm:
    case Kind::pageNotAnswering:
        return {.confirmed = pressedFirstButton};
    case Kind::prompt:
        if (pressedFirstButton) {
            // A confirmed prompt with an empty field still carries a text, the empty string, which
            // differs from the absent text of a cancelled one.
            return {.confirmed = true, .text = std::string(fieldText)};
        }
        return {};
    }
    return {};
}

bool ScriptDialogGate::admit()
{
    if (isStopped_) {
        return false;
    }
    // Refused dialogs are not counted. The third admitted one brings the count to 3, so
    // offersToStop is already true for it.
    ++shownSinceNavigation_;
    return true;
}

void ScriptDialogGate::pageNavigated()
{
    // Were the count kept, the new page's first dialog could already offer to stop.
    shownSinceNavigation_ = 0;
    isStopped_ = false;
}

} // namespace tavrin
