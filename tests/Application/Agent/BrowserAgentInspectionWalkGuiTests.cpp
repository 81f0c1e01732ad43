// The page inspection's walk against real pages: which landmarks and text blocks it
// reports when a page has many, how it names an element by its place among siblings of
// its kind, and how it cuts a label whose text is long. Each fixture is served by a local
// HTTP server, loaded in a shown WebKit view and inspected with the service's script.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tavrin {
namespace {

class BrowserAgentInspectionWalkGuiTests : public testing::SingleViewPageGuiTest {
protected:
    // Serves `body` in a page, shows it and answers the inspection script's JSON.
    Json inspect(const std::string& body)
    {
        load("<!DOCTYPE html><html><head><title>Walk</title></head><body>" + body +
             "</body></html>");
        const std::string answer = run(BrowserAgentService::inspectionScript());
        return answer.empty() ? Json::object() : Json::parse(answer);
    }

    static std::vector<std::string> labels(const Json& list)
    {
        std::vector<std::string> found;
        for (const auto& item : list) {
            found.push_back(item.at("label").get<std::string>());
        }
        return found;
    }
};

TEST_F(BrowserAgentInspectionWalkGuiTests, ReportsTheFirstVisibleLandmarksAndTextBlocksInOrder)
{
    // Hidden, transparent and empty (but shown) blocks come first; then thirty sections, every third
    // one hidden, each with a heading and a paragraph whose white space runs are long.
    std::string body = "<p style='display:none'>Hidden block</p><p style='opacity:0'>Clear</p>"
                       "<p style='height:12px'></p><p style='height:12px'>   </p>"
                       "<li style='visibility:hidden'>Unseen</li>";
    for (int index = 0; index < 30; ++index) {
        const std::string n = std::to_string(index);
        body += std::string("<section") + (index % 3 == 1 ? " style='display:none'" : "") +
                "><h2>Head " + n + "</h2><p>Text  " + n + "\n   more</p></section>";
    }
    const Json page = inspect(body);

    std::vector<std::string> blocks;
    std::vector<std::string> landmarks;
    for (int index = 0; index < 30 && landmarks.size() < 30; ++index) {
        if (index % 3 == 1) {
            continue;
        }
        const std::string n = std::to_string(index);
        for (const std::string& text : {"Head " + n, "Text " + n + " more"}) {
            if (blocks.size() < 12) {
                blocks.push_back(text);
            }
        }
        landmarks.push_back("Head " + n + " Text " + n + " more");
        landmarks.push_back("Head " + n);
    }
    landmarks.resize(std::min<std::size_t>(landmarks.size(), 30));
    EXPECT_EQ(page.at("visual").at("topTextBlocks").get<std::vector<std::string>>(), blocks);
    EXPECT_EQ(labels(page.at("landmarks")), landmarks);
    EXPECT_EQ(landmarks.size(), 30u) << "twenty visible sections and headings, cut at thirty";
    for (const auto& landmark : page.at("landmarks")) {
        EXPECT_TRUE(landmark.at("visible").get<bool>());
    }
}

TEST_F(BrowserAgentInspectionWalkGuiTests, NumbersAnElementOnlyAmongSiblingsOfItsKind)
{
    const Json page = inspect("<main>"
                              "<div><span>s</span><button>Only</button><i>i</i></div>"
                              "<div><button>First</button><i>i</i><button>Second</button></div>"
                              "<button id='solo'>Named</button>"
                              "</main>");
    struct Case {
        std::string label;
        std::string selector;
    };
    const std::vector<Case> cases{
        {"Only", "body > main > div:nth-of-type(1) > button"},
        {"First", "body > main > div:nth-of-type(2) > button:nth-of-type(1)"},
        {"Second", "body > main > div:nth-of-type(2) > button:nth-of-type(2)"},
        {"Named", "#solo"},
    };
    const Json& controls = page.at("controls");
    ASSERT_EQ(controls.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].label);
        EXPECT_EQ(controls[index].at("label"), cases[index].label);
        EXPECT_EQ(controls[index].at("selector"), cases[index].selector);
    }
}

TEST_F(BrowserAgentInspectionWalkGuiTests, CutsALongLabelAfterCollapsingItsWhiteSpace)
{
    std::string words;
    for (int index = 0; index < 400; ++index) {
        words += "word" + std::to_string(index) + (index % 3 == 0 ? " \n\t  " : " ");
    }
    std::string collapsed;
    for (int index = 0; index < 400; ++index) {
        collapsed += (index > 0 ? " " : "") + ("word" + std::to_string(index));
    }
    struct Case {
        std::string name;
        std::string ariaLabel;
        std::string label;
    };
    const std::vector<Case> cases{
        {"leading white space past the first read", std::string(1000, ' ') + "x  y", "x y Walk"},
        {"a run of white space across the first read",
         std::string(175, 'w') + std::string(600, ' ') + "tail", std::string(175, 'w') + " tail"},
        {"a long word", std::string(300, 'v') + "   tail", std::string(180, 'v')},
        {"words with runs of white space", words, collapsed.substr(0, 180)},
        {"tabs only, then text", std::string(900, '\t') + "zz  ", "zz Walk"},
    };
    std::string body;
    for (const auto& c : cases) {
        body += "<section aria-label='" + c.ariaLabel + "'><b>Walk</b></section>";
    }
    const Json page = inspect(body);
    const Json& landmarks = page.at("landmarks");
    ASSERT_EQ(landmarks.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(landmarks[index].at("label"), cases[index].label);
    }
}

} // namespace
} // namespace tavrin
