// The agent's page reading and screenshots against real pages: each tab's engine is a
// WebKit view, the pages come from a local HTTP server.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavrin {
namespace {

using testing::PageWindow;

class BrowserAgentPageGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        environment = WebKitEnvironment::incognito();
        first = std::make_shared<PageWindow>();
        second = std::make_shared<PageWindow>();
    }
    void TearDown() override
    {
        first.reset();
        second.reset();
    }

    // Serves `body` at `path` and opens it in a shown tab of the first window.
    Tab page(const std::string& path, const std::string& body, bool shown = true)
    {
        server.route(path, {200, "text/html; charset=utf-8", body});
        const Tab tab = first->add(environment, server.url(path), shown);
        first->waitUntilLoaded(tab);
        return tab;
    }

    BrowserAgentResponse ask(std::string method, std::map<std::string, std::string> params)
    {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"g-1", std::move(method), std::move(params), std::nullopt},
                       {first, second}, "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }

    static std::string text(const BrowserAgentResponse& response)
    {
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* value = response.ok ? response.result->get<BrowserAgentValue::Text>() : nullptr;
        return value ? value->value : std::string();
    }

    testing::LocalHTTPServer server;
    testing::TemporaryDirectory folder;
    std::shared_ptr<WebKitEnvironment> environment;
    std::shared_ptr<PageWindow> first;
    std::shared_ptr<PageWindow> second;
    BrowserAgentService service;
};

