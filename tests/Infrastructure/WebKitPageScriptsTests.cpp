/*
 * Runs the JavaScript meant for web pages in a bare JavaScriptCore context, so its text and
 * behaviour can be checked without a web view or a page load. The tests take source text from
 * WebKitPageScripts and compare it, check its syntax, or evaluate it through Script, which hands
 * values back as JSON text. The diagnostics tests need an order: first a stub of the page's
 * globals, then the two diagnostics scripts, then a tab ID, without which reports stay queued.
 * State lives in the context between evaluations, so a test that needs clean globals makes another
 * Script.
 */
#include "Infrastructure/WebKitPageScripts.hpp"

#include "Support/GObjectPtr.hpp"

#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <functional>

namespace tavrin {
namespace {

// A bare JavaScriptCore context: enough to check what the scripts say, without a page.
class Script {
public:
    // jsc_context_new gives the caller its own reference, which is adopted rather than counted
    // again. Globals set by one evaluation are still there for the next one on the same Script.
    Script() : context_(GObjectPtr<JSCContext>::adopt(jsc_context_new())) {}

    // Parses without running, so a script that names `document` or `window` passes here although
    // this context has neither.
    bool isValidSyntax(const std::string& source)
    {
        // The syntax check hands over ownership of the exception it reports, so it is released
        // here even though the verdict comes from the result code.
        JSCException* exception = nullptr;
        const auto result =
            jsc_context_check_syntax(context_.get(), source.c_str(), -1,
                                     JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr, 0, &exception);
        if (exception) {
            g_object_unref(exception);
        }
        return result == JSC_CHECK_SYNTAX_RESULT_SUCCESS;
    }

    // Evaluates `source` and gives its value as JSON (or "exception: ..." when it threw).
    std::string evaluateToJSON(const std::string& source)
    {
        auto value =
            GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), source.c_str(), -1));
        // Asked before looking at the value, because a script that threw also yields undefined and
        // would otherwise read as a plain "undefined". The context keeps ownership of this
        // exception, so it is not released here, unlike the one in isValidSyntax.
        if (JSCException* exception = jsc_context_get_exception(context_.get())) {
            std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
            // An exception left in the context would make the next evaluation look as if it had
            // thrown. The message is copied first, as it belongs to the exception.
            jsc_context_clear_exception(context_.get());
            return message;
        }
        // Undefined has no JSON form. The bare word cannot be confused with a page's string, which
        // would come back with quotes around it.
        if (jsc_value_is_undefined(value.get())) {
            return "undefined";
        }
        char* json = jsc_value_to_json(value.get(), 0);
        std::string result = json ? json : "";
        g_free(json);
        return result;
    }

private:
    GObjectPtr<JSCContext> context_;
};

// Stands in for the page: window is the global object, posts are recorded, timers run
// when the test says so. One context stands for both worlds: the diagnostics capture's
// and the browser's, which meet only through document events.
const char* pageStub = R"(
  var window = globalThis;
  var posted = [];
  var listeners = {};
  var timers = [];
  window.webkit = { messageHandlers: { tavrinDiagnostics: { postMessage: (m) => posted.push(JSON.parse(JSON.stringify(m))) } } };
  window.addEventListener = (type, handler) => { (listeners[type] = listeners[type] || []).push(handler); };
  var document = {
    addEventListener: window.addEventListener,
    dispatchEvent: (event) => (listeners[event.type] || []).forEach((handler) => handler(event)),
  };
  var CustomEvent = function (type, init) { this.type = type; this.detail = init.detail; };
  var location = { href: "http://127.0.0.1/page" };
  var console = { error: () => "page error", warn: () => "page warn" };
  var setTimeout = (work) => timers.push(work);
)";

// Checks the literal twice: evaluated as JavaScript and parsed as JSON, it must give the same text
// both ways. The samples hold what tends to break one of the two: quotes, backslashes, line
// breaks, a closing script tag, characters outside ASCII, a NUL and the line separators U+2028 and
// U+2029.
TEST(WebKitPageScriptsTests, StringLiteralReadsBackAsTheSameText)
{
    Script script;
    const std::string texts[] = {
        "",
        "plain",
        "say \"hi\"",
        "back\\slash",
        "line\nbreak\r\ttab",
        "</script>",
        "caf\u00e9 \U0001F600",
        std::string("nul\0byte", 8),
        "\u2028\u2029",
    };
    for (const auto& text : texts) {
        const std::string literal = WebKitPageScripts::javascriptStringLiteral(text);
        // The source reaches the engine as a C string, so a raw NUL in the literal would cut it
        // short. The comparison is made inside JavaScript, between this literal and the one the
        // JSON library writes.
        EXPECT_EQ(script.evaluateToJSON("JSON.stringify(" + literal + ") === JSON.stringify(" +
                                        Json(text).dump() + ")"),
                  "true")
            << literal;
        EXPECT_EQ(Json::parse(literal).get<std::string>(), text);
    }
    EXPECT_EQ(WebKitPageScripts::javascriptStringLiteral(""), "\"\"");
    // The byte 0xff never occurs in UTF-8. Text that cannot be encoded becomes an empty literal,
    // which still leaves a valid script around it.
    EXPECT_EQ(WebKitPageScripts::javascriptStringLiteral("bad \xff utf8"), "\"\"");
}

