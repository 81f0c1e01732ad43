// The person's click while an agent works in the same tab, over real WebKit: an agent that
// only reads the page (its text, an observation, a snapshot) never voids the press, so a
// link of an HTML artifact leaves and a link the browser routes or hands to another
// program goes there; an agent's act right after the press does void it, since the
// gesture WebKit then reports may be the agent's.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/OneTabAgentWindow.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr const char* windowTitle = "Tavrin person click test";
constexpr const char* routedAddress = "tavrin://open?url=https%3A%2F%2Fexample.test%2F";
constexpr const char* launchedAddress = "x-tavrin-test:clicked";

// One shown tab whose window the person finds by its title; it notes what the tab routed
// and handed to other programs.
class ClickedWindow final : public testing::OneTabAgentWindow {
public:
    void show(const std::shared_ptr<WebKitEnvironment>& environment, const std::string& url)
    {
        OneTabAgentWindow::show(environment, URL::parse(url), 800, 600);
        gtk_window_set_title(GTK_WINDOW(window_), windowTitle);
        engine_->callbacks.onHandleTavrinURL = [this](const URL& url) { routed.push_back(url); };
        engine_->callbacks.onExternalURLOpened = [this](const URL& url, bool) {
            launched.push_back(url);
        };
    }
    std::vector<URL> routed;
    std::vector<URL> launched;
};

// A page whose one link covers all of it but a small button in its corner, which says
// once it has been painted and counts the clicks its link receives.
std::string linkPage(const std::string& href)
{
    return "<!doctype html><html><head><title>Links</title></head><body style='margin:0'>"
           "<a id='go' href='" + href + "' style='position:fixed;inset:0;display:block'>Go</a>"
           "<button id='other' style='position:fixed;top:0;left:0;width:20px;height:20px;"
           "z-index:2'>x</button><script>"
           "document.getElementById('go').addEventListener('click', () => {"
           " document.documentElement.dataset.clicks = 'yes'; });"
           "requestAnimationFrame(() => requestAnimationFrame(() => {"
           " document.documentElement.dataset.painted = 'yes'; }));</script></body></html>";
}

enum class Page { artifact, routedLink, launchedLink };
enum class Outcome { leaves, stays };

// One row: the page the person clicks in, what the agent sends again and again meanwhile,
// and whether the click must leave.
struct Case {
    const char* name;
    Page page;
    const char* method;
    std::map<std::string, std::string> params;
    Outcome outcome;
    bool busyCores = false;
};

void PrintTo(const Case& c, std::ostream* stream)
{
    *stream << c.name;
}

// Each row loads its page in a window and a web process of its own, which on a loaded
// machine takes most of a minute: one test a row keeps each within its time.
const Case cases[] = {
    {"an artifact's link while the agent reads its text", Page::artifact, "page.text", {},
     Outcome::leaves},
    {"an artifact's link while the agent observes it", Page::artifact, "page.observe", {},
     Outcome::leaves},
    {"an artifact's link while the agent takes snapshots", Page::artifact, "page.snapshot", {},
     Outcome::leaves},
    {"a routed link while the agent reads the text", Page::routedLink, "page.text", {},
     Outcome::leaves},
    {"a link to another program while the agent observes", Page::launchedLink, "page.observe",
     {}, Outcome::leaves},
    {"an artifact's link while the agent reads, every core busy", Page::artifact, "page.text",
     {}, Outcome::leaves, true},
    {"a routed link while the agent observes, every core busy", Page::routedLink,
     "page.observe", {}, Outcome::leaves, true},
    // An act right after the press may be what WebKit reports as the gesture.
    {"an artifact's link while the agent clicks", Page::artifact, "dom.click",
     {{"selector", "#other"}}, Outcome::stays},
    {"a routed link while the agent clicks", Page::routedLink, "dom.click",
     {{"selector", "#other"}}, Outcome::stays},
    {"a link to another program while the agent types", Page::launchedLink, "act.type",
     {{"selector", "#other"}, {"text", "x"}, {"wait", "none"}}, Outcome::stays},
};

// "an artifact's link while the agent reads" -> "AnArtifactsLinkWhileTheAgentReads".
std::string rowName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool wordStarts = true;
    for (const char c : std::string(info.param.name)) {
        if (c == ' ' || c == ',') {
            wordStarts = true;
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStarts = false;
        }
    }
    return name;
}

