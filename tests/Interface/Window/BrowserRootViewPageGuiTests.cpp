// Pages in a real window over real web views, driven with the mouse and keys through the
// X server as a person drives them: a page element's fullscreen, checked on the screen a
// person sees.

#include "Interface/Window/BrowserRootView.hpp"

#include "Interface/Palette/CommandPaletteView.hpp"

#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/ScreenCapture.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <tuple>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

// A page of the history tests: its title names it, and it writes down in the tab's session
// storage every mouse event of a button past the third that reaches it.
std::string historyPage(const std::string& title)
{
    return "<!doctype html><title>" + title +
           "</title><body style='margin:0;height:100vh'><script>"
           "for (const type of ['mousedown', 'mouseup', 'click', 'auxclick'])"
           "  addEventListener(type, event => { if (event.button > 2)"
           "    sessionStorage.seen = (sessionStorage.seen || '') + type + event.button + ' ';"
           "  }, true);"
           "</script></body>";
}

// A 300×200 red block that asks for fullscreen when clicked; the title tells whether the
// page is fullscreen and the last key the page got.
constexpr const char* fullscreenPage = R"html(<!doctype html><title>ready</title>
<body style="margin:0;background:white">
<div id="block" style="width:300px;height:200px;background:rgb(255,0,0)"
     onclick="this.requestFullscreen()"></div>
<script>
let lastKey = '';
const show = () => document.title = (document.fullscreenElement ? 'in' : 'out') + lastKey;
document.addEventListener('fullscreenchange', show);
document.addEventListener('keydown', event => { lastKey = ' ' + event.key; show(); });
</script>
</body>)html";

// The same red block inside a frame of another origin that fills the page: the block asks
// for fullscreen, and the frame tells the page what it believes of its own fullscreen.
constexpr const char* framedFullscreenPage = R"html(<!doctype html><title>loading</title>
<body style="margin:0;background:white">
<iframe allow="fullscreen" allowfullscreen onload="document.title = 'ready'"
 style="border:0;display:block;width:100%;height:100vh"
 src="data:text/html,%3Cbody%20style%3D%22margin%3A0%22%3E%3Cdiv%20style%3D%22width%3A100%25%3Bheight%3A100vh%3Bbackground%3Argb(255%2C0%2C0)%22%20onclick%3D%22this.requestFullscreen()%22%3E%3C%2Fdiv%3E%3Cscript%3Edocument.onfullscreenchange%3D()%3D%3Eparent.postMessage(document.fullscreenElement%3F'in'%3A'out'%2C'*')%3C%2Fscript%3E"></iframe>
<script>
addEventListener('message', event => { window.frameFullscreen = event.data; });
const show = () => document.title = document.fullscreenElement ? 'in' : 'out';
document.addEventListener('fullscreenchange', show);
</script>
</body>)html";

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the X server shows the window, frame excluded, as xdotool reads it.
std::optional<ScreenArea> screenAreaOf(unsigned long window)
{
    const std::string command =
        "xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        output += buffer;
    }
    ScreenArea area;
    int found = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        for (auto [name, field] : {std::pair{"X", &area.x}, std::pair{"Y", &area.y},
                                   std::pair{"WIDTH", &area.width},
                                   std::pair{"HEIGHT", &area.height}}) {
            if (key == name) {
                *field = value;
                ++found;
            }
        }
    }
    return found == 4 ? std::optional(area) : std::nullopt;
}

bool isRed(const testing::ScreenPixel& pixel)
{
    return pixel.red > 200 && pixel.green < 60 && pixel.blue < 60;
}

// Whether every probe of a 5×5 grid over the area, 12 pixels in from its edges (the
// window's own frame), is red.
bool areaIsRed(const ScreenArea& area)
{
    const auto screen = testing::ScreenCapture::take();
    if (!screen) {
        return false;
    }
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const int x = area.x + 12 + (area.width - 25) * column / 4;
            const int y = area.y + 12 + (area.height - 25) * row / 4;
            if (!isRed(screen->at(x, y))) {
                return false;
            }
        }
    }
    return true;
}

