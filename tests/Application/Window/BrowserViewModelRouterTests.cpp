#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Addresses as a tab reads them: a '%' that begins no escape is kept as written.
URL address(const std::string& text)
{
    // `value()` throws when the text cannot be read at all. Malformed escapes such as "%zz" must
    // get through here, because the table tests how the router itself handles them.
    return URL::parseLoadable(text).value();
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "ba" into "baa" and stops. `from` must not be empty, since an
// empty string is found at every position and the loop would not end.
std::string replacingAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

BrowserWindowState routingWindowState()
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 2);
    state.groups[1].tabs[1].url = URL::parse("tavrin://artifact/report-1");
    return state;
}

// Two panes of two tabs, the first focused; the second pane's second tab shows the
// artifact "report-1". Routes one address and says in a word what the window did.
class RoutingWindow {
public:
    // Declared first because the members below are initialized from it in order of declaration. It
    // stays a copy of the starting state, while the live one is read from the window.
    BrowserWindowState state = routingWindowState();
    WindowHarness window{{.windowState = state, .withLibrary = false, .withCoordinator = true}};
    UUID focusedID = state.groups[0].tabs[0].id;
    UUID backgroundID = state.groups[0].tabs[1].id;
    UUID artifactTabID = state.groups[1].tabs[1].id;
    UUID otherWindowsTabID; // a tab no tab of this window has

    // An id that is none of the known tabs comes back as its own text, so a failed comparison
    // shows which tab was meant.
    std::string name(const UUID& id) const
    {
        if (id == backgroundID) {
            return "background";
        }
        if (id == artifactTabID) {
            return "artifact";
        }
        if (id == focusedID) {
            return "focused";
        }
        if (id == otherWindowsTabID) {
            return "other";
        }
        return id.uuidString();
    }

    // "nothing", "split <url>", "new-tab <url>", "active <url>", "research <title> <url>",
    // "select <tab>", "coordinator <tab>", "terminal", "highlight <ref> <tab or none>".
    std::string route(const std::string& text)
    {
        // Copied, not referenced, because the call below changes the window's state.
        const BrowserWindowState before = window->windowState();
        const std::string status = window->statusMessage();
        // The engine's call list keeps growing, and it may already hold calls from making the
        // window. Remembering its length lets the scan below look only at calls caused by this
        // address.
        const std::size_t pageCalls = window.engine(focusedID)->calls.size();
        window.coordinator->calls.clear();

        window->handleTavrinURL(address(text));
        window.settle();

        const BrowserWindowState& after = window->windowState();
        const std::vector<std::string>& calls = window.engine(focusedID)->calls;
        std::string effect;
        // Checked first but with the lowest rank: any effect found in the chain below overwrites
        // it. "selectTab " is ten characters long, so the id starts at position 10.
        for (const std::string& call : window.coordinator->calls) {
            if (call.starts_with("selectTab ")) {
                effect = "coordinator " + name(*UUID::parse(call.substr(10)));
            }
        }
        // The order of this chain matters. A new pane also brings a new tab, and a new tab also
        // moves the focus, so the wider change has to be tested before the narrower one or a split
        // would be reported as "new-tab" or "select".
        if (!window.agentEndpoint->highlights.empty()) {
            const auto& [ref, tabID] = window.agentEndpoint->highlights.back();
            effect = "highlight " + ref + " " + (tabID ? name(*tabID) : "none");
            window.agentEndpoint->highlights.clear();
        } else if (!window->terminalTabs().empty()) {
            effect = "terminal";
        } else if (after.groups.size() > before.groups.size()) {
            // The new pane is not searched for; the address is taken from the focused group, which
            // relies on a new pane receiving the focus. A purpose on that group tells a research
            // pane from a plain split.
            const TabGroup& group = after.focusedGroup();
            const std::string url = group.activeTab()->url->absoluteString();
            effect = group.purpose ? "research " + group.title.value_or("") + " " + url
                                   : "split " + url;
        } else if (after.allTabs().size() > before.allTabs().size()) {
            effect = "new-tab " + window.focusedTab().url->absoluteString();
        } else if (window.focusedTab().id != before.focusedTab()->id) {
            effect = "select " + name(window.focusedTab().id);
        } else {
            // No pane, tab or focus has changed, so what remains is a navigation in the focused
            // page. "navigate " is nine characters long, and the last such call wins.
            for (std::size_t index = pageCalls; index < calls.size(); ++index) {
                if (calls[index].starts_with("navigate ")) {
                    effect = "active " + calls[index].substr(9);
                }
            }
        }
        if (effect.empty()) {
            effect = "nothing";
        }
        // For these two effects the whole window state must be equal to the one before, which also
        // catches changes that the chain above has no word for.
        if (effect == "nothing" || effect.starts_with("coordinator")) {
            EXPECT_EQ(after, before) << text;
            EXPECT_EQ(window->statusMessage(), status) << text << ": no input sets a status";
        }
        return effect;
    }
};

