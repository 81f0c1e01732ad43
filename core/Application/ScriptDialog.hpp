#pragma once

// A page's alert, confirmation or prompt as the browser shows it, and the answer the page
// gets back from the button that closed it.

#include "Support/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct ScriptDialog {
    enum class Kind { alert, confirm, prompt };

    // What the page receives. An alert only learns that it was closed.
    struct Answer {
        bool confirmed = false;
        std::optional<std::string> text; // a prompt's text when confirmed

        friend bool operator==(const Answer&, const Answer&) = default;
    };

    Kind kind = Kind::alert;
    std::string title;
    std::string message;
    std::string defaultText; // a prompt's starting text; empty otherwise

    // "<host> says" for an address with a host, else "This page says".
    static std::string dialogTitle(const std::optional<URL>& pageURL);
    static ScriptDialog make(Kind kind, const std::optional<URL>& pageURL, std::string message,
                             std::optional<std::string> defaultText = std::nullopt);

    // The first button is the default one.
    std::vector<std::string> buttons() const;
    bool hasTextField() const { return kind == Kind::prompt; }
    // `pressedFirstButton` false also stands for a dialog closed without a button. A
    // cancelled prompt answers nothing, never its default text.
    Answer answer(bool pressedFirstButton, std::string_view fieldText) const;

    friend bool operator==(const ScriptDialog&, const ScriptDialog&) = default;
};

} // namespace tavrin
