// The command-line client (<build>/cli/tavrin), run as a process: the words it turns into
// requests, the endpoints it tries, where it finds the token, what it prints and its exit
// status.

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Window/TerminalAgentGuidance.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOutcome;
using testing::TemporaryDirectory;

// Compact and with ok before error, exactly as --raw prints it. The --json check parses and dumps
// it again, which indents it and sorts the keys.
const std::string notRunning =
    R"({"ok":false,"error":{"code":"not_running","message":"Tavrin is not running."}})"
    "\n";

// Built beside the test programs' folder.
fs::path clientPath()
{
    // Two parts off the test program's own path, then cli/tavrin: build/tests/x leads to
    // build/cli/tavrin, whatever the working directory.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "tavrin";
}

// Runs the client with the endpoint variables cleared (then `changes` applied) while this
// thread serves the main context, where the agent registry answers.
ProcessOutcome runClient(const std::vector<std::string>& arguments,
                         std::vector<std::string> changes = {},
                         const fs::path& workingDirectory = {})
{
    // A bare name takes the variable out of the child's environment and NAME=value sets it. The
    // order counts: the port below and the caller's changes come after the clearing, which would
    // otherwise wipe them.
    std::vector<std::string> environment{"TAVRIN_AGENT_SOCKET", "TAVRIN_AGENT_TOKEN",
                                         "TAVRIN_AGENT_HOST", "TAVRIN_AGENT_PORT"};
    // Never the port of a browser running on this machine.
    environment.push_back("TAVRIN_AGENT_PORT=" + std::to_string(testing::freeTCPPort()));
    // Last, so that a caller can replace the free port: the fixture's terminal() passes its
    // registry's port this way, and the table of refusals passes 80a.
    environment.insert(environment.end(), changes.begin(), changes.end());
    std::vector<std::string> command{clientPath().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Capturing by reference holds because this function does not return before the future is
    // done; even on an exception the destructor of a std::async future waits for the thread.
    auto outcome = std::async(std::launch::async, [&] {
        return testing::runProcess(command, testing::environmentWith(environment),
                                   workingDirectory);
    });
    // The client waits for an answer that the registry gives on this thread's main context, so
    // blocking in get() straight away would leave both waiting. The zero wait only looks whether
    // the run has ended and hands control back.
    MainQueue::runUntil(
        [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 40);
    return outcome.get();
}

// Status 2 stands for words or variables the client refuses by itself. No endpoint is started
// here, so a row that got past the checks would have no answer to end on and would not give 2.
TEST(BrowserAgentToolTests, RefusesBadWordsWithAMessageAndStatusTwo)
{
    ASSERT_TRUE(fs::exists(clientPath())) << clientPath();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string message; // the start of what the client says
    };
    // The byte rows break UTF-8 in different ways: ff and fe cannot occur in it, c3 opens a
    // two-byte character whose second byte is not there, and 80 is a continuation byte with
    // nothing before it. The check covers values, flags, families and two environment variables,
    // and for the variables the message names which one it was.
    const std::vector<Case> cases{
        {"no command", {}, {}, "tavrin: no command given"},
        {"a family without a verb", {"browser", "--json"}, {}, "tavrin: \"browser\" needs a verb"},
        {"a value that is not UTF-8",
         {"tab", "open", "\xff"},
         {},
         "tavrin: arguments must be UTF-8"},
        {"a flag that is not UTF-8",
         {"tab", "open", "--\xc3"},
         {},
         "tavrin: arguments must be UTF-8"},
        {"a family that is not UTF-8", {"ta\xfe", "open"}, {}, "tavrin: arguments must be UTF-8"},
        {"a word too many", {"browser", "state", "extra"}, {}, "tavrin: unexpected word \"extra\""},
        {"a parameter given twice",
         {"tab", "open", "https://a.test", "--url", "https://b.test"},
         {},
         "tavrin: \"url\" is given twice"},
        {"an unknown option",
         {"--bogus", "browser", "state"},
         {},
         "tavrin: unknown option --bogus"},
        {"a word after the flags' end that no value takes",
         {"browser", "state", "--", "--verbose"},
         {},
         "tavrin: unexpected word \"--verbose\""},
        {"a text with dashes without the flags' end",
         {"act", "fill", "--verbose"},
         {},
         "tavrin: \"--verbose\" is not a flag of \"act fill\""},
        {"a flag the verb does not take",
         {"page", "screenshot", "--full-page", "true", "--ref", "e1"},
         {},
         "tavrin: \"--full-page\" is not a flag of \"page screenshot\""},
        {"a flag of another verb",
         {"tab", "open", "https://a.test", "--background"},
         {},
         "tavrin: \"--background\" is not a flag of \"tab open\""},
        {"an invented flag with its value joined",
         {"act", "scroll", "--dy=-200"},
         {},
         "tavrin: \"--dy\" is not a flag of \"act scroll\""},
        // A first word that names no family is answered with the families there are,
        // never with the help of a family that does not exist.
        {"a command the browser does not have", {"nosuch", "thing"}, {},
         "tavrin: \"nosuch\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {"a word that is no family", {"nope"}, {}, "tavrin: \"nope\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {"an address where the family goes", {"http://example.com/"}, {},
         "tavrin: \"http://example.com/\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {"a verb where the family goes", {"open", "https://a.test"}, {},
         "tavrin: \"open\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {"a family in capitals", {"TAB", "open"}, {}, "tavrin: \"TAB\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {"a window id that is not UTF-8",
         {"browser", "state"},
         {"TAVRIN_WINDOW_ID=\x80"},
         "tavrin: TAVRIN_WINDOW_ID is not UTF-8 text"},
        {"an upper-case verb", {"browser", "State"}, {}, "tavrin: \"State\" is not a verb"},
        {"--socket without a path", {"--socket"}, {}, "tavrin: --socket needs a value"},
        {"words after --raw", {"--raw", "browser"}, {}, "tavrin: --raw reads the request"},
        {"a port that is no port",
         {"browser", "state"},
         {"TAVRIN_AGENT_PORT=80a"},
         "tavrin: TAVRIN_AGENT_PORT is not a port: 80a"},
        {"a token that is not UTF-8",
         {"browser", "state"},
         {"TAVRIN_AGENT_TOKEN=\x80"},
         "tavrin: TAVRIN_AGENT_TOKEN is not UTF-8 text"},
    };
    for (const Case& testCase : cases) {
        const ProcessOutcome outcome = runClient(testCase.arguments, testCase.environment);
        EXPECT_TRUE(outcome.exited) << testCase.name << ": the client crashed";
        EXPECT_EQ(outcome.status, 2) << testCase.name;
        // A prefix is enough: the client may add advice after it without breaking the table, but
        // the refused word itself has to be right. Standard output must stay empty, since a script
        // may be reading an answer from it.
        EXPECT_TRUE(outcome.standardError.starts_with(testCase.message))
            << testCase.name << ": " << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, "") << testCase.name;
    }
}

