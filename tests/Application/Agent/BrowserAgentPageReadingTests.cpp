// The page-script runner, its text operations and the reading and screenshot methods,
// on real window models over fake engines.

#include "Application/Agent/BrowserAgentFiles.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/AtomicFile.hpp"

#include "Application/Agent/BrowserAgentServiceHarness.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tavrin {
namespace {

using testing::WindowHarness;

BrowserAgentResponse dispatch(const BrowserAgentRequest& request,
                              const BrowserAgentWindows& windows)
{
    BrowserAgentService service;
    std::vector<BrowserAgentResponse> answers;
    service.handle(request, windows, "/run/agent.sock",
                   [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
    EXPECT_EQ(answers.size(), 1u) << request.method;
    return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                           : answers.front();
}

BrowserAgentRequest request(std::string method, std::map<std::string, std::string> params = {})
{
    return {"p-1", std::move(method), std::move(params), std::nullopt};
}

TEST(BrowserAgentTextLimit, CutsWholeCharactersToTheByteLimit)
{
    const std::string emoji = "\U0001F600";        // 4 bytes
    const std::string combined = "e\xCC\x81";       // e + combining acute: one character
    struct Case {
        std::string value;
        std::int64_t maxBytes;
        std::string expected;
        bool truncated;
    };
    const std::vector<Case> cases{
        {"abcdefghi" + emoji, 10, "abcdefghi", true},
        {emoji + "abc", 3, "", true},
        {"abcdefghij", 10, "abcdefghij", false}, // exactly the limit
        {"", 1, "", false},
        {"abc" + combined + "x", 4, "abc", true},  // the mark stays with its letter
        {"abc" + combined + "x", 6, "abc" + combined, true},
        {"abc" + combined + "x", 7, "abc" + combined + "x", false},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9", true}, // never half of a two-byte character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " / " + std::to_string(c.maxBytes));
        const auto cut = BrowserAgentService::limit(c.value, c.maxBytes);
        EXPECT_EQ(cut.value, c.expected);
        EXPECT_EQ(cut.truncated, c.truncated);
    }
}

TEST(BrowserAgentTextLimit, APageOfMegabytesIsCutInNoTimeAtAnySize)
{
    // "page.html" of a 1 MB page with maxBytes 1,000,000 cut the answer on the main thread
    // by listing every character first: about a second each, and twelve agents reading at
    // once held every other agent off past the ten-second limit.
    std::string page;
    for (const std::string_view line = "<p class=\"row\">Paragraph é with 👍🏽 and words.</p>\n";
         page.size() < 8'000'000;) {
        page += line;
    }
    const auto started = std::chrono::steady_clock::now();
    for (const std::size_t size : {1'000'001u, 2'000'001u, 4'000'001u, 8'000'000u}) {
        SCOPED_TRACE(size);
        const std::string_view value = std::string_view(page).substr(0, size);
        const auto cut = BrowserAgentService::limit(value, 1'000'000);
        EXPECT_TRUE(cut.truncated);
        EXPECT_LE(cut.value.size(), 1'000'000u);
        EXPECT_GT(cut.value.size(), 1'000'000u - 16);
        EXPECT_TRUE(value.starts_with(cut.value));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

TEST(BrowserAgentTextLimit, MaxBytesReadsLikeTheProtocolSays)
{
    struct Case {
        std::optional<std::string> text;
        std::optional<std::int64_t> expected; // none: payload_too_large
    };
    const std::vector<Case> cases{
        {std::nullopt, 50'000},
        {"", 50'000},
        {"1000000", 1'000'000},
        {"1000001", std::nullopt},
        {"+500", 500},
        {"-1", std::nullopt},
        {"0", std::nullopt},
        {"1", 1},
        {"500 ", 50'000},
        {" 500", 50'000},
        {"123456789012345678901234567890", 50'000},
        {"5e2", 50'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        BrowserAgentRequest r = request("page.html");
        if (c.text) {
            r.params["maxBytes"] = *c.text;
        }
        EXPECT_EQ(BrowserAgentService::maxBytes(r), c.expected);
    }
}

TEST(BrowserAgentTextLimit, ABadMaxBytesFailsBeforeTheTabIsLookedUp)
{
    const auto response =
        dispatch(request("page.html", {{"id", UUID().uuidString()}, {"maxBytes", "0"}}), {});
    ASSERT_FALSE(response.ok);
    EXPECT_EQ(response.error->code, "payload_too_large");
    EXPECT_EQ(response.error->message, "maxBytes must be between 1 and 1000000.");
}

TEST(BrowserAgentTextLimit, JavaScriptStringsAreJSONLiteralsSafeInAnyScript)
{
    struct Case {
        std::string text;
        std::string literal;
    };
    const std::vector<Case> cases{
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\u2028b\u2029", R"("a\u2028b\u2029")"},
        {"</script>", R"("<\/script>")"},
        {"a/b", R"("a/b")"},
        {"line\n", R"("line\n")"},
        {"", R"("")"},
        {"bad \xff", R"("")"},
    };
    for (const auto& c : cases) {
        const std::string literal = BrowserAgentService::javascriptString(c.text);
        EXPECT_EQ(literal, c.literal);
        if (c.literal != R"("")" || c.text.empty()) {
            EXPECT_EQ(Json::parse(literal).get<std::string>(), c.text) << literal;
        }
    }
}

TEST(BrowserAgentTextLimit, AReaderResultThatDoesNotDecodeBecomesItsText)
{
    const auto fallback = BrowserAgentService::reader("not json");
    EXPECT_EQ(fallback.title, "");
    EXPECT_EQ(fallback.text, "not json");
    EXPECT_FALSE(fallback.truncated);
    EXPECT_FALSE(fallback.markdown);
    EXPECT_FALSE(fallback.url);
    EXPECT_FALSE(fallback.blockedSource);

    const auto decoded = BrowserAgentService::reader(
        R"({"title":"T","url":"https://a.test/","markdown":"# T","text":"x","truncated":true,)"
        R"("blockedSource":false,"blockReason":null})");
    EXPECT_EQ(decoded.title, "T");
    EXPECT_EQ(decoded.markdown, "# T");
    EXPECT_TRUE(decoded.truncated);
    EXPECT_EQ(decoded.blockedSource, false);
    EXPECT_FALSE(decoded.blockReason);
}

// The reader script sends its outline and its text, each once; the Markdown is the two
// joined and cut to 200,000 UTF-16 code units as the page counts them, never within a
// character. A Markdown the script sent itself stands.
TEST(BrowserAgentTextLimit, TheReadersMarkdownIsItsOutlineFollowedByItsTextCutAsThePageCuts)
{
    const std::string outline = "# T\n\n## Part\n\n";
    const std::string pair = "\xF0\x9F\x93\x9C"; // one character of two code units
    struct Case {
        const char* name;
        std::string outline;
        std::string text;
        std::string markdown;
    };
    const std::vector<Case> cases{
        {"a short page", outline, "Words.", outline + "Words."},
        {"no text", outline, "", outline},
        {"a text that fills the cut", outline, std::string(200'000, 'x'),
         outline + std::string(200'000 - outline.size(), 'x')},
        {"an outline that fills the cut", std::string(200'000, '#'), "Words.",
         std::string(200'000, '#')},
        {"letters of two and three bytes count one unit each", "# \xC3\xA9\n\n",
         std::string(199'996, 'x') + "\xE2\x82\xAC\xE2\x82\xAC",
         "# \xC3\xA9\n\n" + std::string(199'995, 'x')},
        {"a character of two units at the cut is left out whole", outline,
         std::string(200'000 - outline.size() - 1, 'x') + pair,
         outline + std::string(200'000 - outline.size() - 1, 'x')},
        {"a character of two units that ends at the cut stays", outline,
         std::string(200'000 - outline.size() - 2, 'x') + pair + "y",
         outline + std::string(200'000 - outline.size() - 2, 'x') + pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json sent{{"title", "T"},          {"url", "https://a.test/"},
                        {"outline", c.outline},  {"text", c.text},
                        {"truncated", false},    {"blockedSource", false},
                        {"blockReason", nullptr}};
        const auto decoded = BrowserAgentService::reader(sent.dump());
        EXPECT_EQ(decoded.text, c.text);
        ASSERT_TRUE(decoded.markdown);
        EXPECT_EQ(decoded.markdown->size(), c.markdown.size());
        EXPECT_TRUE(*decoded.markdown == c.markdown);
    }

    const auto own = BrowserAgentService::reader(
        R"({"title":"T","markdown":"# Own","outline":"# T\n\n","text":"x","truncated":false})");
    EXPECT_EQ(own.markdown, "# Own");
}

class BrowserAgentPageTests : public ::testing::Test {
protected:
    BrowserAgentPageTests()
        : first({.windowState = WindowHarness::windowWithGroups(1, 2)}),
          second({.windowState = WindowHarness::windowWithGroups(1, 1),
                  .tabRegistry = first.registry})
    {
        first.settle();
        second.settle();
    }

    BrowserAgentWindows windows() const { return {first.model, second.model}; }
    testing::FakeBrowserEngine& engineOf(WindowHarness& window, const Tab& tab)
    {
        window->controller(tab);
        return *window.engine(tab.id);
    }

    WindowHarness first;
    WindowHarness second;
    testing::TemporaryDirectory folder;
};

TEST_F(BrowserAgentPageTests, PageReadingSendsItsScriptsAndShapesTheAnswers)
{
    auto& engine = engineOf(first, first.focusedTab());
    engine.agentScriptAnswer = [](const std::string& script) {
        return Result<std::string>(script.find("const maxBytes") != std::string::npos
                                       ? std::string("<html>\xC3\xA9\xC3\xA9</html>")
                                       : std::string("42"));
    };
    const auto text = dispatch(request("page.text"), windows());
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(text.result->get<BrowserAgentValue::Text>()->value, "42");
    EXPECT_EQ(engine.agentScripts.back(), BrowserAgentService::pageTextScript());
    EXPECT_NE(engine.agentScripts.back().find(
                  "const text = body ? dom.innerText(body).slice(0, 200000) : '';"),
              std::string::npos);
    // A document that has begun and has no text yet is a tab between pages, not a blank
    // page: the script says so and the answer is that the page has not loaded.
    engine.agentScriptAnswer = [](const std::string&) {
        return Result<std::string>(std::string("tavrin-agent-page-between-documents"));
    };
    const auto between = dispatch(request("page.text"), windows());
    ASSERT_TRUE(between.error);
    EXPECT_EQ(between.error->code, "page_not_loaded");
    engine.agentScriptAnswer = [](const std::string& script) {
        return Result<std::string>(script.find("const maxBytes") != std::string::npos
                                       ? std::string("<html>\xC3\xA9\xC3\xA9</html>")
                                       : std::string("42"));
    };

    const auto html = dispatch(request("page.html", {{"maxBytes", "8"}}), windows());
    ASSERT_TRUE(html.ok);
    const auto* result = html.result->get<BrowserAgentHTMLResult>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->html, "<html>\xC3\xA9");
    EXPECT_TRUE(result->truncated);
    EXPECT_EQ(result->maxBytes, 8);
    EXPECT_NE(engine.agentScripts.back().find("const maxBytes = 8;"), std::string::npos)
        << "the page cuts first: " << engine.agentScripts.back();
    EXPECT_FALSE(html.activity);
}

TEST_F(BrowserAgentPageTests, AFailingScriptAnswersJSFailedWithItsDescription)
{
    auto& engine = engineOf(first, first.focusedTab());
    engine.agentScriptAnswer = [](const std::string&) {
        return Result<std::string>::failure(ScriptEvaluationError("TypeError: nope"));
    };
    for (const std::string method : {"page.text", "page.html", "page.reader"}) {
        const auto response = dispatch(request(method), windows());
        ASSERT_FALSE(response.ok) << method;
        EXPECT_EQ(response.error->code, "js_failed");
        EXPECT_EQ(response.error->message, "TypeError: nope");
        EXPECT_EQ(response.id, "p-1");
    }
}

TEST_F(BrowserAgentPageTests, AScreenshotLandsRelativeToCwdAndIsAnnouncedInTheTabsOwnWindow)
{
    const Tab tab = second.focusedTab();
    auto& engine = engineOf(second, tab);
    engine.snapshotAnswer = Result<std::string>(std::string("\x89PNG-bytes"));
    std::filesystem::create_directories(folder / "shots");
    const auto response = dispatch(request("page.screenshot", {{"id", tab.id.uuidString()},
                                                               {"output", "shots/../shot.png"},
                                                               {"cwd", folder.path().string()}}),
                                   windows());
    ASSERT_TRUE(response.ok) << response.error->message;
    EXPECT_EQ(response.result->get<BrowserAgentValue::Ok>()->value, "shots/../shot.png");
    EXPECT_EQ(AtomicFile::read(folder / "shot.png"), "\x89PNG-bytes");
    ASSERT_TRUE(response.activity);
    const auto& event = *response.activity;
    EXPECT_EQ(event.title, "Screenshot captured");
    EXPECT_EQ(event.message, "shot.png");
    EXPECT_EQ(event.category, BrowserAgentActivityCategory::artifact);
    EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::hint);
    EXPECT_EQ(event.tabId, tab.id);
    EXPECT_EQ(event.detail, "shots/../shot.png");
    EXPECT_EQ(event.relatedURL, URL::fileURL(folder / "shot.png").absoluteString());
    ASSERT_EQ(event.suggestedActions.size(), 1u);
    EXPECT_EQ(event.suggestedActions[0].id, "copy");
    EXPECT_EQ(event.suggestedActions[0].title, "Copy Path");
    EXPECT_EQ(event.suggestedActions[0].systemImage, "doc.on.doc");
    ASSERT_EQ(second->agentActivityEvents().size(), 1u);
    EXPECT_EQ(second->agentActivityEvents().front().id, event.id);
    EXPECT_TRUE(first->agentActivityEvents().empty()) << "not the first window's feed";
}

TEST_F(BrowserAgentPageTests, AScreenshotThatCannotBeTakenOrWrittenLeavesNoFile)
{
    const Tab tab = first.focusedTab();
    auto& engine = engineOf(first, tab);
    std::filesystem::create_directories(folder / "a-folder");
    struct Case {
        std::string name;
        std::optional<Result<std::string>> answer;
        std::string output;
        std::string code;
        std::string message; // empty: any
    };
    const std::vector<Case> cases{
        {"not on screen",
         Result<std::string>::failure(PageSnapshotError("The view is not visible.")), "a.png",
         "screenshot_failed", "The view is not visible."},
        {"nothing encoded", Result<std::string>(std::string()), "b.png", "screenshot_failed",
         "Unable to encode screenshot."},
        {"missing folder", Result<std::string>(std::string("png")), "missing/c.png",
         "screenshot_failed", ""},
        {"a folder in the way", Result<std::string>(std::string("png")), "a-folder",
         "screenshot_failed", ""},
        {"no output", Result<std::string>(std::string("png")), "", "invalid_screenshot",
         "Missing tab or output path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.snapshotAnswer = c.answer;
        const auto response = dispatch(
            request("page.screenshot", {{"output", c.output}, {"cwd", folder.path().string()}}),
            windows());
        ASSERT_FALSE(response.ok);
        EXPECT_EQ(response.error->code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(response.error->message, c.message);
        }
        EXPECT_FALSE(response.activity);
    }
    EXPECT_TRUE(first->agentActivityEvents().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "a.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a-folder"));

    const auto unknown = dispatch(
        request("page.screenshot", {{"id", UUID().uuidString()}, {"output", "/tmp/x.png"}}),
        windows());
    EXPECT_EQ(unknown.error->code, "invalid_screenshot");
}

// A picture is of a page the tab shows: before its first page arrives there is none (the
// view's empty starting document would come back as a white picture), and a tab behind
// another is not drawn at all; both answers say what to do instead.
TEST_F(BrowserAgentPageTests, AScreenshotOfATabWithoutAShownPageSaysWhatToDo)
{
    const Tab shown = first.focusedTab();
    Tab behind;
    for (const Tab& tab : first->windowState().allTabs()) {
        if (tab.id != shown.id) {
            behind = tab;
        }
    }
    ASSERT_NE(behind.id, shown.id);
    auto& shownEngine = engineOf(first, shown);
    auto& behindEngine = engineOf(first, behind);
    shownEngine.snapshotAnswer = Result<std::string>(std::string("png"));
    behindEngine.snapshotAnswer = Result<std::string>(std::string("png"));
    struct Case {
        std::string name;
        UUID tabID;
        bool hasLoadedPage;
        std::string code;
        std::string messagePart;
    };
    const std::vector<Case> cases{
        {"the first page has not arrived", shown.id, false, "page_not_loaded",
         std::string(BrowserAgentService::pageNotLoadedMessage)},
        {"behind another tab", behind.id, true, "screenshot_failed", "tab.select"},
        {"behind another tab, not loaded either", behind.id, false, "page_not_loaded",
         std::string(BrowserAgentService::pageNotLoadedMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shownEngine.hasLoadedPageAnswer = behindEngine.hasLoadedPageAnswer = c.hasLoadedPage;
        const auto response =
            dispatch(request("page.screenshot", {{"id", c.tabID.uuidString()},
                                                 {"output", (folder / "shot.png").string()}}),
                     windows());
        ASSERT_FALSE(response.ok);
        EXPECT_EQ(response.error->code, c.code);
        EXPECT_NE(response.error->message.find(c.messagePart), std::string::npos)
            << response.error->message;
        EXPECT_FALSE(response.activity);
        EXPECT_FALSE(std::filesystem::exists(folder / "shot.png"));
    }
    EXPECT_TRUE(first->agentActivityEvents().empty());

    // The shown, loaded tab is pictured.
    shownEngine.hasLoadedPageAnswer = true;
    const auto taken = dispatch(request("page.screenshot", {{"id", shown.id.uuidString()},
                                                            {"output", (folder / "shot.png").string()}}),
                                windows());
    ASSERT_TRUE(taken.ok) << taken.error->message;
    EXPECT_EQ(AtomicFile::read(folder / "shot.png"), "png");
}

TEST(BrowserAgentFiles, NamesResolveAgainstCwdElseHome)
{
    const std::filesystem::path home = "/home/u";
    struct Case {
        std::string name;
        std::optional<std::string> cwd;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"shot.png", std::nullopt, "/home/u/shot.png"},
        {"shot.png", "", "/home/u/shot.png"},
        {"shot.png", "/work/p", "/work/p/shot.png"},
        {"shot.png", "proj", "/home/u/proj/shot.png"},
        {"/abs/shot.png", "/work/p", "/abs/shot.png"},
        {"../up/./shot.png", "/work/p", "/work/up/shot.png"},
        {"~/shot.png", std::nullopt, "/home/u/~/shot.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agentfiles::resolve(c.name, c.cwd, home), c.expected) << c.name;
    }
}

TEST(BrowserAgentFiles, ANameOrFolderWithANULNamesNoFile)
{
    const std::filesystem::path home = "/home/u";
    EXPECT_EQ(agentfiles::resolve(std::string("notes.txt\0.md", 13), std::nullopt, home),
              std::nullopt);
    EXPECT_EQ(agentfiles::resolve(std::string("\0", 1), "/work/p", home), std::nullopt);
    EXPECT_EQ(agentfiles::resolve("notes.md", std::string("/work\0/p", 8), home), std::nullopt);
}

// The person's press stands while an agent only reads the tab: each method's first
// script goes to the page as a read or as an act, and only an act may void a press.
TEST(BrowserAgentScriptEffects, OnlyScriptsThatActOnThePageAreSentAsActs)
{
    using Effect = BrowserEngine::AgentScriptEffect;
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        Effect effect;
    };
    const std::vector<Case> cases{
        {"page.text", {}, Effect::reads},
        {"page.html", {}, Effect::reads},
        {"page.reader", {}, Effect::reads},
        {"page.snapshot", {}, Effect::reads},
        {"page.observe", {}, Effect::reads},
        {"page.inspect", {}, Effect::reads},
        {"tab.wait", {}, Effect::reads},
        {"dom.query", {{"selector", "a"}}, Effect::reads},
        {"dom.html", {{"selector", "a"}}, Effect::reads},
        {"act.click", {{"selector", "#go"}}, Effect::acts},
        {"act.type", {{"selector", "#field"}, {"text", "x"}}, Effect::acts},
        {"act.fill", {{"selector", "#field"}, {"text", "x"}}, Effect::acts},
        {"act.press", {{"key", "Enter"}}, Effect::acts},
        {"dom.click", {{"selector", "#go"}}, Effect::acts},
        {"dom.type", {{"selector", "#field"}, {"text", "x"}}, Effect::acts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        testing::BrowserAgentServiceHarness agent;
        const Tab tab = agent.window.focusedTab();
        testing::FakeBrowserEngine& engine = agent.showPage(tab, testing::ProbeJSON());
        auto params = c.params;
        params["id"] = tab.id.uuidString();
        agent.send(testing::agentRequest(c.method, params));
        agent.advance(1);
        ASSERT_FALSE(engine.agentScriptEffects.empty());
        EXPECT_EQ(engine.agentScriptEffects.front(), c.effect);
        if (c.effect == Effect::reads) {
            EXPECT_EQ(std::count(engine.agentScriptEffects.begin(), engine.agentScriptEffects.end(),
                                 Effect::acts),
                      0);
        }
    }
}

} // namespace
} // namespace tavrin
