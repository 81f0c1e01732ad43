// Page mutations on fake engines: where the named files are read from and what is refused,
// the scripts that reach the page, the answers, and the window that hears of each change.

#include "Application/Agent/BrowserAgentService.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace tavrin {
namespace {

using testing::WindowHarness;

// Runs the mutation methods against fake engines that record each script they are given and reply
// with a preset answer. File reading and overlay styling are checked by calling the service's
// static functions directly; the rest goes through the fixture's dispatch, which sends a request
// with two windows and returns the one response. Tests then compare that response, the last
// recorded script and the feeds of both windows. A test must set the fixture's answer before
// dispatching, because the engine reads it while the script runs.
BrowserAgentRequest request(std::string method, std::map<std::string, std::string> params = {})
{
    return {"m-1", std::move(method), std::move(params), std::nullopt};
}

TEST(BrowserAgentMutationFiles, NamedFilesAreReadByTheAgentFileRules)
{
    testing::TemporaryDirectory folder;
    const auto home = folder / "home";
    const auto work = folder / "work";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
    // The same file name exists in both folders with different text, so the text that comes back
    // tells which folder was used.
    testing::writeFile(work / "out.md", "from work");
    testing::writeFile(home / "out.md", "from home");
    testing::writeFile(folder / "x.md", "from above");
    // Plain ASCII, so nothing but its size can be the reason for refusing it.
    testing::writeFile(work / "big.md", std::string(5'000'001, 'a'));
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence. Here
    // the file ends right after it, which makes the text invalid.
    testing::writeFile(work / "latin1.md", "caf\xe9");
    testing::writeFile(work / "empty.md", "");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that simply
    // opened it would hang the test. The assertion matters because without the pipe the case would
    // only repeat the one for a missing file.
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    const std::string cwd = work.string();
    struct Case {
        const char* what;
        std::map<std::string, std::string> params;
        // nullopt means the file was refused, while an empty string means it was read and holds
        // nothing. The "empty file" case depends on keeping the two apart.
        std::optional<std::string> text;
    };
    // Relative names are joined to cwd, or to home when cwd is absent or empty. So "../x.md" with
    // cwd at work leads to x.md in the parent folder, and "." leads to work itself, which is
    // refused as a folder.
    const Case cases[] = {
        {"relative to cwd", {{"file", "out.md"}, {"cwd", cwd}}, "from work"},
        {"no cwd: home", {{"file", "out.md"}}, "from home"},
        {"empty cwd: home", {{"file", "out.md"}, {"cwd", ""}}, "from home"},
        {"absolute ignores cwd", {{"file", (work / "out.md").string()}, {"cwd", home.string()}},
         "from work"},
        {"dot dot", {{"file", "../x.md"}, {"cwd", cwd}}, "from above"},
        {"empty file", {{"file", "empty.md"}, {"cwd", cwd}}, ""},
        {"missing", {{"file", "nothing.md"}, {"cwd", cwd}}, std::nullopt},
        {"no name", {{"cwd", cwd}}, std::nullopt},
        {"empty name", {{"file", ""}, {"cwd", cwd}}, std::nullopt},
        {"a folder", {{"file", "."}, {"cwd", cwd}}, std::nullopt},
        {"a FIFO with no writer", {{"file", "pipe"}, {"cwd", cwd}}, std::nullopt},
        {"beyond the size limit", {{"file", "big.md"}, {"cwd", cwd}}, std::nullopt},
        {"not UTF-8", {{"file", "latin1.md"}, {"cwd", cwd}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserAgentService::textFromFileParameter(request("page.replaceText", c.params),
                                                             "file", home),
                  c.text)
            << c.what;
    }
}

// Sets up two windows and keeps one tab of the second as the target. Members are destroyed in
// reverse order, so the service, declared last, goes before the windows whose models it was given.
class BrowserAgentMutationTests : public ::testing::Test {
protected:
    BrowserAgentMutationTests()
        : other({.windowState = WindowHarness::windowWithGroups(1, 1)}),
          window({.windowState = WindowHarness::windowWithGroups(1, 2)})
    {
        // The window has to settle before its focused tab is read. The controller is requested
        // before the engine is looked up, and its result is dropped because only the call matters
        // here.
        window.settle();
        tab = window.focusedTab();
        window->controller(tab);
        engine = window.engine(tab.id);
        // The lambda reads the member at the time of each call, so a test changes the page's reply
        // by assigning to answer, without installing a new handler.
        engine->agentScriptAnswer = [this](const std::string&) { return answer; };
        // A line break, double quotes and a closing script tag are what a script literal has to
        // escape, so this one file exercises all three.
        testing::writeFile(folder / "note.md", "Line one\nLine \"two\" </script>");
        testing::writeFile(folder / "panel.html", "<p onclick=\"x()\">Panel</p>");
    }

    // The tab lives in the second window of the list.
    BrowserAgentResponse dispatch(std::string method, std::map<std::string, std::string> params)
    {
        // emplace leaves an existing key alone, so a case can supply its own id or cwd. This is
        // how the unknown tab's id gets through to the service.
        params.emplace("id", tab.id.uuidString());
        params.emplace("cwd", folder.path().string());
        // Answers are collected in a list so that a callback that is never called, or is called
        // twice, fails the count below. The count is taken right after handle returns, so the
        // answer has to arrive before then.
        std::vector<BrowserAgentResponse> answers;
        service.handle(request(std::move(method), std::move(params)), {other.model, window.model},
                       "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
        EXPECT_EQ(answers.size(), 1u);
        // front() on an empty list is undefined, so a missing answer becomes a failure response
        // that the calling test can still inspect.
        return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                               : answers.front();
    }
    const std::vector<BrowserAgentActivityEvent>& feed(const WindowHarness& harness) const
    {
        return harness->agentActivityEvents();
    }
    std::string lastScript() const
    {
        // With no script recorded the result is empty, so a search for an expected part fails as
        // an ordinary check.
        return engine->agentScripts.empty() ? std::string() : engine->agentScripts.back();
    }

    testing::TemporaryDirectory folder;
    WindowHarness other;
    WindowHarness window;
    Tab tab;
    testing::FakeBrowserEngine* engine = nullptr;
    Result<std::string> answer = Result<std::string>(std::string());
    BrowserAgentService service;
};

TEST_F(BrowserAgentMutationTests, EachMethodAnswersItsWordAndTellsTheTabsOwnWindow)
{
    struct Case {
        const char* method;
        std::map<std::string, std::string> params;
        const char* word;
        std::vector<std::string> inScript;
    };
    // The note as a string literal inside the script: the line break becomes \n, each quote gets a
    // backslash, and "</" becomes "<\/". JavaScript reads "\/" as a plain slash, so the page still
    // receives the text of the file.
    const std::string note = "\"Line one\\nLine \\\"two\\\" <\\/script>\"";
    // The last case matches no element, yet it counts as a successful response: "not_found" is the
    // page's own word and is published like the others.
    const std::vector<Case> cases{
        {"page.replaceText", {{"selector", "#a"}, {"file", "note.md"}}, "replaced",
         {"data-tavrin-mutated', 'replace-text'", "dom.setInnerText(element, " + note + ")"}},
        {"page.annotate", {{"selector", "#a"}, {"markdownFile", "note.md"}}, "annotated",
         {"'aside'", "'annotation'", "'afterend'", "system-ui", "innerText = " + note}},
        {"page.highlight", {{"selector", "#a"}, {"label", "Look here"}}, "highlighted",
         {"'highlight-label'", "\"Look here\"", "outlineOffset = '3px'"}},
        {"page.overlay", {{"htmlFile", "panel.html"}}, "overlayed",
         {"'agent-html'", "mode: 'closed'", "setAttribute('sandbox', '')", "srcdoc"}},
        {"page.highlight", {{"selector", "#gone"}}, "not_found", {"dom.first(\"#gone\")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        answer = Result<std::string>(std::string(c.word));
        // The feed keeps growing from case to case, so each one is measured against its size just
        // before the request.
        const auto before = feed(window).size();
        const auto response = dispatch(c.method, c.params);
        // Stops here on a failure, since the result read on the next line is present only in a
        // successful response.
        ASSERT_TRUE(response.ok) << response.error->message;
        const auto* result = response.result->get<BrowserAgentActionResult>();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(*result, (BrowserAgentActionResult{.status = c.word, .navigated = false}));
        for (const auto& part : c.inScript) {
            EXPECT_NE(lastScript().find(part), std::string::npos) << part << "\n" << lastScript();
        }
        ASSERT_TRUE(response.activity);
        const auto& event = *response.activity;
        EXPECT_EQ(event.category, BrowserAgentActivityCategory::page);
        EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::hint);
        EXPECT_EQ(event.title, "Page augmented");
        EXPECT_EQ(event.message, c.word);
        EXPECT_EQ(event.tabId, tab.id);
        EXPECT_EQ(event.detail, c.method);
        EXPECT_FALSE(event.relatedURL);
        EXPECT_FALSE(event.artifactId);
        ASSERT_EQ(event.suggestedActions.size(), 2u);
        EXPECT_EQ(event.suggestedActions[0],
                  (BrowserAgentActivityAction{.id = "open", .title = "Show Tab",
                                              .systemImage = "arrow.up.forward.square"}));
        EXPECT_EQ(event.suggestedActions[1],
                  (BrowserAgentActivityAction{.id = "copy", .title = "Copy Details",
                                              .systemImage = "doc.on.doc"}));
        // The tab's own window hears of it, not the first window of the list.
        ASSERT_EQ(feed(window).size(), before + 1);
        // Looks for the event by id anywhere in the feed, so the check does not depend on whether
        // new events go to the front or the back.
        EXPECT_TRUE(std::any_of(feed(window).begin(), feed(window).end(),
                                [&](const auto& shown) { return shown.id == event.id; }));
        EXPECT_TRUE(feed(other).empty());
    }
}

TEST_F(BrowserAgentMutationTests, TheHighlightAddsABadgeOnlyForALabel)
{
    // A missing label and an empty one must behave alike: the outline is drawn and no badge is
    // created.
    for (const auto& params : std::vector<std::map<std::string, std::string>>{
             {{"selector", "#a"}}, {{"selector", "#a"}, {"label", ""}}}) {
        dispatch("page.highlight", params);
        EXPECT_EQ(lastScript().find("highlight-label"), std::string::npos);
        EXPECT_NE(lastScript().find("outline"), std::string::npos);
    }
}

TEST_F(BrowserAgentMutationTests, TheOverlayPlacementPicksTheStyleExactly)
{
    struct Case {
        std::optional<std::string> placement;
        std::string container;
        std::string frame;
    };
    // Placement names are compared with case, so "Modal" does not match "modal" and gets the side
    // panel, just as a missing placement does. Only the inline frame has a height of its own,
    // 60vh; the others fill their container.
    const Case cases[] = {
        {std::nullopt, "width:min(420px,42vw);height:100vh", "height:100%"},
        {"side", "width:min(420px,42vw);height:100vh", "height:100%"},
        {"modal", "inset:8vh 10vw", "height:100%"},
        {"Modal", "width:min(420px,42vw);height:100vh", "height:100%"},
        {"inline", "display:block;margin:16px", "height:60vh"},
    };
    for (const Case& c : cases) {
        // The path is absolute because this test calls overlayScript directly, without dispatch to
        // add a cwd.
        std::map<std::string, std::string> params{{"htmlFile", (folder / "panel.html").string()}};
        if (c.placement) {
            params["placement"] = *c.placement;
        }
        const auto script = BrowserAgentService::overlayScript(request("page.overlay", params));
        ASSERT_TRUE(script);
        EXPECT_NE(script->find(c.container), std::string::npos) << c.placement.value_or("-");
        EXPECT_NE(script->find(c.frame), std::string::npos) << c.placement.value_or("-");
        // The agent's HTML never becomes markup of the page's own document.
        EXPECT_EQ(script->find("innerHTML"), std::string::npos);
        // A sandboxed frame runs scripts only when its sandbox attribute carries this token, so
        // the token must not appear anywhere in the script.
        EXPECT_EQ(script->find("allow-scripts"), std::string::npos);
        EXPECT_NE(script->find("<p onclick=\\\"x()\\\">Panel<\\/p>"), std::string::npos)
            << "the HTML travels only as a string literal";
    }
}

TEST_F(BrowserAgentMutationTests, MissingInputsAndFailuresPublishNothing)
{
    // Registers a current snapshot for the tab with one heading, whose reference is "e1" and whose
    // selector is "#h". It has to come first: the stale case uses the same valid reference, so
    // only its old snapshotId can be what gets it refused.
    service.snapshot(Json{{"protocolVersion", 2}, {"title", "T"}, {"url", "https://a.test/"},
                          {"text", ""}, {"blockedSource", false},
                          {"headings", Json::array({Json{{"nodeId", "n0"}, {"tag", "h1"},
                                                         {"text", "h"}, {"selector", "#h"}}})}}
                         .dump(),
                     tab.id);
    struct Case {
        const char* what;
        const char* method;
        std::map<std::string, std::string> params;
        const char* code;
        const char* message;
    };
    const std::string unknownTab = UUID().uuidString();
    // The two last cases fix the order of the overlay's checks. With the HTML missing the answer
    // is invalid_mutation even though the tab is unknown too; once the HTML can be read, the same
    // unknown tab gives tab_not_found.
    const Case cases[] = {
        {"missing file", "page.replaceText", {{"selector", "#a"}, {"file", "none.md"}},
         "invalid_mutation", "Missing mutation input."},
        {"no file parameter", "page.annotate", {{"selector", "#a"}}, "invalid_mutation",
         "Missing mutation input."},
        {"no target", "page.replaceText", {{"file", "note.md"}}, "invalid_mutation",
         "Missing mutation input."},
        {"stale snapshot", "page.replaceText",
         {{"ref", "e1"}, {"snapshotId", "snapshot-old"}, {"file", "note.md"}},
         "invalid_mutation", "Missing mutation input."},
        {"unknown tab", "page.highlight", {{"selector", "#a"}, {"id", unknownTab}},
         "invalid_mutation", "Missing mutation input."},
        {"overlay without HTML, unknown tab", "page.overlay",
         {{"htmlFile", "none.html"}, {"id", unknownTab}}, "invalid_mutation",
         "Missing mutation input."},
        {"overlay with HTML, unknown tab", "page.overlay",
         {{"htmlFile", "panel.html"}, {"id", unknownTab}}, "tab_not_found", "Tab not found."},
    };
    for (const Case& c : cases) {
        // Comparing the number of scripts before and after shows that a refused request stops
        // before anything reaches the engine.
        const auto scripts = engine->agentScripts.size();
        const auto response = dispatch(c.method, c.params);
        ASSERT_FALSE(response.ok) << c.what;
        EXPECT_EQ(response.error->code, c.code) << c.what;
        EXPECT_EQ(response.error->message, c.message) << c.what;
        EXPECT_FALSE(response.activity) << c.what;
        EXPECT_EQ(engine->agentScripts.size(), scripts) << c.what << ": nothing ran";
    }
    // The current reference resolves to the kept selector.
    answer = Result<std::string>(std::string("replaced"));
    // Without a snapshotId the reference is looked up in the tab's current snapshot, so "e1"
    // becomes "#h" in the script.
    EXPECT_TRUE(dispatch("page.replaceText", {{"ref", "e1"}, {"file", "note.md"}}).ok);
    EXPECT_NE(lastScript().find("\"#h\""), std::string::npos);

    // The error comes from the preset answer, not from parsing the selector. The test checks that
    // an engine failure turns into js_failed with its message unchanged and with no activity.
    answer = Result<std::string>::failure(ScriptEvaluationError("SyntaxError: bad selector"));
    const auto failed = dispatch("page.highlight", {{"selector", "[["}});
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.error->code, "js_failed");
    EXPECT_EQ(failed.error->message, "SyntaxError: bad selector");
    EXPECT_FALSE(failed.activity);
    EXPECT_EQ(feed(window).size(), 1u) << "only the replacement was published";
    EXPECT_TRUE(feed(other).empty());
}

} // namespace
} // namespace tavrin
