// Artifact pages in real web views: an artifact made through "artifact.create" loads
// under its "tavrin://artifact/" address, in both kinds of session, and
// "artifact.update" followed by the window's refresh shows the new file.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ImageBytes.hpp"
#include "TestSupport/OneTabAgentWindow.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tavrin {
namespace {

using testing::pngImage;
using testing::TemporaryDirectory;
using testing::writeFile;

// One shown tab over a real engine; refreshing reloads it when it shows the artifact.
class ArtifactWindow final : public testing::OneTabAgentWindow {
public:
    // Fixed window size; the address is parsed here so that a test can pass an artifact's url as
    // plain text.
    void show(const std::shared_ptr<WebKitEnvironment>& environment, const std::string& url)
    {
        OneTabAgentWindow::show(environment, URL::parse(url), 640, 480);
    }

    // Returns the id of the tab it reloaded, or nothing when the window has not been shown or its
    // tab is on another page. The comparison is between parsed addresses, so a tab that has moved
    // elsewhere is left alone.
    std::vector<UUID> refreshArtifactTabs(const std::string& artifactID) override
    {
        if (!engine_ || tab_.url != URL::parse(TavrinArtifactRegistry::artifactURL(artifactID))) {
            return {};
        }
        engine_->reload();
        return {tab_.id};
    }
};

// Unpacks an answer that should hold an artifact. A failed answer is recorded with its message but
// does not stop the test, because the fatal googletest macros cannot be used in a function that
// returns a value; the caller then gets an artifact with default fields.
BrowserAgentArtifact artifactOf(const BrowserAgentResponse& response)
{
    EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
    const auto* artifact = response.ok ? response.result->get<BrowserAgentArtifact>() : nullptr;
    return artifact ? *artifact : BrowserAgentArtifact{};
}

class TavrinURLSchemeHandlerGuiTests
    : public ::testing::TestWithParam<bool> { // true: a private (ephemeral) session
protected:
    // GTK has to be initialised before a window is made. This runs for every test, and GTK accepts
    // the repeated call.
    void SetUp() override { gtk_init(); }

    // Turns the service's callback into a return value. Nothing here runs the main loop, so the
    // answer has to arrive before handle returns; otherwise the caller sees a failure coded "none"
    // instead of an empty optional.
    BrowserAgentResponse ask(const std::string& method, std::map<std::string, std::string> params,
                             const BrowserAgentWindows& windows)
    {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"g-1", method, std::move(params), std::nullopt}, windows, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }

    // Googletest makes a new fixture for each test, so files and service state never carry over.
    // The folder is declared first and therefore outlives the service.
    TemporaryDirectory folder;
    BrowserAgentService service;
};

TEST_P(TavrinURLSchemeHandlerGuiTests, AnArtifactPageShowsAndUpdatesReloadIt)
{
    const auto environment = GetParam() ? WebKitEnvironment::incognito() : WebKitEnvironment::standard();
    auto window = std::make_shared<ArtifactWindow>();
    const std::string cwd = folder.path().string();

    // The final page must name the artifact's id in its image path, and the id exists only after
    // the create. So a placeholder is registered first and replaced by the update below.
    writeFile(folder / "page.html", "<p>placeholder</p>");
    const BrowserAgentArtifact artifact =
        artifactOf(ask("artifact.create", {{"file", "page.html"}, {"cwd", cwd}}, {window}));
    const std::filesystem::path artifactFolder =
        std::filesystem::path(artifact.sourcePath).parent_path();
    // The image goes straight into the folder that holds the artifact's own copy of the page,
    // since the update hands over just the page file.
    writeFile(artifactFolder / "image.png", pngImage());
    // Relative to "tavrin://artifact/<id>", the image is "<id>/image.png".
    writeFile(folder / "page.html", "<title>First</title><h1 id=h>first</h1><img id=i src=\"" +
                                        artifact.artifactId + "/image.png\">");
    ASSERT_TRUE(ask("artifact.update", {{"artifactId", artifact.artifactId}, {"file", "page.html"}, {"cwd", cwd}},
                    {window})
                    .ok);

    // The window is shown only now, so the update above had no tab to reload and this load is the
    // page's first.
    window->show(environment, artifact.url);
    ASSERT_TRUE(window->waitUntilLoaded());
    EXPECT_EQ(window->evaluate("document.getElementById('h').textContent"), "first");
    // An image counts as complete even when its load failed, so this wait only says that the
    // attempt is over. The width check after it tells a decoded image from a broken one.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->evaluate("document.getElementById('i').complete") == "true"; }, 20));
    EXPECT_EQ(window->evaluate("document.getElementById('i').naturalWidth > 0"), "true")
        << "the image beside the index loads through the scheme handler";

    writeFile(folder / "second.md", "# Second *page*");
    // The replacement is Markdown on purpose, while the artifact was made from an HTML file.
    // Rendered as Markdown, the body would read "Second page" without the hash and the stars;
    // served as HTML, those marks stay in the text.
    const BrowserAgentResponse updated = ask(
        "artifact.update", {{"artifactId", artifact.artifactId}, {"file", "second.md"}, {"cwd", cwd}},
        {window});
    ASSERT_TRUE(updated.ok);
    EXPECT_EQ(artifactOf(updated).openDisposition, "existing");
    // The reload runs on the main loop and the old page can still answer for a while, so the text
    // is polled rather than read once.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->evaluate("document.body.textContent.trim()") == "# Second *page*"; },
        20))
        << "the tab reloads, and an HTML artifact keeps its type: the new file is served as HTML";
}