class BrowserRootViewPageGuiTests : public testing::RootViewGuiTest {
protected:
    // A window model over the real WebKit profile, showing `tabs` in one pane, or the
    // panes of `state`.
    struct Pages {
        explicit Pages(const std::vector<Tab>& tabs)
            : Pages(BrowserWindowState(UUID(), {TabGroup(tabs, tabs.front().id)}))
        {
        }
        explicit Pages(BrowserWindowState state)
            : registry(std::make_shared<TabRegistry>(WebKitBrowserProfile::incognito(),
                                                     std::make_shared<MainQueueScheduler>())),
              harness({.windowState = std::move(state),
                       .withLibrary = false,
                       .customize = [this](BrowserViewModel::Parameters& parameters) {
                           parameters.tabRegistry = registry;
                           parameters.scheduler = registry->scheduler();
                       }})
        {
        }
        ~Pages()
        {
            harness.model.reset();
            registry->removeAllControllers();
        }

        std::shared_ptr<TabRegistry> registry;
        WindowHarness harness;
    };

    void closeWindow()
    {
        window->close();
        window.reset();
        MainQueue::runUntil([] { return false; }, 0.2);
    }

    // Moves the pointer to `x`, `y` of the widget and clicks `button` there, through the
    // X server.
    void clickAt(GtkWidget* widget, double x, double y, int button = 1)
    {
        graphene_point_t inWindow;
        const graphene_point_t point = GRAPHENE_POINT_INIT(float(x), float(y));
        ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(window->gobj()), &point, &inWindow));
        double surfaceX = 0;
        double surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &surfaceX, &surfaceY);
        ASSERT_TRUE(testing::xdotool(
            "mousemove --window " + windowID() + " " + std::to_string(int(inWindow.x + surfaceX)) +
            " " + std::to_string(int(inWindow.y + surfaceY)) + " click " + std::to_string(button)));
    }

    std::string windowID() { return std::to_string(testing::xWindowID(*window)); }
};

TEST_F(BrowserRootViewPageGuiTests,
       APageElementFillsTheWindowTakesTheKeysAndEscapeGivesTheWindowBack)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::LocalHTTPServer server;
    server.route("/fullscreen", {.body = fullscreenPage});

    for (const bool withWindowManager : {true, false}) {
        SCOPED_TRACE(withWindowManager ? "with a window manager" : "without a window manager");
        std::optional<testing::WindowManager> windowManager;
        if (withWindowManager) {
            windowManager.emplace();
            ASSERT_TRUE(windowManager->isRunning());
        }
        const Tab tab = Tab::fresh(URL::parse(server.url("/fullscreen")));
        Pages pages({tab});
        WindowHarness& harness = pages.harness;
        const auto title = [&] { return harness.focusedTab().title; };
        presentRoot(harness, 1100, 720);
        auto engine = harness->engine(tab.id);
        ASSERT_NE(engine, nullptr);
        WebKitWebView* webView = WebKitTabController::webViewOf(*engine);
        ASSERT_NE(webView, nullptr);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return !harness.focusedTab().isLoading && title() == "ready"; }, 30))
            << title();
        const unsigned long xWindow = testing::xWindowID(*window);
        const auto before = screenAreaOf(xWindow);
        ASSERT_TRUE(before);

        // Into the red block, as a person clicks it.
        clickAt(GTK_WIDGET(webView), 150, 100);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return title() == "in" && root->showsElementFullscreen(); }, 15))
            << title();

        // The element fills what the window shows: the whole screen when a window manager
        // makes the window fullscreen, the window where it stands without one.
        std::optional<ScreenArea> shown;
        const bool filled = MainQueue::runUntil(
            [&] {
                shown = screenAreaOf(xWindow);
                if (!shown || (withWindowManager && shown->width != 1280)) {
                    return false;
                }
                return areaIsRed(*shown);
            },
            15);
        EXPECT_TRUE(filled) << "the element does not fill the window ("
                            << (shown ? std::to_string(shown->width) + "x" +
                                            std::to_string(shown->height)
                                      : std::string("no window"))
                            << ")";
        if (withWindowManager) {
            EXPECT_TRUE(shown && shown->width == 1280 && shown->height == 1024);
        }

        // Keys reach the page, and Escape leaves the fullscreen.
        ASSERT_TRUE(testing::xdotool("key k"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return title() == "in k"; }, 10)) << title();
        ASSERT_TRUE(testing::xdotool("key Escape"));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return title().rfind("out", 0) == 0 && !root->showsElementFullscreen(); }, 10))
            << title();

        // The window comes back at its size, with the page in its pane.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                const auto after = screenAreaOf(xWindow);
                return after && after->width == before->width && after->height == before->height;
            },
            10));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return root->shell().get_mapped() && gtk_widget_get_mapped(GTK_WIDGET(webView)); },
            10));
        EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(webView), GTK_WIDGET(root->shell().gobj())));

        closeWindow();
    }
}

