/*
 * Covers the texts, buttons and answers of the dialogs a page can raise, and the gate that decides
 * whether a dialog shows at all. ScriptDialog::make turns a kind, page address, message and
 * default text into a value whose answer() maps the user's choice to what the page is told. The
 * gate is separate and keeps state between calls, so its steps must run in order, while the other
 * tests build their values afresh.
 */
#include "Application/ScriptDialog.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

TEST(ScriptDialogTests, TheTitleNamesThePagesHost)
{
    struct Case {
        std::optional<URL> page;
        const char* title;
    };
    const Case cases[] = {
        {URL::parse("https://shop.example/cart"), "shop.example says"},
        {URL::parse("http://127.0.0.1:8080/"), "127.0.0.1 says"},
        {URL::parse("file:///tmp/page.html"), "This page says"},
        {URL::parse("data:text/html,hi"), "This page says"},
        {std::nullopt, "This page says"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptDialog::dialogTitle(c.page), c.title);
    }
}

TEST(ScriptDialogTests, AnEmbeddedFramesDialogNamesTheFramesHost)
{
    struct Case {
        const char* frameOrigin;
        std::optional<URL> page;
        const char* title;
    };
    const Case cases[] = {
        {"http://localhost:8080", URL::parse("http://127.0.0.1:8080/"), "localhost says"},
        {"https://ads.example", URL::parse("https://shop.example/"), "ads.example says"},
        // A sandboxed frame's origin is opaque.
        {"null", URL::parse("http://127.0.0.1:8080/"), "An embedded page on 127.0.0.1 says"},
        {"", URL::parse("https://shop.example/"), "An embedded page on shop.example says"},
        {"null", URL::parse("file:///tmp/page.html"), "An embedded page says"},
        {"null", std::nullopt, "An embedded page says"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptDialog::frameDialogTitle(c.frameOrigin, c.page), c.title) << c.frameOrigin;
    }
}

TEST(ScriptDialogTests, ADialogFromATabNotShownNamesTheTab)
{
    EXPECT_EQ(ScriptDialog::askingTabText("Inbox (3)"), "Asked by the tab \u201cInbox (3)\u201d");
    // An empty title would leave an empty pair of quotes, so it gets a wording of its own.
    EXPECT_EQ(ScriptDialog::askingTabText(""), "Asked by a tab that is not shown");
}

TEST(ScriptDialogTests, ButtonsAndAnswersFollowTheKind)
{
    using Kind = ScriptDialog::Kind;
    using Answer = ScriptDialog::Answer;
    struct Case {
        Kind kind;
        std::vector<std::string> buttons;
        Answer onOK;
        Answer onCancel;
        // Return presses it: never the one that drops a page that may still answer.
        std::size_t defaultButton = 0;
    };
    // An alert answers the same for both choices, since it asks nothing. Only a prompt's OK
    // carries the typed text; the other kinds are given the same text and drop it. Only
    // pageNotAnswering moves the default to index 1, Wait.
    const Case cases[] = {
        {Kind::alert, {"OK"}, Answer{}, Answer{}},
        {Kind::confirm, {"OK", "Cancel"}, Answer{.confirmed = true}, Answer{.confirmed = false}},
        {Kind::prompt, {"OK", "Cancel"}, Answer{.confirmed = true, .text = "typed"}, Answer{}},
        {Kind::beforeUnload, {"Leave", "Stay on Page"}, Answer{.confirmed = true},
         Answer{.confirmed = false}},
        {Kind::resendForm, {"Send", "Cancel"}, Answer{.confirmed = true},
         Answer{.confirmed = false}},
        {Kind::pageNotAnswering, {"Close", "Wait"}, Answer{.confirmed = true},
         Answer{.confirmed = false}, 1},
    };
    for (const auto& c : cases) {
        const auto dialog =
            ScriptDialog::make(c.kind, URL::parse("https://a.example"), "message", "default");
        EXPECT_EQ(dialog.buttons(), c.buttons);
        EXPECT_EQ(dialog.defaultButtonIndex(), c.defaultButton);
        EXPECT_EQ(dialog.hasTextField(), c.kind == Kind::prompt);
        EXPECT_EQ(dialog.answer(true, "typed"), c.onOK);
        EXPECT_EQ(dialog.answer(false, "typed"), c.onCancel);
    }
}