// Gives each `TEST_F` its own routing window. The suite needs a name other than
// `BrowserViewModelRouter` because GoogleTest does not allow `TEST` and `TEST_F` in one suite.
class BrowserViewModelRouterTests : public ::testing::Test, public RoutingWindow {};

} // namespace

// Scheme and host are matched in any case, but parameter names and disposition values are not:
// "URL=" does nothing, and "New-Tab" falls back to a split as an unknown or empty disposition
// does. Where a parameter is repeated the first one counts, even if it has no value.
TEST(BrowserViewModelRouter, RoutesEachFormOfTheBrowsersAddresses)
{
    // Escaped so that the whole address is one query value, whatever follows it.
    const std::string a = "https%3A%2F%2Fa.test%2F";
    struct Case {
        std::string url;
        std::string effect;
    };
    // Values are unescaped once, so "%3Fq%3D1%26r%3Da%2Bb" becomes "?q=1&r=a+b" with its plus sign
    // intact. "%25zz" becomes "%zz", which is no valid escape, so that address opens nothing. A
    // bad escape anywhere stops the routing, even in the fragment or in a parameter that is
    // otherwise ignored. An artifact address with a trailing slash differs from the shown one and
    // opens a split.
    const Case cases[] = {
        // "open" and its dispositions
        {"tavrin://open?url=" + a, "split https://a.test/"},
        {"TAVRIN://OPEN?url=" + a + "&disposition=new-tab", "new-tab https://a.test/"},
        {"Tavrin://Open?url=" + a + "&disposition=active", "active https://a.test/"},
        {"tavrin://open?URL=" + a, "nothing"},
        {"tavrin://open?url=" + a + "&disposition=New-Tab", "split https://a.test/"},
        {"tavrin://open?url=" + a + "&disposition=", "split https://a.test/"},
        {"tavrin://open?url=" + a + "&disposition=research-group",
         "research Research https://a.test/"},
        {"tavrin://open?disposition=research-group&group=Climate%20Papers&url=" + a,
         "research Climate Papers https://a.test/"},
        {"tavrin://open?url=https%3A%2F%2Fb.test%2F%3Fq%3D1%26r%3Da%2Bb&url=" + a,
         "split https://b.test/?q=1&r=a+b"},
        {"tavrin://open?url=http://c.test/x&disposition=new-tab&disposition=active",
         "new-tab http://c.test/x"},
        {"tavrin://open", "nothing"},
        {"tavrin://open?url", "nothing"},
        {"tavrin://open?url&url=" + a, "nothing"},
        {"tavrin://open?url=", "nothing"},
        {"tavrin://open?url=a.test", "nothing"},
        // only web addresses open
        {"tavrin://open?url=file%3A%2F%2F%2Fetc%2Fpasswd&disposition=active", "nothing"},
        {"tavrin://open?url=file%3A%2F%2F%2Fetc%2Fpasswd", "nothing"},
        {"tavrin://open?url=data%3Atext%2Fhtml%2C%3Cb%3Ex&disposition=new-tab", "nothing"},
        {"tavrin://open?url=javascript%3Aalert(document.cookie)&disposition=active", "nothing"},
        {"tavrin://open?url=JavaScript%3Aalert(1)&disposition=active", "nothing"},
        {"tavrin://open?url=ftp%3A%2F%2Ff.test%2Fx", "nothing"},
        {"tavrin://open?url=tavrin%3A%2F%2Fartifact%2Freport-2", "nothing"},
        {"tavrin://open?url=https%3A%2F%2F%2Fpath-only", "nothing"},
        // tabs
        {"tavrin://tab/{background}", "select background"},
        {"tavrin://TAB/{background-lower}", "select background"},
        {"tavrin://tab/{other}", "coordinator other"},
        {"tavrin://tab/not-a-uuid", "nothing"},
        {"tavrin://tab/", "nothing"},
        {"tavrin://tab", "nothing"},
        // artifacts
        {"tavrin://artifact/report-1", "select artifact"},
        {"tavrin://artifact/report-1/", "split tavrin://artifact/report-1/"},
        {"tavrin://artifact/report-2", "split tavrin://artifact/report-2"},
        // panels
        {"tavrin://panel/Terminal", "nothing"},
        {"tavrin://panel", "nothing"},
        {"tavrin://panel/bookmarks", "nothing"},
        {"tavrin://PANEL/terminal", "terminal"},
        // highlights
        {"tavrin://highlight?ref=e12", "highlight e12 focused"},
        {"tavrin://highlight?Ref=e12", "nothing"},
        {"tavrin://highlight", "nothing"},
        // anything else
        {"https://open?url=" + a, "nothing"},
        {"tavrin:open?url=" + a, "nothing"},
        {"tavrin:///open?url=" + a, "nothing"},
        {"tavrin://bogus?url=" + a, "nothing"},
        // what cannot be read is routed nowhere
        {"tavrin://open?url=https://a.test/%zz", "nothing"},
        {"tavrin://open?url=https%3A%2F%2Fa.test%2F%25zz", "nothing"},
        {"tavrin://open?url=" + a + "&disposition=new-tab&x=%", "nothing"},
        {"tavrin://open?url=" + a + "#%zz", "nothing"},
        {"tavrin://tab/{background}?%", "nothing"},
        {"tavrin://artifact/report-2%zz", "nothing"},
        {"tavrin://PANEL/terminal?50%", "nothing"},
    };
    for (const Case& c : cases) {
        // Every case starts from a window of its own.
        RoutingWindow routing;
        // The ids are new for each window, so the table holds placeholders. The closing brace is
        // part of the pattern, which keeps "{background}" from matching inside
        // "{background-lower}".
        std::string url = replacingAll(c.url, "{background}", routing.backgroundID.uuidString());
        url = replacingAll(url, "{background-lower}",
                           text::lowercased(routing.backgroundID.uuidString()));
        url = replacingAll(url, "{other}", routing.otherWindowsTabID.uuidString());
        SCOPED_TRACE(url);
        EXPECT_EQ(routing.route(url), c.effect);
    }
}