// The page views the window's panes draw, read from the widget tree.
std::vector<GtkWidget*> mappedWebViewsIn(GtkWidget* widget)
{
    std::vector<GtkWidget*> found;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (WEBKIT_IS_WEB_VIEW(child)) {
            if (gtk_widget_get_mapped(child)) {
                found.push_back(child);
            }
            continue;
        }
        for (GtkWidget* inner : mappedWebViewsIn(child)) {
            found.push_back(inner);
        }
    }
    return found;
}

// What the page itself believes of its fullscreen: "in" or "out" by its fullscreen
// element, and " styled" while an element matches the fullscreen style; "no answer" when
// the page does not answer.
std::string pageFullscreenState(WebKitWebView* view)
{
    struct Reply {
        std::string answer = "no answer";
        bool done = false;
    };
    auto reply = std::make_shared<Reply>();
    webkit_web_view_evaluate_javascript(
        view,
        "(() => { let styled = false;"
        "  try { styled = !!document.querySelector(':fullscreen'); }"
        "  catch (error) { styled = !!document.querySelector(':-webkit-full-screen'); }"
        "  return (document.fullscreenElement || document.webkitFullscreenElement ? 'in' : 'out')"
        "    + (styled ? ' styled' : '')"
        "    + (window.frameFullscreen === 'in' ? ', its frame in' : ''); })()",
        -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<std::shared_ptr<Reply>*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    (*out)->answer = text;
                    g_free(text);
                }
                g_object_unref(value);
            }
            (*out)->done = true;
            delete out;
        },
        new std::shared_ptr<Reply>(reply));
    MainQueue::runUntil([&] { return reply->done; }, 10);
    return reply->answer;
}

// With a page element fullscreen in the first of two tabs, a chord that shows another tab,
// the palette, a panel or closes the tab leaves fullscreen first: the window gives up
// fullscreen, the pane draws the one page that is active in it, the palette shows where
// the person types, and the page itself leaves its fullscreen, so that a later click
// enters it again and Escape leaves. With and without a window manager.
// Each run takes one window manager setting and one page (the plain block, or the block
// in a frame of another origin), so that every test stays short on a busy machine.
class ElementFullscreenChordGuiTests : public BrowserRootViewPageGuiTests,
                                       public ::testing::WithParamInterface<std::tuple<bool, bool>> {
};

