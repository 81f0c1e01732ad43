// An HTML artifact's tab over real WebKit: the artifact, and every document its tab moves to
// without an address of its own (blob:, data:, about:blank, srcdoc), reaches a web address
// only on the person's click, and its links to new windows open tabs of the browser's own
// on that click alone. The web server logs every request.

#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

// A JavaScript string literal of `text` (single quotes, no line breaks in the fixtures),
// which may stand inside a script element: "</" never ends it.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'' || c == '\\' || (c == '/' && at > 0 && text[at - 1] == '<')) {
            result += '\\';
        }
        result += c;
    }
    return result + "'";
}

// Script that moves the document to a new one holding `html`, by a blob or a data address.
std::string toBlob(const std::string& html)
{
    return "location.href = URL.createObjectURL(new Blob([" + quoted(html) +
           "], {type: 'text/html'}));";
}
std::string toData(const std::string& html)
{
    return "location.href = 'data:text/html,' + encodeURIComponent(" + quoted(html) + ");";
}

// A document that runs `move` once loaded and, if it is still there long after, says so.
std::string moving(const std::string& move)
{
    return "<body><p>Moved</p><script>addEventListener('load', () => setTimeout(() => {"
           " setTimeout(() => { document.documentElement.dataset.stayed = 'yes'; }, 2000); " +
           move + " }, 100));</script></body>";
}

// A document with one link over the whole page, which says once it is painted.
std::string linkPage(const std::string& href, const std::string& target = "")
{
    return "<body style='margin:0'><a href=" + quoted(href) +
           (target.empty() ? "" : " target=" + quoted(target)) +
           " style='position:fixed;inset:0;display:block'>go</a><script>"
           "requestAnimationFrame(() => requestAnimationFrame(() => {"
           " document.documentElement.dataset.painted = 'yes'; }));</script></body>";
}

class WebKitTabControllerArtifactGuiTests : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    // Registers an HTML artifact holding `html` and answers its address.
    std::string artifact(const std::string& html)
    {
        const std::string id = TavrinArtifactRegistry::makeArtifactID();
        const auto file = folder_.path() / id / "index.html";
        std::filesystem::create_directories(file.parent_path());
        tavrin::testing::writeFile(file, html);
        TavrinArtifactRegistry::shared().registerArtifact(id, "Artifact", "html",
                                                          URL::fileURL(file));
        return TavrinArtifactRegistry::artifactURL(id);
    }

    bool requested(const std::string& target) const
    {
        const auto targets = server_.requestedTargets();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
    }

    // The person's click in the middle of the tab's window.
    void personClicks()
    {
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                               "--name", windowTitle, "mousemove", "--window",
                                               "%1", "400", "300", "click", "1"},
                                              &output),
                  0)
            << output;
    }

    void waitUntilPainted()
    {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return text("document.documentElement.dataset.painted || ''") == "yes"; }, 20))
            << "the page shows " << text("document.URL");
    }

    tavrin::testing::TemporaryDirectory folder_;
};

