#pragma once

// A page's alert, confirmation or prompt as the browser shows it, and the answer the page
// gets back from the button that closed it; also the page's question before it is left
// (its beforeunload handler asked), whose answer is whether the person leaves, and the
// browser's own questions before a reload or a history move sends a form again, and
// before it closes a page that does not say whether it may close.

#include "Support/URL.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct ScriptDialog {
    enum class Kind { alert, confirm, prompt, beforeUnload, resendForm, pageNotAnswering };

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

    static constexpr const char* leaveTitle = "Leave this page?";
    static constexpr const char* leaveMessage = "Changes you made may not be saved.";
    static constexpr const char* resendTitle = "Send the form again?";
    static constexpr const char* resendMessage =
        "This page is the answer to a form. Sending the form again repeats whatever it did, "
        "such as an order, a payment or a post.";
    static constexpr const char* notAnsweringTitle = "The page is not answering";
    static constexpr const char* notAnsweringMessage =
        "It has not said whether it may close. Closing it now loses anything typed in it "
        "that it has not saved.";

    // "<host> says" for an address with a host, else "This page says".
    static std::string dialogTitle(const std::optional<URL>& pageURL);
    // The dialog of an embedded frame: "<host> says" for a frame origin with a host, else
    // "An embedded page on <page host> says" (or "An embedded page says" without one).
    static std::string frameDialogTitle(std::string_view frameOrigin,
                                        const std::optional<URL>& pageURL);
    // Names the tab that asks while another tab is on screen.
    static std::string askingTabText(std::string_view tabTitle);
    static ScriptDialog make(Kind kind, const std::optional<URL>& pageURL, std::string message,
                             std::optional<std::string> defaultText = std::nullopt);

    // The first button confirms; the others, or a dialog closed without a button, do not.
    std::vector<std::string> buttons() const;
    // The button Return presses: the first, but where confirming loses what the person
    // typed into a page that may yet answer (closing a page that does not answer), the
    // one that keeps it.
    std::size_t defaultButtonIndex() const;
    bool hasTextField() const { return kind == Kind::prompt; }
    // `pressedFirstButton` false also stands for a dialog closed without a button. A
    // cancelled prompt answers nothing, never its default text.
    Answer answer(bool pressedFirstButton, std::string_view fieldText) const;

    friend bool operator==(const ScriptDialog&, const ScriptDialog&) = default;
};

// Whether a page's next dialog shows. A page that opens dialogs in a loop would keep the
// person answering: from the third dialog since the page last navigated, each offers to
// stop the page's dialogs, and a stopped page's dialogs answer as dismissed (an alert
// closed, a confirmation cancelled, a prompt without text) until the page navigates.
class ScriptDialogGate {
public:
    static constexpr int offerToStopFrom = 3;
    static constexpr const char* stopOfferText = "Don't let this page show more dialogs";

    // Called for each dialog the page opens: whether it shows.
    bool admit();
    // Whether the dialog just admitted offers to stop the page's dialogs.
    bool offersToStop() const { return shownSinceNavigation_ >= offerToStopFrom; }
    void stop() { isStopped_ = true; }
    bool isStopped() const { return isStopped_; }
    void pageNavigated();

private:
    int shownSinceNavigation_ = 0;
    bool isStopped_ = false;
};

} // namespace tavrin