TEST_P(ElementFullscreenChordGuiTests, AChordThatShowsAnotherPlaceLeavesElementFullscreenFirst)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    const auto [withWindowManager, framedPages] = GetParam();
    testing::LocalHTTPServer server;
    server.route("/fullscreen", {.body = fullscreenPage});
    server.route("/framed", {.body = framedFullscreenPage});
    server.route("/other", {.body = "<!doctype html><title>other</title>"
                                    "<body style='margin:0;background:rgb(0,0,255)'></body>"});
    struct Case {
        std::string page;
        std::string chord;
    };
    // The framed page from a local file as well: a page a person opens from their disk.
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "framed.html", framedFullscreenPage);
    const std::string framedFile = URL::fileURL(folder / "framed.html").absoluteString();
    const std::vector<Case> cases =
        framedPages ? std::vector<Case>{{"/framed", "ctrl+Tab"}, {framedFile, "ctrl+Tab"},
                                        {"/framed", "ctrl+t"}}
                    : std::vector<Case>{{"/fullscreen", "ctrl+Tab"},
                                        {"/fullscreen", "ctrl+t"},
                                        {"/fullscreen", "ctrl+comma"},
                                        {"/fullscreen", "ctrl+f"},
                                        {"/fullscreen", "ctrl+w"}};

    for (const auto& [page, chord] : cases) {
        SCOPED_TRACE((withWindowManager ? "with a window manager, " : "without one, ") + page +
                     ", " + chord);
        std::optional<testing::WindowManager> windowManager;
        if (withWindowManager) {
            windowManager.emplace();
            ASSERT_TRUE(windowManager->isRunning());
        }
        const Tab first = Tab::fresh(URL::parse(page.front() == '/' ? server.url(page) : page));
        const Tab second = Tab::fresh(URL::parse(server.url("/other")));
        Pages pages({first, second});
        WindowHarness& harness = pages.harness;
        presentRoot(harness, 1100, 720);
        auto engine = harness->engine(first.id);
        ASSERT_NE(engine, nullptr);
        WebKitWebView* webView = WebKitTabController::webViewOf(*engine);
        const auto title = [&] {
            const auto location = harness->tabLocation(first.id);
            return location ? location->tab.title : std::string("closed");
        };
        ASSERT_TRUE(MainQueue::runUntil([&] { return title() == "ready"; }, 30)) << title();
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));

        clickAt(GTK_WIDGET(webView), 150, 100);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // Only a window manager makes the window fullscreen.
                return title() == "in" && root->showsElementFullscreen() &&
                       (!withWindowManager || window->is_fullscreen());
            },
            15))
            << title();
        // The page and, on the framed page, its frame believe they are fullscreen.
        const bool framed = page.find("framed") != std::string::npos;
        const std::string entered = framed ? "in styled, its frame in" : "in styled";
        std::string before;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return (before = pageFullscreenState(webView)) == entered; }, 15))
            << "the page believes: " << before;

        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + chord));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return !root->showsElementFullscreen() && !window->is_fullscreen(); }, 15))
            << "the window stays fullscreen";
        // The pane draws the tab active in it, and that one alone.
        const UUID shown = chord == "ctrl+Tab" || chord == "ctrl+w" ? second.id : first.id;
        EXPECT_EQ(harness.focusedTab().id, shown);
        auto shownEngine = harness->engine(shown);
        ASSERT_NE(shownEngine, nullptr);
        GtkWidget* shownView = GTK_WIDGET(WebKitTabController::webViewOf(*shownEngine));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return mappedWebViewsIn(GTK_WIDGET(root->shell().gobj())) ==
                       std::vector<GtkWidget*>{shownView};
            },
            15))
            << mappedWebViewsIn(GTK_WIDGET(root->shell().gobj())).size()
            << " page views drawn in the panes";
        if (chord == "ctrl+t") {
            // The palette shows, and what is typed goes into it.
            auto* palette = dynamic_cast<CommandPaletteView*>(
                root->layer(BrowserRootLayer::commandPalette));
            ASSERT_NE(palette, nullptr);
            EXPECT_TRUE(MainQueue::runUntil(
                [&] { return palette->surface().get_mapped() && palette->surface().focused(); },
                15))
                << "the palette is out of sight";
            ASSERT_TRUE(testing::xdotool("type --delay 0 'abc'"));
            EXPECT_TRUE(
                MainQueue::runUntil([&] { return harness->commandQuery() == "abc"; }, 15))
                << harness->commandQuery();
            ASSERT_TRUE(testing::xdotool("key Escape"));
            EXPECT_TRUE(
                MainQueue::runUntil([&] { return !harness->isCommandPalettePresented(); }, 15));
        } else if (chord == "ctrl+Tab") {
            // Coming back shows the page alone in its pane.
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+shift+Tab"));
            EXPECT_TRUE(MainQueue::runUntil(
                [&] {
                    return mappedWebViewsIn(GTK_WIDGET(root->shell().gobj())) ==
                           std::vector<GtkWidget*>{GTK_WIDGET(webView)};
                },
                15));
        } else if (chord == "ctrl+comma") {
            EXPECT_EQ(harness->activePanel(), std::optional(BrowserPanel::settings));
        } else if (chord == "ctrl+f") {
            // The find bar shows, and the words typed at once go into its field.
            ASSERT_TRUE(testing::xdotool("type --delay 0 'red block'"));
            EXPECT_TRUE(MainQueue::runUntil(
                [&] { return harness->findState(first.id).query == "red block"; }, 15))
                << "the find field holds \"" << harness->findState(first.id).query << "\"";
            EXPECT_TRUE(harness->findState(first.id).isPresented);
        } else {
            EXPECT_EQ(title(), "closed");
        }
        EXPECT_FALSE(window->is_fullscreen());
        if (chord == "ctrl+w") {
            closeWindow();
            continue;
        }

        // The page has left its fullscreen too: no fullscreen element, no fullscreen
        // style, and its own change event came.
        std::string state;
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return (state = pageFullscreenState(webView)) == "out"; }, 15))
            << "the page believes: " << state;
        EXPECT_TRUE(MainQueue::runUntil([&] { return title().rfind("out", 0) == 0; }, 15))
            << title();
        if (chord == "ctrl+comma") {
            harness->closePanel();
        }
        if (chord == "ctrl+f") {
            harness->closeFindInPage(first.id);
        }
        ASSERT_EQ(harness.focusedTab().id, first.id);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return mappedWebViewsIn(GTK_WIDGET(root->shell().gobj())) ==
                       std::vector<GtkWidget*>{GTK_WIDGET(webView)};
            },
            15));

        // A later click enters fullscreen again, and Escape leaves it.
        clickAt(GTK_WIDGET(webView), 150, 100);
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return title().rfind("in", 0) == 0 && root->showsElementFullscreen() &&
                       (!withWindowManager || window->is_fullscreen());
            },
            15))
            << "a second click: the page reads \"" << title() << "\", the window "
            << (root->showsElementFullscreen() ? "shows" : "does not show")
            << " the element and is " << (window->is_fullscreen() ? "" : "not ")
            << "fullscreen";
        ASSERT_TRUE(testing::xdotool("key Escape"));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return title().rfind("out", 0) == 0 && !root->showsElementFullscreen() &&
                       !window->is_fullscreen();
            },
            15))
            << "Escape after the second click: " << title();
        closeWindow();
    }
}

