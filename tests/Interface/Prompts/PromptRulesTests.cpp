/*
 * Checks the rules that turn browser prompts and agent activity into icons, texts, sizes and
 * positions. Tests build their own plain values, pass them to free functions and compare the
 * results, so they share no state and can run in any order. Most are tables looped over in one
 * body, with the row's name or text attached to failures. The password card is covered in three
 * stages: placement near a field, conversion to a frame inside the pane, and a move off the login
 * form. Each stage gets literal inputs here, so a change in one does not disturb the tables of the
 * others.
 */
#include "Interface/Prompts/PromptRules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tavrin {
namespace {

// Dereferences the parse result unchecked, so the origin passed in must be a parseable URL. The id
// is random because no expectation here depends on it.
PermissionPrompt permissionPrompt(std::string origin, std::vector<PermissionKind> kinds)
{
    return PermissionPrompt{.id = UUID::random(), .origin = *URL::parse(origin),
                            .kinds = std::move(kinds)};
}

TEST(PromptRulesTests, PermissionIconAndTextTable)
{
    using K = PermissionKind;
    struct Case {
        std::vector<K> kinds;
        const char* icon;
        const char* text;
    };
    // A camera anywhere in the list selects the video icon. Every other row gets the microphone
    // icon, even those that ask for no microphone. The text joins the kinds in the order given, so
    // swapping camera and microphone swaps the words, and an empty list leaves the bare prefix
    // with its trailing space.
    const std::vector<Case> cases = {
        {{K::microphone}, "mic.fill", "Wants to use microphone"},
        {{K::camera, K::microphone}, "video.fill", "Wants to use camera and microphone"},
        {{K::microphone, K::camera}, "video.fill", "Wants to use microphone and camera"},
        {{K::geolocation, K::notifications, K::screenCapture}, "mic.fill",
         "Wants to use location and notifications and screen capture"},
        {{}, "mic.fill", "Wants to use "},
    };
    for (const auto& c : cases) {
        const auto prompt = permissionPrompt("https://meet.example.org:8443/room", c.kinds);
        EXPECT_EQ(permissionPromptIconName(prompt), c.icon) << c.text;
        EXPECT_EQ(permissionPromptText(prompt), c.text);
        // The site line is the host alone: port 8443 and the path are dropped.
        EXPECT_EQ(permissionPromptSiteLine(prompt), "meet.example.org");
    }
}

TEST(PromptRulesTests, PermissionSiteLineWithoutHostIsTheWholeAddress)
{
    // Three slashes leave the host empty, so there is nothing shorter to show than the full
    // address.
    const auto prompt = permissionPrompt("file:///home/ada/call.html", {PermissionKind::camera});
    EXPECT_EQ(permissionPromptSiteLine(prompt), "file:///home/ada/call.html");
}

TEST(PromptRulesTests, VerificationSubtitle)
{
    // The text before the colon is the URL's host, without port, path or query, as long as there
    // is one. The title is only the fallback.
    BrowserCaptchaInterventionPrompt prompt;
    prompt.title = "Sign in";
    prompt.reason = "captcha_required";
    prompt.url = URL::parse("https://shop.example.com:8080/checkout?x=1");
    EXPECT_EQ(captchaInterventionSubtitle(prompt), "shop.example.com: captcha_required");

    prompt.url.reset();
    EXPECT_EQ(captchaInterventionSubtitle(prompt), "Sign in: captcha_required");

    // A URL that is present but has no host falls back to the title just as a missing URL does.
    prompt.url = URL::parse("file:///tmp/page.html");
    EXPECT_EQ(captchaInterventionSubtitle(prompt), "Sign in: captcha_required");

    // There is no fallback after the title, so an empty one leaves the colon at the start.
    prompt.url.reset();
    prompt.title = "";
    EXPECT_EQ(captchaInterventionSubtitle(prompt), ": captcha_required");
}

TEST(PromptRulesTests, ActivityExpandedByVisibilityPinHoverAndAutoFlag)
{
    using V = BrowserAgentActivityVisibility;
    // These two levels start collapsed, and any single one of the three flags is enough to expand
    // them.
    for (V v : {V::silent, V::hint}) {
        EXPECT_FALSE(agentActivityIsExpanded(v, false, false, false));
        EXPECT_TRUE(agentActivityIsExpanded(v, true, false, false));
        EXPECT_TRUE(agentActivityIsExpanded(v, false, true, false));
        EXPECT_TRUE(agentActivityIsExpanded(v, false, false, true));
        EXPECT_FALSE(agentActivityStartsExpanded(v));
    }
    // These levels are expanded with every flag off, so there is no later expansion to schedule.
    for (V v : {V::card, V::requiresUser}) {
        EXPECT_TRUE(agentActivityIsExpanded(v, false, false, false));
        EXPECT_TRUE(agentActivityStartsExpanded(v));
        EXPECT_FALSE(agentActivitySchedulesAutoExpansion(v));
    }
    // Of the two collapsed levels only hint opens by itself; silent waits for another cause.
    EXPECT_TRUE(agentActivitySchedulesAutoExpansion(V::hint));
    EXPECT_FALSE(agentActivitySchedulesAutoExpansion(V::silent));
}

TEST(PromptRulesTests, ActivityPrimaryActionIsLabelledByWhatOpens)
{
    struct Case {
        bool artifact, related, tab;
        const char* title;
        bool enabled;
    };
    // "Show" appears only when a tab is the sole target. An artifact or a related address takes
    // precedence over the tab and gives "Open". With no target the title is still "Open", but the
    // button is disabled, so title and enabled state have to be checked together.
    const std::vector<Case> cases = {
        {false, false, true, "Show", true},
        {true, false, false, "Open", true},
        {true, false, true, "Open", true},
        {false, true, false, "Open", true},
        // The related address is what opens, so the button says so.
        {false, true, true, "Open", true},
        {false, false, false, "Open", false},
    };
    // A fresh event per row keeps a target set for one row from leaking into the next. The
    // streamed flags identify the row in a failure, for example 011 for related and tab.
    for (const auto& c : cases) {
        BrowserAgentActivityEvent event;
        if (c.artifact)
            event.artifactId = "a1";
        if (c.related)
            event.relatedURL = "https://example.org/report";
        if (c.tab)
            event.tabId = UUID::random();
        EXPECT_EQ(agentActivityPrimaryActionTitle(event), c.title)
            << c.artifact << c.related << c.tab;
        EXPECT_EQ(agentActivityPrimaryActionEnabled(event), c.enabled);
    }
}

TEST(PromptRulesTests, ActivityDetailTrimming)
{
    // Unset, blank and empty details all give nullopt, so a caller needs one check to know there
    // is nothing to show.
    BrowserAgentActivityEvent event;
    EXPECT_EQ(agentActivityTrimmedDetail(event), std::nullopt);
    event.detail = " \n\t \r\n ";
    EXPECT_EQ(agentActivityTrimmedDetail(event), std::nullopt);
    event.detail = "";
    EXPECT_EQ(agentActivityTrimmedDetail(event), std::nullopt);
    // Only the outer whitespace goes. The line break and the two spaces that indent the second
    // line stay.
    event.detail = "\n\n  line one\n  line two  \n\n";
    EXPECT_EQ(agentActivityTrimmedDetail(event), "line one\n  line two");
}

TEST(PromptRulesTests, ActivityTextsBecomeOneParagraphSoTheirLineLimitHoldsForTheWhole)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // Each line break becomes U+2028, which breaks a line without ending the paragraph. CR LF
    // counts as one break, a lone CR also counts, and two LFs give two separators, so blank lines
    // survive.
    const Case cases[] = {
        {"one line", "one line"},
        {"a\nb", "a\u2028b"},
        {"a\r\nb\rc\n\nd", "a\u2028b\u2028c\u2028\u2028d"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agentActivityOneParagraph(c.text), c.shown) << c.text;
}

TEST(PromptRulesTests, ActivityCategoryTable)
{
    using C = BrowserAgentActivityCategory;
    // Section titles do not always repeat the category's name: diagnostic shows "Inspect" and
    // sensitiveAction shows "Verify". They can't be derived from the enumerators.
    const std::vector<std::pair<C, AgentActivityCategoryStyle>> table = {
        {C::progress, {"checkmark.circle", "Progress"}},
        {C::artifact, {"doc.text", "Artifact"}},
        {C::browser, {"safari", "Browser"}},
        {C::page, {"doc.richtext", "Page"}},
        {C::research, {"globe", "Research"}},
        {C::diagnostic, {"stethoscope", "Inspect"}},
        {C::intervention, {"person.crop.circle.badge.exclamationmark", "Needs You"}},
        {C::sensitiveAction, {"hand.raised", "Verify"}},
    };
    for (const auto& [category, style] : table)
        EXPECT_EQ(agentActivityCategoryStyle(category), style) << style.sectionTitle;
}

// Returns an optional so that table rows can mix fields with std::nullopt. The numbers are stored
// untouched, which lets negative, infinite and NaN sizes reach the function under test.
std::optional<PasswordFieldAnchor> field(double x, double y, double w, double h)
{
    PasswordFieldAnchor anchor;
    anchor.viewportRect = {x, y, w, h};
    return anchor;
}

TEST(PromptRulesTests, PasswordPromptPlacementTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected x and y are the card's centre, not its corner: a 440 wide card centred at 232
    // has its left edge at 12.
    struct Case {
        const char* name;
        double W, H;
        std::optional<PasswordFieldAnchor> anchor;
        PasswordPromptPlacement expected;
    };
    // Width is the pane less 24, held between 180 and 440. A field at 700,100 sized 100 by 30
    // gives x = 750 and y = 130 + 8 + 90 = 228, where 90 is half the assumed height. Near the
    // right edge x stops at 1000 - 12 - 220 = 768. For a field at y 600, below would be 728, so
    // the card goes above: 600 - 8 - 90 = 502. If neither side fits, y is 102. Missing, zero or
    // non-finite sizes give the default 232, 102.
    const std::vector<Case> cases = {
        {"no anchor", 600, 400, std::nullopt, {232, 102, 440}},
        {"narrow pane", 150, 400, field(100, 10, 40, 20), {102, 128, 180}},
        {"wide pane no anchor", 1000, 700, std::nullopt, {232, 102, 440}},
        {"zero width", 1000, 700, field(700, 100, 0, 30), {232, 102, 440}},
        {"zero height", 1000, 700, field(700, 100, 100, 0), {232, 102, 440}},
        {"infinite size", 1000, 700, field(700, 100, inf, 30), {232, 102, 440}},
        {"nan size", 1000, 700, field(700, 100, 100, nan), {232, 102, 440}},
        {"centred below", 1000, 700, field(700, 100, 100, 30), {750, 228, 440}},
        {"negative size measured standardised", 1000, 700, field(800, 130, -100, -30),
         {750, 228, 440}},
        {"near right edge", 1000, 700, field(950, 100, 40, 30), {768, 228, 440}},
        {"bottom field goes above", 1000, 700, field(700, 600, 100, 30), {750, 502, 440}},
        {"neither fits", 1000, 150, field(700, 50, 100, 30), {750, 102, 440}},
        {"scrolled above", 1000, 700, field(700, -80, 100, 30), {750, 48, 440}},
    };
    for (const auto& c : cases) {
        const auto placement = promptPlacement(c.W, c.H, c.anchor);
        EXPECT_DOUBLE_EQ(placement.x, c.expected.x) << c.name;
        EXPECT_DOUBLE_EQ(placement.y, c.expected.y) << c.name;
        EXPECT_DOUBLE_EQ(placement.width, c.expected.width) << c.name;
    }
}

// A card stands whole in its pane: no wider than the pane unless its own minimum is, and
// moved back inside where the placement (made for a card 180 high) would cross an edge.
TEST(PromptRulesTests, TheCardsFrameStaysInsideItsPane)
{
    struct Case {
        const char* name;
        PasswordPromptPlacement place;
        double paneWidth, paneHeight, minimumWidth, height;
        PasswordPromptFrame expected;
    };
    // The frame keeps the placement's centre but uses the real height: 102 - 60 / 2 = 72. Past the
    // bottom, 650 - 60 = 590 is pulled back to 700 - 120 = 580. When the card is larger than the
    // pane, the top or left edge wins and stays at 0, so the overflow falls at the bottom or
    // right.
    const Case cases[] = {
        {"room for all", {232, 102, 440}, 1000, 700, 300, 60, {12, 72, 440, 60}},
        {"narrow pane: the pane's width", {102, 102, 180}, 150, 700, 120, 140, {0, 32, 150, 140}},
        {"narrower than the card's minimum", {102, 102, 180}, 100, 700, 130, 140,
         {0, 32, 130, 140}},
        {"tall card at the top", {102, 102, 180}, 300, 700, 120, 260, {12, 0, 180, 260}},
        {"below the field, past the bottom", {150, 650, 200}, 300, 700, 120, 120,
         {50, 580, 200, 120}},
        {"scrolled above the pane", {750, -40, 440}, 1000, 700, 300, 80, {530, 0, 440, 80}},
        {"past the trailing edge", {300, 102, 180}, 320, 700, 200, 80, {120, 62, 200, 80}},
        {"taller than the pane", {102, 102, 180}, 300, 200, 120, 260, {12, 0, 180, 260}},
    };
    for (const Case& c : cases) {
        // Width comes first because the frame is centred with it. A minimum of 200 widens a 180
        // card, and a pane of 150 narrows it to 150, but a minimum of 130 still beats a pane of
        // 100.
        const double width = promptFrameWidth(c.place, c.paneWidth, c.minimumWidth);
        EXPECT_DOUBLE_EQ(width, c.expected.width) << c.name;
        EXPECT_EQ(promptFrame(c.place, width, c.height, c.paneWidth, c.paneHeight), c.expected)
            << c.name;
    }
}

// A card never lies over the login form it speaks of: a press meant for the form's own
// Sign in button must reach the page.
TEST(PromptRulesTests, TheCardStandsOffTheLoginForm)
{
    const auto form = [](PasswordFieldAnchor::Rect box) {
        PasswordFieldAnchor anchor;
        anchor.viewportRect = box;
        return std::optional<PasswordFieldAnchor>(anchor);
    };
    struct Case {
        const char* name;
        PasswordPromptFrame frame;
        std::optional<PasswordFieldAnchor> anchor;
        PasswordPromptFrame expected;
    };
    // Above the form is tried before below: the first row has room under the form too, yet goes to
    // 12, which leaves 150 - 142 = 8 between them. Below gives 220 + 8 = 228. Only when both fail
    // does the card move sideways, to 400 + 8 = 408 or 500 - 8 - 440 = 52, with its top at 12. If
    // no side has room, the frame is returned unchanged, as it is when it doesn't overlap the form
    // or no field is known.
    const Case cases[] = {
        {"below the field, over the button: to the top edge", {180, 238, 440, 130},
         form({280, 150, 240, 200}), {180, 12, 440, 130}},
        {"a form near the top: below the form", {180, 70, 440, 130}, form({280, 20, 240, 200}),
         {180, 228, 440, 130}},
        {"a form as tall as the pane: beside it", {180, 238, 440, 130}, form({100, 0, 300, 700}),
         {408, 12, 440, 130}},
        {"a form at the trailing side: before it", {500, 238, 440, 130},
         form({500, 0, 500, 700}), {52, 12, 440, 130}},
        {"a form filling the pane: no place is free", {180, 238, 440, 130},
         form({0, 0, 1000, 700}), {180, 238, 440, 130}},
        {"clear of the form already", {180, 400, 440, 130}, form({280, 150, 240, 200}),
         {180, 400, 440, 130}},
        {"a box measured from its far corner", {180, 238, 440, 130}, form({520, 350, -240, -200}),
         {180, 12, 440, 130}},
        {"no field known", {12, 12, 440, 130}, std::nullopt, {12, 12, 440, 130}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(promptFrameClearOfForm(c.frame, c.anchor, 1000, 700), c.expected) << c.name;
    }
}

AutofillCandidate candidate(std::string username, std::string origin)
{
    AutofillCandidate result;
    result.credential.username = std::move(username);
    result.credential.origin = std::move(origin);
    return result;
}

TEST(PromptRulesTests, PasswordSaveTexts)
{
    EXPECT_EQ(passwordSavePromptTexts(PasswordSavePromptKind::save),
              (PasswordSavePromptTexts{"Save password?", "Not Now", "Save"}));
    EXPECT_EQ(passwordSavePromptTexts(PasswordSavePromptKind::update),
              (PasswordSavePromptTexts{"Update password?", "Keep", "Update"}));
    PasswordSavePrompt prompt;
    prompt.username = "ada";
    prompt.origin = "https://login.example.org";
    EXPECT_EQ(passwordSavePromptDetail(prompt), "ada on https://login.example.org");
}

TEST(PromptRulesTests, AutofillTitleAndOriginCountEveryCandidate)
{
    // An empty list takes the plural title and an empty origin text, so both functions accept
    // having no candidates.
    EXPECT_EQ(passwordAutofillTitle({}), "Saved passwords");
    EXPECT_EQ(passwordAutofillOriginText({}), "");

    const std::vector<AutofillCandidate> one = {candidate("ada", "https://a.example")};
    EXPECT_EQ(passwordAutofillTitle(one), "Saved password");
    EXPECT_EQ(passwordAutofillOriginText(one), "ada on https://a.example");
    // An empty username gets no substitute, which leaves the text starting with a space.
    EXPECT_EQ(passwordAutofillOriginText({candidate("", "https://a.example")}),
              " on https://a.example");

    // Only the first candidate has a different origin, which shows that the text counts the whole
    // list but names the first entry's origin. Six is also more than the row maximum checked
    // below, so the count is not cut to the visible rows.
    std::vector<AutofillCandidate> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(candidate("user" + std::to_string(i),
                                i == 0 ? "https://first.example" : "https://other.example"));
    EXPECT_EQ(passwordAutofillTitle(six), "Saved passwords");
    EXPECT_EQ(passwordAutofillOriginText(six), "6 matches on https://first.example");
    EXPECT_EQ(passwordAutofillMaximumRows, 4u);
}

// A login form in a frame of another site than its page: the card and "Save password?"
// name both sites, each as its host with the port it names, so that the person knows whose
// login it is. A page's own form (no page origin, or the same origin however written)
// names none.
TEST(PromptRulesTests, AFramesLoginIsNamedWithBothSites)
{
    struct Case {
        const char* name;
        std::string loginOrigin;
        std::optional<std::string> pageOrigin;
        std::optional<std::string> text;
    };
    // The scheme is added to both sites only when host and port can't tell them apart, as with
    // https and http on shop.test. IPv6 hosts keep their brackets so the port stays readable.
    // Origins are compared after normalising, so upper case and a trailing slash do not make a
    // second site.
    const std::vector<Case> cases{
        {"a frame of another port", "http://localhost:8001", "http://localhost:8000",
         "a login of localhost:8001 in a frame of localhost:8000"},
        {"a frame of another host", "https://login.test", "https://shop.test",
         "a login of login.test in a frame of shop.test"},
        {"a frame of another scheme", "https://shop.test", "http://shop.test",
         "a login of https://shop.test in a frame of http://shop.test"},
        {"a frame on an IPv6 address", "http://[::1]:8001", "http://127.0.0.1:8000",
         "a login of [::1]:8001 in a frame of 127.0.0.1:8000"},
        {"the page's own form", "https://shop.test", std::nullopt, std::nullopt},
        {"the same origin written otherwise", "https://shop.test", "HTTPS://SHOP.TEST/",
         std::nullopt},
    };
    // The same expected text is checked through three functions, so the save prompt and the
    // autofill card can't drift apart in their wording. Passing the candidate twice shows that
    // several logins still produce one note.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordFrameLoginText(c.loginOrigin, c.pageOrigin), c.text);
        PasswordSavePrompt prompt;
        prompt.username = "victim";
        prompt.origin = c.loginOrigin;
        prompt.pageOrigin = c.pageOrigin;
        EXPECT_EQ(passwordSavePromptFrameNote(prompt), c.text);
        AutofillCandidate offered = candidate("frameuser", c.loginOrigin);
        offered.pageOrigin = c.pageOrigin;
        EXPECT_EQ(passwordAutofillFrameNote({offered, offered}), c.text);
    }
    EXPECT_EQ(passwordAutofillFrameNote({}), std::nullopt);
}

TEST(PromptRulesTests, SwitcherRowsKeepTheMarkedTabInView)
{
    // Twelve tabs are two more than the list shows, so marks near the end force it to scroll. The
    // first tab has no URL, to exercise the placeholder address.
    std::vector<Tab> tabs;
    for (int i = 0; i < 12; ++i) {
        Tab tab = Tab::fresh(std::nullopt);
        tab.title = "Tab " + std::to_string(i + 1);
        tab.url = i == 0 ? std::nullopt : URL::parse("https://example.org/" + std::to_string(i));
        tabs.push_back(tab);
    }
    struct Case {
        std::optional<std::size_t> marked; // index into tabs
        std::size_t firstShown;
    };
    // The window holds ten rows and moves only as far as needed to make the marked tab the last
    // row. Index 9 still fits from the start, 10 begins at 10 - 9 = 1, and 11 begins at 2.
    const std::vector<Case> cases = {{2, 0}, {9, 0}, {10, 1}, {11, 2}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        std::optional<UUID> markedID;
        if (c.marked)
            markedID = tabs[*c.marked].id;
        const auto rows = tabSwitcherRows(tabs, markedID);
        // Fatal on mismatch, because front() on an empty list would be undefined behaviour.
        ASSERT_EQ(rows.size(), 10u);
        EXPECT_EQ(rows.front().tabID, tabs[c.firstShown].id);
        int markedRows = 0;
        for (const auto& row : rows) {
            // The mark decides the icon, so an unmarked row shows the globe. Adding the bool
            // counts the marked rows, which must be exactly one, or none when no tab is marked.
            markedRows += row.isMarked;
            EXPECT_EQ(row.iconName, row.isMarked ? "arrow.right" : "globe");
        }
        EXPECT_EQ(markedRows, c.marked ? 1 : 0);
    }
    const auto rows = tabSwitcherRows(tabs, tabs[2].id);
    EXPECT_EQ(rows[0].address, "New Tab");
    EXPECT_EQ(rows[1].address, "https://example.org/1");
    EXPECT_EQ(rows[2].title, "Tab 3");
    EXPECT_TRUE(tabSwitcherRows({}, std::nullopt).empty());
    // An id that matches no tab is accepted and still gives a full list.
    EXPECT_EQ(tabSwitcherRows(tabs, UUID::random()).size(), 10u);
}

} // namespace
} // namespace tavrin