// A verb's help says what each flag takes and which are required.
TEST(BrowserAgentToolTests, HelpGivesTheValuesOfFlagsAndMarksTheRequiredOnes)
{
    struct Case {
        std::vector<std::string> words;
        std::string shown;
    };
    // Square brackets mark what may be left out, so --output PATH of page screenshot and --id ID
    // of tab select stand bare, while --id ID of tab open is bracketed. Rows that begin and end
    // with a newline pin a whole line of a family's help; the others match anywhere in the text.
    // The spellings help tab open and tab open --help are both tried.
    const std::vector<Case> cases{
        {{"tab", "wait", "--help"}, "[--state load|meaningful]"},
        {{"tab", "wait", "--help"}, "[--timeout MILLISECONDS]"},
        {{"tab", "open", "--help"}, "[--disposition active|new-tab|split|research-group]"},
        {{"tab", "open", "--help"}, "[--wait meaningful|none]"},
        {{"tab", "open", "--help"}, "[--activate]"},
        {{"tab", "navigate", "--help"}, "[--wait meaningful|none]"},
        {{"research", "open", "--help"}, "[--wait meaningful|none]"},
        {{"tabs", "search", "--help"}, "usage: tavrin tabs search [QUERY] [--json]"},
        {{"act", "fill", "--help"}, "usage: tavrin act fill TEXT [--id ID]"},
        {{"dom", "type", "--help"}, "usage: tavrin dom type --text TEXT [--id ID]"},
        {{"help", "tab", "open"}, "usage: tavrin tab open URL [--id ID]"},
        {{"help", "split"}, "\n  resize INDEX RATIO\n"},
        {{"link", "open", "--help"}, "[--disposition active|new-tab|split|research-group]"},
        {{"act", "click", "--help"}, "[--wait meaningful|none]"},
        {{"page", "screenshot", "--help"}, "usage: tavrin page screenshot --output PATH [--id ID]"},
        {{"tab", "select", "--help"}, "usage: tavrin tab select --id ID [--json]"},
        {{"page", "verify", "--help"},
         "verify --goal follow|unfollow|submit|navigate|page_loaded [--id ID]"},
        {{"page", "snapshot", "--help"}, "[--format a11y-json|compact-json|compact-markdown]"},
        {{"artifact", "create", "--help"}, "create --file PATH [--type markdown|html]"},
        {{"page", "--help"}, "\n  screenshot --output PATH [--id ID] [--cwd PATH]\n"},
        {{"act", "--help"}, "\"--\" ends the flags"},
        {{"--help"}, "\n  --              ends the flags"},
    };
    // No endpoint is started for this test, so the help has to come from the client itself.
    for (const Case& c : cases) {
        const ProcessOutcome help = runClient(c.words);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.standardOutput.find(c.shown), std::string::npos)
            << c.shown << " in:\n" << help.standardOutput;
    }
}