TEST(WebKitPageScriptsTests, InstalledScriptsHaveTheirHeadsAndAreValidJavaScript)
{
    using Builder = std::string (*)(std::string_view);
    struct Case {
        Builder build;
        const char* head;
    };
    // The focus script starts without the run-once guard that the other four carry, so its head
    // goes straight to the message name.
    const Case cases[] = {
        {WebKitPageScripts::focusTrackingScript, "(() => {\n  const messageName = "},
        {WebKitPageScripts::passwordFormScript,
         "(() => {\n  if (window.__tavrinPasswordFormsInstalled) return;\n"
         "  window.__tavrinPasswordFormsInstalled = true;\n  const messageName = "},
        {WebKitPageScripts::contextMenuTrackingScript,
         "(() => {\n  if (window.__tavrinContextMenuInstalled) return;\n"
         "  window.__tavrinContextMenuInstalled = true;\n  const messageName = "},
        {WebKitPageScripts::fullscreenTrackingScript,
         "(() => {\n  if (window.__tavrinFullscreenInstalled) return;\n"
         "  window.__tavrinFullscreenInstalled = true;\n  const messageName = "},
        {WebKitPageScripts::diagnosticsScript,
         "(() => {\n  if (window.__tavrinDiagnosticsInstalled) return;\n"
         "  window.__tavrinDiagnosticsInstalled = true;\n  const messageName = "},
    };
    Script script;
    for (const auto& testCase : cases) {
        // The name holds a quote on purpose: a builder that pasted it in unescaped would end the
        // string early. It has to appear as "tavrin\"Name" in the source.
        const std::string source = testCase.build("tavrin\"Name");
        const std::string expectedStart = std::string(testCase.head) + "\"tavrin\\\"Name\";";
        EXPECT_EQ(source.substr(0, expectedStart.size()), expectedStart);
        // Both endings close and call the wrapping function; the last line break is optional.
        EXPECT_TRUE(source.ends_with("})();\n") || source.ends_with("})();")) << testCase.head;
        EXPECT_TRUE(script.isValidSyntax(source)) << testCase.head;
    }
}

TEST(WebKitPageScriptsTests, GuardedScriptReturnsWhenItAlreadyRan)
{
    // The flag is set by hand, as if the script had run before. The trailing 'returned' is the
    // value of the whole program, so it comes back only if nothing before it threw.
    Script script;
    // Without its guard the script would reach `document`, which this context lacks.
    EXPECT_EQ(script.evaluateToJSON(
                  "var window = globalThis; window.__tavrinContextMenuInstalled = true; " +
                  WebKitPageScripts::contextMenuTrackingScript("tavrinContextMenu") +
                  " 'returned'"),
              "\"returned\"");
    // A second context, because the flag set above stays on the first one's window. It proves that
    // the guard made the difference: without the flag the same script throws.
    Script fresh;
    EXPECT_TRUE(
        fresh
            .evaluateToJSON("var window = globalThis; " +
                            WebKitPageScripts::contextMenuTrackingScript("tavrinContextMenu"))
            .starts_with("exception:"));
}

// The page stub with both halves of the diagnostics installed, as WebKit installs them.
void installDiagnostics(Script& script)
{
    // The stub comes first because the scripts need its window, document and console. Results are
    // dropped here, so a script that threw would show up only in the expectations of the calling
    // test.
    script.evaluateToJSON(pageStub);
    script.evaluateToJSON(WebKitPageScripts::diagnosticsScript("tavrinDiagnostics"));
    script.evaluateToJSON(WebKitPageScripts::diagnosticsCaptureScript());
}

