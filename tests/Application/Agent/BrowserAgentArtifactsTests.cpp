// "artifact.create", "artifact.update", the research methods and the browser links, on
// real window models over fake engines and temporary folders.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace tavrin {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::WindowHarness;
using testing::writeFile;

using Params = std::map<std::string, std::string>;

// Sends agent calls to one service and checks both the answer and what the call left behind: files
// on disk, registry entries, tabs and groups in the window, and published activity events. The
// constructor connects the registry to the service, and the registry asks a callback for its
// search folders, which returns discoveryBase. Tests usually pass cwd as the caller's folder, so
// what is made there lies outside the folder the callback reports. Parameters go through answer,
// which expects one response, and artifactOf or tabsOf then unpacks the payload. Tests that stand
// for a later run build a second registry with the same callback and look up the same id.
class BrowserAgentArtifactsTests : public ::testing::Test {
protected:
    // The callback captures this and reads discoveryBase when it is called, not when it is stored.
    // Members are built in declaration order and destroyed in reverse, so the folders must stay
    // declared above the registry, and the registry above the service that uses it.
    BrowserAgentArtifactsTests()
        : registry([this] { return std::vector<std::filesystem::path>{discoveryBase.path()}; }),
          window({.windowState = WindowHarness::windowWithGroups(1, 1), .withLibrary = false})
    {
        // Tests look up ids in registry right after a call to the service, so both must work on
        // this same object. It has to be connected before the first artifact call.
        service.useArtifactRegistry(registry);
    }