TEST(BrowserViewModelRouter, HighlightWithoutAFocusedTabPassesNoTab)
{
    // One pane with no tabs leaves the window without a focused tab, while the same kind of
    // address in the table above names the focused one.
    BrowserWindowState empty;
    empty.groups = {TabGroup()};
    WindowHarness window{{.windowState = empty, .withLibrary = false}};
    ASSERT_FALSE(window->focusedTab());

    window->handleTavrinURL(address("tavrin://highlight?ref=e3"));

    ASSERT_EQ(window.agentEndpoint->highlights.size(), 1u);
    EXPECT_EQ(window.agentEndpoint->highlights[0].first, "e3");
    EXPECT_EQ(window.agentEndpoint->highlights[0].second, std::nullopt);
}

// Calls the handler that the window installed on the engine, as a page would. The navigation must
// not have happened when the handler returns, only after the main loop has turned; otherwise the
// engine would be navigated from within its own callback.
TEST_F(BrowserViewModelRouterTests, APageRequestIsRoutedOnTheNextTurn)
{
    FakeBrowserEngine& page = *window.engine(focusedID);
    ASSERT_TRUE(page.callbacks.onHandleTavrinURL);

    page.callbacks.onHandleTavrinURL(
        address("tavrin://open?url=https%3A%2F%2Fretry.test%2F&disposition=active"));
    EXPECT_FALSE(page.wasCalled("navigate https://retry.test/")) << "never inside the report";

    window.settle();
    EXPECT_TRUE(page.wasCalled("navigate https://retry.test/"));
}