TEST(BrowserAgentToolTests, HelpListsEveryFamilyAndOneFamilysVerbs)
{
    const ProcessOutcome help = runClient({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* family : {"browser", "tabs", "tab", "research", "link", "split", "page", "dom",
                               "act", "artifact"}) {
        // The newline and two blanks before the name and the blank after it pin it as an entry of
        // the list; without the last blank, the entry for tabs would also count as tab.
        EXPECT_NE(help.standardOutput.find("\n  " + std::string(family) + " "), std::string::npos)
            << family;
    }
    // The general help lists the verbs too, with their words, while a family's help keeps to its
    // own: open-many belongs to research and must not appear under tab.
    EXPECT_NE(help.standardOutput.find("resize INDEX RATIO"), std::string::npos);
    const ProcessOutcome tab = runClient({"tab", "--help"});
    EXPECT_EQ(tab.status, 0);
    EXPECT_NE(tab.standardOutput.find("navigate URL"), std::string::npos) << tab.standardOutput;
    EXPECT_EQ(tab.standardOutput.find("open-many"), std::string::npos);
}

// A listener that records each request and answers it "ok".
class RecordingEndpoint {
public:
    // The handler captures this and is set before start(), so the first request already finds it,
    // and the object must stay where it is. It checks no token; a test reads the token from the
    // recorded request.
    explicit RecordingEndpoint(const fs::path& socket) : server_(socket.string())
    {
        server_.onRequest = [this](BrowserAgentRequest request,
                                   BrowserAgentListener::Completion completion) {
            {
                // Recorded before the answer goes out, so once a client has its answer and has
                // exited, its request is in the list and a test can compare counts. The inner
                // block frees the mutex before answer and completion run, so neither is called
                // with it held.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // The answer carries the id of its request. An unset answer function tests as false,
            // which gives the plain word.
            completion(BrowserAgentResponse::success(
                request.id, answer ? answer(request) : BrowserAgentValue::ok("done")));
        };
        server_.start();
    }
    // What the endpoint answers (none: the word "done"); set before any request.
    std::function<BrowserAgentValue(const BrowserAgentRequest&)> answer;
    // Returns a copy taken under the lock, so a test can index it while the server goes on. A
    // reference into the result is valid only as long as that copy is kept.
    std::vector<BrowserAgentRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    BrowserAgentSocketServer server_;
    mutable std::mutex mutex_;
    std::vector<BrowserAgentRequest> requests_;
};

TEST(BrowserAgentToolTests, WordsBecomeTheMethodAndItsParameters)
{
    const TemporaryDirectory folder;
    // The system gives a process its working directory with links resolved, so the expected path
    // is resolved too; a temporary folder reached through a link would otherwise compare unequal.
    const fs::path work = fs::canonical(folder.path());
    // Verbs that read a file send its path as given plus this folder as cwd, which a relative path
    // needs; --cwd replaces it, as the /elsewhere row shows. page screenshot differs: the client
    // itself joins shots/a.png to the folder, sends an absolute path unchanged and sends no cwd.
    const std::string here = work.string();
    RecordingEndpoint endpoint(folder / "agent.sock");
    using Params = std::map<std::string, std::string>;
    // params is compared whole, so a parameter the client adds or leaves out fails the row as
    // surely as a wrong value.
    struct Case {
        std::vector<std::string> words;
        std::string method;
        Params params;
    };
    // Dashed names turn to camel case on the way: open-many becomes openMany and --max-bytes
    // becomes maxBytes. A bare word goes to the name its verb gives it, so act fill sends text,
    // act select sends value and act press sends key. It may stand between flags: --id active
    // button --json still gives the selector button. --json is about printing and is not sent,
    // unless it follows the bare double dash.
    const std::vector<Case> cases{
        {{"browser", "user-agent"}, "browser.userAgent", {}},
        {{"browser", "capabilities", "--json"}, "browser.capabilities", {}},
        {{"research", "open", "https://example.com", "--group", "Research"},
         "research.open",
         {{"url", "https://example.com"}, {"group", "Research"}}},
        {{"research", "open-many", "--file", "links.json", "--group", "Research"},
         "research.openMany",
         {{"file", "links.json"}, {"group", "Research"}, {"cwd", here}}},
        {{"link", "open", "https://a.test", "--disposition", "split"},
         "link.open",
         {{"url", "https://a.test"}, {"disposition", "split"}}},
        {{"tab", "open", "https://a.test", "--disposition", "new-tab"},
         "tab.open",
         {{"url", "https://a.test"}, {"disposition", "new-tab"}}},
        {{"act", "scroll", "--amount", "page", "--direction", "up"},
         "act.scroll",
         {{"amount", "page"}, {"direction", "up"}}},
        {{"tab", "navigate", "--id", "active", "https://a.test"},
         "tab.navigate",
         {{"id", "active"}, {"url", "https://a.test"}}},
        {{"split", "open", "https://a.test"}, "split.open", {{"url", "https://a.test"}}},
        {{"dom", "query", "--id", "active", "button", "--json"},
         "dom.query",
         {{"id", "active"}, {"selector", "button"}}},
        {{"act", "fill", "--ref", "e4", "search text"},
         "act.fill",
         {{"ref", "e4"}, {"text", "search text"}}},
        {{"act", "type", "hello"}, "act.type", {{"text", "hello"}}},
        {{"act", "select", "v1"}, "act.select", {{"value", "v1"}}},
        {{"act", "press", "Enter"}, "act.press", {{"key", "Enter"}}},
        {{"artifact", "update", "artifact-id", "--file", "result.md"},
         "artifact.update",
         {{"artifactId", "artifact-id"}, {"file", "result.md"}, {"cwd", here}}},
        {{"artifact", "create", "--title", "Result", "--file", "r.md", "--cwd", "/elsewhere"},
         "artifact.create",
         {{"title", "Result"}, {"file", "r.md"}, {"cwd", "/elsewhere"}}},
        {{"link", "artifact", "a1"}, "link.artifact", {{"artifactId", "a1"}}},
        {{"tabs", "search", "needle"}, "tabs.search", {{"query", "needle"}}},
        {{"split", "focus", "2"}, "split.focus", {{"index", "2"}}},
        {{"split", "resize", "1", "0.25"}, "split.resize", {{"index", "1"}, {"ratio", "0.25"}}},
        {{"page", "html", "--id", "active", "--max-bytes", "50000"},
         "page.html",
         {{"id", "active"}, {"maxBytes", "50000"}}},
        {{"page", "html", "--max-bytes=7"}, "page.html", {{"maxBytes", "7"}}},
        {{"page", "replace-text", "--ref", "e8", "--file", "t.md"},
         "page.replaceText",
         {{"ref", "e8"}, {"file", "t.md"}, {"cwd", here}}},
        {{"page", "annotate", "--markdown-file", "note.md"},
         "page.annotate",
         {{"markdownFile", "note.md"}, {"cwd", here}}},
        {{"page", "overlay", "--html-file", "o.html"},
         "page.overlay",
         {{"htmlFile", "o.html"}, {"cwd", here}}},
        {{"page", "screenshot", "--output", "shots/a.png"},
         "page.screenshot",
         {{"output", (work / "shots/a.png").string()}}},
        {{"page", "screenshot", "--output", "/abs/a.png"},
         "page.screenshot",
         {{"output", "/abs/a.png"}}},
        // "--" ends the flags: what follows is taken as it stands, dashes and all.
        {{"act", "fill", "--selector", "#q", "--", "--verbose"},
         "act.fill",
         {{"selector", "#q"}, {"text", "--verbose"}}},
        {{"act", "type", "--ref", "e2", "--", "-"}, "act.type", {{"ref", "e2"}, {"text", "-"}}},
        {{"act", "press", "--", "--help"}, "act.press", {{"key", "--help"}}},
        {{"dom", "query", "--id", "active", "--", "--json"},
         "dom.query",
         {{"id", "active"}, {"selector", "--json"}}},
        {{"split", "resize", "--", "1", "-0.5"},
         "split.resize",
         {{"index", "1"}, {"ratio", "-0.5"}}},
        {{"tabs", "search", "--json", "--"}, "tabs.search", {}},
        {{"--", "tabs", "search", "--", "--x"}, "tabs.search", {{"query", "--x"}}},
        {{"act", "fill", "--text=--joined"}, "act.fill", {{"text", "--joined"}}},
    };
    const std::vector<std::string> environment{
        "TAVRIN_AGENT_SOCKET=" + (folder / "agent.sock").string(), "TAVRIN_AGENT_TOKEN=secret"};
    for (const Case& testCase : cases) {
        const std::string name = testCase.words[0] + " " + testCase.words[1];
        // Each run ends before the next begins and the list only grows, so before + 1 means that
        // this run sent exactly one request.
        const std::size_t before = endpoint.requests().size();
        const ProcessOutcome outcome = runClient(testCase.words, environment, work);
        EXPECT_EQ(outcome.status, 0) << name << ": " << outcome.standardError;
        const auto requests = endpoint.requests();
        // Fatal, because back() below needs an entry, and after a wrong count it could be another
        // row's request.
        ASSERT_EQ(requests.size(), before + 1) << name;
        const BrowserAgentRequest& request = requests.back();
        EXPECT_EQ(request.method, testCase.method) << name;
        EXPECT_EQ(request.params, testCase.params) << name;
        EXPECT_EQ(request.token, "secret") << name;
        // These rows give no request id, so the client has to make one, and it must read as a
        // UUID. The optional is tested before it is dereferenced.
        EXPECT_TRUE(request.id && UUID::parse(*request.id)) << name;
    }
    // Two entries are sure to exist here, since a wrong count above would have ended the test.
    EXPECT_NE(endpoint.requests()[0].id, endpoint.requests()[1].id) << "a new id each time";
}

// Every verb's help names the flags it takes, and a flag it does not take is a usage error
// that names it.
TEST(BrowserAgentToolTests, EveryVerbNamesItsFlagsAndRefusesOthers)
{
    struct Case {
        std::string family;
        std::string verb;
        std::vector<std::string> flags;
    };
    // The flags that name an element, shared by the verbs that act on one or read one.
    const std::vector<std::string> element{"--id", "--selector", "--ref", "--node-id",
                                           "--snapshot-id"};
    // Takes the first list by value, so element itself is not changed and can serve the next row.
    const auto with = [](std::vector<std::string> flags, const std::vector<std::string>& more) {
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    };
    // A row lists the flags in the verb's usage except --json; words without dashes, such as URL,
    // are left out. Order within a row does not matter, but a flag missing here fails the count
    // below just as one missing from the help does.
    const std::vector<Case> cases{
        {"browser", "capabilities", {}},
        {"browser", "state", {}},
        {"browser", "user-agent", {"--id"}},
        {"tabs", "list", {}},
        {"tabs", "search", {}},
        {"tab", "active", {}},
        {"tab", "open", {"--id", "--disposition", "--group", "--activate", "--wait"}},
        {"tab", "navigate", {"--id", "--wait"}},
        {"tab", "select", {"--id"}},
        {"tab", "close", {"--id"}},
        {"tab", "reload", {"--id"}},
        {"tab", "back", {"--id"}},
        {"tab", "forward", {"--id"}},
        {"tab", "wait", {"--id", "--state", "--timeout"}},
        {"research", "open", {"--group", "--activate", "--wait"}},
        {"research", "open-many", {"--file", "--group", "--activate", "--cwd"}},
        {"link", "open", {"--disposition"}},
        {"link", "artifact", {}},
        {"split", "open", {}},
        {"split", "focus", {}},
        {"split", "resize", {}},
        {"page", "text", {"--id"}},
        {"page", "html", {"--id", "--max-bytes"}},
        {"page", "reader", {"--id", "--format"}},
        {"page", "snapshot", {"--id", "--format"}},
        {"page", "outline", {"--id"}},
        {"page", "links", {"--id"}},
        {"page", "observe", {"--id"}},
        {"page", "inspect", {"--id"}},
        {"page", "verify", {"--id", "--goal", "--target"}},
        {"page", "errors", {"--id"}},
        {"page", "highlight", with(element, {"--label"})},
        {"page", "screenshot", {"--id", "--output", "--cwd"}},
        {"page", "replace-text", with(element, {"--file", "--cwd"})},
        {"page", "annotate", with(element, {"--markdown-file", "--cwd"})},
        {"page", "overlay", {"--id", "--html-file", "--placement", "--cwd"}},
        {"dom", "query", {"--id"}},
        {"dom", "html", with(element, {"--max-bytes"})},
        {"dom", "click", element},
        {"dom", "type", with(element, {"--text"})},
        {"act", "click", with(element, {"--wait"})},
        {"act", "fill", with(element, {"--wait"})},
        {"act", "type", with(element, {"--wait"})},
        {"act", "select", with(element, {"--wait"})},
        {"act", "press", with(element, {"--wait"})},
        {"act", "scroll", with(element, {"--wait", "--amount", "--direction"})},
        {"artifact", "create", {"--file", "--type", "--title", "--open", "--cwd"}},
        {"artifact", "update", {"--file", "--cwd"}},
    };
    // The loop would pass quietly over a verb missing from the table; this number makes a dropped
    // row show. The next test's table has the same 48, so a new verb changes both.
    EXPECT_EQ(cases.size(), 48u) << "one row per method";
    // Keys are family, verb and flag with single blanks, as the loop joins them. The flag alone
    // would not do as a key: --id is required for tab select but optional for tab close.
    const std::set<std::string> requiredFlags{
        "page screenshot --output",    "research open-many --file", "page verify --goal",
        "artifact create --file",      "artifact update --file",    "page replace-text --file",
        "page annotate --markdown-file", "page overlay --html-file", "tab select --id",
        "dom type --text",
    };
    for (const Case& c : cases) {
        const std::string name = c.family + " " + c.verb;
        const ProcessOutcome help = runClient({c.family, c.verb, "--help"});
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_TRUE(help.standardOutput.starts_with("usage: tavrin " + name))
            << name << ": " << help.standardOutput;
        // The verb's own flags, without the client's "[--json]".
        const std::string usage = help.standardOutput.substr(0, help.standardOutput.find(" [--json]"));
        // Counts the double dashes in the usage. The single dash within a name does not count, so
        // --id and --max-bytes give 2 for page html. The total catches a flag that help shows but
        // the row lacks, and the loop after it catches the reverse.
        std::size_t flagCount = 0;
        for (std::size_t at = usage.find("--"); at != std::string::npos;
             at = usage.find("--", at + 1)) {
            ++flagCount;
        }
        EXPECT_EQ(flagCount, c.flags.size()) << name << ": " << help.standardOutput;
        for (const std::string& flag : c.flags) {
            // So tab select must show --id between blanks with no bracket before it, and tab close
            // must show it right after an opening bracket. The form with the closing bracket
            // straight after the name is for a switch, such as --activate, which shows no value.
            const bool required = requiredFlags.contains(name + " " + flag);
            // A required flag stands outside brackets, the others inside.
            const bool shown = required ? usage.find(" " + flag + " ") != std::string::npos &&
                                              usage.find("[" + flag) == std::string::npos
                                        : usage.find("[" + flag + " ") != std::string::npos ||
                                              usage.find("[" + flag + "]") != std::string::npos;
            EXPECT_TRUE(shown) << name << " " << flag << (required ? " (required)" : "") << ": "
                               << help.standardOutput;
        }
        EXPECT_NE(help.standardOutput.find("\"--\" ends the flags"), std::string::npos)
            << name << ": " << help.standardOutput;
        // The family's help shows the same line.
        const ProcessOutcome family = runClient({c.family, "--help"});
        // Cutting "usage: tavrin tab" off the front of the usage for tab select leaves " select
        // --id ID", with its leading blank. The search puts a newline and one more blank before
        // it, which makes the two-blank indent of the family's list, and the newline after it
        // makes the whole line match.
        const std::string verbLine = usage.substr(std::string("usage: tavrin " + c.family).size());
        EXPECT_NE(family.standardOutput.find("\n " + verbLine + "\n"), std::string::npos)
            << name << ": " << family.standardOutput;

        // The flag is refused while the words are read, before an endpoint matters, which is why 2
        // is expected although this test starts none.
        const ProcessOutcome refused = runClient({c.family, c.verb, "--not-taken", "x"});
        EXPECT_EQ(refused.status, 2) << name;
        EXPECT_NE(refused.standardError.find("\"--not-taken\""), std::string::npos)
            << name << ": " << refused.standardError;
        EXPECT_EQ(refused.standardOutput, "") << name;
    }
}

// What help shows as required is required, and a flag takes only the words help lists: every
// verb asked with no words at all is sent, or refused with what it needs; a flag without its
// value, an empty value, a word help does not list or a help topic that does not exist is
// refused the same way, with status 2 and nothing sent. "act fill" without its text would
// otherwise empty the field, and a flag without its value would send a "true" the browser
// acts on (a disposition it reads as the current tab). A switch stands alone.
TEST(BrowserAgentToolTests, RequiredWordsAndListedValuesAreCheckedBeforeAnythingIsSent)
{
    const TemporaryDirectory folder;
    RecordingEndpoint endpoint(folder / "agent.sock");
    const std::vector<std::string> environment{
        "TAVRIN_AGENT_SOCKET=" + (folder / "agent.sock").string(), "TAVRIN_AGENT_TOKEN=secret"};
    struct Case {
        std::vector<std::string> words;
        std::string message; // the start of what the client says; empty: sent
    };
    // Builds the refusal for a missing word: "tab open" and URL give tavrin: "tab open" needs URL:
    // tavrin tab open --help. One missing thing is named at a time, bare words before flags: split
    // resize asks for INDEX without RATIO, and artifact update for ARTIFACT-ID before its --file.
    const auto needs = [](const std::string& command, const std::string& what) {
        return "tavrin: \"" + command + "\" needs " + what + ": tavrin " + command + " --help";
    };
    // Every verb with no words at all.
    const std::vector<Case> bare{
        {{"browser", "capabilities"}, ""},
        {{"browser", "state"}, ""},
        {{"browser", "user-agent"}, ""},
        {{"tabs", "list"}, ""},
        {{"tabs", "search"}, ""},
        {{"tab", "active"}, ""},
        {{"tab", "open"}, needs("tab open", "URL")},
        {{"tab", "navigate"}, needs("tab navigate", "URL")},
        {{"tab", "select"}, needs("tab select", "--id ID")},
        {{"tab", "close"}, ""},
        {{"tab", "reload"}, ""},
        {{"tab", "back"}, ""},
        {{"tab", "forward"}, ""},
        {{"tab", "wait"}, ""},
        {{"research", "open"}, needs("research open", "URL")},
        {{"research", "open-many"}, needs("research open-many", "--file PATH")},
        {{"link", "open"}, needs("link open", "URL")},
        {{"link", "artifact"}, needs("link artifact", "ARTIFACT-ID")},
        {{"split", "open"}, needs("split open", "URL")},
        {{"split", "focus"}, needs("split focus", "INDEX")},
        {{"split", "resize"}, needs("split resize", "INDEX")},
        {{"page", "text"}, ""},
        {{"page", "html"}, ""},
        {{"page", "reader"}, ""},
        {{"page", "snapshot"}, ""},
        {{"page", "outline"}, ""},
        {{"page", "links"}, ""},
        {{"page", "observe"}, ""},
        {{"page", "inspect"}, ""},
        {{"page", "verify"}, needs("page verify", "--goal follow|unfollow|submit|navigate|page_loaded")},
        {{"page", "errors"}, ""},
        {{"page", "highlight"}, ""},
        {{"page", "screenshot"}, needs("page screenshot", "--output PATH")},
        {{"page", "replace-text"}, needs("page replace-text", "--file PATH")},
        {{"page", "annotate"}, needs("page annotate", "--markdown-file PATH")},
        {{"page", "overlay"}, needs("page overlay", "--html-file PATH")},
        {{"dom", "query"}, needs("dom query", "SELECTOR")},
        {{"dom", "html"}, ""},
        {{"dom", "click"}, ""},
        {{"dom", "type"}, needs("dom type", "--text TEXT")},
        {{"act", "click"}, ""},
        {{"act", "fill"}, needs("act fill", "TEXT")},
        {{"act", "type"}, needs("act type", "TEXT")},
        {{"act", "select"}, needs("act select", "VALUE")},
        {{"act", "press"}, needs("act press", "KEY")},
        {{"act", "scroll"}, ""},
        {{"artifact", "create"}, needs("artifact create", "--file PATH")},
        {{"artifact", "update"}, needs("artifact update", "ARTIFACT-ID")},
    };
    EXPECT_EQ(bare.size(), 48u) << "one row per method";
    const std::vector<Case> slips{
        // The value forgotten while the target is given.
        {{"act", "fill", "--selector", "#email"}, needs("act fill", "TEXT")},
        {{"act", "select", "--ref", "e3", "--wait", "none"}, needs("act select", "VALUE")},
        {{"dom", "type", "--selector", "#email"}, needs("dom type", "--text TEXT")},
        {{"tab", "navigate", "--id", "active", "--wait", "meaningful"}, needs("tab navigate", "URL")},
        {{"split", "resize", "1"}, needs("split resize", "RATIO")},
        {{"artifact", "update", "--file", "r.md"}, needs("artifact update", "ARTIFACT-ID")},
        // Empty where nothing empty is meant.
        {{"tab", "select", "--id="}, "tavrin: \"--id\" needs a value (ID)"},
        {{"tab", "select", "--id", ""}, "tavrin: \"--id\" needs a value (ID)"},
        {{"act", "click", "--selector="}, "tavrin: \"--selector\" needs a value (SELECTOR)"},
        {{"page", "screenshot", "--output="}, "tavrin: \"--output\" needs a value (PATH)"},
        {{"tab", "open", "--activate=", "https://a.test"},
         "tavrin: \"--activate\" needs a value (true|false)"},
        {{"tab", "open", ""}, "tavrin: \"tab open\" needs URL, not an empty word"},
        {{"link", "artifact", "--", ""}, "tavrin: \"link artifact\" needs ARTIFACT-ID, not an empty word"},
        {{"tab", "open", "--url="}, "tavrin: \"--url\" needs a value (URL)"},
        // A word that help does not list for the flag.
        {{"tab", "open", "https://a.test", "--disposition", "tab"},
         "tavrin: \"--disposition\" takes active|new-tab|split|research-group, not \"tab\""},
        {{"link", "open", "https://a.test", "--disposition=New-Tab"},
         "tavrin: \"--disposition\" takes active|new-tab|split|research-group, not \"New-Tab\""},
        {{"artifact", "create", "--file", "r.md", "--open", "new-tab"},
         "tavrin: \"--open\" takes split|tab|none, not \"new-tab\""},
        {{"artifact", "create", "--file", "r.md", "--type", "text"},
         "tavrin: \"--type\" takes markdown|html, not \"text\""},
        {{"tab", "wait", "--state", "loaded"}, "tavrin: \"--state\" takes load|meaningful"},
        {{"tab", "open", "https://a.test", "--wait", "yes"},
         "tavrin: \"--wait\" takes meaningful|none, not \"yes\""},
        {{"act", "click", "--ref", "e1", "--wait", "later"},
         "tavrin: \"--wait\" takes meaningful|none"},
        {{"act", "scroll", "--direction", "left"}, "tavrin: \"--direction\" takes down|up"},
        {{"page", "snapshot", "--format", "html"},
         "tavrin: \"--format\" takes a11y-json|compact-json|compact-markdown"},
        {{"page", "verify", "--goal", "login"},
         "tavrin: \"--goal\" takes follow|unfollow|submit|navigate|page_loaded"},
        {{"page", "overlay", "--html-file", "o.html", "--placement", "Modal"},
         "tavrin: \"--placement\" takes side|inline|modal, not \"Modal\""},
        // A flag that takes a value and has none, or a command without a flag it cannot do
        // without.
        {{"tab", "open", "https://a.test", "--disposition"},
         "tavrin: \"--disposition\" needs a value (active|new-tab|split|research-group)"},
        {{"tab", "open", "--disposition", "https://a.test"},
         "tavrin: \"--disposition\" takes active|new-tab|split|research-group, not "
         "\"https://a.test\""},
        {{"act", "fill", "--selector", "--", "hello"},
         "tavrin: \"--selector\" needs a value (SELECTOR)"},
        {{"act", "fill", "--selector", "--ref", "e1", "hello"},
         "tavrin: \"--selector\" needs a value"},
        {{"tab", "wait", "--id", "active", "--timeout"},
         "tavrin: \"--timeout\" needs a value (MILLISECONDS)"},
        {{"tab", "navigate", "https://a.test", "--wait"},
         "tavrin: \"--wait\" needs a value (meaningful|none)"},
        {{"page", "html", "--max-bytes", "--json"}, "tavrin: \"--max-bytes\" needs a value (BYTES)"},
        {{"page", "screenshot", "--id", "active"}, "tavrin: \"page screenshot\" needs --output PATH"},
        {{"page", "screenshot", "--output"}, "tavrin: \"--output\" needs a value (PATH)"},
        {{"page", "verify", "--id", "active"},
         "tavrin: \"page verify\" needs --goal follow|unfollow|submit|navigate|page_loaded"},
        {{"artifact", "create", "--title", "T"}, "tavrin: \"artifact create\" needs --file PATH"},
        {{"artifact", "update", "a1"}, "tavrin: \"artifact update\" needs --file PATH"},
        {{"page", "replace-text", "--ref", "e1"}, "tavrin: \"page replace-text\" needs --file PATH"},
        {{"page", "overlay", "--placement", "side"},
         "tavrin: \"page overlay\" needs --html-file PATH"},
        // Help for what does not exist.
        {{"help", "nope"}, "tavrin: \"nope\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {{"nope", "--help"}, "tavrin: \"nope\" is not a family; the families are browser, tabs, tab, research, link, split, page, dom, act and artifact (tavrin <family> --help lists one's verbs)"},
        {{"help", "tab", "nope"}, "tavrin: \"tab nope\" is not a command: tavrin tab --help"},
        {{"help", "tab", "open", "extra"}, "tavrin: unexpected word \"extra\" after \"help\""},
        {{"tab", "nope", "--help"}, "tavrin: \"tab nope\" is not a command"},
    };
    // What is meant as it is, empty texts included.
    using Params = std::map<std::string, std::string>;
    // params is again the whole set, which also shows what the client adds by itself, such as
    // activate as true or the cwd.
    struct Sent {
        std::vector<std::string> words;
        Params params;
    };
    const std::vector<Sent> sent{
        {{"act", "fill", "--selector", "#email", ""}, {{"selector", "#email"}, {"text", ""}}},
        {{"act", "fill", "--selector", "#email", "--text="}, {{"selector", "#email"}, {"text", ""}}},
        {{"act", "select", "--ref", "e3", "--", ""}, {{"ref", "e3"}, {"value", ""}}},
        {{"dom", "type", "--ref", "e2", "--text", ""}, {{"ref", "e2"}, {"text", ""}}},
        {{"tabs", "search", ""}, {{"query", ""}}},
        {{"tab", "open", "https://a.test", "--wait", "none"},
         {{"url", "https://a.test"}, {"wait", "none"}}},
        {{"tab", "open", "--disposition", "split", "https://a.test"},
         {{"url", "https://a.test"}, {"disposition", "split"}}},
        {{"artifact", "create", "--file", "/r.md", "--open", "none", "--title="},
         {{"file", "/r.md"}, {"open", "none"}, {"title", ""}, {"cwd", fs::canonical(folder.path()).string()}}},
        {{"page", "highlight", "--ref", "e1", "--label", ""}, {{"ref", "e1"}, {"label", ""}}},
        {{"act", "scroll", "--amount", "half"}, {{"amount", "half"}}},
        // A switch stands alone: it never takes the next word, and an explicit value stays.
        {{"tab", "open", "--activate", "https://a.test"},
         {{"activate", "true"}, {"url", "https://a.test"}}},
        {{"research", "open", "https://a.test", "--activate"},
         {{"activate", "true"}, {"url", "https://a.test"}}},
        {{"research", "open", "--activate=false", "https://a.test"},
         {{"activate", "false"}, {"url", "https://a.test"}}},
        {{"page", "screenshot", "--output=/abs/s.png"}, {{"output", "/abs/s.png"}}},
        {{"act", "scroll", "--amount", "-200"}, {{"amount", "-200"}}},
        {{"tab", "select", "--id", "active"}, {{"id", "active"}}},
    };

    // The bare rows are shared out by their message: those with one join the slips here, and the
    // others are expected to be sent in the loop after.
    std::vector<Case> refused = slips;
    for (const Case& c : bare) {
        if (!c.message.empty()) {
            refused.push_back(c);
        }
    }
    for (const Case& c : refused) {
        std::string name;
        // Many rows share family and verb, so the failure text needs the whole command.
        for (const std::string& word : c.words) {
            name += word + " ";
        }
        const std::size_t before = endpoint.requests().size();
        const ProcessOutcome outcome = runClient(c.words, environment, folder.path());
        EXPECT_TRUE(outcome.exited) << name;
        // An endpoint is listening and would say ok, so status 2 with an unchanged count means
        // that the client itself stopped the command, not that a connection failed.
        EXPECT_EQ(outcome.status, 2) << name << ": " << outcome.standardError;
        EXPECT_TRUE(outcome.standardError.starts_with(c.message))
            << name << ": " << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, "") << name;
        EXPECT_EQ(endpoint.requests().size(), before) << name << ": nothing is sent";
    }
    for (const Case& c : bare) {
        if (!c.message.empty()) {
            continue;
        }
        // For these rows the arrival of one request is enough; its method and parameters are not
        // compared.
        const std::size_t before = endpoint.requests().size();
        const ProcessOutcome outcome = runClient(c.words, environment, folder.path());
        EXPECT_EQ(outcome.status, 0) << c.words[0] << " " << c.words[1] << ": "
                                     << outcome.standardError;
        EXPECT_EQ(endpoint.requests().size(), before + 1) << c.words[0] << " " << c.words[1];
    }
    for (const Sent& c : sent) {
        const std::size_t before = endpoint.requests().size();
        const ProcessOutcome outcome = runClient(c.words, environment, folder.path());
        EXPECT_EQ(outcome.status, 0) << c.words[0] << " " << c.words[1] << ": "
                                     << outcome.standardError;
        const auto requests = endpoint.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.words[0] << " " << c.words[1];
        // An empty text has to arrive as a key with an empty value; a map without the key would
        // not compare equal.
        EXPECT_EQ(requests.back().params, c.params) << c.words[0] << " " << c.words[1];
    }
}

// Every command the terminal's guidance and the README show agents is taken as written.
TEST(BrowserAgentToolTests, TheCommandsTheGuidanceShowsAreTaken)
{
    std::vector<std::string> commands;
    // The commands are read out of the texts at run time, so changed guidance is tested as
    // changed, with no second list to keep here.
    for (const std::string_view text :
         {TerminalAgentGuidance::guidanceBlock(), TerminalAgentGuidance::skillText()}) {
        // Text that names the client in another way is not found; the count after the loops
        // notices when the prefix itself no longer matches.
        const std::string_view prefix = "./.tavrin/bin/tavrin ";
        for (std::size_t at = text.find(prefix); at != std::string_view::npos;
             at = text.find(prefix, at + 1)) {
            const std::size_t start = at + prefix.size();
            // A command ends at the closing backtick of inline code or at the end of the line.
            // With neither, end is npos and substr() takes the rest of the text, so a command at
            // the very end is kept.
            const std::size_t end = text.find_first_of("`\n", start);
            std::string command(text.substr(start, end - start));
            if (command == "...") {
                continue; // "retry the same command as ./.tavrin/bin/tavrin ..."
            }
            // "act click/fill/type": each of them, fill and type with the text they need.
            if (const auto slash = command.find("click/fill/type"); slash != std::string::npos) {
                // 15 is the length of click/fill/type. Each verb gets its own copy of the command,
                // so slash stays valid: "act click/fill/type --id active" would give "act click
                // --id active", "act fill hello --id active" and "act type hello --id active".
                for (const char* verb : {"click", "fill hello", "type hello"}) {
                    commands.push_back(std::string(command).replace(slash, 15, verb));
                }
                continue;
            }
            commands.push_back(command);
        }
    }
    // These are copies: the test does not read the README, so a command changed there has to be
    // changed here too.
    for (const char* readme : {
             "tab open https://example.org --disposition new-tab",
             "tab wait --id active --state meaningful",
             "page reader --id active --format markdown",
             "page snapshot --id active --format a11y-json",
             "act click --id active --ref e2 --wait meaningful",
             "page observe --id active --json",
             "artifact create --title \"Summary\" --file summary.md --type markdown --open split",
         }) {
        commands.push_back(readme);
    }
    // Seven commands come from the list just above, so at least 24 must have been found in the
    // guidance texts. Without this check a changed prefix would leave little to run and the test
    // could still pass.
    ASSERT_GT(commands.size(), 30u);

    const TemporaryDirectory folder;
    RecordingEndpoint endpoint(folder / "agent.sock");
    const std::vector<std::string> environment{
        "TAVRIN_AGENT_SOCKET=" + (folder / "agent.sock").string(), "TAVRIN_AGENT_TOKEN=secret"};
    for (const std::string& command : commands) {
        // Words as the shell splits these: at spaces, double quotes kept together.
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        // Tells an empty quoted word from no word at all: two quotes side by side give an empty
        // word, while two blanks in a row give nothing. word is empty in both cases and could not
        // tell.
        bool hasWord = false;
        for (const char c : command) {
            // Quotes are dropped and only switch the meaning of blanks, so --title "Summary" gives
            // the words --title and Summary. Backslashes and single quotes are taken as ordinary
            // characters.
            if (c == '"') {
                quoted = !quoted;
                hasWord = true;
            } else if (c == ' ' && !quoted) {
                if (hasWord) {
                    words.push_back(word);
                }
                word.clear();
                hasWord = false;
            } else {
                word += c;
                hasWord = true;
            }
        }
        if (hasWord) {
            words.push_back(word);
        }
        for (std::string& each : words) {
            // The placeholder is replaced only where it is a whole word, so that the client gets
            // an address it can send.
            if (each == "<url>") {
                each = "https://example.com";
            }
        }
        const ProcessOutcome outcome = runClient(words, environment, folder.path());
        // The endpoint says ok to whatever arrives, so status 0 shows that the client accepts the
        // words, not that a browser would carry them out.
        EXPECT_EQ(outcome.status, 0) << command << ": " << outcome.standardError;
    }
}

// An open prints the id of the tab it opened, so that `tab=$(tavrin tab open ...)` gives an
// agent its own tab to address; with --json the whole answer, the word and the id, is
// printed. A word without a tab prints as before.
TEST(BrowserAgentToolTests, AnOpenPrintsTheIdOfTheTabItOpened)
{
    const TemporaryDirectory folder;
    RecordingEndpoint endpoint(folder / "agent.sock");
    const std::string opened = "5B2E1C8A-0D3F-4E7B-9A61-2C4D8E0F1A23";
    // Set before the first run, as the endpoint reads it while serving. tab.close gets a word
    // without a tab id, the case that prints as a plain word; the other methods get the word and
    // the id.
    endpoint.answer = [&](const BrowserAgentRequest& request) {
        return request.method == "tab.close" ? BrowserAgentValue::ok("closed")
                                             : BrowserAgentValue::ok("opening", opened);
    };
    const std::vector<std::string> environment{
        "TAVRIN_AGENT_SOCKET=" + (folder / "agent.sock").string(), "TAVRIN_AGENT_TOKEN=secret"};
    struct Case {
        std::vector<std::string> words;
        std::string printed;
    };
    // The id is printed bare, so a shell variable holds it ready for --id, whereas the plain word
    // comes as JSON, in quotes. Standard output is compared whole, so the word opening may not
    // appear beside the id.
    const std::vector<Case> cases{
        {{"tab", "open", "https://a.test", "--disposition", "new-tab"}, opened + "\n"},
        {{"split", "open", "https://a.test"}, opened + "\n"},
        {{"tab", "close", "--id", opened}, "\"closed\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const ProcessOutcome outcome = runClient(c.words, environment, folder.path());
        EXPECT_EQ(outcome.status, 0) << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, c.printed);
    }
    // The first row again, now with --json: both parts of the answer have to be there, since the
    // short form shows just the id.
    auto words = cases.front().words;
    words.push_back("--json");
    const ProcessOutcome whole = runClient(words, environment, folder.path());
    const Json response = json::parse(whole.standardOutput);
    EXPECT_EQ(response["result"]["value"], "opening");
    EXPECT_EQ(response["result"]["tabId"], opened);
}

// Runs the client against a real registry with a fake window. SetUp() calls no start(), so the
// tests rest on the registry answering once it is built and the window is registered. Requests are
// served while runClient() turns this thread's main context.
class BrowserAgentClientEndpointTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named Tavrin because the client, given XDG_DATA_HOME, looks there for the
        // socket and the token; another name would break the test that passes nothing else.
        registry = std::make_unique<BrowserAgentRegistry>(data / "Tavrin", port);
        registry->registerWindow(window);
    }

    // The browser's own coordinates, as a terminal gets them.
    std::vector<std::string> terminal(const std::string& token) const
    {
        return {"XDG_DATA_HOME=" + data.path().string(),
                "TAVRIN_AGENT_SOCKET=" + registry->socketPath(),
                "TAVRIN_AGENT_PORT=" + std::to_string(port), "TAVRIN_AGENT_TOKEN=" + token};
    }

    // Members are destroyed from the last to the first, so the registry goes while its folder
    // still exists.
    TemporaryDirectory data;
    const std::uint16_t port = testing::freeTCPPort();
    std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
    std::unique_ptr<BrowserAgentRegistry> registry;
};

