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
    return ScriptDialog{.kind = kind,
                        .title = dialogTitle(pageURL),
                        .message = std::move(message),
                        .defaultText =
                            kind == Kind::prompt ? defaultText.value_or("") : std::string()};
}

std::vector<std::string> ScriptDialog::buttons() const
{
    if (kind == Kind::alert) {
        return {"OK"};
    }
    return {"OK", "Cancel"};
}

ScriptDialog::Answer ScriptDialog::answer(bool pressedFirstButton, std::string_view fieldText) const
{
    switch (kind) {
    case Kind::alert:
        return {};
    case Kind::confirm:
        return {.confirmed = pressedFirstButton};
    case Kind::prompt:
        if (pressedFirstButton) {
            return {.confirmed = true, .text = std::string(fieldText)};
        }
        return {};
    }
    return {};
}

} // namespace tavrin