TEST(WebKitPageScriptsTests, DiagnosticsQueueKeepsTheLastTwentyUntilTheTabIDIsKnown)
{
    Script script;
    installDiagnostics(script);
    // No tab ID is set yet, so 25 errors are queued and none is posted. The address changes before
    // each error, which lets the test tell an address noted with the error from one read at
    // posting time.
    EXPECT_EQ(script.evaluateToJSON("for (let i = 0; i < 25; i++) { location.href = "
                                    "'http://127.0.0.1/' + i; console.error('error', i); }"
                                    "posted.length"),
              "0");
    EXPECT_EQ(script.evaluateToJSON("console.error('x')"),
              "\"page error\""); // still the page's result
    // Setting the ID also calls the flush hook, which posts the queue. With 25 errors from the
    // loop and the 'x' there were 26 reports; the oldest six are dropped, so the queue runs from
    // "error 6" to "error 24" and ends with "x".
    script.evaluateToJSON(
        WebKitPageScripts::tabIdentityScript(*UUID::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF")));
    const Json posted = Json::parse(script.evaluateToJSON("posted"));
    ASSERT_EQ(posted.size(), 20u);
    EXPECT_EQ(posted[0]["message"], "error 6");
    EXPECT_EQ(posted[0]["url"], "http://127.0.0.1/6");
    EXPECT_EQ(posted[18]["message"], "error 24");
    EXPECT_EQ(posted[19]["message"], "x");
    for (const auto& payload : posted) {
        // The reports were queued before the ID was known, so it has to be filled in when they are
        // posted.
        EXPECT_EQ(payload["tabID"], "6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        EXPECT_EQ(payload["kind"], "console");
        EXPECT_EQ(payload["level"], "error");
        EXPECT_EQ(payload["source"], "console");
        EXPECT_TRUE(payload["timestamp"].is_number());
    }
}

TEST(WebKitPageScriptsTests, DiagnosticsTrimAndDescribeWhatThePageReports)
{
    Script script;
    installDiagnostics(script);
    // With the ID already set, a report is posted at once instead of waiting in the queue, so each
    // case can read its own result.
    script.evaluateToJSON("window.__tavrinTabID = 'A'");
    struct Case {
        const char* trigger;
        Json expected; // fields compared; others ignored
    };
    // The cases call the stub's recorded listeners by hand, since no browser fires them here. They
    // cover joined arguments with runs of white space folded, the cut at 800 characters, a line
    // number of 0 read as none, and the fallback texts for events that carry no message.
    const Case cases[] = {
        {"console.warn('  two\\n\\nlines  ', {a: 1})",
         {{"kind", "console"}, {"level", "warn"}, {"message", "two lines [object Object]"}}},
        {"console.error('x'.repeat(900))", {{"message", std::string(800, 'x')}}},
        {"console.error('\\ud83d\\ude00'.repeat(801))",
         {{"message",
           [] {
               // An emoji takes two UTF-16 units. Cutting 801 of them at 800 units would leave
               // 400, so the expected 800 show that whole characters are counted.
               std::string text;
               for (int i = 0; i < 800; ++i)
                   text += "\U0001F600";
               return text;
           }()}}},
        {"listeners.error[0]({message: '', filename: 'app.js', lineno: 0, colno: 7})",
         {{"kind", "javascript"},
          {"message", "JavaScript error"},
          {"source", "app.js"},
          {"line", nullptr},
          {"column", 7}}},
        {"listeners.unhandledrejection[0]({reason: {stack: 'Error: boom\\n  at f'}})",
         {{"message", "Error: boom at f"}, {"source", "unhandledrejection"}}},
        {"listeners.unhandledrejection[0]({reason: {message: 'only message'}})",
         {{"message", "only message"}}},
        {"listeners.unhandledrejection[0]({})", {{"message", "Unhandled promise rejection"}}},
    };
    for (const auto& testCase : cases) {
        // Emptying the list first leaves just this case's report in it.
        script.evaluateToJSON("posted = []; " + std::string(testCase.trigger));
        const Json posted = Json::parse(script.evaluateToJSON("posted"));
        ASSERT_EQ(posted.size(), 1u) << testCase.trigger;
        for (const auto& [key, value] : testCase.expected.items()) {
            // A missing key reads as null, so an expected null accepts both an absent field and
            // one posted as null.
            EXPECT_EQ(posted[0].value(key, Json()), value) << testCase.trigger << " " << key;
        }
    }
}

TEST(WebKitPageScriptsTests, DiagnosticsPassOnlyWhatTheCaptureMakes)
{
    // The document event is the page's to dispatch as well: what it hands over this way
    // must never read as one of the browser's own events.
    Script script;
    installDiagnostics(script);
    script.evaluateToJSON("window.__tavrinTabID = 'A'");
    // `detail` is JavaScript source, not a value. The program ends in `posted`, so one evaluation
    // both sends the event and returns what came of it.
    const auto dispatch = [](const std::string& detail) {
        return "posted = []; document.dispatchEvent(new CustomEvent(\"tavrin-diagnostic\", "
               "{detail: " +
               detail + "})); posted";
    };
    struct Case {
        std::string detail;
        Json expected; // the posted payload's compared fields, or null for nothing posted
    };
    // A detail passes only as JSON text with an accepted kind: the navigation kind, a plain object
    // and unparsable text post nothing. In what passes, bad fields are replaced rather than
    // refused: level 'info' becomes "error" and line 'twelve' becomes null, while column 3 is
    // kept.
    const Case cases[] = {
        {"JSON.stringify({kind: 'navigation', level: 'error', message: 'forged'})", nullptr},
        {"{kind: 'console', message: 'not text'}", nullptr},
        {"'not json'", nullptr},
        {"JSON.stringify({kind: 'console', level: 'info', message: 'x', line: 'twelve'})",
         {{"kind", "console"}, {"level", "error"}, {"message", "x"}, {"line", nullptr}}},
        {"JSON.stringify({kind: 'javascript', level: 'warn', message: 'y', column: 3})",
         {{"kind", "javascript"}, {"level", "warn"}, {"column", 3}, {"tabID", "A"}}},
    };
    for (const auto& testCase : cases) {
        const Json posted = Json::parse(script.evaluateToJSON(dispatch(testCase.detail)));
        if (testCase.expected.is_null()) {
            EXPECT_TRUE(posted.empty()) << testCase.detail;
            continue;
        }
        ASSERT_EQ(posted.size(), 1u) << testCase.detail;
        for (const auto& [key, value] : testCase.expected.items()) {
            EXPECT_EQ(posted[0].value(key, Json()), value) << testCase.detail << " " << key;
        }
        // None of the details names an address; it comes from the page's location.
        EXPECT_EQ(posted[0]["url"], "http://127.0.0.1/page");
    }
}

TEST(WebKitPageScriptsTests, TabIdentityScriptsSetTheIDAndWakeThePageScripts)
{
    // Parsed from lower case, written in upper case. The `if` before each hook lets the script run
    // where that page script is not installed.
    const auto id = *UUID::parse("6f9619ff-8b86-d011-b42d-00cf4fc964ff");
    EXPECT_EQ(WebKitPageScripts::tabIdentityScript(id),
              "window.__tavrinTabID = \"6F9619FF-8B86-D011-B42D-00CF4FC964FF\";\n"
              "if (window.__tavrinPostFocusState) window.__tavrinPostFocusState();\n"
              "if (window.__tavrinPostFullscreenState) window.__tavrinPostFullscreenState();\n"
              "if (window.__tavrinFlushDiagnostics) window.__tavrinFlushDiagnostics();");
    // The password script has an identity script of its own, which sets the same ID but wakes only
    // the password check.
    EXPECT_EQ(WebKitPageScripts::passwordWorldTabIdentityScript(id),
              "window.__tavrinTabID = \"6F9619FF-8B86-D011-B42D-00CF4FC964FF\";\n"
              "if (window.__tavrinCheckPasswordPresence) window.__tavrinCheckPasswordPresence();");
}

TEST(WebKitPageScriptsTests, RestorationScriptEmbedsTheDescriptorWithSortedKeys)
{
    // "input" comes out as "INPUT", and the two empty arguments leave no key at all. Sorted keys
    // make the text predictable enough to compare.
    WebEditableFocusDescriptor descriptor("input", "user", {}, {}, "email", {1, 2}, false);
    const std::string source = WebKitPageScripts::editableFocusRestorationScript(descriptor);
    EXPECT_TRUE(source.starts_with("(() => {\n  const descriptor = "
                                   "{\"id\":\"user\",\"isContentEditable\":false,\"path\":[1,2],"
                                   "\"tagName\":\"INPUT\",\"type\":\"email\"};"));
    Script script;
    EXPECT_TRUE(script.isValidSyntax(source));

    // An ID that is not valid UTF-8 cannot be written as JSON, so the whole descriptor falls back
    // to an empty object and the script stays well formed.
    WebEditableFocusDescriptor unencodable;
    unencodable.id = "bad \xff";
    EXPECT_TRUE(WebKitPageScripts::editableFocusRestorationScript(unencodable)
                    .starts_with("(() => {\n  const descriptor = {};"));
}

} // namespace
} // namespace tavrin