TEST_F(BrowserAgentClientEndpointTests, CapabilitiesPrintTheWholeResponseSortedWithJson)
{
    const ProcessOutcome outcome =
        runClient({"browser", "capabilities", "--json"}, terminal(registry->token()));
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    const Json response = json::parse(outcome.standardOutput);
    EXPECT_EQ(response["ok"], true);
    EXPECT_EQ(response["result"]["type"], "capabilities");
    // Parsing and dumping with an indent of 2 gives the expected form, so the comparison with the
    // raw output also pins the indent and the single newline at the end.
    EXPECT_EQ(outcome.standardOutput, response.dump(2) + "\n") << "pretty, keys sorted";

    const ProcessOutcome plain =
        runClient({"browser", "capabilities"}, terminal(registry->token()));
    EXPECT_EQ(plain.status, 0);
    // Without --json the envelope with ok and result is left out and the value alone is printed in
    // the same layout. The answer to the first run serves as the expected value for the second.
    EXPECT_EQ(plain.standardOutput, response["result"]["value"].dump(2) + "\n");
}

TEST_F(BrowserAgentClientEndpointTests, ARefusalExitsOneWithItsCodeOnStandardError)
{
    // A verb the client takes for a tab the browser does not have: the browser's refusal.
    const ProcessOutcome unknown =
        runClient({"tab", "select", "--id", "00000000-0000-0000-0000-000000000000"},
                  terminal(registry->token()));
    // The id is well formed, so the client has nothing to object to and asks. 1 means that the
    // browser answered and refused, unlike 2 for bad words and 3 when the client has no endpoint
    // or token to ask with.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.standardOutput, "");
    EXPECT_TRUE(unknown.standardError.find(": ") != std::string::npos) << unknown.standardError;

    // With --json a refusal is told twice: as a line with code and message on standard error and
    // as the answer itself on standard output. Without it standard output stays empty, as checked
    // above.
    const ProcessOutcome wrongToken = runClient({"browser", "state", "--json"}, terminal("wrong"));
    EXPECT_EQ(wrongToken.status, 1);
    EXPECT_EQ(wrongToken.standardError, "invalid_token: Missing or invalid Tavrin agent token.\n");
    EXPECT_EQ(json::parse(wrongToken.standardOutput)["error"]["code"], "invalid_token");
}