// A block and a video that ask for fullscreen when clicked; the title tells whether the
// page is fullscreen, how often it went in, and the last key the page got.
constexpr const char* fullscreenBlockAndVideoPage = R"html(<!doctype html><title>ready</title>
<body style="margin:0;background:white">
<div id="block" style="width:300px;height:200px;background:rgb(255,0,0)"
     onclick="this.requestFullscreen()"></div>
<video id="video" style="display:block;width:300px;height:200px;background:rgb(0,128,0)"
       onclick="this.requestFullscreen()"></video>
<script>
let lastKey = '';
let entries = 0;
const show = () => document.title = (document.fullscreenElement ? 'in' : 'out') + ' ' + entries + lastKey;
document.addEventListener('fullscreenchange', () => {
  if (document.fullscreenElement) { entries += 1; }
  show();
});
document.addEventListener('keydown', event => { lastKey = ' ' + event.key; show(); });
</script>
</body>)html";

// With a sidebar panel open (Settings, Downloads, Bookmarks, each by its chord), a click on
// a block or a video that asks for fullscreen enters it and stays: the page went in once
// and never out, and the keys typed go to it. Escape leaves, and the panel shows again.
class ElementFullscreenWithAPanelGuiTests : public BrowserRootViewPageGuiTests,
                                           public ::testing::WithParamInterface<bool> {
};