// The three calls build on each other. "report-9" is new and opens as a tab, so the pane count
// stays at two. "report-1" is already shown in the second pane and is selected there. "report-9"
// is by then open too, so even "split" goes back to its tab and adds no pane.
TEST_F(BrowserViewModelRouterTests, ArtifactsOpenByDispositionUnlessAlreadyShown)
{
    window->openArtifactURL(address("tavrin://artifact/report-9"), "tab");
    EXPECT_EQ(window->windowState().groups.size(), 2u);
    EXPECT_EQ(window.focusedTab().url, address("tavrin://artifact/report-9"));
    const UUID newTabID = window.focusedTab().id;

    window->openArtifactURL(address("tavrin://artifact/report-1"), "tab");
    EXPECT_EQ(window.focusedTab().id, artifactTabID) << "the disposition is not consulted";

    window->openArtifactURL(address("tavrin://artifact/report-9"), "split");
    EXPECT_EQ(window.focusedTab().id, newTabID);
    EXPECT_EQ(window->windowState().groups.size(), 2u);
}

// Three tabs hold addresses beginning with "report-1", but the one ending in "/index.html" is not
// counted. The new tab opens in the focused first pane and therefore comes before the one already
// in the second pane.
TEST_F(BrowserViewModelRouterTests, ArtifactOpenStateCountsExactAddressesOnly)
{
    window->newTab(address("tavrin://artifact/report-1/index.html"));
    window->newTab(address("tavrin://artifact/report-1"));
    const UUID secondID = window.focusedTab().id;

    const auto open = window->artifactOpenState("report-1");
    EXPECT_TRUE(open.isOpen);
    EXPECT_EQ(open.tabIDs, (std::vector<UUID>{secondID, artifactTabID})) << "in allTabs order";

    const auto unopened = window->artifactOpenState("report-7");
    EXPECT_FALSE(unopened.isOpen);
    EXPECT_TRUE(unopened.tabIDs.empty());
}

TEST(BrowserViewModelRouter, ATabOfAnotherWindowIsSelectedThere)
{
    CoordinatorHarness app;
    const auto first = app.window(0);
    const auto second = app->openWindow(std::nullopt, false, false);
    second->newTab(address("https://second.test/"));
    // Read after the extra tab is opened, so the id belongs to whichever tab is then in first
    // place.
    const UUID wanted = second->windowState().groups[0].tabs[0].id;
    // Puts the focus on the first window, so that finding it on the second afterwards shows that
    // the address moved it.
    app->markFocused(first->id());
    app.settle();

    first->handleTavrinURL(address("tavrin://tab/" + wanted.uuidString()));

    EXPECT_EQ(app->focusedWindowID(), second->id());
    EXPECT_EQ(second->focusedTab()->id, wanted);

    // A newly made id belongs to no tab. The address again goes in through the first window, yet
    // the focus must stay where the previous call put it.
    first->handleTavrinURL(address("tavrin://tab/" + UUID().uuidString()));
    EXPECT_EQ(app->focusedWindowID(), second->id()) << "an id no window holds changes nothing";
}