TEST_F(BrowserAgentClientEndpointTests, AMissingSocketFallsBackToTCP)
{
    auto environment = terminal(registry->token());
    // The second entry for the same variable overrides the one from terminal(). The port still
    // names the registry's TCP listener, which leaves the client a way to it.
    environment.push_back("TAVRIN_AGENT_SOCKET=" + (data / "missing.sock").string());
    const ProcessOutcome outcome = runClient({"browser", "capabilities"}, environment);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
}

TEST_F(BrowserAgentClientEndpointTests, TheTokenComesFromTheOwnerOnlyFileWhenNotGiven)
{
    // No socket or token variable: agent.sock and agent.token of the application folder.
    const std::vector<std::string> bare{"XDG_DATA_HOME=" + data.path().string()};
    // The port variable is still the unused one set by runClient(), so TCP cannot carry this: the
    // client has to find both the socket and the token under XDG_DATA_HOME.
    const ProcessOutcome outcome = runClient({"browser", "capabilities"}, bare);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;

    ::chmod(registry->tokenPath().c_str(), 0644); // others could have written it
    // The same command succeeded just before, so the file's mode is the one difference. The client
    // does not use a token file with this mode and stops with its own code, no_token, and status
    // 3.
    const ProcessOutcome refused = runClient({"browser", "capabilities"}, bare);
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_TRUE(refused.standardError.starts_with("no_token: ")) << refused.standardError;
    // With --json the client's own failure takes the shape of a browser answer, with a code under
    // error, so a caller can read both in the same way.
    const ProcessOutcome asJSON = runClient({"browser", "capabilities", "--json"}, bare);
    EXPECT_EQ(asJSON.status, 3);
    EXPECT_EQ(json::parse(asJSON.standardOutput)["error"]["code"], "no_token");
}