TEST_P(ElementFullscreenWithAPanelGuiTests, AnElementEntersFullscreenAndStaysWhileAPanelIsOpen)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    const bool withWindowManager = GetParam();
    testing::LocalHTTPServer server;
    server.route("/page", {.body = fullscreenBlockAndVideoPage});
    struct Case {
        std::string chord;
        BrowserPanel panel;
        std::string element;
        double y; // where the element is clicked, in the page
    };
    const std::vector<Case> cases{
        {"ctrl+comma", BrowserPanel::settings, "block", 100},
        {"ctrl+shift+j", BrowserPanel::settings, "video", 300}, // on its Downloads section
        {"ctrl+shift+o", BrowserPanel::bookmarks, "block", 100},
        {"ctrl+comma", BrowserPanel::settings, "video", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((withWindowManager ? "with a window manager, " : "without one, ") + c.chord +
                     ", " + c.element);
        std::optional<testing::WindowManager> windowManager;
        if (withWindowManager) {
            windowManager.emplace();
            ASSERT_TRUE(windowManager->isRunning());
        }
        const Tab tab = Tab::fresh(URL::parse(server.url("/page")));
        Pages pages({tab});
        WindowHarness& harness = pages.harness;
        presentRoot(harness, 1100, 720);
        auto engine = harness->engine(tab.id);
        ASSERT_NE(engine, nullptr);
        WebKitWebView* webView = WebKitTabController::webViewOf(*engine);
        const auto title = [&] {
            const auto location = harness->tabLocation(tab.id);
            return location ? location->tab.title : std::string("closed");
        };
        ASSERT_TRUE(MainQueue::runUntil([&] { return title() == "ready"; }, 30)) << title();
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));

        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + c.chord));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return harness->activePanel() == std::optional(c.panel); }, 15))
            << "the window says: " << harness->statusMessage() << "; the panel open: "
            << (harness->activePanel() ? int(*harness->activePanel()) : -1);
        // The panel narrows the page; the click finds the element where it now is.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                Gtk::Widget* panel = testing::findByClass(root->shell(), "browser-sidebar");
                return panel && panel->get_mapped() && gtk_widget_get_mapped(GTK_WIDGET(webView));
            },
            15));
        clickAt(GTK_WIDGET(webView), 150, c.y);
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return title().rfind("in 1", 0) == 0 && root->showsElementFullscreen() &&
                       (!withWindowManager || window->is_fullscreen());
            },
            15))
            << "the page reads \"" << title() << "\", the window "
            << (root->showsElementFullscreen() ? "shows" : "does not show") << " the element";
        // It stays: a key typed now reaches the page while it is still in, entered once.
        ASSERT_TRUE(testing::xdotool("key k"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return title() == "in 1 k"; }, 15)) << title();
        EXPECT_TRUE(root->showsElementFullscreen());
        EXPECT_FALSE(root->shell().get_mapped()) << "the panel shows over the element";

        ASSERT_TRUE(testing::xdotool("key Escape"));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return title().rfind("out 1", 0) == 0 && !root->showsElementFullscreen() &&
                       !window->is_fullscreen();
            },
            15))
            << "Escape: " << title();
        // The panel is back where it was.
        EXPECT_EQ(harness->activePanel(), std::optional(c.panel));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                Gtk::Widget* panel = testing::findByClass(root->shell(), "browser-sidebar");
                return root->shell().get_mapped() && panel && panel->get_mapped();
            },
            15))
            << "the panel is out of sight after fullscreen";
        closeWindow();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ElementFullscreenWithAPanelGuiTests, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithWindowManager"
                                                           : "WithoutWindowManager");
                         });