    // Every answer of the call (exactly one expected).
    std::vector<BrowserAgentResponse> call(const std::string& method, Params params,
                                           const BrowserAgentWindows& windows)
    {
        // The callback writes to this local by reference and the vector is returned as soon as
        // handle returns. A response delivered later would therefore be missed here and would also
        // write to a dead variable, so these tests depend on handle answering before it returns.
        std::vector<BrowserAgentResponse> answers;
        service.handle({"r-1", method, std::move(params), std::nullopt}, windows, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
        return answers;
    }
    BrowserAgentResponse answer(const std::string& method, Params params)
    {
        // The short form runs the call with the fixture's window as the one open window. Tests
        // about no window or several windows use the longer overload.
        return answer(method, std::move(params), {window.model});
    }
    BrowserAgentResponse answer(const std::string& method, Params params,
                                const BrowserAgentWindows& windows)
    {
        const auto answers = call(method, std::move(params), windows);
        // EXPECT is used because the ASSERT macros need a function that returns void. The test
        // thus goes on after a wrong count, and the placeholder failure with code "none" keeps
        // front() from being called on an empty vector.
        EXPECT_EQ(answers.size(), 1u) << method;
        return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                               : answers.front();
    }
    static BrowserAgentArtifact artifactOf(const BrowserAgentResponse& response)
    {
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        // The result is read only when ok is set. On a failure or another payload type the caller
        // gets a default record, so its comparisons fail with readable messages instead of
        // dereferencing null.
        const auto* artifact = response.ok ? response.result->get<BrowserAgentArtifact>() : nullptr;
        return artifact ? *artifact : BrowserAgentArtifact{};
    }
    // Counts the events of the fixture's window only. The arrow is the harness's own operator,
    // since window is an object and not a pointer.
    std::size_t eventCount() const { return window->agentActivityEvents().size(); }
    // Creates a Markdown artifact under `cwd` holding `bytes`.
    BrowserAgentArtifact created(const std::string& bytes, Params extra = {})
    {
        writeFile(cwd / "source.md", bytes);
        Params params{{"file", "source.md"}, {"cwd", cwd.path().string()}};
        // std::map::merge moves over only keys that params lacks, so extra can add "title" or
        // "type" but cannot replace "file" or "cwd". With {"type", "html"} the source is still
        // named source.md and the artifact becomes HTML.
        params.merge(extra);
        return artifactOf(answer("artifact.create", params));
    }

    // Used as the caller's folder: relative "file" values resolve against the "cwd" parameter, and
    // new artifact folders go below it.
    TemporaryDirectory cwd;
    // The single folder the registry's callback reports. A test that wants an artifact found by
    // searching the disk puts it here.
    TemporaryDirectory discoveryBase;
    TavrinArtifactRegistry registry;
    BrowserAgentService service;
    WindowHarness window;
};

// One refused call and the exact error expected. The name normally labels the failing row in the
// output, but the link test at the end stores the method to call in it.
struct FailureCase {
    const char* name;
    Params params;
    std::string code;
    std::string message;
};

TEST_F(BrowserAgentArtifactsTests, CreateRefusesBadSourcesBeforeMakingAnything)
{
    writeFile(cwd / "notes.txt", "x");
    writeFile(cwd / "README", "x");
    writeFile(cwd / "page.md", "x");
    // One byte more than the cap of 5,000,000. The next test accepts a file of exactly 5,000,000
    // bytes, so the two together pin the limit as inclusive.
    writeFile(cwd / "big.md", std::string(5'000'001, 'a'));
    // A plain blocking open of a FIFO for reading waits until a writer appears, and none ever does
    // here, so such a read would hang the test. The ASSERT matters because without the pipe the
    // row would meet a missing file instead.
    ASSERT_EQ(::mkfifo((cwd / "pipe.md").c_str(), 0600), 0);
    const std::string folder = cwd.path().string();
    // Each row has one thing wrong. A type that is present but empty is refused even though
    // page.md alone would give markdown, so empty does not count as absent. The strings with a NUL
    // need an explicit length, because the constructor from a C string stops at the NUL:
    // "notes.txt" is 9 bytes, the NUL 1 and ".md" 3, which makes 13.
    const std::vector<FailureCase> cases = {
        {"no file", {{"cwd", folder}}, "invalid_artifact", "Missing artifact file."},
        {"empty file", {{"file", ""}, {"cwd", folder}}, "invalid_artifact", "Missing artifact file."},
        {"missing", {{"file", "none.md"}, {"cwd", folder}}, "file_not_found", "Artifact file not found."},
        {"empty type", {{"file", "page.md"}, {"type", ""}, {"cwd", folder}}, "unsupported_artifact",
         "Artifact type must be markdown or html."},
        {"txt without type", {{"file", "notes.txt"}, {"cwd", folder}}, "unsupported_artifact",
         "Artifact type must be markdown or html."},
        {"no extension", {{"file", "README"}, {"cwd", folder}}, "unsupported_artifact",
         "Artifact type must be markdown or html."},
        {"over the cap", {{"file", "big.md"}, {"cwd", folder}}, "payload_too_large",
         "Artifact exceeds 5000000 bytes."},
        {"a FIFO, refused without waiting", {{"file", "pipe.md"}, {"cwd", folder}}, "artifact_failed",
         "Artifact file is not a regular file."},
        {"an endless device", {{"file", "/dev/zero"}, {"type", "md"}, {"cwd", folder}},
         "artifact_failed", "Artifact file is not a regular file."},
        // The file system would stop at the NUL and copy notes.txt.
        {"a NUL in the name", {{"file", std::string("notes.txt\0.md", 13)}, {"cwd", folder}},
         "invalid_artifact", "Missing artifact file."},
        {"a NUL in the folder", {{"file", "page.md"}, {"cwd", folder + std::string("\0/x", 3)}},
         "invalid_artifact", "Missing artifact file."},
    };
    for (const FailureCase& test : cases) {
        const BrowserAgentResponse response = answer("artifact.create", test.params);
        EXPECT_FALSE(response.ok) << test.name;
        // This stops the test before the lines below dereference an empty error.
        ASSERT_TRUE(response.error) << test.name;
        EXPECT_EQ(response.error->code, test.code) << test.name;
        EXPECT_EQ(response.error->message, test.message) << test.name;
        EXPECT_FALSE(response.activity) << test.name;
    }
    // Checked once after the loop, so a single refused call that published an event or left a
    // folder behind fails the test.
    EXPECT_EQ(eventCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(cwd / ".tavrin")) << "no artifact folder was made";
}

TEST_F(BrowserAgentArtifactsTests, CreateTakesTheTypeFromTheParameterOrTheExtension)
{
    // The bytes include a NUL and sequences that are not valid UTF-8, so a copy that went through
    // C strings or text conversion would differ from the source. The length is 3 escaped bytes
    // plus 10 characters, 13 in all; without it the string would end after the first byte.
    const std::string binary("\xff\x00\x80 not utf-8", 13);
    writeFile(cwd / "a.txt", binary);
    writeFile(cwd / "b.MARKDOWN", "# b");
    writeFile(cwd / "c.htm", "<p>c</p>");
    writeFile(cwd / "exact.md", std::string(5'000'000, 'e'));
    struct Case {
        Params params;
        std::string type;
        std::string index;
    };
    // The type word and the extension are both matched without regard to case, and short forms map
    // to the full name: "MD" gives markdown and "Htm" gives html. The parameter also makes a.txt
    // acceptable, which the test above refuses when no type is given.
    const std::vector<Case> cases = {
        {{{"file", "a.txt"}, {"type", "MD"}}, "markdown", "index.md"},
        {{{"file", "a.txt"}, {"type", "Htm"}}, "html", "index.html"},
        {{{"file", "a.txt"}, {"type", "markdown"}}, "markdown", "index.md"},
        {{{"file", "b.MARKDOWN"}}, "markdown", "index.md"},
        {{{"file", "c.htm"}}, "html", "index.html"},
        {{{"file", "exact.md"}}, "markdown", "index.md"},
    };
    // The case is taken by value because the loop adds "cwd" to its parameters, which the const
    // list would not allow.
    for (Case test : cases) {
        test.params["cwd"] = cwd.path().string();
        const std::string source = (cwd / test.params["file"]).string();
        const BrowserAgentArtifact artifact = artifactOf(answer("artifact.create", test.params));
        EXPECT_EQ(artifact.type, test.type) << source;
        EXPECT_EQ(std::filesystem::path(artifact.path.value_or("")).filename(), test.index) << source;
        // The record's sourcePath names the copy inside the artifact folder, not the file the
        // agent passed, so this compares the copy with the original.
        EXPECT_EQ(readFile(artifact.sourcePath), readFile(source)) << "copied byte for byte";
        EXPECT_EQ(registry.artifact(artifact.artifactId)->type, test.type);
    }
}

TEST_F(BrowserAgentArtifactsTests, CreateCopiesRegistersOpensAndPublishes)
{
    // The agent's folder is one level below the file. "../report.md" thus resolves to cwd /
    // "report.md", while the artifact folder is made under work, which shows that the location
    // follows "cwd" and not the source file.
    std::filesystem::create_directories(cwd / "work");
    writeFile(cwd / "report.md", "# Report");
    // A title of only white space counts as no title, so the name falls back to the file name
    // without its extension: "report.md" gives "report".
    const BrowserAgentResponse response =
        answer("artifact.create", {{"file", "../report.md"},
                                   {"cwd", (cwd / "work").string()},
                                   {"title", "  \n "},
                                   {"open", "tab"}});
    const BrowserAgentArtifact artifact = artifactOf(response);
    // The id is generated, so the full comparison below has to take it from the answer itself. Its
    // form is checked here first, otherwise a malformed id would simply match itself.
    ASSERT_TRUE(TavrinArtifactRegistry::isArtifactID(artifact.artifactId)) << artifact.artifactId;
    const auto index = TavrinArtifactRegistry::artifactFolder(cwd / "work", artifact.artifactId) /
                       "index.md";
    const std::string url = "tavrin://artifact/" + artifact.artifactId;
    EXPECT_EQ(artifact, (BrowserAgentArtifact{.artifactId = artifact.artifactId,
                                              .title = "report",
                                              .type = "markdown",
                                              .sourcePath = index.string(),
                                              .path = index.string(),
                                              .url = url,
                                              .opened = true,
                                              .openDisposition = "tab"}));
    EXPECT_EQ(readFile(index), "# Report");
    EXPECT_EQ(window.focusedTab().url, URL::parse(url)) << "opened in a new tab";
    EXPECT_EQ(*registry.artifact(artifact.artifactId),
              (TavrinRegisteredArtifact{artifact.artifactId, "report", "markdown", URL::fileURL(index)}));

    ASSERT_TRUE(response.activity);
    const BrowserAgentActivityEvent& event = *response.activity;
    EXPECT_EQ(event.category, BrowserAgentActivityCategory::artifact);
    EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::hint);
    EXPECT_EQ(event.title, "Artifact created");
    EXPECT_EQ(event.message, "report");
    // Only the "open" action carries the address. Actions are compared as a list, so their order
    // is part of the expectation.
    EXPECT_EQ(event.suggestedActions,
              (std::vector<BrowserAgentActivityAction>{
                  {.id = "open", .title = "Show", .systemImage = "arrow.up.forward.square", .url = url},
                  {.id = "pin", .title = "Pin", .systemImage = "pin"}}));
    EXPECT_EQ(event.artifactId, artifact.artifactId);
    // The event names no tab even though the artifact was just opened in one. Compare the update
    // event, which does name a tab when one already shows the artifact.
    EXPECT_FALSE(event.tabId);
    EXPECT_EQ(event.relatedURL, url);
    EXPECT_EQ(event.detail, index.string());
    ASSERT_EQ(eventCount(), 1u);
    EXPECT_EQ(window->agentActivityEvents().front(), event) << "published on the first window";