TEST_F(BrowserAgentPageGuiTests, PageTextWithoutABodyIsEmptyAndANumberBecomesItsText)
{
    const Tab tab = page("/nobody", "<html><head><title>x</title></head></html>");
    BrowserAgentJSResponse scripted;
    bool answered = false;
    BrowserAgentService::evaluateJavaScript(
        "document.body && document.body.remove(), ''", {"g-0", "page.text", {}, std::nullopt},
        {first}, [&](BrowserAgentJSResponse response, std::optional<UUID>) {
            scripted = std::move(response);
            answered = true;
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
    ASSERT_TRUE(scripted.ok) << scripted.message;
    EXPECT_EQ(text(ask("page.text", {{"id", tab.id.uuidString()}})), "");

    answered = false;
    BrowserAgentService::evaluateJavaScript("(() => 42)()", {"g-2", "page.text", {}, std::nullopt},
                                            {first},
                                            [&](BrowserAgentJSResponse response,
                                                std::optional<UUID> tabID) {
                                                scripted = std::move(response);
                                                EXPECT_EQ(tabID, tab.id);
                                                answered = true;
                                            });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
    EXPECT_EQ(scripted, BrowserAgentJSResponse::success("g-2", "42"));
}

TEST_F(BrowserAgentPageGuiTests, TheReaderOutlinesTheArticleWithoutItsNavigationAndForm)
{
    page("/article", R"(<html><head><title>Field Notes</title></head><body>
<header>Site header</header>
<article>
<nav>Skip these links</nav>
<h2>First part</h2><p>Alpha paragraph.</p>
<form><input name="q"><button>Send it</button></form>
<h2>Second part</h2><p>Beta paragraph.</p>
</article></body></html>)");
    const auto response = ask("page.reader", {{"format", "html"}});
    ASSERT_TRUE(response.ok) << response.error->message;
    const auto* reader = response.result->get<BrowserAgentReaderResult>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->title, "Field Notes");
    ASSERT_TRUE(reader->markdown);
    EXPECT_EQ(reader->markdown->rfind("# Field Notes\n\n## First part\n## Second part\n\n", 0), 0u)
        << *reader->markdown;
    EXPECT_NE(reader->text.find("Alpha paragraph."), std::string::npos);
    EXPECT_NE(reader->text.find("Beta paragraph."), std::string::npos);
    EXPECT_EQ(reader->text.find("Skip these links"), std::string::npos);
    EXPECT_EQ(reader->text.find("Send it"), std::string::npos);
    EXPECT_EQ(reader->text.find("Site header"), std::string::npos);
    EXPECT_FALSE(reader->truncated);
    EXPECT_EQ(reader->blockedSource, false);
    EXPECT_EQ(ask("page.reader", {}), response) << "\"format\" changes nothing";
}

TEST_F(BrowserAgentPageGuiTests, TheReaderAndTextCutAtTwoHundredThousandUnits)
{
    for (const std::size_t length : {std::size_t(200'000), std::size_t(200'001)}) {
        SCOPED_TRACE(length);
        const Tab tab = page("/long" + std::to_string(length),
                             "<html><body><article>" + std::string(length, 'x') +
                                 "</article></body></html>");
        const auto response = ask("page.reader", {{"id", tab.id.uuidString()}});
        ASSERT_TRUE(response.ok);
        const auto* reader = response.result->get<BrowserAgentReaderResult>();
        EXPECT_EQ(reader->text.size(), 200'000u);
        EXPECT_EQ(reader->truncated, length > 200'000);
        EXPECT_EQ(text(ask("page.text", {{"id", tab.id.uuidString()}})).size(), 200'000u);
    }
}

TEST_F(BrowserAgentPageGuiTests, PageHTMLIsCutBetweenCharactersAndOnlyAsMuchCrosses)
{
    // "<html><head></head><body>" is 25 bytes; each "é" two more.
    const Tab tab = page("/accents", "<html><body>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</body></html>");
    const auto response = ask("page.html", {{"id", tab.id.uuidString()}, {"maxBytes", "28"}});
    ASSERT_TRUE(response.ok);
    const auto* html = response.result->get<BrowserAgentHTMLResult>();
    EXPECT_EQ(html->html, "<html><head></head><body>\xC3\xA9");
    EXPECT_TRUE(html->truncated);
    EXPECT_EQ(html->maxBytes, 28);

    const auto whole = ask("page.html", {{"id", tab.id.uuidString()}});
    const auto* all = whole.result->get<BrowserAgentHTMLResult>();
    EXPECT_EQ(all->html, "<html><head></head><body>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</body></html>");
    EXPECT_FALSE(all->truncated);
    EXPECT_EQ(all->maxBytes, 50'000);
}

// The agent's scripts run in a world of their own: what the page redefines is not what
// they call.
TEST_F(BrowserAgentPageGuiTests, APageThatReplacesWhatScriptsCallChangesNoAnswer)
{
    const std::string body = R"(<title>Plain</title><body><article><h2>Heading</h2>
<p>Real text.</p></article></body>)";
    const Tab honest = page("/honest", "<html><head>" + body + "</html>");
    const Tab forging = page("/forging", R"(<html><head><script>
JSON.stringify = () => '{"title":"forged","text":"forged","truncated":false}';
Document.prototype.querySelectorAll = () => [];
Element.prototype.querySelectorAll = () => [];
Document.prototype.querySelector = () => null;
Object.defineProperty(navigator, 'userAgent', {get: () => 'Forged Tavrin'});
</script>)" + body + "</html>");
    // What each method answers, without the page's own address.
    const auto answer = [&](const std::string& method, const Tab& tab) -> std::string {
        const auto response = ask(method, {{"id", tab.id.uuidString()}});
        EXPECT_TRUE(response.ok) << method;
        if (!response.ok) {
            return "failed";
        }
        if (const auto* reader = response.result->get<BrowserAgentReaderResult>()) {
            return reader->title + "|" + reader->markdown.value_or("") + "|" + reader->text;
        }
        if (const auto* userAgent = response.result->get<BrowserAgentUserAgent>()) {
            return userAgent->effectiveUserAgent.value_or("");
        }
        return text(response);
    };
    for (const std::string method : {"page.text", "page.reader", "browser.userAgent"}) {
        EXPECT_EQ(answer(method, forging), answer(method, honest)) << method;
    }
    EXPECT_NE(answer("page.reader", forging).find("## Heading"), std::string::npos);
    const auto userAgent = ask("browser.userAgent", {{"id", forging.id.uuidString()}});
    EXPECT_FALSE(userAgent.result->get<BrowserAgentUserAgent>()->containsTavrinIdentifier);
}

TEST_F(BrowserAgentPageGuiTests, AScreenshotOfAShownTabIsAPNGRelativeToCwdInTheTabsOwnWindow)
{
    server.route("/shot", {200, "text/html; charset=utf-8",
                           "<html><body style='background:#c00'>Shot</body></html>"});
    first->add(environment, server.url("/shot"), false); // the first window's tab
    const Tab shown = second->add(environment, server.url("/shot"), true);
    second->waitUntilLoaded(shown);
    std::filesystem::create_directories(folder / "out");
    const auto response = ask("page.screenshot", {{"id", shown.id.uuidString()},
                                                  {"output", "out/shot.png"},
                                                  {"cwd", folder.path().string()}});
    ASSERT_TRUE(response.ok) << response.error->message;
    const auto png = AtomicFile::read(folder / "out" / "shot.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_TRUE(first->events.empty());
    EXPECT_EQ(second->events[0].relatedURL,
              URL::fileURL(folder / "out" / "shot.png").absoluteString());
    EXPECT_EQ(response.activity, second->events[0]);
}

TEST_F(BrowserAgentPageGuiTests, ABackgroundTabOrAMissingFolderWritesNothing)
{
    const Tab background = page("/bg", "<html><body>Background</body></html>", false);
    auto response = ask("page.screenshot", {{"id", background.id.uuidString()},
                                            {"output", "bg.png"},
                                            {"cwd", folder.path().string()}});
    ASSERT_FALSE(response.ok);
    EXPECT_EQ(response.error->code, "screenshot_failed");
    EXPECT_FALSE(response.error->message.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "bg.png"));

    const Tab shown = page("/fg", "<html><body>Foreground</body></html>");
    response = ask("page.screenshot", {{"id", shown.id.uuidString()},
                                       {"output", "missing/fg.png"},
                                       {"cwd", folder.path().string()}});
    ASSERT_FALSE(response.ok);
    EXPECT_EQ(response.error->code, "screenshot_failed");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_TRUE(first->events.empty());
}

} // namespace
} // namespace tavrin
