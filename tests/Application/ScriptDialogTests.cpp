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

TEST(ScriptDialogTests, ButtonsAndAnswersFollowTheKind)
{
    using Kind = ScriptDialog::Kind;
    using Answer = ScriptDialog::Answer;
    struct Case {
        Kind kind;
        std::vector<std::string> buttons;
        Answer onOK;
        Answer onCancel;
    };
    const Case cases[] = {
        {Kind::alert, {"OK"}, Answer{}, Answer{}},
        {Kind::confirm, {"OK", "Cancel"}, Answer{.confirmed = true}, Answer{.confirmed = false}},
        {Kind::prompt, {"OK", "Cancel"}, Answer{.confirmed = true, .text = "typed"}, Answer{}},
    };
    for (const auto& c : cases) {
        const auto dialog =
            ScriptDialog::make(c.kind, URL::parse("https://a.example"), "message", "default");
        EXPECT_EQ(dialog.buttons(), c.buttons);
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
    EXPECT_EQ(dialog.answer(false, "Alice").text, std::nullopt);
    EXPECT_EQ(ScriptDialog::make(ScriptDialog::Kind::prompt, std::nullopt, "Name?").defaultText,
              "");
}

} // namespace
