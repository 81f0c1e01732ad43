#include "Application/ScriptDialog.hpp"

namespace tavrin {

std::string ScriptDialog::dialogTitle(const std::optional<URL>& pageURL)
{
    if (pageURL) {
        if (const auto host = pageURL->host(); host && !host->empty()) {
            return *host + " says";
        }
    }
    return "This page says";
}

ScriptDialog ScriptDialog::make(Kind kind, const std::optional<URL>& pageURL, std::string message,
                                std::optional<std::string> defaultText)
{
    if (kind == Kind::beforeUnload) {
        // The page's own text is not shown: a page must not word the way out of itself.
        return ScriptDialog{.kind = kind, .title = leaveTitle, .message = leaveMessage};
    }
    return ScriptDialog{.kind = kind,
                        .title = dialogTitle(pageURL),
                        .message = std::move(message),
                        .defaultText =
                            kind == Kind::prompt ? defaultText.value_or("") : std::string()};
}

std::vector<std::string> ScriptDialog::buttons() const
{
    switch (kind) {
    case Kind::alert:
        return {"OK"};
    case Kind::confirm:
    case Kind::prompt:
        break;
    case Kind::beforeUnload:
        return {"Leave", "Stay on Page"};
    }
    return {"OK", "Cancel"};
}

ScriptDialog::Answer ScriptDialog::answer(bool pressedFirstButton, std::string_view fieldText) const
{
    switch (kind) {
    case Kind::alert:
        return {};
    case Kind::confirm:
    case Kind::beforeUnload:
        return {.confirmed = pressedFirstButton};
    case Kind::prompt:
        if (pressedFirstButton) {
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
    ++shownSinceNavigation_;
    return true;
}

void ScriptDialogGate::pageNavigated()
{
    shownSinceNavigation_ = 0;
    isStopped_ = false;
}

} // namespace tavrin