TEST_P(TavrinURLSchemeHandlerGuiTests, AMarkdownArtifactShowsAsAStyledPageTitledByTheArtifact)
{
    const auto environment = GetParam() ? WebKitEnvironment::incognito() : WebKitEnvironment::standard();
    auto window = std::make_shared<ArtifactWindow>();
    // Each part of this source feeds one check below: emphasis in the heading, a raw script that
    // would rename the page, a two-item list and a relative link.
    writeFile(folder / "plan.md", "# Plan *one*\n\n<script>document.title='owned'</script>\n\n- a\n- b"
                                  "\n\n[notes](./notes.md)");
    const BrowserAgentArtifact artifact = artifactOf(ask(
        "artifact.create", {{"file", "plan.md"}, {"cwd", folder.path().string()}, {"title", "A & <B>"}},
        {window}));

    window->show(environment, artifact.url);
    ASSERT_TRUE(window->waitUntilLoaded());
    // Holds two things at once: the title's "&" and "<" survive being put into the page, and the
    // script in the source did not run, or the title would read "owned".
    EXPECT_EQ(window->evaluate("document.title"), "A & <B>");
    EXPECT_EQ(window->evaluate("document.querySelector('h1 em').textContent"), "one");
    EXPECT_EQ(window->evaluate("document.querySelectorAll('li').length"), "2");
    EXPECT_EQ(window->evaluate("document.querySelectorAll('script').length"), "0");
    EXPECT_EQ(window->evaluate("document.querySelector('a').href"),
              artifact.url + "/notes.md")
        << "a relative link stays inside the artifact's folder";
}

// Every artifact has the address "tavrin://artifact"; an HTML artifact's script still
// reaches no other artifact by any road, and shares no storage with one.
TEST_P(TavrinURLSchemeHandlerGuiTests, AnHTMLArtifactReadsNoOtherArtifactNorSharesStorage)
{
    const auto environment = GetParam() ? WebKitEnvironment::incognito() : WebKitEnvironment::standard();
    auto window = std::make_shared<ArtifactWindow>();
    const std::string cwd = folder.path().string();
    writeFile(folder / "other.html", "<p>OTHER-SECRET</p>");
    // This artifact has to exist before the probe is written, because its address is pasted into
    // the probe's script.
    const BrowserAgentArtifact other =
        artifactOf(ask("artifact.create", {{"file", "other.html"}, {"cwd", cwd}}, {window}));
    // Each road ends in one of a few words: "read" when the other page's text was seen, "nothing"
    // when an answer came without it, "refused" when the engine blocked the attempt. The report is
    // written to an attribute of the root element after every outcome, where the test can pick it
    // up.
    writeFile(folder / "probe.html", R"(<body><script>
const other = ")" + other.url + R"(";
const report = {};
function done(road, outcome) {
  report[road] = outcome;
  document.documentElement.dataset.report = JSON.stringify(report);
}
const readWhether = (text) => text.includes("OTHER-SECRET") ? "read" : "nothing";
fetch(other).then((r) => r.text()).then((t) => done("fetch", readWhether(t)),
                                        () => done("fetch", "refused"));
const request = new XMLHttpRequest();
request.onload = () => done("xhr", readWhether(request.responseText));
request.onerror = () => done("xhr", "refused");
try { request.open("GET", other); request.send(); } catch (e) { done("xhr", "refused"); }
try {
  localStorage.setItem("shared", "probe");
  done("localStorage", localStorage.getItem("shared") === "probe" ? "stored" : "nothing");
} catch (e) { done("localStorage", "refused"); }
const frame = document.createElement("iframe");
frame.onload = () => {
  try {
    const inner = frame.contentDocument;
    done("iframe", inner && inner.body ? readWhether(inner.body.textContent) : "refused");
  } catch (e) { done("iframe", "refused"); }
};
frame.src = other;
document.body.appendChild(frame);
</script></body>)");
    const BrowserAgentArtifact probe =
        artifactOf(ask("artifact.create", {{"file", "probe.html"}, {"cwd", cwd}}, {window}));

    window->show(environment, probe.url);
    ASSERT_TRUE(window->waitUntilLoaded());
    std::string report;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // The roads finish at different times. Until all four have reported, the script gives
            // an empty string, so a partial report is never taken for the final one.
            report = window->evaluate(
                "(() => { const r = document.documentElement.dataset.report;"
                " return r && Object.keys(JSON.parse(r)).length === 4 ? r : ''; })()");
            return !report.empty();
        },
        20))
        << "the artifact's own script runs and reports every road";
    // The order in which the roads finish is not fixed, so the reports are compared as parsed
    // objects and not as text. "nothing" would fail here too: each road must be blocked, not
    // merely come back empty.
    EXPECT_EQ(json::parse(report),
              json::parse(R"({"fetch":"refused","xhr":"refused","localStorage":"refused",)"
                          R"("iframe":"refused"})"));
}