    // An absolute file with a cwd: read there, the folder still goes under the cwd.
    const BrowserAgentArtifact absolute = artifactOf(answer(
        "artifact.create",
        {{"file", (cwd / "report.md").string()}, {"cwd", (cwd / "work").string()}, {"title", " Plan "}}));
    // Spaces around a title are trimmed before it is stored, so " Plan " becomes "Plan".
    EXPECT_EQ(absolute.title, "Plan");
    // Two steps up from the index file: the first parent is the folder named after the id, the
    // second is the shared artifacts folder.
    EXPECT_EQ(std::filesystem::path(absolute.sourcePath).parent_path().parent_path(),
              cwd / "work" / ".tavrin" / "artifacts");
}

TEST_F(BrowserAgentArtifactsTests, OpenWordsOtherThanSplitAndTabOpenNothing)
{
    struct Case {
        std::string open;
        bool withWindow;
        bool opened;
        std::string disposition;
    };
    // The disposition repeats the word the caller sent, even when nothing could be opened. Only
    // "split" with a window opens something here. Without a window the artifact is still created
    // and the call succeeds with opened set to false.
    const std::vector<Case> cases = {
        {"split", false, false, "split"},
        {"new-tab", true, false, "new-tab"},
        {"", true, false, ""},
        {"split", true, true, "split"},
    };
    writeFile(cwd / "a.md", "a");
    for (const Case& test : cases) {
        // Taken anew for each row, because a successful split leaves its extra group in the window
        // for the rows that follow.
        const std::size_t groups = window->windowState().groups.size();
        const BrowserAgentWindows windows =
            test.withWindow ? BrowserAgentWindows{window.model} : BrowserAgentWindows{};
        const BrowserAgentArtifact artifact = artifactOf(answer(
            "artifact.create", {{"file", "a.md"}, {"cwd", cwd.path().string()}, {"open", test.open}},
            windows));
        EXPECT_EQ(artifact.opened, test.opened) << test.open;
        EXPECT_EQ(artifact.openDisposition, test.disposition) << test.open;
        EXPECT_EQ(window->windowState().groups.size(), groups + (test.opened ? 1 : 0)) << test.open;
    }
    const BrowserAgentArtifact none =
        artifactOf(answer("artifact.create", {{"file", "a.md"}, {"cwd", cwd.path().string()}}));
    // A missing "open" is reported as "none", while the empty word in the list above comes back as
    // empty, so the two inputs stay distinguishable.
    EXPECT_EQ(none.openDisposition, "none");
}