TEST(BrowserAgentToolTests, NothingListeningExitsThreeWithTheNotRunningAnswer)
{
    // A new folder holds no socket and no token file, and the port from runClient() is a free one,
    // so neither the socket nor TCP leads to an endpoint.
    const TemporaryDirectory data;
    const std::vector<std::string> nowhere{"XDG_DATA_HOME=" + data.path().string(),
                                           "TAVRIN_AGENT_SOCKET=" + (data / "agent.sock").string()};
    // Without --json the client's own failure is a line on standard error: what goes to
    // standard output may be going into a file.
    const ProcessOutcome outcome = runClient({"page", "text"}, nowhere);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.standardOutput, "");
    // There is no token here either, yet the answer is not_running: the client reports the absent
    // browser rather than the absent token.
    EXPECT_EQ(outcome.standardError, "not_running: Tavrin is not running.\n");

    const ProcessOutcome pretty = runClient({"browser", "state", "--json"}, nowhere);
    EXPECT_EQ(pretty.status, 3);
    EXPECT_EQ(pretty.standardOutput, json::parse(notRunning).dump(2) + "\n");

    // --raw prints the compact line and not the indented form, even for a failure of the client's
    // own.
    const ProcessOutcome raw = runClient({"--raw"}, nowhere);
    EXPECT_EQ(raw.status, 3);
    EXPECT_EQ(raw.standardOutput, notRunning) << "a raw request is answered in JSON";
}

TEST(BrowserAgentToolTests, TheClientNeverCreatesOrNarrowsTheApplicationFolder)
{
    const TemporaryDirectory data;
    const std::vector<std::string> home{"XDG_DATA_HOME=" + data.path().string()};
    // The first command names a socket outside the application folder, and the second leaves the
    // client to work out the default path inside it. Both must end with 3 and leave no folder
    // behind.
    for (const auto& arguments :
         {std::vector<std::string>{"--socket", (data / "given.sock").string(), "browser", "state"},
          std::vector<std::string>{"browser", "state"}}) {
        EXPECT_EQ(runClient(arguments, home).status, 3);
        EXPECT_FALSE(fs::exists(data / "Tavrin")) << arguments[0];
    }

    // Now the folder exists before the client runs. Its mode is set by chmod() because the umask
    // can narrow what create_directory() gives, and the check at the end needs a known start of
    // 0755.
    fs::create_directory(data / "Tavrin");
    ::chmod((data / "Tavrin").c_str(), 0755);
    EXPECT_EQ(
        runClient({"--socket", (data / "given.sock").string(), "browser", "state"}, home).status,
        3);
    EXPECT_EQ(testing::fileMode(data / "Tavrin"), 0755u);
}

} // namespace
} // namespace tavrin