TEST(ScriptDialogTests, ACancelledPromptAnswersNothingNotItsDefaultText)
{
    const auto dialog =
        ScriptDialog::make(ScriptDialog::Kind::prompt, std::nullopt, "Name?", "Alice");
    EXPECT_EQ(dialog.defaultText, "Alice");
    // The text is nullopt, not an empty string, so that no answer stays distinct from an empty
    // one.
    EXPECT_EQ(dialog.answer(false, "Alice").text, std::nullopt);
    EXPECT_EQ(ScriptDialog::make(ScriptDialog::Kind::prompt, std::nullopt, "Name?").defaultText,
              "");
}

TEST(ScriptDialogTests, TheQuestionBeforeLeavingIsTheBrowsersOwn)
{
    // The message and default text are passed in to show that neither reaches the dialog.
    const auto dialog = ScriptDialog::make(ScriptDialog::Kind::beforeUnload,
                                           URL::parse("https://a.example"), "Stay forever", "x");
    EXPECT_EQ(dialog.title, "Leave this page?");
    EXPECT_EQ(dialog.message, "Changes you made may not be saved.");
    EXPECT_FALSE(dialog.hasTextField());
    EXPECT_EQ(dialog.defaultText, "");
}

TEST(ScriptDialogTests, TheQuestionBeforeSendingAFormAgainIsTheBrowsersOwn)
{
    const auto dialog = ScriptDialog::make(ScriptDialog::Kind::resendForm,
                                           URL::parse("https://a.example"), "page text", "x");
    EXPECT_EQ(dialog.title, "Send the form again?");
    EXPECT_EQ(dialog.message, ScriptDialog::resendMessage);
    EXPECT_FALSE(dialog.hasTextField());
}

TEST(ScriptDialogTests, FromTheThirdDialogThePageCanBeStoppedUntilItNavigates)
{
    // Each step: what happens before the page asks, whether its dialog shows and whether
    // it offers to stop the page's dialogs.
    enum class Before { nothing, stop, navigate };
    struct Step {
        Before before;
        bool shows;
        bool offersToStop;
    };
    // Two dialogs show without the offer and the third brings it. After stop() the fifth and sixth
    // are refused. pageNavigated() clears both the stop and the count, so the offer returns only
    // at the third dialog after it, the ninth step.
    const Step steps[] = {
        {Before::nothing, true, false},  {Before::nothing, true, false},
        {Before::nothing, true, true},   {Before::nothing, true, true},
        {Before::stop, false, true},     {Before::nothing, false, true},
        {Before::navigate, true, false}, {Before::nothing, true, false},
        {Before::nothing, true, true},
    };
    ScriptDialogGate gate;
    int index = 0;
    for (const auto& step : steps) {
        if (step.before == Before::stop) {
            gate.stop();
        } else if (step.before == Before::navigate) {
            gate.pageNavigated();
        }
        // admit() must come first: it registers this dialog, and offersToStop() then answers for
        // it, which is why the third step already expects true.
        EXPECT_EQ(gate.admit(), step.shows) << "dialog " << index;
        EXPECT_EQ(gate.offersToStop(), step.offersToStop) << "dialog " << index;
        EXPECT_EQ(gate.isStopped(), !step.shows) << "dialog " << index;
        ++index;
    }
}

} // namespace


TEST(ScriptDialogTests, TheQuestionBeforeClosingAPageThatDoesNotAnswerIsTheBrowsersOwn)
{
    // The page's own text goes in and must not come out, so a page cannot word this question.
    const auto dialog = ScriptDialog::make(ScriptDialog::Kind::pageNotAnswering,
                                           URL::parse("https://a.example"), "page text", "x");
    EXPECT_EQ(dialog.title, "The page is not answering");
    EXPECT_EQ(dialog.message, ScriptDialog::notAnsweringMessage);
    EXPECT_FALSE(dialog.hasTextField());
}
