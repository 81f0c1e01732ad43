/*
 * Feeds JSON bodies, as page scripts would post them, to the parsers and routers for focus,
 * password, context menu, fullscreen and diagnostic messages. A parser turns a body into a typed
 * message or into nothing, and a router hands the result to the callback registered for the tab
 * named in the body. Password messages must also match the page the tab has committed. Those from
 * frames of another origin wait until the top frame has vouched for them, so a router keeps state
 * between calls and the order of calls matters.
 */
#include "Application/WebScriptMessages.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

// Has to stay above tabID, which is parsed from it: globals in one source file are initialised in
// the order they are written.
const std::string tabText = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
const UUID tabID = *UUID::parse(tabText);

// Takes the body by value, so a shared JSON value passed in is not changed. The body has to be an
// object, because adding a key to an array or a text throws.
Json withTab(Json body)
{
    body["tabID"] = tabText;
    return body;
}

TEST(WebScriptMessagesTests, TabIDIsReadInEitherCaseAndNothingElse)
{
    struct Case {
        Json body;
        std::optional<UUID> expected;
    };
    // Upper and lower case give the same UUID. A body that is an array or a bare text is answered
    // with nothing instead of an exception, even when it contains the right id.
    const Case cases[] = {
        {Json{{"tabID", tabText}}, tabID},
        {Json{{"tabID", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"}}, tabID},
        {Json{{"tabID", "not-a-uuid"}}, std::nullopt},
        {Json{{"tabID", 42}}, std::nullopt},
        {Json{{"tabID", nullptr}}, std::nullopt},
        {Json::object(), std::nullopt},
        {Json::array({tabText}), std::nullopt},
        {Json(tabText), std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(scriptMessageTabID(testCase.body), testCase.expected) << testCase.body.dump();
    }
}

// The flag decides whether the descriptor is looked at, so a descriptor sent along with lost focus
// is ignored.
TEST(WebScriptMessagesTests, FocusMessageCarriesADescriptorOnlyWithEditableFocus)
{
    const Json descriptor{
        {"tagName", "input"}, {"path", Json::array({0, 1})}, {"isContentEditable", false}};

    const auto focused =
        FocusMessage::parse(withTab({{"hasEditableFocus", true}, {"descriptor", descriptor}}));
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasEditableFocus);
    // The tag name is put in upper case, "input" becoming "INPUT", and the texts the page left out
    // are empty here.
    EXPECT_EQ(focused->descriptor,
              WebEditableFocusDescriptor("INPUT", {}, {}, {}, {}, {0, 1}, false));

    const auto unfocused =
        FocusMessage::parse(withTab({{"hasEditableFocus", false}, {"descriptor", descriptor}}));
    ASSERT_TRUE(unfocused);
    EXPECT_FALSE(unfocused->hasEditableFocus);
    EXPECT_EQ(unfocused->descriptor, std::nullopt);

    // Focus without a description is still reported; the receiver then knows that something
    // editable has focus but not which element.
    const auto focusedWithoutDescriptor =
        FocusMessage::parse(withTab({{"hasEditableFocus", true}, {"descriptor", nullptr}}));
    ASSERT_TRUE(focusedWithoutDescriptor);
    EXPECT_EQ(focusedWithoutDescriptor->descriptor, std::nullopt);

    // The flag must be present and a real Boolean, and the tab must be named; otherwise the whole
    // message is dropped.
    EXPECT_EQ(FocusMessage::parse(withTab({{"descriptor", descriptor}})), std::nullopt);
    EXPECT_EQ(FocusMessage::parse(withTab({{"hasEditableFocus", "true"}})), std::nullopt);
    EXPECT_EQ(FocusMessage::parse(Json{{"hasEditableFocus", true}}), std::nullopt);
}

// The result of receive tells whether a callback was called, and the recorded flags show what
// reached it.
TEST(WebScriptMessagesTests, RouterDeliversOnlyToTheRegisteredTabWhateverTheCaseOfItsID)
{
    WebKitFocusMessageRouter router;
    std::vector<bool> received;
    router.setCallback(tabID, [&](bool focused, std::optional<WebEditableFocusDescriptor>) {
        received.push_back(focused);
    });

    // The callback was registered under a UUID and the body spells it in lower case, so the lookup
    // has to go by value and not by text.
    EXPECT_TRUE(router.receive(
        Json{{"tabID", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"}, {"hasEditableFocus", true}}));
    EXPECT_TRUE(router.receive(withTab({{"hasEditableFocus", false}})));
    // The first of these two bodies is well formed but names a tab without a callback; the second
    // names the right tab but carries a number where a Boolean is needed. Neither adds to the
    // list.
    EXPECT_FALSE(router.receive(Json{{"tabID", UUID().uuidString()}, {"hasEditableFocus", true}}));
    EXPECT_FALSE(router.receive(withTab({{"hasEditableFocus", 1}})));
    EXPECT_EQ(received, (std::vector<bool>{true, false}));

    router.removeCallback(tabID);
    EXPECT_FALSE(router.receive(withTab({{"hasEditableFocus", true}})));
    EXPECT_EQ(received.size(), 2u);
}

TEST(WebScriptMessagesTests, CallbackMayRemoveItselfWhileItRuns)
{
    WebKitFullscreenMessageRouter router;
    int calls = 0;
    // The callback removes its own entry and then adds another, which may rearrange the router's
    // table while the call is still running. It goes on using its captures after the removal, so
    // the router has to keep the function alive until it returns.
    router.setCallback(tabID, [&](const FullscreenMessage&) {
        ++calls;
        router.removeCallback(tabID);
        router.setCallback(UUID(), [](const FullscreenMessage&) {});
    });
    // The first message counts as delivered although its callback is gone by the time receive
    // returns; the second finds nobody.
    EXPECT_TRUE(router.receive(withTab({{"isActive", true}})));
    EXPECT_FALSE(router.receive(withTab({{"isActive", true}})));
    EXPECT_EQ(calls, 1);
}

// The rectangle decides only about the anchor. Without a usable one the presence still arrives,
// with its origin and tab.
TEST(WebScriptMessagesTests, PasswordPresenceReadsTheAnchorWhenItsRectangleIsUsable)
{
    struct Case {
        const char* name;
        Json rect;
        std::optional<PasswordFieldAnchor::Rect> expected;
    };
    // Whole and fractional numbers may be mixed, and a position may be negative, as for a field
    // scrolled partly out of view. Width and height must both be above zero. Texts, Booleans, a
    // missing side or a value that is not an object make the whole rectangle unusable.
    const Case cases[] = {
        {"integers", Json{{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}},
         PasswordFieldAnchor::Rect{1, 2, 30, 40}},
        {"floating point", Json{{"x", 1.5}, {"y", 2.25}, {"width", 30.5}, {"height", 0.5}},
         PasswordFieldAnchor::Rect{1.5, 2.25, 30.5, 0.5}},
        {"mixed", Json{{"x", 0}, {"y", 2.5}, {"width", 30}, {"height", 18.75}},
         PasswordFieldAnchor::Rect{0, 2.5, 30, 18.75}},
        {"negative position", Json{{"x", -5}, {"y", -1}, {"width", 3}, {"height", 4}},
         PasswordFieldAnchor::Rect{-5, -1, 3, 4}},
        {"zero width", Json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 40}}, std::nullopt},
        {"negative height", Json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", -4}}, std::nullopt},
        {"texts", Json{{"x", "1"}, {"y", "2"}, {"width", "30"}, {"height", "40"}}, std::nullopt},
        {"Booleans", Json{{"x", true}, {"y", 2}, {"width", 30}, {"height", 40}}, std::nullopt},
        {"missing height", Json{{"x", 1}, {"y", 2}, {"width", 30}}, std::nullopt},
        {"null", Json(nullptr), std::nullopt},
        {"array", Json::array({1, 2, 3, 4}), std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto message =
            PasswordFormMessage::parse(withTab({{"type", "presence"},
                                                {"origin", " https://example.com\n"},
                                                {"passwordRect", testCase.rect},
                                                {"usernameHint", "email"},
                                                {"formSignature", "sig"}}));
        ASSERT_TRUE(message) << testCase.name; // a presence is delivered with or without an anchor
        const auto* presence = message->presenceValue();
        ASSERT_TRUE(presence) << testCase.name;
        // The space before the origin and the line break after it are trimmed before the value is
        // stored.
        EXPECT_EQ(presence->origin, "https://example.com");
        EXPECT_EQ(presence->tabID, tabID);
        if (testCase.expected) {
            ASSERT_TRUE(presence->anchor) << testCase.name;
            EXPECT_EQ(presence->anchor->viewportRect, *testCase.expected) << testCase.name;
            EXPECT_EQ(presence->anchor->usernameHint, "email");
            EXPECT_EQ(presence->anchor->formSignature, "sig");
        } else {
            EXPECT_EQ(presence->anchor, std::nullopt) << testCase.name;
        }
    }
}

// Surrounding white space goes, each run inside becomes one space, and the result is cut to a
// limit that differs by field.
TEST(WebScriptMessagesTests, PasswordMetadataIsCollapsedAndCut)
{
    const Json rect{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
    const auto message =
        PasswordFormMessage::parse(withTab({{"type", "presence"},
                                            {"origin", "https://example.com"},
                                            {"passwordRect", rect},
                                            {"usernameHint", "  user\n\nname  \t field "},
                                            {"formSignature", std::string(300, 's')}}));
    ASSERT_TRUE(message && message->presenceValue() && message->presenceValue()->anchor);
    // Line breaks and tabs count as white space, so the three words end up one space apart.
    EXPECT_EQ(message->presenceValue()->anchor->usernameHint, "user name field");
    // The signature's limit is 240, so 60 of the 300 characters are lost.
    EXPECT_EQ(message->presenceValue()->anchor->formSignature, std::string(240, 's'));

    struct Case {
        Json value;
        std::optional<std::string> expected;
    };
    // With a limit of 80, a text of 100 characters keeps its first 80. A text of nothing but white
    // space gives no value rather than an empty one.
    const Case cases[] = {
        {Json(std::string(100, 'h')), std::string(80, 'h')},
        {Json("   \n "), std::nullopt},
        {Json(12), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PasswordFormMessage::sanitizedMetadata(&testCase.value, 80), testCase.expected)
            << testCase.value.dump();
    }
    // The value is passed by pointer so that a field missing from the message can be given as
    // null; it ends like a field of the wrong type.
    EXPECT_EQ(PasswordFormMessage::sanitizedMetadata(nullptr, 80), std::nullopt);
}

// A user name may be missing, but a submission without a usable password is no submission.
TEST(WebScriptMessagesTests, PasswordSubmitNeedsAPasswordAndTrimsOnlyTheUserName)
{
    // Adds what every submission here shares, so each call shows just the fields it is about.
    const auto submit = [](Json fields) {
        fields["type"] = "submit";
        fields["origin"] = "https://example.com";
        return PasswordFormMessage::parse(withTab(std::move(fields)));
    };

    const auto full = submit({{"username", "  ada@example.com \n"},
                              {"password", "  spaced  "},
                              {"formSignature", "a  b"}});
    ASSERT_TRUE(full && full->submissionValue());
    // The password keeps its spaces, since they may be part of it. The user name is trimmed, and
    // in the signature the two spaces become one.
    EXPECT_EQ(*full->submissionValue(),
              (PasswordFormSubmission{"https://example.com", "ada@example.com", "  spaced  ", tabID,
                                      "a b"}));

    // A user name of the wrong type becomes an empty text and does not cost the message; the
    // missing signature stays absent.
    const auto anonymous = submit({{"password", "secret"}, {"username", 7}});
    ASSERT_TRUE(anonymous && anonymous->submissionValue());
    EXPECT_EQ(anonymous->submissionValue()->username, "");
    EXPECT_EQ(anonymous->submissionValue()->formSignature, std::nullopt);

    // An empty password, a missing one and a number are all refused; the number is not turned into
    // text.
    EXPECT_EQ(submit({{"username", "ada"}, {"password", ""}}), std::nullopt);
    EXPECT_EQ(submit({{"username", "ada"}}), std::nullopt);
    EXPECT_EQ(submit({{"username", "ada"}, {"password", 1234}}), std::nullopt);
}

// The person typing into a login form: a sign-in begun, with no password to save.
TEST(WebScriptMessagesTests, PasswordTypingNamesItsFormWhenItCan)
{
    // Typing uses the same type as a submission, with user name and password left empty, so a
    // receiver cannot tell it by the type alone.
    const auto typing = PasswordFormMessage::parse(withTab(
        {{"type", "typing"}, {"origin", " https://example.com "}, {"formSignature", " a  b "}}));
    ASSERT_TRUE(typing && typing->submissionValue());
    EXPECT_EQ(*typing->submissionValue(),
              (PasswordFormSubmission{"https://example.com", "", "", tabID, "a b"}));

    // The body does hold a user name and a password, to show that they are left behind. A
    // signature that is not text leaves the form unnamed without dropping the message.
    const auto unnamed = PasswordFormMessage::parse(withTab({{"type", "typing"},
                                                             {"origin", "https://example.com"},
                                                             {"formSignature", 3},
                                                             {"username", "ada"},
                                                             {"password", "pw"}}));
    ASSERT_TRUE(unnamed && unnamed->submissionValue());
    EXPECT_EQ(*unnamed->submissionValue(),
              (PasswordFormSubmission{"https://example.com", "", "", tabID, std::nullopt}))
        << "typing never carries what was typed";
    // An origin is needed here just as for the other password messages.
    EXPECT_EQ(PasswordFormMessage::parse(withTab({{"type", "typing"}})), std::nullopt);
}

TEST(WebScriptMessagesTests, PasswordMessagesWithoutTypeOriginOrTabAreDropped)
{
    // Each body lacks one thing: an origin that is blank, absent or not text, a type that is
    // absent or unknown, a tab id that cannot be read, or the object itself.
    const Json invalid[] = {
        withTab({{"type", "presence"}, {"origin", "   "}}),
        withTab({{"type", "presence"}}),
        withTab({{"type", "presence"}, {"origin", 5}}),
        withTab({{"origin", "https://example.com"}}),
        withTab({{"type", "unknown"}, {"origin", "https://example.com"}}),
        Json{{"type", "presence"}, {"origin", "https://example.com"}, {"tabID", "nope"}},
        Json::array(),
    };
    for (const auto& body : invalid) {
        EXPECT_EQ(PasswordFormMessage::parse(body), std::nullopt) << body.dump();
    }
}

// The reported side has to be a bare origin, while the committed side is a full address from which
// the origin is taken.
TEST(WebScriptMessagesTests, WebOriginsCompareAsPagesSeeThem)
{
    struct Case {
        const char* reported;
        const char* committed;
        bool same;
    };
    // Scheme and host compare without regard to case, and a default port equals none, so 443
    // matches https while 8443 does not. A path or a user name in the reported text makes it no
    // origin, even when the committed address has the same path. File pages and the text "null"
    // match nothing, and a host that merely begins with the right name is another host.
    const Case cases[] = {
        {"https://example.com", "https://example.com/login?next=1", true},
        {"https://example.com", "HTTPS://Example.COM/", true},
        {"https://example.com", "https://example.com:443/", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/form", true},
        {"http://[::1]:8080", "http://[::1]:8080/", true},
        {"https://example.com", "http://example.com/", false},
        {"https://example.com", "https://example.com:8443/", false},
        {"https://evil.example", "https://example.com/", false},
        {"https://example.com.evil.example", "https://example.com/", false},
        {"https://example.com/path", "https://example.com/path", false},
        {"https://user@example.com", "https://example.com/", false},
        {"null", "https://example.com/", false},
        {"file://", "file:///home/user/page.html", false},
        {"", "https://example.com/", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isSameWebOrigin(testCase.reported, *URL::parse(testCase.committed)),
                  testCase.same)
            << testCase.reported << " vs " << testCase.committed;
    }
    // Case is lowered and port 80 is dropped as the default of http. An address without a host,
    // such as about:blank, has no origin.
    EXPECT_EQ(webOrigin(*URL::parse("HTTP://LocalHost:80/x")), "http://localhost");
    EXPECT_EQ(webOrigin(*URL::parse("about:blank")), std::nullopt);
}

// The origin in a message is the sender's claim, so the router compares it with the address
// supplied by its caller before delivering.
TEST(WebScriptMessagesTests, PasswordRouterDropsMessagesWhoseOriginIsNotTheCommittedPage)
{
    WebKitPasswordMessageRouter router;
    std::vector<PasswordFormMessage> received;
    router.setCallback(tabID,
                       [&](const PasswordFormMessage& message) { received.push_back(message); });
    std::optional<URL> committed = URL::parse("https://bank.example/login");
    std::vector<UUID> lookedUp;
    // Reads the address through a reference at the time of each call, so changing the variable
    // below acts as a navigation. It also notes which tabs were asked about.
    const auto committedURL = [&](const UUID& id) {
        lookedUp.push_back(id);
        return committed;
    };
    const auto submit = [](const char* origin, const std::string& tab) {
        return Json{{"type", "submit"}, {"origin", origin}, {"password", "pw"}, {"tabID", tab}};
    };

    // The matching message gets through. The next four fail in turn because the origin is another,
    // the tab has moved to another page, the tab has no committed page, and no lookup was given at
    // all.
    EXPECT_TRUE(router.receive(submit("https://bank.example", tabText), committedURL));
    EXPECT_FALSE(router.receive(submit("https://evil.example", tabText), committedURL));
    committed = URL::parse("https://evil.example/");
    EXPECT_FALSE(router.receive(submit("https://bank.example", tabText), committedURL));
    committed.reset();
    EXPECT_FALSE(router.receive(submit("https://bank.example", tabText), committedURL));
    EXPECT_FALSE(router.receive(submit("https://bank.example", tabText), nullptr));
    // Only the first of the five messages was delivered; the assertion also guards the access to
    // the first element below.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].origin(), "https://bank.example");
    EXPECT_EQ(received[0].tabID(), tabID);

    // A tab nobody registered is dropped before its page is even looked at.
    lookedUp.clear();
    // The new UUID has no callback. The empty list of lookups proves the order: registration is
    // checked before the address.
    EXPECT_FALSE(router.receive(submit("https://bank.example", UUID().uuidString()), committedURL));
    EXPECT_TRUE(lookedUp.empty());
}

// A frame of another origin reports its own origin and its page's: it reaches the tab
// under the frame's origin while its page is the committed one.
TEST(WebScriptMessagesTests, PasswordRouterTakesAFramesOriginWhenItsPageIsTheCommittedOne)
{
    WebKitPasswordMessageRouter router;
    std::vector<PasswordFormMessage> received;
    router.setCallback(tabID,
                       [&](const PasswordFormMessage& message) { received.push_back(message); });
    std::optional<URL> committed = URL::parse("https://shop.example/checkout");
    const auto committedURL = [&](const UUID&) { return committed; };
    struct Case {
        const char* name;
        Json body;
        bool reaches;
    };
    // A null page leaves the page origin out of the body altogether, which is different from
    // sending an empty one.
    const auto frame = [](const char* origin, const char* page) {
        Json body{{"type", "presence"}, {"origin", origin}, {"tabID", tabText}, {"vouch", "t1"}, {"frame", "k1"}};
        if (page) {
            body["pageOrigin"] = page;
        }
        return body;
    };
    // The page origin must match the committed page, and the frame's own origin must be a proper
    // one: "null" or an origin with a path is refused. A frame may share its page's origin and
    // still use this way in.
    const Case cases[] = {
        {"the frame of the committed page", frame("https://login.example", "https://shop.example"),
         true},
        {"the frame of another page", frame("https://login.example", "https://evil.example"),
         false},
        {"no page origin", frame("https://login.example", nullptr), false},
        {"a sandboxed frame", frame("null", "https://shop.example"), false},
        {"a frame with a path", frame("https://login.example/x", "https://shop.example"), false},
        {"a frame of the page's own origin",
         frame("https://shop.example", "https://shop.example"), true},
    };
    // The top frame says each frame is drawn.
    const auto vouch = [&](const Json& body) {
        // The word repeats the frame origin of the message itself, so the two agree on it, and
        // each result hangs on the origins in the message.
        router.receiveVouch(Json{{"type", "vouch"},
                                 {"tabID", tabText},
                                 {"token", "t1"},
                                 {"frameOrigin", body["origin"]},
                                 {"pageOrigin", "https://shop.example"},
                                 {"drawn", true},
                                 {"frameRect", {{"x", 0}, {"y", 0}}}},
                            committedURL);
    };
    for (const Case& testCase : cases) {
        received.clear();
        vouch(testCase.body);
        EXPECT_EQ(router.receiveFromFrame(testCase.body, committedURL), testCase.reaches)
            << testCase.name;
        // The returned value and the callback have to agree, so a refusal must not be reported
        // after a delivery.
        EXPECT_EQ(received.size(), testCase.reaches ? 1u : 0u) << testCase.name;
        if (testCase.reaches && !received.empty()) {
            // The message goes by the frame's origin and not by the page's, which for the first
            // case means login.example on a page of shop.example.
            EXPECT_EQ(received[0].origin(), testCase.body["origin"].get<std::string>())
                << testCase.name;
            // The page's origin goes with it, for the person to be told whose login it is.
            ASSERT_TRUE(received[0].presenceValue()) << testCase.name;
            EXPECT_EQ(received[0].presenceValue()->pageOrigin,
                      std::optional<std::string>("https://shop.example"))
                << testCase.name;
        }
    }
    // The page moved on: the previous page's frame is not heard.
    vouch(cases[0].body);
    // The word was given while the old page was still committed, so the change of address alone is
    // what makes the message fail.
    committed = URL::parse("https://other.example/");
    EXPECT_FALSE(router.receiveFromFrame(cases[0].body, committedURL));
    // The frame's origin alone never passes the page's check.
    committed = URL::parse("https://shop.example/");
    // The plain way in compares the frame's origin with the page, login.example against
    // shop.example, and does not fall back on the page origin in the body.
    EXPECT_FALSE(router.receive(frame("https://login.example", "https://shop.example"),
                                committedURL));
}

// A frame of another origin cannot see whether its page draws it: its message counts only
// with the top frame's word that the frame element which posted its token is drawn, and
// that the engine gave that post the frame's own origin. Either may come first; each token
// vouches once; a presence report's form box moves by where the frame stands.
TEST(WebScriptMessagesTests, AFramesMessageCountsOnlyWithTheTopFramesWordThatItIsDrawn)
{
    const std::string frameOrigin = "https://login.example";
    const std::string pageOrigin = "https://shop.example";
    // The defaults describe a word that fits the message below, so a case names just the part that
    // differs. The texts are repeated because a local type cannot use the variables of the
    // function around it.
    struct Vouch {
        std::string token = "t1";
        std::string frameOrigin = "https://login.example";
        std::string pageOrigin = "https://shop.example";
        bool drawn = true;
    };
    // The cases fill these fields by position, so their order must match the rows: the words,
    // whether they come first, whether the page moves on, and the result.
    struct Case {
        const char* name;
        std::vector<Vouch> vouches;
        bool vouchFirst;
        bool pageMovesOnBetween = false;
        bool reaches;
    };
    // Most rows change one thing in a fitting word. In the row with two words for the same token,
    // the first says the frame is hidden and the second that it is drawn; the first stands, so a
    // later word cannot overturn it.
    const Case cases[] = {
        {"a drawn frame, its word first", {Vouch{}}, true, false, true},
        {"a drawn frame, its word after", {Vouch{}}, false, false, true},
        {"no word from the top", {}, false, false, false},
        {"a hidden frame", {Vouch{.drawn = false}}, true, false, false},
        {"a hidden frame, its word after", {Vouch{.drawn = false}}, false, false, false},
        {"the token posted by a frame of the page's own origin",
         {Vouch{.frameOrigin = pageOrigin}}, false, false, false},
        {"the token posted by a frame of a third site",
         {Vouch{.frameOrigin = "https://evil.example"}}, true, false, false},
        {"another token", {Vouch{.token = "t2"}}, true, false, false},
        {"the word of another page", {Vouch{.pageOrigin = "https://evil.example"}}, true, false,
         false},
        {"a hidden frame's word stands before a later one",
         {Vouch{.drawn = false}, Vouch{}}, true, false, false},
        {"the page moved on before the word", {Vouch{}}, false, true, false},
        {"the page moved on after the word", {Vouch{}}, true, true, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new router for each case, since held messages and used tokens would otherwise carry
        // over.
        WebKitPasswordMessageRouter router;
        std::vector<PasswordFormMessage> received;
        router.setCallback(tabID,
                           [&](const PasswordFormMessage& message) { received.push_back(message); });
        const std::optional<URL> committed = URL::parse(pageOrigin + "/checkout");
        const auto committedURL = [&](const UUID&) { return committed; };
        // The token "t1" is what ties this message to its word, so the row with "t2" leaves it
        // waiting.
        const Json message{{"type", "submit"},   {"origin", frameOrigin},   {"pageOrigin", pageOrigin},
                           {"tabID", tabText},   {"username", "ada"},       {"password", "pw"},
                           {"vouch", "t1"}, {"frame", "k1"}};
        const auto sendVouches = [&] {
            for (const Vouch& vouch : testCase.vouches) {
                router.receiveVouch(Json{{"type", "vouch"},
                                         {"tabID", tabText},
                                         {"token", vouch.token},
                                         {"frameOrigin", vouch.frameOrigin},
                                         {"pageOrigin", vouch.pageOrigin},
                                         {"drawn", vouch.drawn},
                                         {"frameRect", {{"x", 10}, {"y", 20}}}},
                                    committedURL);
            }
        };
        if (testCase.vouchFirst) {
            sendVouches();
            // The committed address stays the same in these cases, so forgetting the frames is the
            // only thing that can stop the message. Here it has to discard the word that came
            // early.
            if (testCase.pageMovesOnBetween) {
                router.forgetFrames(tabID);
            }
            // The returned value is not checked in either branch; whether the message got through
            // is judged by what the callback received.
            router.receiveFromFrame(message, committedURL);
        } else {
            router.receiveFromFrame(message, committedURL);
            // In this order the message is the part that waits, and forgetting the frames has to
            // discard it, or the word that follows would release it.
            if (testCase.pageMovesOnBetween) {
                router.forgetFrames(tabID);
            }
            sendVouches();
        }
        ASSERT_EQ(received.size(), testCase.reaches ? 1u : 0u);
        if (testCase.reaches) {
            EXPECT_EQ(received[0].origin(), frameOrigin);
            // One word, one message.
            router.receiveFromFrame(message, committedURL);
            EXPECT_EQ(received.size(), 1u);
        }
    }

    // A presence report's form box, in the frame's coordinates, stands where the frame does.
    WebKitPasswordMessageRouter router;
    std::vector<PasswordFormMessage> received;
    router.setCallback(tabID,
                       [&](const PasswordFormMessage& message) { received.push_back(message); });
    const std::optional<URL> committed = URL::parse(pageOrigin + "/");
    const auto committedURL = [&](const UUID&) { return committed; };
    // Sent before its word, so the router has to hold it; the box is given in the frame's own
    // coordinates.
    router.receiveFromFrame(
        Json{{"type", "presence"},
             {"origin", frameOrigin},
             {"pageOrigin", pageOrigin},
             {"tabID", tabText},
             {"vouch", "p1"},
             {"frame", "k1"},
             {"passwordRect", {{"x", 5}, {"y", 6}, {"width", 100}, {"height", 40}}}},
        committedURL);
    // One message is waiting, and nothing has been delivered yet.
    EXPECT_EQ(router.heldFrameMessageCount(tabID), 1u);
    // The word carries the frame's position, which the router needs before it can place the box,
    // and its arrival completes the delivery.
    EXPECT_TRUE(router.receiveVouch(Json{{"type", "vouch"},
                                         {"tabID", tabText},
                                         {"token", "p1"},
                                         {"frameOrigin", frameOrigin},
                                         {"pageOrigin", pageOrigin},
                                         {"drawn", true},
                                         {"frameRect", {{"x", 200}, {"y", 300}}}},
                                    committedURL));
    // The released message leaves the waiting list, so the same word could not deliver it again.
    EXPECT_EQ(router.heldFrameMessageCount(tabID), 0u);
    ASSERT_EQ(received.size(), 1u);
    const auto* presence = received[0].presenceValue();
    ASSERT_TRUE(presence && presence->anchor);
    // The frame's corner is added to the box, x = 200 + 5 and y = 300 + 6, while width and height
    // stay as they were.
    EXPECT_EQ(presence->anchor->viewportRect,
              (PasswordFieldAnchor::Rect{205, 306, 100, 40}));
    // That frame is the one a fill of its origin may go to, until a report of the page's
    // own takes its place.
    EXPECT_EQ(router.reportedFrame(tabID),
              (WebKitPasswordMessageRouter::FrameOfReport{"k1", frameOrigin}));
    // This presence comes from the page itself and has no frame key, so the remembered frame is
    // cleared even though the report has no rectangle.
    router.receive(Json{{"type", "presence"}, {"origin", pageOrigin}, {"tabID", tabText}},
                   committedURL);
    EXPECT_FALSE(router.reportedFrame(tabID).has_value());
}

// The callback is wanted for any right click in a known tab, so an unusable link does not drop the
// message.
TEST(WebScriptMessagesTests, ContextMenuLinkIsAnAbsoluteURLOrNothing)
{
    struct Case {
        Json body;
        std::optional<std::string> expected;
    };
    // A null, missing, numeric or relative link leaves the message without one. A relative link is
    // not resolved against the page.
    const Case cases[] = {
        {withTab({{"link", "https://example.com/a?b=c"}}), "https://example.com/a?b=c"},
        {withTab({{"link", nullptr}}), std::nullopt},
        {withTab(Json::object()), std::nullopt},
        {withTab({{"link", 3}}), std::nullopt},
        {withTab({{"link", "relative/path"}}), std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto message = ContextMenuMessage::parse(testCase.body);
        ASSERT_TRUE(message) << testCase.body.dump();
        EXPECT_EQ(message->tabID, tabID);
        EXPECT_EQ(message->linkURL ? std::optional(message->linkURL->absoluteString())
                                   : std::nullopt,
                  testCase.expected)
            << testCase.body.dump();
    }
    // Without a tab there is nobody to deliver to, so even a good link does not help.
    EXPECT_EQ(ContextMenuMessage::parse(Json{{"link", "https://example.com"}}), std::nullopt);

    WebKitContextMenuMessageRouter router;
    std::vector<std::optional<URL>> received;
    router.setCallback(tabID,
                       [&](std::optional<URL> link) { received.push_back(std::move(link)); });
    // The callback runs with no link, so a receiver has to expect an empty value.
    EXPECT_TRUE(router.receive(withTab({{"link", nullptr}})));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::nullopt);
}

// A page may send the phase, the flag or both, and the parser derives the missing one; it gives up
// when neither is usable.
TEST(WebScriptMessagesTests, FullscreenPhaseAndFlagFillEachOtherIn)
{
    using Phase = FullscreenMessagePhase;
    struct Case {
        const char* name;
        Json fields;
        std::optional<std::pair<Phase, bool>> expected;
    };
    // While leaving is only announced, fullscreen still counts as active, so "willExit" gives true
    // and "didExit" gives false. If both are sent, each is kept as given even when they disagree.
    // A flag alone becomes the finished phase, and an unknown phase is ignored in favour of the
    // flag. Phase names are case-sensitive, and 1 is not a Boolean.
    const Case cases[] = {
        {"didEnter without flag", {{"phase", "didEnter"}}, std::pair{Phase::didEnter, true}},
        {"willEnter without flag", {{"phase", "willEnter"}}, std::pair{Phase::willEnter, true}},
        {"willExit without flag", {{"phase", "willExit"}}, std::pair{Phase::willExit, true}},
        {"didExit without flag", {{"phase", "didExit"}}, std::pair{Phase::didExit, false}},
        {"flag wins over phase",
         {{"phase", "didExit"}, {"isActive", true}},
         std::pair{Phase::didExit, true}},
        {"flag true alone", {{"isActive", true}}, std::pair{Phase::didEnter, true}},
        {"flag false alone", {{"isActive", false}}, std::pair{Phase::didExit, false}},
        {"unknown phase with flag false",
         {{"phase", "sideways"}, {"isActive", false}},
         std::pair{Phase::didExit, false}},
        {"unknown phase alone", {{"phase", "sideways"}}, std::nullopt},
        {"phase of another case", {{"phase", "DIDENTER"}}, std::nullopt},
        {"flag that is not a Boolean", {{"isActive", 1}}, std::nullopt},
        {"nothing", Json::object(), std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto message = FullscreenMessage::parse(withTab(testCase.fields));
        // A row without an expected pair must parse to nothing, so there is no message to look
        // into.
        if (!testCase.expected) {
            EXPECT_EQ(message, std::nullopt) << testCase.name;
            continue;
        }
        ASSERT_TRUE(message) << testCase.name;
        EXPECT_EQ(message->phase, testCase.expected->first) << testCase.name;
        EXPECT_EQ(message->isActive, testCase.expected->second) << testCase.name;
    }
    // The text forms are the ones pages send, so they have to stay equal to the names used in the
    // rows above.
    EXPECT_EQ(rawValue(Phase::willExit), "willExit");
    EXPECT_EQ(fullscreenMessagePhaseFromRawValue("didEnter"), Phase::didEnter);
}

// Apart from the tab, no field is required: an unusable one is replaced by a default or left
// empty, so a badly formed report still shows up.
TEST(WebScriptMessagesTests, DiagnosticEventFillsDefaultsAndLimitsItsTexts)
{
    const Date arrival = Date::fromSecondsSince1970(1'700'000'000);
    struct Case {
        const char* name;
        Json fields;
        BrowserAgentDiagnosticEvent expected;
    };
    // Starts from the arrival time, which is what an event gets when its own time is missing or
    // unusable.
    const auto event = [&](std::string kind, std::string level, std::string message) {
        BrowserAgentDiagnosticEvent value;
        value.kind = std::move(kind);
        value.level = std::move(level);
        value.message = std::move(message);
        value.timestamp = arrival;
        return value;
    };
    auto full = event("console", "warn", "careful");
    full.source = "console";
    // Sent as 12.7; the fraction is dropped and not rounded.
    full.line = 12;
    full.column = 3;
    full.url = "https://example.com/page";
    // The page sends milliseconds and the event holds seconds, so 1'700'000'123'456 becomes
    // 1'700'000'123.456.
    full.timestamp = Date::fromSecondsSince1970(1'700'000'123.456);
    // Message, source and address have limits of 800, 300 and 1000 characters; the row sends 200,
    // 100 and 200 more than that.
    auto cut = event("javascript", "error", std::string(800, 'm'));
    cut.source = std::string(300, 's');
    cut.url = std::string(1000, 'u');
    // A number or Boolean given for a text is written out, 42 as "42" and true as "1". The reverse
    // does not hold: a text or a Boolean for the line or column is ignored, and a numeric kind
    // falls back to "javascript".
    auto numeric = event("javascript", "error", "42");
    numeric.source = "1";

    // The last timestamp is 2^53 + 1, the first whole number a double cannot represent, so it is
    // refused instead of being rounded, and the arrival time is used. A timestamp sent as text is
    // refused as well.
    const Case cases[] = {
        {"everything given",
         {{"kind", "console"},
          {"level", "warn"},
          {"message", " careful "},
          {"source", "console"},
          {"line", 12.7},
          {"column", 3},
          {"url", "https://example.com/page"},
          {"timestamp", 1'700'000'123'456}},
         full},
        {"nothing but the tab", Json::object(),
         event("javascript", "error", "JavaScript diagnostic")},
        {"null message",
         {{"message", nullptr}},
         event("javascript", "error", "JavaScript diagnostic")},
        {"blank message",
         {{"message", "   "}},
         event("javascript", "error", "JavaScript diagnostic")},
        {"long texts",
         {{"message", std::string(1000, 'm')},
          {"source", std::string(400, 's')},
          {"url", std::string(1200, 'u')}},
         cut},
        {"numbers as texts, texts as numbers",
         {{"message", 42}, {"source", true}, {"line", "12"}, {"column", true}, {"kind", 5}},
         numeric},
        {"timestamp as text",
         {{"timestamp", "1700000000000"}},
         event("javascript", "error", "JavaScript diagnostic")},
        {"timestamp a double cannot hold",
         {{"timestamp", 9007199254740993LL}},
         event("javascript", "error", "JavaScript diagnostic")},
    };
    for (const auto& testCase : cases) {
        const auto message = DiagnosticMessage::parse(withTab(testCase.fields), arrival);
        ASSERT_TRUE(message) << testCase.name;
        EXPECT_EQ(message->tabID, tabID);
        EXPECT_EQ(message->event, testCase.expected) << testCase.name;
    }
    // The tab is the one thing that has no default, so a message without it is dropped.
    EXPECT_EQ(DiagnosticMessage::parse(Json{{"message", "x"}}, arrival), std::nullopt);
}

// No arrival time is passed in here; the router takes the current time itself.
TEST(WebScriptMessagesTests, DiagnosticRouterStampsEventsWithoutATimeOnArrival)
{
    WebKitDiagnosticsMessageRouter router;
    std::vector<BrowserAgentDiagnosticEvent> received;
    router.setCallback(
        tabID, [&](BrowserAgentDiagnosticEvent event) { received.push_back(std::move(event)); });
    // Taken before the call, so the event's time can be checked to lie between this moment and the
    // one after, without relying on an exact clock value.
    const Date before = Date::now();
    EXPECT_TRUE(router.receive(withTab({{"message", "late"}})));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_GE(received[0].timestamp, before);
    EXPECT_LE(received[0].timestamp, Date::now());
}

} // namespace
} // namespace tavrin