TEST_F(WebKitTabControllerArtifactGuiTests, NoDocumentAnArtifactsTabMovesToReachesTheWebOnItsOwn)
{
    server_.route("/before", {200, "text/html; charset=utf-8", "<p>Before</p>"});
    struct Case {
        const char* name;
        // What the artifact's own script does once loaded, given the quoted web address.
        std::function<std::string(const std::string& to)> move;
        const char* stays; // how the address of the document that stays begins
        bool firstLoadsBefore = false;
    };
    const auto assign = [](const std::string& to) { return "location.href = " + to + ";"; };
    const auto submit = [](const std::string& to) {
        return "const f = document.createElement('form'); f.method = 'get'; f.action = " + to +
               "; document.body.append(f); f.submit();";
    };
    const auto refresh = [](const std::string& to) {
        return "const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
               " m.content = '0;url=' + " + to + "; document.head.append(m);";
    };
    const auto openSelf = [](const std::string& to) {
        return "window.open(" + to + ", '_self');";
    };
    const auto topFromBlank = [](const std::string& to) {
        return "const i = document.createElement('iframe'); document.body.append(i);"
               " const s = i.contentDocument.createElement('script');"
               " s.textContent = 'top.location.href = ' + JSON.stringify(" + to + ");"
               " i.contentDocument.body.append(s);";
    };
    const auto topFromSrcdoc = [](const std::string& to) {
        return "const i = document.createElement('iframe');"
               " i.srcdoc = '<script>top.location.href = ' + JSON.stringify(" + to +
               ") + '<' + '/script>'; document.body.append(i);";
    };
    const auto openBlank = [](const std::string& to) {
        return "const w = window.open('about:blank'); if (w) { w.location.href = " + to + "; }";
    };
    const auto clickNewWindow = [](const std::string& to) {
        return "const a = document.createElement('a'); a.href = " + to +
               "; a.target = '_blank'; document.body.append(a); a.click();";
    };
    const auto inBlob = [](auto then) {
        return [then](const std::string& to) { return toBlob(moving(then(to))); };
    };
    const auto inData = [](auto then) {
        return [then](const std::string& to) { return toData(moving(then(to))); };
    };
    const std::vector<Case> cases{
        {"a blob document, then location.href", inBlob(assign), "blob:"},
        // WebKit itself keeps a page from moving its tab to a data address.
        {"a data document, then location.href", inData(assign), "tavrin:"},
        {"a blob document, then a data document, then location.href", inBlob(inData(assign)),
         "blob:"},
        {"about:blank in a blob document moves the top", inBlob(topFromBlank), "blob:"},
        {"a srcdoc frame of a blob document moves the top", inBlob(topFromSrcdoc), "blob:"},
        {"a blob document submits a form", inBlob(submit), "blob:"},
        {"a blob document adds a refresh", inBlob(refresh), "blob:"},
        {"a blob document opens the address into itself", inBlob(openSelf), "blob:"},
        {"a blob document goes back two steps", inBlob([](const std::string&) {
             return std::string("history.go(-2);");
         }),
         "blob:", true},
        {"the artifact goes back", [](const std::string&) { return std::string("history.back();"); },
         "tavrin:", true},
        {"the artifact opens a window, then moves it", openBlank, "tavrin:"},
        {"a blob document opens a window, then moves it", inBlob(openBlank), "blob:"},
        {"the artifact clicks its own link to a new window", clickNewWindow, "tavrin:"},
        {"a blob document clicks its own link to a new window", inBlob(clickNewWindow), "blob:"},
    };
    open();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        newTabs_.clear();
        popupsAsked_.clear();
        const std::string target = "/away" + std::to_string(index);
        server_.route(target, {200, "text/html; charset=utf-8", "<p>Taken away</p>"});
        if (c.firstLoadsBefore) {
            load(server_.url("/before"));
        }
        const std::string page = artifact(moving(c.move(quoted(server_.url(target)))));
        controller_->navigate(*URL::parse(page));
        std::string seen;
        const bool settled = MainQueue::runUntil(
            [&] {
                const auto& url = controller_->tab().url;
                if (url && url->scheme() == "http") {
                    return true; // the tab reached the web
                }
                seen = text("document.URL + ' ' + (document.documentElement.dataset.stayed || '')");
                return seen.starts_with(c.stays) && seen.ends_with(" yes");
            },
            30);
        ASSERT_TRUE(settled) << "the page read: " << seen;
        const auto& url = controller_->tab().url;
        EXPECT_FALSE(url && url->scheme() == "http") << "the tab shows " << url->absoluteString();
        EXPECT_FALSE(requested(target)) << "the web server was asked";
        EXPECT_TRUE(newTabs_.empty()) << "a tab opened at " << newTabs_.front().absoluteString();
        EXPECT_TRUE(popupsAsked_.empty()) << "a window opened";
    }
}

// The person's own click still leaves: a link of a document the artifact moved to, and a
// link to a new window, which opens a tab of the browser's own and leaves the artifact.
TEST_F(WebKitTabControllerArtifactGuiTests, ThePersonsClickOnALinkLeavesAndANewWindowLinkOpensATab)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    server_.route("/away", {200, "text/html; charset=utf-8", "<p>Taken away</p>"});
    const std::string away = server_.url("/away");
    struct Case {
        const char* name;
        std::string html; // the artifact
        bool opensNewTab;     // else the tab itself goes
    };
    const std::vector<Case> cases{
        {"a link of the artifact", linkPage(away), false},
        {"a link of a blob document it moved to", moving(toBlob(linkPage(away))), false},
        {"a link of the artifact to a new window", linkPage(away, "_blank"), true},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newTabs_.clear();
        popupsAsked_.clear();
        const std::string page = artifact(c.html);
        controller_->navigate(*URL::parse(page));
        waitUntilPainted();
        const std::string shown = text("document.URL");
        personClicks();
        if (c.opensNewTab) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return !newTabs_.empty(); }, 20));
            EXPECT_EQ(newTabs_, std::vector<URL>{*URL::parse(away)});
            EXPECT_TRUE(popupsAsked_.empty()) << "the tab is the browser's own, not the artifact's";
            EXPECT_EQ(text("document.URL"), shown) << "the artifact's tab stays";
        } else {
            waitUntilFinished(away);
            EXPECT_TRUE(newTabs_.empty());
        }
    }
}

} // namespace