// An HTML artifact's script cannot take its own tab to a web page: every way a document
// moves itself without the person's gesture leaves the tab on the artifact, and nothing
// is asked of the web server.
TEST_P(TavrinURLSchemeHandlerGuiTests, AnHTMLArtifactCannotTakeItsTabToTheWebOnItsOwn)
{
    const auto environment = GetParam() ? WebKitEnvironment::incognito() : WebKitEnvironment::standard();
    testing::LocalHTTPServer server;
    server.route("/away", {200, "text/html; charset=utf-8", "<p>Taken away</p>"});
    const std::string away = server.url("/away");
    struct Case {
        const char* name;
        std::string move; // the script by which the artifact moves itself once loaded
    };
    // The address with its quotes, ready to stand as a string literal in the scripts below.
    const std::string to = "'" + away + "'";
    const std::vector<Case> cases{
        {"location.assign", "location.assign(" + to + ")"},
        {"location.replace", "location.replace(" + to + ")"},
        {"location.href", "location.href = " + to},
        {"a refresh it adds", "const m = document.createElement('meta'); m.httpEquiv = 'refresh'; "
                              "m.content = '0;url=' + " + to + "; document.head.append(m)"},
        {"a form it submits", "const f = document.createElement('form'); f.method = 'get'; "
                              "f.action = " + to + "; document.body.append(f); f.submit()"},
        {"a click it makes on its link", "const a = document.createElement('a'); a.href = " + to +
                                             "; document.body.append(a); a.click()"},
        {"window.open into itself", "window.open(" + to + ", '_self')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name comes from the position in the list: the first case writes "move-0.html", the
        // second "move-1.html".
        const std::string file = std::string("move-") + std::to_string(&c - cases.data()) + ".html";
        // Some time after its load the artifact moves itself, then says, if it is still
        // there, when the attempt is long past.
        writeFile(folder / file,
                  "<body><p>An artifact</p><script>addEventListener('load', () => setTimeout(() "
                  "=> { setTimeout(() => { document.documentElement.dataset.stayed = 'yes'; }, "
                  "1500); " +
                      c.move + "; }, 200));</script></body>");
        // A new window for each case, so that a tab led away by one case cannot affect the next.
        auto window = std::make_shared<ArtifactWindow>();
        const BrowserAgentArtifact artifact = artifactOf(
            ask("artifact.create", {{"file", file}, {"cwd", folder.path().string()}}, {window}));
        window->show(environment, artifact.url);
        std::string seen;
        // The page sets its 1500 ms timer just before it makes its move, so the mark appears about
        // 1700 ms after the load, even if the move throws.
        const bool settled = MainQueue::runUntil(
            [&] {
                // Arrival at the web page ends the wait at once. The mark would never appear
                // there, and the case would otherwise run to its 30 second limit.
                const auto& url = window->engine().tab().url;
                if (url && url->absoluteString() == away) {
                    return true;
                }
                seen = window->evaluate("document.URL + ' ' + "
                                        "(document.documentElement.dataset.stayed || '')");
                return seen.ends_with(" yes");
            },
            30);
        ASSERT_TRUE(settled) << "the page read: " << seen;
        const auto& url = window->engine().tab().url;
        EXPECT_EQ(url ? url->absoluteString() : "", artifact.url);
        // The tab's address alone would miss a request that was sent and then dropped. The server
        // is shared by all cases, so a late request from an earlier case is caught here as well.
        for (const std::string& target : server.requestedTargets()) {
            EXPECT_NE(target, "/away") << "the web server was asked";
        }
    }
}

// Bool() supplies false and true, so each test above runs once in the standard session and once in
// the private one.
INSTANTIATE_TEST_SUITE_P(BothSessions, TavrinURLSchemeHandlerGuiTests, ::testing::Bool());

} // namespace
} // namespace tavrin