INSTANTIATE_TEST_SUITE_P(
    WindowManagerAndPage, ElementFullscreenChordGuiTests,
    ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
        return std::string(std::get<0>(info.param) ? "WithWindowManager" : "WithoutWindowManager") +
               (std::get<1>(info.param) ? "FramedBlock" : "PlainBlock");
    });

// The mouse's Back and Forward buttons (8 and 9) over a page step the history of the tab
// under the pointer, in the focused pane or the other one, and the page gets none of
// those presses: one press never does two things.
TEST_F(BrowserRootViewPageGuiTests, TheMouseBackAndForwardButtonsStepTheHistoryUnderThePointer)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::LocalHTTPServer server;
    server.route("/first", {.body = historyPage("first")});
    server.route("/second", {.body = historyPage("second")});

    for (const bool inTheOtherPane : {false, true}) {
        SCOPED_TRACE(inTheOtherPane ? "in the pane without focus" : "in the focused pane");
        const Tab stepping = Tab::fresh(URL::parse(server.url("/first")));
        const Tab other = Tab::fresh(URL::parse(server.url("/first")));
        BrowserWindowState state(UUID(), {TabGroup({stepping})});
        if (inTheOtherPane) {
            state = BrowserWindowState(UUID(), {TabGroup({other}), TabGroup({stepping})});
        }
        Pages pages(state);
        WindowHarness& harness = pages.harness;
        presentRoot(harness, 1100, 720);
        if (inTheOtherPane) {
            harness->focusGroup(0);
            ASSERT_EQ(harness.focusedTab().id, other.id);
        } else {
            ASSERT_EQ(harness.focusedTab().id, stepping.id);
        }
        auto engine = harness->engine(stepping.id);
        ASSERT_NE(engine, nullptr);
        const auto title = [&] { return engine->tab().title; };
        const auto settled = [&](const std::string& expected) {
            return MainQueue::runUntil(
                [&] { return !engine->tab().isLoading && title() == expected; }, 30);
        };
        ASSERT_TRUE(settled("first")) << title();
        engine->navigate(*URL::parse(server.url("/second")));
        ASSERT_TRUE(settled("second")) << title();
        WebKitWebView* webView = WebKitTabController::webViewOf(*engine);
        ASSERT_NE(webView, nullptr);
        ASSERT_TRUE(
            MainQueue::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(webView)); }, 10));

        clickAt(GTK_WIDGET(webView), 200, 150, 8);
        EXPECT_TRUE(settled("first")) << title();
        EXPECT_EQ(harness.focusedTab().id, stepping.id) << "the pane pressed takes the focus";
        clickAt(GTK_WIDGET(webView), 200, 150, 9);
        EXPECT_TRUE(settled("second")) << title();
        if (inTheOtherPane) {
            const auto untouched = harness->engine(other.id);
            ASSERT_NE(untouched, nullptr);
            EXPECT_EQ(untouched->tab().title, "first");
            EXPECT_FALSE(untouched->canGoForward());
        }

        std::optional<std::string> seen;
        engine->evaluateAgentJavaScript("sessionStorage.seen || ''", [&](Result<std::string> r) {
            seen = r.hasValue() ? r.value() : std::string("(script failed)");
        });
        ASSERT_TRUE(MainQueue::runUntil([&] { return seen.has_value(); }, 10));
        EXPECT_EQ(*seen, "") << "the page got the presses too";

        closeWindow();
    }
}

} // namespace
} // namespace tavrin