TEST_F(BrowserAgentArtifactsTests, UpdateRefusesIdsThatAreNotTheBrowsersOwn)
{
    writeFile(cwd / "new.md", "new");
    // Index files an id with ".." or "/" would reach.
    const auto victim = discoveryBase / "victim";
    std::filesystem::create_directories(victim);
    writeFile(victim / "index.md", "keep");
    const std::string artifacts = (discoveryBase / ".tavrin" / "artifacts").string();
    // The folder must exist for "../../victim" to resolve on disk: from .tavrin/artifacts two
    // levels up is discoveryBase, and below it lies victim. Without it the id would fail merely
    // because the path leads nowhere, and the test would prove little.
    std::filesystem::create_directories(artifacts);
    // The folder under this lower-case id really exists and holds an index file, so the refusal
    // has to come from the form of the id and not from a missing folder.
    const std::string lower = "artifact-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    std::filesystem::create_directories(artifacts + "/" + lower);
    writeFile(artifacts + "/" + lower + "/index.md", "keep");
    const std::string folder = cwd.path().string();
    // The slash row makes the id an absolute path, and std::filesystem's operator/ drops the left
    // side when the right side is absolute, so a plain join would land in victim. The last row is
    // well formed but has no folder under that name. It also gives no "cwd", yet the answer is
    // about the id, not about the file.
    const std::vector<FailureCase> cases = {
        {"no id", {{"file", "new.md"}, {"cwd", folder}}, "invalid_artifact", "Missing artifact id."},
        {"empty id", {{"artifactId", ""}, {"file", "new.md"}}, "invalid_artifact", "Missing artifact id."},
        {"dot-dot", {{"artifactId", "../../victim"}, {"file", "new.md"}, {"cwd", folder}},
         "artifact_not_found", "Artifact not found."},
        {"slash", {{"artifactId", "/" + (discoveryBase / "victim").string()}, {"file", "new.md"}, {"cwd", folder}},
         "artifact_not_found", "Artifact not found."},
        {"lower case", {{"artifactId", lower}, {"file", "new.md"}, {"cwd", folder}},
         "artifact_not_found", "Artifact not found."},
        {"unknown", {{"artifactId", "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}, {"file", "new.md"}},
         "artifact_not_found", "Artifact not found."},
    };
    for (const FailureCase& test : cases) {
        const BrowserAgentResponse response = answer("artifact.update", test.params);
        ASSERT_TRUE(response.error) << test.name;
        EXPECT_EQ(response.error->code, test.code) << test.name;
        EXPECT_EQ(response.error->message, test.message) << test.name;
    }
    // The error codes alone would not show whether a write happened before the refusal, so the
    // files that such ids point at are read back.
    EXPECT_EQ(readFile(victim / "index.md"), "keep");
    EXPECT_EQ(readFile(artifacts + "/" + lower + "/index.md"), "keep");
}

TEST_F(BrowserAgentArtifactsTests, AFailedUpdateKeepsTheOldIndexAndTheRegistry)
{
    const BrowserAgentArtifact artifact = created("old");
    // The entry as it stands after creation, to be compared once every failed update has run.
    const auto before = registry.artifact(artifact.artifactId);
    writeFile(cwd / "big.md", std::string(5'000'001, 'b'));
    ASSERT_EQ(::mkfifo((cwd / "pipe.md").c_str(), 0600), 0);
    const std::string folder = cwd.path().string();
    const std::string& id = artifact.artifactId;
    const std::vector<FailureCase> cases = {
        {"no file", {{"artifactId", id}}, "invalid_artifact", "Missing artifact file."},
        {"missing", {{"artifactId", id}, {"file", "none.md"}, {"cwd", folder}}, "file_not_found",
         "Artifact file not found."},
        {"over the cap", {{"artifactId", id}, {"file", "big.md"}, {"cwd", folder}}, "payload_too_large",
         "Artifact exceeds 5000000 bytes."},
        {"FIFO", {{"artifactId", id}, {"file", "pipe.md"}, {"cwd", folder}}, "artifact_failed",
         "Artifact file is not a regular file."},
        {"endless device", {{"artifactId", id}, {"file", "/dev/zero"}}, "artifact_failed",
         "Artifact file is not a regular file."},
    };
    // Creating the artifact has already published an event, so the later check compares with this
    // count and not with zero.
    const std::size_t events = eventCount();
    for (const FailureCase& test : cases) {
        const BrowserAgentResponse response = answer("artifact.update", test.params);
        ASSERT_TRUE(response.error) << test.name;
        EXPECT_EQ(response.error->code, test.code) << test.name;
        EXPECT_EQ(response.error->message, test.message) << test.name;
        // Checked after every row, so the output names the row that damaged the file. An update
        // that truncated the index before it had read the new source would fail here.
        EXPECT_EQ(readFile(artifact.sourcePath), "old") << test.name;
    }
    EXPECT_EQ(registry.artifact(id), before);
    EXPECT_EQ(eventCount(), events);
}

TEST_F(BrowserAgentArtifactsTests, UpdateReplacesTheFileAndRefreshesEveryWindowsTabs)
{
    // A second window on the first one's tab registry, so that one update has to reach tabs in two
    // windows. It is a local and is therefore destroyed before the fixture's window.
    WindowHarness second({.windowState = WindowHarness::windowWithGroups(1, 1),
                          .withLibrary = false,
                          .tabRegistry = window.registry});
    struct Case {
        int tabsInFirst;
        int tabsInSecond;
        std::string message; // after the title
        std::string openTitle;
    };
    // Tabs are counted over both windows, and the count picks the wording: 0 offers "Open", 1
    // gives "1 tab" and 1 + 1 gives "2 tabs", both with "Show".
    const std::vector<Case> cases = {
        {0, 0, " is ready to open", "Open"},
        {1, 0, " refreshed in 1 tab", "Show"},
        {1, 1, " refreshed in 2 tabs", "Show"},
    };
    for (const Case& test : cases) {
        // Every row makes a new artifact with its own address. Tabs left open by earlier rows show
        // other artifacts and so do not add to this row's count.
        const BrowserAgentArtifact artifact = created("old", {{"title", "Plan"}, {"type", "html"}});
        const URL url = *URL::parse(artifact.url);
        for (int count = 0; count < test.tabsInFirst; ++count) {
            window->newTab(url);
        }
        for (int count = 0; count < test.tabsInSecond; ++count) {
            second->newTab(url);
        }
        // With a tab opened in the first window, this is the tab that shows the artifact. In the
        // row without tabs it is an unrelated tab, and the checks below do not use it.
        const UUID firstShown = window.focusedTab().id;
        writeFile(cwd / "new.txt", "new");
        // The title and type sent here must have no effect, and neither must the .txt extension,
        // which create would refuse without a type. An update changes the content and keeps the
        // rest of the record.
        const BrowserAgentResponse response =
            answer("artifact.update",
                   {{"artifactId", artifact.artifactId}, {"file", "new.txt"}, {"cwd", cwd.path().string()},
                    {"title", "ignored"}, {"type", "md"}},
                   {window.model, second.model});
        const BrowserAgentArtifact record = artifactOf(response);
        const int count = test.tabsInFirst + test.tabsInSecond;
        EXPECT_EQ(readFile(artifact.sourcePath), "new");
        EXPECT_EQ(record.title, "Plan");
        EXPECT_EQ(record.type, "html") << "the artifact keeps its type";
        EXPECT_EQ(record.sourcePath, artifact.sourcePath);
        EXPECT_EQ(record.opened, count > 0);
        // "existing" means that tabs already showing the artifact were reloaded; the update opened
        // no new one.
        EXPECT_EQ(record.openDisposition, count > 0 ? "existing" : "none");
        ASSERT_TRUE(response.activity);
        EXPECT_EQ(response.activity->title, "Artifact updated");
        EXPECT_EQ(response.activity->message, "Plan" + test.message);
        ASSERT_EQ(response.activity->suggestedActions.size(), 3u);
        EXPECT_EQ(response.activity->suggestedActions[0].title, test.openTitle);
        EXPECT_EQ(response.activity->suggestedActions[2],
                  (BrowserAgentActivityAction{.id = "copy", .title = "Copy Details", .systemImage = "doc.on.doc"}));
        // With tabs in both windows the event still names the one in the first window, following
        // the order in which the windows were passed.
        EXPECT_EQ(response.activity->tabId,
                  count > 0 ? std::optional<UUID>(firstShown) : std::nullopt);
        if (count > 0) {
            EXPECT_TRUE(window.engine(firstShown)->wasCalled("reload"));
        }
        // The newest event comes first in the list: this row's "Artifact created" was published
        // earlier and must lie behind it.
        EXPECT_EQ(window->agentActivityEvents().front().title, "Artifact updated");
    }
}

TEST_F(BrowserAgentArtifactsTests, UpdateFindsAnArtifactAnEarlierRunLeftOnDisk)
{
    const std::string id = "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // Built by hand, so the fixture's registry has never been told of this id and must find it by
    // searching discoveryBase. There is only an index file and no title file, which is why the
    // title checked below is the id itself; the type follows from index.md.
    const auto folder = TavrinArtifactRegistry::artifactFolder(discoveryBase.path(), id);
    std::filesystem::create_directories(folder);
    writeFile(folder / "index.md", "old");
    writeFile(cwd / "new.md", "new");
    const BrowserAgentArtifact record = artifactOf(answer(
        "artifact.update", {{"artifactId", id}, {"file", "new.md"}, {"cwd", cwd.path().string()}}));
    EXPECT_EQ(record.title, id);
    EXPECT_EQ(record.type, "markdown");
    EXPECT_EQ(readFile(folder / "index.md"), "new");
}

TEST_F(BrowserAgentArtifactsTests, ALaterRunKnowsAnArtifactByTheTitleItWasCreatedWith)
{
    struct Case {
        std::string name;
        Params extra;
        std::string expected;
    };
    // The expected value is the stored title, not the one sent: the outer spaces are gone, a
    // missing title becomes the source's name without extension, and UTF-8 bytes beyond ASCII come
    // back unchanged.
    for (const Case& c : {Case{"a title given", {{"title", " Quarterly Plan "}}, "Quarterly Plan"},
                          Case{"no title: the file's name", {}, "source"},
                          Case{"a title of other scripts", {{"title", "Plan \xC3\xA9t\xC3\xA9"}},
                               "Plan \xC3\xA9t\xC3\xA9"}}) {
        SCOPED_TRACE(c.name);
        Params params = c.extra;
        // Here the agent's folder is discoveryBase itself, so the artifact lands where the second
        // registry's callback tells it to look.
        params["cwd"] = discoveryBase.path().string();
        writeFile(discoveryBase / "source.md", "# Plan");
        params["file"] = "source.md";
        const BrowserAgentArtifact artifact = artifactOf(answer("artifact.create", params));
        ASSERT_EQ(artifact.title, c.expected);

        // The next run: a registry that has seen nothing finds the folder on disk.
        TavrinArtifactRegistry later(
            [this] { return std::vector<std::filesystem::path>{discoveryBase.path()}; });
        const auto found = later.artifact(artifact.artifactId);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, c.expected);
    }
}

TEST_F(BrowserAgentArtifactsTests, ALaterRunFindsAnArtifactMadeInTheAgentsOwnFolder)
{
    // The agent works in a folder that is neither the process's nor home: after a restart
    // the tab that shows the artifact still finds it, under the title it was made with.
    const BrowserAgentArtifact artifact = created("# Plan", {{"title", "Plan"}});
    // On a failed creation artifactOf returns an empty record, so this stops the test before an
    // empty id is looked up.
    ASSERT_FALSE(artifact.artifactId.empty());
    // The callback reports only discoveryBase, while the artifact lies under cwd. A lookup that
    // went by the callback's folders alone would not find it.
    TavrinArtifactRegistry later([this] { return std::vector<std::filesystem::path>{discoveryBase.path()}; });
    const auto found = later.artifact(artifact.artifactId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Plan");
    EXPECT_EQ(readFile(found->filePath()), "# Plan");
}

TEST_F(BrowserAgentArtifactsTests, ATitleFileThatDoesNotReadAsATitleLeavesTheId)
{
    const std::string id = "artifact-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    const auto folder = TavrinArtifactRegistry::artifactFolder(discoveryBase.path(), id);
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string expected;
    };
    // The file in the artifact folder that holds the title. The cases below put different things
    // at this path and expect the title to fall back to the id unless the content reads as a
    // title.
    const auto titleFile = folder / std::string(TavrinArtifactRegistry::titleFileName);
    // The functions capture the paths by reference and run later, once the loop has made a fresh
    // folder. The row that is too long has one byte more than maximumTitleBytes. The bytes FF and
    // FE never occur in valid UTF-8.
    const std::vector<Case> cases = {
        {"none (an earlier build made the folder)", [] {}, id},
        {"empty", [&] { writeFile(titleFile, ""); }, id},
        {"only spaces", [&] { writeFile(titleFile, " \n\t "); }, id},
        {"no UTF-8", [&] { writeFile(titleFile, "Plan \xFF\xFE"); }, id},
        {"too long", [&] { writeFile(titleFile, std::string(TavrinArtifactRegistry::maximumTitleBytes + 1, 'a')); }, id},
        {"a folder", [&] { std::filesystem::create_directories(titleFile); }, id},
        {"a link to a file elsewhere",
         [&] {
             // The target's text would be a perfectly good title. If the link were followed the
             // result would be "Secret", so getting the id back shows that the link itself was
             // refused.
             writeFile(cwd / "elsewhere", "Secret");
             std::filesystem::create_symlink(cwd / "elsewhere", titleFile);
         },
         id},
        {"a title and its line end", [&] { writeFile(titleFile, "Plan\n"); }, "Plan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty folder, since an earlier one may have left a directory or
        // a link at the title's path. remove_all deletes a link without touching its target.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeFile(folder / "index.md", "# Plan");
        c.make();
        // A new registry for every row, because the id is the same throughout and a registry that
        // had seen it before might answer with an earlier title.
        TavrinArtifactRegistry later(
            [this] { return std::vector<std::filesystem::path>{discoveryBase.path()}; });
        const auto found = later.artifact(id);
        // A title that cannot be used must not hide the artifact: it is still found, only under
        // its id.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, c.expected);
    }
}

// --- Research groups and links

std::vector<BrowserAgentTab> tabsOf(const BrowserAgentResponse& response)
{
    // Works like artifactOf: a failure is recorded here and the caller gets an empty list, so
    // check the size before indexing.
    EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
    const auto* tabs = response.ok ? response.result->get<std::vector<BrowserAgentTab>>() : nullptr;
    return tabs ? *tabs : std::vector<BrowserAgentTab>{};
}

TEST_F(BrowserAgentArtifactsTests, ResearchOpenRefusesAddressesAgentsMayNotOpen)
{
    const std::size_t tabs = window->windowState().allTabs().size();
    // The flag says whether the call gets a window. The row without one uses a valid address, so
    // its error can only come from the missing window.
    const std::vector<std::pair<Params, bool>> cases = {
        {{}, true},
        {{{"url", ""}}, true},
        {{{"url", "javascript:alert(1)"}}, true},
        {{{"url", "data:text/html,hi"}}, true},
        {{{"url", "not a url"}}, true},
        {{{"url", "https://a.test/"}}, false}, // no window
    };
    for (const auto& [params, withWindow] : cases) {
        const BrowserAgentResponse response = answer(
            "research.open", params, withWindow ? BrowserAgentWindows{window.model} : BrowserAgentWindows{});
        ASSERT_TRUE(response.error);
        // Without a window it says so, whatever the address.
        EXPECT_EQ(response.error->code, withWindow ? "invalid_navigation" : "window_not_found");
        EXPECT_EQ(response.error->message, withWindow ? "Missing or invalid research url."
                                                      : "No Tavrin window is available.");
    }
    EXPECT_EQ(window->windowState().allTabs().size(), tabs);
}

TEST_F(BrowserAgentArtifactsTests, ResearchOpenPutsTabsOfOneGroupTogetherAndActivatesOnlyOnTrue)
{
    struct Case {
        Params params;
        bool active;
    };
    // Only the exact text "true" activates the tab; "True" and "1" do not. Group names, in
    // contrast, match without regard to case, so "papers" joins the group that "Papers" created.
    const std::vector<Case> cases = {
        {{{"url", "https://a.test/"}, {"group", "Papers"}, {"activate", "True"}}, false},
        {{{"url", "https://b.test/"}, {"group", "papers"}, {"activate", "1"}}, false},
        {{{"url", "https://c.test/"}, {"group", "Papers"}, {"activate", "true"}}, true},
    };
    // Empty until the first row has run, which only records its group; each later row must match
    // it.
    std::optional<UUID> groupID;
    for (const Case& test : cases) {
        const BrowserAgentResponse response = answer("research.open", test.params);
        ASSERT_TRUE(response.ok);
        const auto* tab = response.result->get<BrowserAgentTab>();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->url, test.params.at("url"));
        EXPECT_EQ(tab->isActive, test.active) << test.params.at("activate");
        if (groupID) {
            EXPECT_EQ(tab->groupID, *groupID) << "the same research group";
        }
        groupID = tab->groupID;
        EXPECT_FALSE(response.activity);
    }
    // The window started with one group and the three calls added a single one. Its title keeps
    // the spelling of the call that created it.
    EXPECT_EQ(window->windowState().groups.size(), 2u);
    EXPECT_EQ(window->windowState().groups[1].title, "Papers");
}

TEST_F(BrowserAgentArtifactsTests, LinksFilesComeInTwoFormsAndSkipWhatAgentsMayNotOpen)
{
    struct Case {
        const char* name;
        std::string bytes;
        // No value means the whole file is refused, while an empty list means the form was right
        // but no entry could be used.
        std::optional<std::vector<std::string>> urls;
    };
    // Entries that are empty, lack a text address or use a scheme agents may not open are skipped
    // one by one, but an array mixing strings and objects is refused whole. The first raw string
    // needs the delimiter j because its text contains )" after alert(1, which would end a plain
    // raw string there.
    const std::vector<Case> cases = {
        {"strings", R"j(["https://a.test/", "", "javascript:alert(1)", "https://b.test/x?y=1"])j",
         std::vector<std::string>{"https://a.test/", "https://b.test/x?y=1"}},
        {"objects", R"([{"url": "https://a.test/"}, {"title": "no url"}, {"url": 3}, {"url": "data:,x"}])",
         std::vector<std::string>{"https://a.test/"}},
        {"objects without urls", R"([{"title": "x"}])", std::vector<std::string>{}},
        {"empty array", "[]", std::vector<std::string>{}},
        {"mixed", R"(["https://a.test/", {"url": "https://b.test/"}])", std::nullopt},
        {"not an array", R"({"url": "https://a.test/"})", std::nullopt},
        {"not JSON", "https://a.test/", std::nullopt},
    };
    for (const Case& test : cases) {
        const auto urls = BrowserAgentService::researchURLs(test.bytes);
        // Both sides must agree on having a value before the expected list is dereferenced below.
        ASSERT_EQ(urls.has_value(), test.urls.has_value()) << test.name;
        if (urls) {
            std::vector<std::string> texts;
            for (const URL& url : *urls) {
                texts.push_back(url.absoluteString());
            }
            EXPECT_EQ(texts, *test.urls) << test.name;
        }
    }
}

TEST_F(BrowserAgentArtifactsTests, OpenManyRefusesBadFilesAndMoreThanFiftyAddressesWhole)
{
    std::string many = "[";
    for (int index = 0; index < 51; ++index) {
        many += (index ? ",\"https://s" : "\"https://s") + std::to_string(index) + ".test/\"";
    }
    writeFile(cwd / "many.json", many + "]");
    writeFile(cwd / "empty.json", "[]");
    writeFile(cwd / "nourls.json", R"([{"title": "x"}])");
    writeFile(cwd / "scripts.json", R"j(["javascript:alert(1)"])j");
    ASSERT_EQ(::mkfifo((cwd / "pipe.json").c_str(), 0600), 0);
    const std::string folder = cwd.path().string();
    const std::string links = "Links file must contain a JSON array of URLs or objects with a url field.";
    // At this level a file that cannot be read, one of the wrong form and one without usable
    // addresses all get the same message. In the NUL row the name cut at the NUL would be
    // many.json, whose error is the one about 50 URLs, so the expected message shows that the name
    // was refused first. Its length is 9 + 1 + 2 = 12.
    const std::vector<FailureCase> cases = {
        {"no file", {}, "invalid_navigation", "Missing research links file."},
        {"empty file", {{"file", ""}}, "invalid_navigation", "Missing research links file."},
        {"missing", {{"file", "none.json"}, {"cwd", folder}}, "invalid_navigation", links},
        {"empty array", {{"file", "empty.json"}, {"cwd", folder}}, "invalid_navigation", links},
        {"objects without urls", {{"file", "nourls.json"}, {"cwd", folder}}, "invalid_navigation", links},
        {"only scripts", {{"file", "scripts.json"}, {"cwd", folder}}, "invalid_navigation", links},
        {"a FIFO", {{"file", "pipe.json"}, {"cwd", folder}}, "invalid_navigation", links},
        {"an endless device", {{"file", "/dev/zero"}}, "invalid_navigation", links},
        {"a NUL in the name", {{"file", std::string("many.json\0.x", 12)}, {"cwd", folder}},
         "invalid_navigation", "Missing research links file."},
        {"51 addresses", {{"file", "many.json"}, {"cwd", folder}}, "invalid_navigation",
         "Links file holds more than 50 URLs."},
    };
    const std::size_t tabs = window->windowState().allTabs().size();
    for (const FailureCase& test : cases) {
        const BrowserAgentResponse response = answer("research.openMany", test.params);
        ASSERT_TRUE(response.error) << test.name;
        EXPECT_EQ(response.error->code, test.code) << test.name;
        EXPECT_EQ(response.error->message, test.message) << test.name;
        EXPECT_FALSE(response.activity) << test.name;
    }
    // The file with 51 addresses must not open its first 50 either, so the tab count is compared
    // with the one taken before the loop.
    EXPECT_EQ(window->windowState().allTabs().size(), tabs) << "nothing was opened";
    EXPECT_EQ(eventCount(), 0u);
}

TEST_F(BrowserAgentArtifactsTests, OpenManyOpensEverySourceInFileOrderAndActivatesOnlyTheFirst)
{
    writeFile(cwd / "three.json", R"([{"url": "https://a.test/"}, {"url": "https://b.test/"}, {"url": "https://c.test/"}])");
    writeFile(cwd / "one.json", R"(["https://d.test/"])");
    const BrowserAgentResponse three = answer(
        "research.openMany",
        {{"file", "three.json"}, {"cwd", cwd.path().string()}, {"group", "Papers"}, {"activate", "true"}});
    const std::vector<BrowserAgentTab> tabs = tabsOf(three);
    ASSERT_EQ(tabs.size(), 3u);
    const std::vector<std::string> urls = {"https://a.test/", "https://b.test/", "https://c.test/"};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(tabs[index].url, urls[index]);
        EXPECT_EQ(tabs[index].groupID, tabs[0].groupID);
    }
    // Activation applies to the first source, so the focus does not wander to the last tab as the
    // others open.
    EXPECT_EQ(window.focusedTab().id, tabs[0].id) << "only the first tab was activated";
    ASSERT_TRUE(three.activity);
    const BrowserAgentActivityEvent& event = *three.activity;
    EXPECT_EQ(event.category, BrowserAgentActivityCategory::research);
    EXPECT_EQ(event.visibility, BrowserAgentActivityVisibility::hint);
    EXPECT_EQ(event.title, "Research group updated");
    EXPECT_EQ(event.message, "3 sources opened in Papers");
    EXPECT_EQ(event.suggestedActions,
              (std::vector<BrowserAgentActivityAction>{
                  {.id = "open", .title = "Open Group", .systemImage = "rectangle.split.2x1"},
                  {.id = "pin", .title = "Pin", .systemImage = "pin"}}));
    // The event as a whole points at the first source, through its tab and related address, and
    // the detail lists every address in file order, one per line.
    EXPECT_EQ(event.tabId, tabs[0].id);
    EXPECT_EQ(event.relatedURL, "https://a.test/");
    EXPECT_EQ(event.detail, "https://a.test/\nhttps://b.test/\nhttps://c.test/");
    EXPECT_EQ(window->agentActivityEvents().front(), event);

    // Neither "cwd" nor "group" is given: an absolute path needs no folder, and the group falls
    // back to "Research". The message also switches to the singular for one source.
    const BrowserAgentResponse one =
        answer("research.openMany", {{"file", (cwd / "one.json").string()}});
    ASSERT_EQ(tabsOf(one).size(), 1u);
    EXPECT_EQ(one.activity->message, "1 source opened in Research");
    EXPECT_EQ(window.focusedTab().id, tabs[0].id) << "without activate the focus stays";
}

TEST_F(BrowserAgentArtifactsTests, LinksComeBackThroughTheRouterUnchanged)
{
    // The target holds the characters that have a meaning inside a query. Left unescaped, "&b=c=d"
    // would read as a separate item and "#" would start a fragment; the parsed link below must
    // give back two items with the target whole.
    const std::string target = "https://a.test/search?q=a&b=c=d#frag ment";
    const BrowserAgentResponse response = answer("link.open", {{"url", target}});
    ASSERT_TRUE(response.ok);
    const std::string link = response.result->get<BrowserAgentValue::Link>()->value;
    const auto parsed = URL::parse(link);
    ASSERT_TRUE(parsed) << link;
    EXPECT_EQ(parsed->queryItems(),
              (std::vector<URLQueryItem>{{"url", target}, {"disposition", "split"}}));
    EXPECT_FALSE(response.activity);

    // An empty address still yields a complete link with an empty url value, since the builder
    // itself refuses nothing. The check for a missing url belongs to the "link.open" call.
    EXPECT_EQ(BrowserAgentService::tavrinOpenLink("", "tab"), "tavrin://open?url=&disposition=tab");

    // The window's router opens exactly the address in a split.
    const std::string web = "https://a.test/search?q=a&b=c=d";
    const std::size_t groups = window->windowState().groups.size();
    // Feeds the built link to the window as if it had been opened, which covers the other half of
    // the round trip: one new group, with the decoded address in its focused tab.
    window->handleTavrinURL(*URL::parse(BrowserAgentService::tavrinOpenLink(web, "split")));
    EXPECT_EQ(window->windowState().groups.size(), groups + 1);
    EXPECT_EQ(window.focusedTab().url, URL::parse(web));

    // In these rows the name field holds the method to call, and it also labels the output.
    const std::vector<FailureCase> failures = {
        {"link.open", {}, "invalid_link", "Missing url."},
        {"link.artifact", {}, "invalid_link", "Missing artifact id."},
        {"link.artifact", {{"artifactId", ""}}, "invalid_link", "Missing artifact id."},
    };
    for (const FailureCase& test : failures) {
        const BrowserAgentResponse failure = answer(test.name, test.params);
        ASSERT_TRUE(failure.error) << test.name;
        EXPECT_EQ(failure.error->code, test.code);
        EXPECT_EQ(failure.error->message, test.message);
    }
    const BrowserAgentResponse unknown = answer("link.artifact", {{"artifactId", "artifact-unknown"}});
    ASSERT_TRUE(unknown.ok) << "the id is not looked up";
    EXPECT_EQ(unknown.result->get<BrowserAgentValue::Link>()->value, "tavrin://artifact/artifact-unknown");
}

} // namespace
} // namespace tavrin