class BrowserAgentPersonClickGuiTests : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { gtk_init(); }

    // Registers an HTML artifact holding `html` and answers its address.
    std::string artifact(const std::string& html)
    {
        const std::string id = TavrinArtifactRegistry::makeArtifactID();
        const auto file = folder.path() / id / "index.html";
        std::filesystem::create_directories(file.parent_path());
        testing::writeFile(file, html);
        TavrinArtifactRegistry::shared().registerArtifact(id, "Artifact", "html",
                                                          URL::fileURL(file));
        return TavrinArtifactRegistry::artifactURL(id);
    }

    // Sends the agent's request for the tab; its answer is noted in `outstanding`.
    void send(const std::string& method, std::map<std::string, std::string> params)
    {
        params["id"] = window->tab().id.uuidString();
        ++outstanding;
        service.handle({"c-1", method, std::move(params), std::nullopt}, {window},
                       "/run/agent.sock", [this](BrowserAgentResponse) { --outstanding; });
    }

    // Runs the main loop until `condition` holds, the agent sending its request again
    // every 100 ms once the last one was answered.
    bool whileTheAgentWorks(const std::function<bool()>& condition, double seconds)
    {
        gint64 lastSent = 0;
        return MainQueue::runUntil(
            [&] {
                if (condition()) {
                    return true;
                }
                if (outstanding == 0 && g_get_monotonic_time() - lastSent > G_USEC_PER_SEC / 10) {
                    lastSent = g_get_monotonic_time();
                    send(agentMethod, agentParams);
                }
                return false;
            },
            seconds);
    }

    void personClicks()
    {
        std::string output;
        ASSERT_EQ(testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name",
                                       windowTitle, "mousemove", "--window", "%1", "400", "300",
                                       "click", "1"},
                                      &output),
                  0)
            << output;
    }

    // What the test itself reads of the page, as a read: it voids no press either.
    std::string read(const std::string& script)
    {
        std::optional<std::string> result;
        window->engine().evaluateAgentJavaScript(
            script, BrowserEngine::AgentScriptEffect::reads,
            [&](Result<std::string> value) { result = value ? value.value() : std::string(); });
        MainQueue::runUntil([&] { return result.has_value(); }, 20);
        return result.value_or("");
    }

    testing::TemporaryDirectory folder;
    testing::LocalHTTPServer server;
    BrowserAgentService service;
    std::shared_ptr<ClickedWindow> window;
    std::string agentMethod;
    std::map<std::string, std::string> agentParams;
    int outstanding = 0;
};

TEST_P(BrowserAgentPersonClickGuiTests, ThePersonsClickStandsWhileAnAgentReadsTheTab)
{
    if (testing::ranOnOwnDisplay()) {
        return;
    }
    server.route("/away", {200, "text/html; charset=utf-8", "<title>Away</title><p>Taken away</p>"});
    const std::string away = server.url("/away");
    const Case& c = GetParam();
    std::optional<testing::BusyCores> busy;
    if (c.busyCores) {
        busy.emplace();
    }
    const auto environment = WebKitEnvironment::incognito();
    window = std::make_shared<ClickedWindow>();
    std::string page;
    switch (c.page) {
    case Page::artifact:
        page = artifact(linkPage(away));
        break;
    case Page::routedLink:
    case Page::launchedLink:
        const std::string path = c.page == Page::routedLink ? "/routed" : "/launched";
        server.route(path, {200, "text/html; charset=utf-8",
                            linkPage(c.page == Page::routedLink ? routedAddress
                                                                : launchedAddress)});
        page = server.url(path);
        break;
    }
    window->show(environment, page);
    ASSERT_TRUE(window->waitUntilLoaded(30));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return read("document.documentElement.dataset.painted || ''") == "yes"; }, 30));
    agentMethod = c.method;
    agentParams = c.params;
    // The agent is at work before the press, and sends again at once after it.
    ASSERT_TRUE(whileTheAgentWorks([&] { return outstanding > 0; }, 10));
    personClicks();
    send(agentMethod, agentParams);
    const auto left = [&] {
        switch (c.page) {
        case Page::artifact: {
            const auto& url = window->engine().tab().url;
            return url && url->absoluteString() == away;
        }
        case Page::routedLink:
            return !window->routed.empty();
        case Page::launchedLink:
            return !window->launched.empty();
        }
        return false;
    };
    if (c.outcome == Outcome::leaves) {
        EXPECT_TRUE(whileTheAgentWorks(left, 30))
            << "the click did not leave; the page shows " << read("document.URL");
    } else {
        // The page had the click; what it would have done is long decided a second on.
        ASSERT_TRUE(whileTheAgentWorks(
            [&] { return read("document.documentElement.dataset.clicks || ''") == "yes"; },
            30));
        const gint64 clickedAt = g_get_monotonic_time();
        whileTheAgentWorks(
            [&] { return left() || g_get_monotonic_time() - clickedAt > G_USEC_PER_SEC; }, 10);
        EXPECT_FALSE(left()) << "the click left though an agent acted right after it";
    }
    MainQueue::runUntil([&] { return outstanding == 0; }, 30);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(BrowserAgentAtWork, BrowserAgentPersonClickGuiTests,
                         ::testing::ValuesIn(cases), rowName);

} // namespace
} // namespace tavrin
