/*
 * Checks the cards laid over the browser window: where they stand, what a click on or beside them
 * reaches, how they are drawn and what their buttons do. A test feeds the window's model a
 * request, finds the resulting card by widget name, runs the main loop until it has arrived, and
 * then measures, picks, renders or activates. The answer is read back from the model, a callback
 * or a real page. The window and its root view belong to the fixture and the model to the harness,
 * so tests that end a window early close it before the model goes. Tests using real pointer or key
 * input run only on a display of their own.
 */
#include "Interface/Prompts/BrowserRootPrompts.hpp"

#include "Application/ThemeService.hpp"
#include "Application/WebScriptMessages.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Prompts/AgentActivityOverlayView.hpp"
#include "Interface/Prompts/PasswordPromptViews.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserShellLayout.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GLibWarningCount.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

// Searches depth first, the given widget included, and returns the first match in child order or
// null. Hidden widgets are found too, so callers ask get_mapped separately. The pointer is good
// only while that widget lives, which is why tests look a card up again after it may have been
// rebuilt.
Gtk::Widget* findByName(Gtk::Widget& root, std::string_view name)
{
    if (root.get_name().raw() == name)
        return &root;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Widget* found = findByName(*child, name))
            return found;
    return nullptr;
}

// Matches the exact label text, so an icon button without a label is not found this way; those are
// looked up by tooltip or name. The search order is that of findByName, and null means no such
// button under the root given.
Gtk::Button* findButton(Gtk::Widget& root, std::string_view label)
{
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label().raw() == label)
        return button;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Button* found = findButton(*child, label))
            return found;
    return nullptr;
}

// Whether `widget` is `ancestor` or lies inside it.
bool isWithin(Gtk::Widget* widget, Gtk::Widget* ancestor)
{
    for (Gtk::Widget* w = widget; w; w = w->get_parent())
        if (w == ancestor)
            return true;
    return false;
}

// Down one side of a card, just outside its edge (`x`), from a little below its top to a
// little above its bottom: the drawn red + green + blue of each row.
std::vector<int> shadeDownTheSide(const testing::PixelMap& map, int x, const Bounds& card)
{
    // Two rows are left out at each end to stay clear of the card's corners. A card from y 100 to
    // 140 gives rows 102 to 137, 36 values; one of four points or less gives none.
    std::vector<int> shade;
    for (int y = static_cast<int>(card.y) + 2; y < static_cast<int>(card.maxY()) - 2; ++y) {
        const testing::Pixel p = map.at(x, y);
        // The three channels are added, so white is 3 * 255 = 765 and a grey change of one level
        // per channel counts as 3.
        shade.push_back(p.red + p.green + p.blue);
    }
    return shade;
}

// The largest change from one row to the next; a shadow fades gently, a band starts and
// ends at once.
int steepestStep(const std::vector<int>& shade)
{
    // Starts at the second row so that each row has one before it; fewer than two rows give 0. For
    // 700, 690, 640 the steps are 10 and 50, and the result is 50.
    int steepest = 0;
    for (std::size_t i = 1; i < shade.size(); ++i)
        steepest = std::max(steepest, std::abs(shade[i] - shade[i - 1]));
    return steepest;
}

// Puts the whole column of values into a failure message, so that a band can be seen as a jump in
// the row of numbers.
std::string profileText(const std::vector<int>& shade)
{
    std::string text;
    for (int value : shade)
        text += std::to_string(value) + " ";
    return text;
}

// The shade down both sides of a card, just outside its edges.
struct SideShades {
    std::vector<int> left;
    std::vector<int> right;
};

// Samples one column on each side, with three columns left free between it and the card. For a
// card from x 100 to 400 these are columns 96 and 403, close enough to lie in the shadow and far
// enough out to miss the border's smoothed edge.
SideShades shadesBeside(const testing::PixelMap& map, const Bounds& card)
{
    return {shadeDownTheSide(map, static_cast<int>(card.x) - 4, card),
            shadeDownTheSide(map, static_cast<int>(card.maxX()) + 3, card)};
}

// Neither side has a band: the shade changes gently from one row to the next.
void expectNoBand(const SideShades& shades, const std::string& what)
{
    // The limit is on the sum of the channels: 24 is a change of 8 levels in each of red, green
    // and blue between neighbouring rows.
    EXPECT_LE(steepestStep(shades.left), 24)
        << what << ", left of the card, from its top down: " << profileText(shades.left);
    EXPECT_LE(steepestStep(shades.right), 24)
        << what << ", right of the card, from its top down: " << profileText(shades.right);
}

// A page of plain white for what lies under the cards, while it lives.
class WhitePages {
public:
    // The selectors go in front of the rule as they are, so a list such as ".split-pane,
    // .split-pane *" whitens the panes and all that lies in them.
    explicit WhitePages(const std::string& selectors) : provider_(Gtk::CssProvider::create())
    {
        provider_->load_from_data(selectors + " { background-color: #ffffff; }");
        // The provider holds for the whole display, not for one window. Its priority is 10 above
        // the application's, so its white wins over rules that were added at the plain application
        // priority.
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider_,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
    }
    // Taken off again here, or windows shown by later tests on the same display would be drawn on
    // white as well.
    ~WhitePages()
    {
        Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), provider_);
    }

private:
    // Held because the display must be given the same provider object to remove that it was given
    // to add.
    Glib::RefPtr<Gtk::CssProvider> provider_;
};

// Each call makes a new id, so two events of the same visibility still count as two different
// events, one replacing the other. Tests that need other texts overwrite the fields afterwards.
BrowserAgentActivityEvent activityEvent(BrowserAgentActivityVisibility visibility)
{
    BrowserAgentActivityEvent event;
    event.id = UUID::random();
    event.category = BrowserAgentActivityCategory::page;
    event.visibility = visibility;
    event.title = "Opened the pricing page";
    event.message = "The agent opened a page in a new tab.";
    event.relatedURL = "https://example.com/pricing";
    // The blanks and line breaks around the text matter to the chip test, which expects the card's
    // label to read just "GET /pricing 200".
    event.detail = "\n  GET /pricing 200  \n";
    return event;
}

// Adds to the root view fixture the places where cards are expected, all worked out from the
// page's area at the moment of the call, and one thorough check of a card and its buttons. Call
// present first: the root view and its measures exist only after it.
class BrowserRootPromptsGuiTests : public testing::RootViewGuiTest {
protected:
    // The condition is never true, so the loop runs for the full time. Use it where there is
    // nothing definite to wait for, or to show that nothing more happens; where a condition
    // exists, waiting for it is quicker and does not depend on the machine's speed.
    static void settle(double seconds = 0.4) { MainQueue::runUntil([] { return false; }, seconds); }

    BrowserRootView& present(WindowHarness& harness, int width, int height)
    {
        // The main loop must run after the window is presented, as GTK sizes its widgets in later
        // turns. Without that, the page's area and the bounds the tests compare with would be read
        // too early.
        presentRoot(harness, width, height);
        settle();
        return *root;
    }

    // The cards about a page stand a few points below the top of the web content.
    BrowserRootRect page() { return root->pageArea().value_or(BrowserRootRect{}); }
    // Worked out anew on each call, so it follows the page when the sidebar or a panel moves it.
    // Read it inside a wait's condition rather than storing it before the wait.
    double promptTop() { return page().y + promptCardTopMargin; }
    double activityTop() { return page().y + AgentActivityOverlayView::topMargin; }
    double pageCentre() { return page().x + page().width / 2; }
    double pageRight() { return page().x + page().width; }

    // The card lies inside its pane; each of its buttons lies inside the card, is shown, is
    // given the width it asks for and is what a click at its centre reaches (not a pane
    // drawn over it). Returns the buttons' labels (else tooltips) in order.
    std::vector<std::string> expectCardWholeInItsPane(Gtk::Widget& card, Gtk::Widget& pane)
    {
        // Both boxes are in the root's coordinates, the same ones pick takes further down. The
        // half point allowed on each side takes up fractional positions.
        const Bounds area = bounds(pane);
        const Bounds frame = bounds(card);
        EXPECT_TRUE(frame.x >= area.x - 0.5 && frame.maxX() <= area.maxX() + 0.5 &&
                    frame.y >= area.y - 0.5 && frame.maxY() <= area.maxY() + 0.5)
            << "the card " << frame.x << "..." << frame.maxX() << " x " << frame.y << "..."
            << frame.maxY() << " leaves its pane " << area.x << "..." << area.maxX() << " x "
            << area.y << "..." << area.maxY();

        std::vector<Gtk::Widget*> buttons;
        // A std::function, because the lambda has to call itself. It visits a widget before its
        // children, so the buttons come out in tree order, and callers compare the returned list
        // in that order. The test on the C type also accepts button kinds that the cast to
        // Gtk::Button below might not.
        const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
            if (GTK_IS_BUTTON(widget.gobj()))
                buttons.push_back(&widget);
            for (Gtk::Widget* child = widget.get_first_child(); child;
                 child = child->get_next_sibling())
                collect(*child);
        };
        collect(card);
        std::vector<std::string> named;
        for (Gtk::Widget* button : buttons) {
            // An icon button has no label and is named by its tooltip instead. The fill card for
            // two logins thus reads "Passwords", "Not now", "Fill", "Fill".
            auto* labelled = dynamic_cast<Gtk::Button*>(button);
            std::string what = labelled ? std::string(labelled->get_label()) : std::string();
            if (what.empty())
                what = button->get_tooltip_text();
            named.push_back(what);
            const Bounds b = bounds(*button);
            EXPECT_TRUE(button->get_mapped() && button->get_child_visible()) << what;
            EXPECT_TRUE(b.x >= frame.x - 0.5 && b.maxX() <= frame.maxX() + 0.5 &&
                        b.y >= frame.y - 0.5 && b.maxY() <= frame.maxY() + 0.5)
                << "\"" << what << "\" at " << b.x << "..." << b.maxX() << " x " << b.y << "..."
                << b.maxY() << " leaves the card " << frame.x << "..." << frame.maxX() << " x "
                << frame.y << "..." << frame.maxY();
            // The measure counts the button's margins, its bounds do not.
            int minimum = 0, natural = 0, ignored = 0;
            // Asks for the width with no height given (-1). A button with a minimum of 60 and
            // margins of 4 on both sides passes from a drawn width of 51.5, since 51.5 + 4 + 4 +
            // 0.5 = 60.
            button->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            EXPECT_GE(b.width + button->get_margin_start() + button->get_margin_end() + 0.5,
                      minimum)
                << "\"" << what << "\" is squeezed";
            // What a person clicks there is the button, not a pane drawn over it.
            EXPECT_TRUE(isWithin(root->pick(b.x + b.width / 2, b.y + b.height / 2), button))
                << "\"" << what << "\" at " << b.x << "..." << b.maxX() << " is covered";
        }
        return named;
    }
};

TEST_F(BrowserRootPromptsGuiTests, PermissionCardStandsAtTheTopCentreAndAllowAnswersThePage)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    std::optional<PermissionStatus> answer;
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera}};
    prompt.tabID = harness.focusedTab().id;
    // The callback stands for the page that asked. It stays unanswered until a button of the card
    // calls it, so an empty answer means that nobody has decided yet.
    harness->tabControllerDidRequestPermission(prompt,
                                               [&](PermissionStatus s) { answer = s; });
    settle();
    EXPECT_TRUE(harness->currentPermissionPrompt().has_value());
    Gtk::Widget* card = findByName(*root, "permission-prompt");
    // Fatal, as the card is dereferenced from here on; a plain expectation would go on into a null
    // pointer.
    ASSERT_NE(card, nullptr);
    // The card slides in; wait until it has arrived.
    MainQueue::runUntil([&] { return card->get_mapped() && std::abs(bounds(*card).y - promptTop()) < 1; }, 5);
    ASSERT_TRUE(card->get_mapped());
    const Bounds frame = bounds(*card);
    EXPECT_NEAR(frame.y, promptTop(), 1);
    // The centre is the page's, not the window's. In a window 1180 wide whose page began at 240,
    // the card would be centred on 240 + 940 / 2 = 710 and not on 590.
    EXPECT_NEAR(frame.x + frame.width / 2, pageCentre(), 1);
    // A layer as wide as the window would take the clicks meant for the page on both sides of the
    // card.
    EXPECT_LT(bounds(*root->layer(BrowserRootLayer::permissionPrompt)).width, root->get_width())
        << "the layer is sized to its card";

    Gtk::Button* allow = findButton(*card, "Allow");
    ASSERT_NE(allow, nullptr);
    // A button's activation clicks it at the end of its press animation.
    allow->activate();
    EXPECT_TRUE(MainQueue::runUntil([&] { return answer == PermissionStatus::granted; }, 10));
    settle();
    EXPECT_EQ(answer, PermissionStatus::granted);
    // The answer has to reach both sides: the page's callback above and the model, which must no
    // longer hold the request or the card would stay.
    EXPECT_FALSE(harness->currentPermissionPrompt().has_value());
}

TEST_F(BrowserRootPromptsGuiTests, VerificationAndPermissionCardsAreBothFullyVisible)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    std::optional<PermissionStatus> answer;
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::microphone}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt,
                                               [&](PermissionStatus s) { answer = s; });
    // The verification is raised after the permission request and is still expected above it, so
    // the stacking does not follow the order of arrival.
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    settle();
    Gtk::Widget* captcha = findByName(*root, "captcha-intervention-prompt");
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    ASSERT_TRUE(captcha && permission);
    // The result of this wait is not asserted. If the cards do not get there in five seconds, the
    // checks below fail with the actual positions, which say more than a timeout.
    MainQueue::runUntil([&] {
        return captcha->get_mapped() && permission->get_mapped() &&
               std::abs(bounds(*captcha).y - promptTop()) < 1 &&
               bounds(*permission).y >= bounds(*captcha).y + bounds(*captcha).height;
    }, 5);
    ASSERT_TRUE(captcha->get_mapped() && permission->get_mapped());
    const Bounds upper = bounds(*captcha);
    const Bounds lower = bounds(*permission);
    EXPECT_NEAR(upper.y, promptTop(), 1);
    // With the upper card at y 60 and 80 high, the lower one may start at 140 at the earliest.
    EXPECT_GE(lower.y, upper.y + upper.height) << "the permission card is below, not under";
    EXPECT_LE(lower.y + lower.height, root->get_height());

    // What a click at the centre of Allow lands on is Allow itself.
    Gtk::Button* allow = findButton(*permission, "Allow");
    ASSERT_NE(allow, nullptr);
    const Bounds a = bounds(*allow);
    // A pick gives the innermost widget at the point, often the label inside the button, so the
    // loop below climbs the parents to see whether Allow is among them. The default flags pass
    // over widgets that take no input, as a click does.
    Gtk::Widget* picked = root->pick(a.x + a.width / 2, a.y + a.height / 2, Gtk::PickFlags::DEFAULT);
    bool reachesAllow = false;
    for (Gtk::Widget* w = picked; w; w = w->get_parent())
        reachesAllow = reachesAllow || w == allow;
    EXPECT_TRUE(reachesAllow);
    // A button's activation clicks it at the end of its press animation.
    allow->activate();
    EXPECT_TRUE(MainQueue::runUntil([&] { return answer == PermissionStatus::granted; }, 10));
    settle();
    EXPECT_EQ(answer, PermissionStatus::granted);
}

TEST_F(BrowserRootPromptsGuiTests, ActivityAndVerificationCardsNeverCoverEachOther)
{
    // Two sizes, because the page's width decides whether the verification card fits beside the
    // activity card or has to go below it. Each size gets a window and a model of its own.
    for (const auto& [width, height] : {std::pair{1180, 760}, std::pair{980, 640}}) {
        WindowHarness harness;
        present(harness, width, height);
        // A captcha observation raises both at the same moment.
        harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                           URL::parse("https://shop.example.com/x"),
                                           "captcha_required", "diag");
        harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::card));
        Gtk::Widget* captcha = findByName(*root, "captcha-intervention-prompt");
        Gtk::Widget* activity = findByName(*root, "agent-activity-card");
        ASSERT_TRUE(captcha && activity);
        // The activity card has a fixed place, 14 points in from the page's right edge, so it is
        // waited for exactly. The verification card may stand beside or below it, so only its
        // upper limit is asked here and the overlap is judged afterwards.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // Beside the activity card where the page is wide enough, else below it.
                return captcha->get_mapped() && activity->get_mapped() &&
                       bounds(*captcha).y >= promptTop() - 1 &&
                       std::abs(bounds(*activity).y - activityTop()) < 1 &&
                       std::abs(bounds(*activity).maxX() - (pageRight() - 14)) < 1;
            },
            10));
        settle();
        const Bounds verification = bounds(*captcha);
        const Bounds card = bounds(*activity);
        // This holds for either arrangement: side by side or one below the other, the two boxes
        // share no area.
        EXPECT_FALSE(verification.intersects(card))
            << width << ": verification " << verification.x << "+" << verification.width
            << ", activity " << card.x << "+" << card.width;
        EXPECT_GE(verification.x, page().x) << "over the page";
        EXPECT_LE(verification.maxX(), pageRight()) << "over the page";
        // Every button of the verification card is whole and reachable.
        for (const char* title : {"Open Tab", "Ignore", "Resolved"}) {
            Gtk::Button* button = findButton(*captcha, title);
            ASSERT_NE(button, nullptr) << title;
            const Bounds b = bounds(*button);
            EXPECT_LE(b.maxX(), verification.maxX()) << title;
            EXPECT_TRUE(isWithin(root->pick(b.x + b.width / 2, b.y + b.height / 2), button))
                << width << " " << title;
        }
        // The window is closed and let go while its model still lives, and the short run of the
        // main loop lets GTK finish taking it down. Only then does the harness end with this
        // round, and the next size starts with no window left over.
        window->close();
        window.reset();
        settle(0.05);
    }
}

TEST_F(BrowserRootPromptsGuiTests, ActivityMessageAndDetailAreLimitedAsAWhole)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    const auto heightOf = [&](const char* name) {
        // A label that does not exist or is not shown counts as height 0, so "greater than 0"
        // below also means that it is on screen.
        Gtk::Widget* widget = findByName(*root, name);
        return widget && widget->get_mapped() ? widget->get_height() : 0;
    };
    const auto show = [&](const std::string& message, const std::string& detail) {
        auto event = activityEvent(BrowserAgentActivityVisibility::card);
        event.message = message;
        event.detail = detail;
        harness->publishAgentActivity(event);
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                auto* label =
                    dynamic_cast<Gtk::Label*>(findByName(*root, "agent-activity-message"));
                return label && label->get_mapped() &&
                       label->get_text().raw().rfind(message.substr(0, 6), 0) == 0 &&
                       heightOf("agent-activity-detail") > 0;
            },
            10));
        settle();
    };
    // Measures one line of each label first. The limits below are multiples of these heights, so
    // they hold whatever font the machine has.
    show("one", "one");
    const int messageLine = heightOf("agent-activity-message");
    const int detailLine = heightOf("agent-activity-detail");
    ASSERT_GT(messageLine, 0);
    ASSERT_GT(detailLine, 0);

    // A verification diagnostic: many short paragraphs.
    std::string many;
    // The break follows each line but the last, so there are 13 lines and not an empty fourteenth.
    for (int i = 1; i <= 13; ++i)
        many += "line " + std::to_string(i) + (i < 13 ? "\n" : "");
    show(many, many);
    // Bounded from both sides: more than two lines proves that the text may grow, at most three
    // that the limit holds for all paragraphs together. With a line of 18 points the height must
    // lie between 37 and 56.
    EXPECT_GT(heightOf("agent-activity-message"), messageLine * 2);
    EXPECT_LE(heightOf("agent-activity-message"), messageLine * 3 + 2) << "at most 3 lines";
    EXPECT_GT(heightOf("agent-activity-detail"), detailLine * 3);
    EXPECT_LE(heightOf("agent-activity-detail"), detailLine * 4 + 2) << "at most 4 lines";
}

// Showing the activity card, sliding it in and drawing it leaves GTK with nothing to warn
// about (a label measured at odds with itself logs a warning on every appearance).
TEST_F(BrowserRootPromptsGuiTests, TheActivityCardAppearsWithoutAGtkWarning)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    // Counting starts after the window has opened and before the event is published, so only
    // warnings from the card's own appearance are counted.
    const testing::GLibWarningCount warnings;
    auto event = activityEvent(BrowserAgentActivityVisibility::card);
    event.message = "The agent opened a page in a new tab and is reading a long article "
                    "about sidebars, menus and cards that wraps over several lines.";
    harness->publishAgentActivity(event);
    Gtk::Widget* card = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            card = findByName(*root, "agent-activity-card");
            // The card's parent need not be the revealer itself, so the search climbs until it
            // meets one. get_child_revealed turns true only when the sliding has ended, so the
            // whole animation lies within the counted time.
            auto* revealer = card ? dynamic_cast<Gtk::Revealer*>(card->get_parent()) : nullptr;
            for (Gtk::Widget* w = card; w && !revealer; w = w->get_parent())
                revealer = dynamic_cast<Gtk::Revealer*>(w);
            return card && card->get_mapped() && revealer && revealer->get_child_revealed();
        },
        10));
    // Rendering makes GTK lay out and draw the whole tree now, so warnings that only come up in
    // drawing are in the count before it is read.
    ASSERT_TRUE(testing::renderWidget(*root));
    settle(0.2);
    EXPECT_EQ(warnings.sinceStart(), 0u) << testing::GLibWarningCount::lastMessage();
}

// An agent's click on a sensitive control: its verification card carries seven lines of
// detail (what was done, to what, and where), more than the card shows.
BrowserAgentActivityEvent verificationEvent()
{
    // Starts from the common card event and replaces its texts. The two long addresses at the end
    // of the detail may wrap, so the text is at least seven lines and may be more.
    auto event = activityEvent(BrowserAgentActivityVisibility::card);
    event.category = BrowserAgentActivityCategory::sensitiveAction;
    event.title = "Action needs verification";
    event.message = "Delete account";
    event.relatedURL = "https://accounts.example.com/settings/danger-zone?section=delete";
    event.detail = "Action: click\nStatus: succeeded\nConfidence: high\nTarget: Delete account\n"
                   "Health: ok\n"
                   "Before: https://accounts.example.com/settings/danger-zone?section=delete\n"
                   "After: https://accounts.example.com/settings/danger-zone?section=deleted";
    return event;
}

// The verification card appears, slides in and is drawn in either theme without GTK
// warning about a measure, and shows the first lines of its detail, cut with an ellipsis
// (Copy takes the whole).
TEST_F(BrowserRootPromptsGuiTests,
       TheVerificationCardWithSevenLinesOfDetailAppearsWithoutAGtkWarning)
{
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        SCOPED_TRACE(theme.id);
        WindowHarness harness;
        // The theme is set before the window is presented, so the first layout and drawing are
        // already made with its styles.
        harness->changeTheme(theme.id);
        present(harness, 1180, 760);
        const testing::GLibWarningCount warnings;
        harness->publishAgentActivity(verificationEvent());
        Gtk::Label* detail = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                Gtk::Widget* card = findByName(*root, "agent-activity-card");
                auto* revealer = card ? dynamic_cast<Gtk::Revealer*>(card->get_parent()) : nullptr;
                for (Gtk::Widget* w = card; w && !revealer; w = w->get_parent())
                    revealer = dynamic_cast<Gtk::Revealer*>(w);
                detail = dynamic_cast<Gtk::Label*>(findByName(*root, "agent-activity-detail"));
                return card && card->get_mapped() && revealer && revealer->get_child_revealed() &&
                       detail && detail->get_mapped();
            },
            10));
        ASSERT_TRUE(testing::renderWidget(*root));
        settle(0.2);
        EXPECT_EQ(warnings.sinceStart(), 0u) << testing::GLibWarningCount::lastMessage();

        // Four lines of the detail, the last one ending in the ellipsis.
        PangoLayout* layout = detail->get_layout()->gobj();
        // Asked of the text layout and not of the label's height: four lines with an ellipsis
        // proves that the text was cut at the limit, and not that it happened to fit.
        EXPECT_EQ(pango_layout_get_line_count(layout), 4);
        EXPECT_TRUE(pango_layout_is_ellipsized(layout));
        // Asks what height the label wants at the width it actually has. Given less than that, the
        // fourth line would be cut through the middle even though the layout counts it.
        int minimum = 0, natural = 0, ignored = 0;
        detail->measure(Gtk::Orientation::VERTICAL, detail->get_width(), minimum, natural, ignored,
                        ignored);
        EXPECT_GE(detail->get_height(), natural) << "the detail's lines are not clipped";
        window->close();
        window.reset();
        settle(0.05);
    }
}

// Once a card has slid in, its revealer no longer clips it: the shadow under the card is
// drawn below the card's own edge.
TEST_F(BrowserRootPromptsGuiTests, CardsAreDrawnWholeOnceTheyHaveSlidIn)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt, [](PermissionStatus) {});
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::card));
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    Gtk::Widget* activity = findByName(*root, "agent-activity-card");
    ASSERT_TRUE(permission && activity);
    // The same rule for both cards: mapped, and the nearest revealer above has finished. Only
    // after that should the revealer have stopped clipping, so drawing earlier would prove nothing
    // about the shadow.
    const auto arrived = [](Gtk::Widget* card) {
        auto* revealer = dynamic_cast<Gtk::Revealer*>(card->get_parent());
        for (Gtk::Widget* w = card; w && !revealer; w = w->get_parent())
            revealer = dynamic_cast<Gtk::Revealer*>(w);
        return card->get_mapped() && revealer && revealer->get_child_revealed();
    };
    ASSERT_TRUE(MainQueue::runUntil([&] { return arrived(permission) && arrived(activity); }, 10));
    settle();
    const auto luminance = [](const testing::Pixel& p) { return p.red + p.green + p.blue; };
    // Each card is drawn again and again until its shadow shows or five seconds pass, as the
    // shadow may still be fading in when the sliding ends.
    for (Gtk::Widget* card : {permission, activity}) {
        const Bounds b = bounds(*card);
        int near = 0;
        int far = 0;
        // The shadow lies 12 points down, blurred over 22: just below the edge it darkens
        // what lies beneath; well below, nothing does.
        const bool shadowed = MainQueue::runUntil(
            [&] {
                const auto drawn = testing::renderWidget(*root);
                if (!drawn)
                    return false;
                const testing::PixelMap map(drawn);
                // Two points on the card's middle line, 4 and 70 below its edge. The first lies in
                // the shadow's darkest part, the second beyond its reach, so the page's own colour
                // is the measure and the check needs no fixed shade.
                const int x = static_cast<int>(b.x + b.width / 2);
                near = luminance(map.at(x, static_cast<int>(b.maxY()) + 4));
                far = luminance(map.at(x, static_cast<int>(b.maxY()) + 70));
                // A small difference is enough. On a white page, where the far point is 765, the
                // near one must be 758 or less.
                return near + 6 < far;
            },
            5);
        EXPECT_TRUE(shadowed) << card->get_name() << ": below " << near << ", further " << far;
    }
}

TEST_F(BrowserRootPromptsGuiTests, ZenBadgeShowsOnlyInZenAndTakesNoClicks)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    // The badge is part of the tree from the start and only unmapped outside zen, so the pointer
    // stays good when the mode is switched.
    Gtk::Widget* zen = findByName(*root, "zen-focus-indicator");
    ASSERT_NE(zen, nullptr);
    EXPECT_FALSE(zen->get_mapped());
    harness->toggleZenMode();
    settle();
    EXPECT_TRUE(zen->get_mapped());
    const Bounds frame = bounds(*zen);
    EXPECT_NEAR(frame.x, 22, 1);
    EXPECT_NEAR(frame.y, 22, 1);
    // A widget that cannot be a target is passed over by the pointer, so a click on the badge goes
    // to what lies under it.
    EXPECT_FALSE(zen->get_can_target());
}

TEST_F(BrowserRootPromptsGuiTests, ActivityHintIsAChipTopTrailingThenOpensIntoTheCard)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    // The layer is kept for the whole test and asked what it shows. The chip and the card inside
    // it come and go, so pointers to those must not be kept across a change.
    auto* overlay = dynamic_cast<AgentActivityOverlayView*>(
        root->layer(BrowserRootLayer::agentActivity));
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->get_mapped());

    auto event = activityEvent(BrowserAgentActivityVisibility::hint);
    // The event has both an address and a tab. That pairing decides what the primary button reads
    // further down.
    event.tabId = harness.focusedTab().id;
    harness->publishAgentActivity(event);
    const double width = pageRight();
    // The chip goes when the card replaces it: look it up afresh each time.
    const auto chipBounds = [&]() -> std::optional<Bounds> {
        Gtk::Widget* chip = findByName(*root, "agent-activity-hint");
        if (!chip || !chip->get_mapped())
            return std::nullopt;
        return bounds(*chip);
    };
    // Asked at once, before any wait, as the delayed opening would otherwise turn the chip into
    // the card while the test is still looking.
    ASSERT_TRUE(overlay->showsHint()) << "a chip at first";
    // Ends when the chip is in place or when the card has already come. The 48 points are the 14
    // of margin and the 34 of the chip's width.
    MainQueue::runUntil([&] {
        const auto b = chipBounds();
        return overlay->showsCard() || (b && std::abs(b->x - (width - 48)) < 1);
    }, 10);
    // On a slow machine the card may have replaced the chip before it was seen at rest. The chip's
    // measures are then left out, and the test goes on with the card.
    if (const auto hint = chipBounds()) {
        EXPECT_NEAR(hint->x, width - 14 - 34, 1);
        EXPECT_NEAR(hint->y, activityTop(), 1);
        EXPECT_NEAR(hint->width, 34, 1);
        EXPECT_NEAR(hint->height, 30, 1);
        EXPECT_EQ(findByName(*root, "agent-activity-hint")->get_tooltip_text().raw(), event.title);
    }

    // Left alone, it opens into the card by itself.
    ASSERT_TRUE(MainQueue::runUntil([&] { return overlay->showsCard(); }, 10));
    settle();
    Gtk::Widget* card = findByName(*root, "agent-activity-card");
    ASSERT_NE(card, nullptr);
    const Bounds frame = bounds(*card);
    EXPECT_NEAR(frame.width, 300, 1);
    EXPECT_NEAR(frame.x, width - 14 - 300, 1);
    EXPECT_NEAR(frame.y, activityTop(), 1);
    // A related address with a tab: the button opens the address, so it reads "Open".
    Gtk::Widget* primary = findByName(*card, "agent-activity-primary");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->get_tooltip_text(), "Open");
    EXPECT_TRUE(primary->get_sensitive());
    Gtk::Widget* detail = findByName(*card, "agent-activity-detail");
    ASSERT_NE(detail, nullptr);
    // The text as the card shows it: the event's detail without the blank lines and blanks around
    // it.
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(detail)->get_text(), "GET /pricing 200");

    // Pin, then dismiss: the model follows each button, and the overlay goes.
    auto* pin = dynamic_cast<Gtk::Button*>(findByName(*card, "agent-activity-pin"));
    ASSERT_NE(pin, nullptr);
    pin->activate();
    EXPECT_TRUE(MainQueue::runUntil([&] { return harness->isAgentActivityPinned(); }, 5));
    settle();
    // Looked up again after the model has changed, because the card may have been built anew with
    // the other tooltip.
    Gtk::Widget* pinned = findByName(*root, "agent-activity-pin");
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->get_tooltip_text(), "Unpin");
    auto* dismiss = dynamic_cast<Gtk::Button*>(findByName(*root, "agent-activity-dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->activate();
    // The condition turns true when the model holds no event. The three checks after it then show
    // that dismissing also takes the pin away and unmaps the overlay; a pin left behind would open
    // the next event's card at once.
    MainQueue::runUntil([&] { return !harness->currentAgentActivityEvent(); }, 5);
    EXPECT_FALSE(harness->currentAgentActivityEvent().has_value());
    EXPECT_FALSE(harness->isAgentActivityPinned());
    EXPECT_TRUE(MainQueue::runUntil([&] { return !overlay->get_mapped(); }, 5));
}

TEST_F(BrowserRootPromptsGuiTests, RestingOnTheChipAndMovingAwayFiftyTimesLeavesGtkCalm)
{
    // Any critical GTK logs (a crossing delivered to a widget the hover just destroyed)
    // ends the run on the test's own display.
    ::setenv("G_DEBUG", "fatal-criticals", 1);
    // The variable has to be in the environment before this call, as GLib reads it when a process
    // starts up. Where the answer is false it is taken out again, so that nothing started later
    // inherits it.
    const bool inChild = testing::onOwnDisplay();
    if (!inChild) {
        ::unsetenv("G_DEBUG");
        return;
    }
    WindowHarness harness;
    present(harness, 1180, 760);
    auto* overlay = dynamic_cast<AgentActivityOverlayView*>(
        root->layer(BrowserRootLayer::agentActivity));
    ASSERT_NE(overlay, nullptr);
    // A hint that replaces another event never opens by itself: only the pointer opens it.
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::card));
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::hint));
    Gtk::Widget* chip = nullptr;
    ASSERT_TRUE(MainQueue::runUntil([&] {
        chip = findByName(*root, "agent-activity-hint");
        // The chip must be at rest here, since its place is measured once below and the pointer is
        // sent to that same point in all fifty rounds.
        return chip && chip->get_mapped() &&
               std::abs(bounds(*chip).x - (pageRight() - 48)) < 1;
    }, 10));
    // In the window's coordinates and not the root's, because xdotool is told to count from this
    // window.
    const Bounds hint = testing::boundsIn(*chip, *window).value();
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    const std::string onChip = std::to_string(int(hint.x + hint.width / 2)) + " " +
                               std::to_string(int(hint.y + hint.height / 2));
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + onChip));
        // Asks the overlay and not the chip: resting on the chip destroys it, so its pointer must
        // not be used after the first round.
        ASSERT_TRUE(MainQueue::runUntil([&] { return overlay->showsCard(); }, 10))
            << "round " << round << ": resting on the chip opens the card";
        // A point in the page, far to the left of the chip and below it. The card must be gone
        // before the next round, or the pointer would return to the card and not to the chip.
        ASSERT_TRUE(testing::xdotool("mousemove " + target + " 400 500"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return overlay->showsHint(); }, 10))
            << "round " << round << ": moving away closes it to the chip";
    }
    settle(0.2);
    EXPECT_TRUE(overlay->showsHint());
}

TEST_F(BrowserRootPromptsGuiTests, ACardEventShowsTheCardAtOnceAndAReplacingHintFallsBackToTheChip)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    auto* overlay = dynamic_cast<AgentActivityOverlayView*>(
        root->layer(BrowserRootLayer::agentActivity));
    ASSERT_NE(overlay, nullptr);
    // An event that requires the user opens like a card event, without the delay. The short runs
    // here are there to let the view follow the model, not to wait for an opening.
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::requiresUser));
    settle(0.1);
    EXPECT_TRUE(overlay->showsCard());
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::hint));
    settle(0.1);
    EXPECT_TRUE(overlay->showsHint()) << "the flag is recomputed for the new event";
    // A chip 14 points from the page's trailing edge, a few below its top.
    Gtk::Widget* chip = findByName(*root, "agent-activity-hint");
    ASSERT_NE(chip, nullptr);
    const double width = pageRight();
    MainQueue::runUntil([&] { return chip->get_mapped() && std::abs(bounds(*chip).x - (width - 48)) < 1; }, 10);
    EXPECT_NEAR(bounds(*chip).x, width - 14 - 34, 1);
    EXPECT_NEAR(bounds(*chip).y, activityTop(), 1);
    EXPECT_NEAR(bounds(*chip).width, 34, 1);
    // No delayed opening for a replacing event.
    settle(agentActivityAutoExpansionDelaySeconds + 0.5);
    EXPECT_TRUE(overlay->showsHint());
}

// Whatever lies beside a card belongs to the page: the pick at a point next to each card
// ends in the window's shell, not in a layer.
TEST_F(BrowserRootPromptsGuiTests, AClickBesideACardReachesThePage)
{
    // The origins in these tests number the group and the tab: g0-t0 for the first pane's tab,
    // g1-t0 for the second's. A form message carries the origin that belongs to its tab.
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 1)});
    present(harness, 1180, 760);
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt, [](PermissionStatus) {});
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::card));
    const UUID tab = harness.focusedTab().id;
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
        {.origin = "https://g0-t0.test", .username = "ada", .password = "pw", .tabID = tab}));
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    Gtk::Widget* activity = findByName(*root, "agent-activity-card");
    Gtk::Widget* save = findByName(*root, "password-save-prompt");
    ASSERT_TRUE(permission && activity && save);
    // Each card has slid to where it stays.
    MainQueue::runUntil([&] {
        return permission->get_mapped() && activity->get_mapped() && save->get_mapped() &&
               std::abs(bounds(*permission).y - promptTop()) < 1 && std::abs(bounds(*activity).y - activityTop()) < 1;
    }, 10);
    settle();
    Gtk::Widget* shell = reinterpret_cast<Gtk::Widget*>(&root->shell());
    // All three cards are up together, so each is also tested with the others' layers lying over
    // the same page. A layer larger than its card would take the clicks beside it.
    for (Gtk::Widget* card : {permission, activity, save}) {
        ASSERT_TRUE(card->get_mapped());
        const Bounds b = bounds(*card);
        // On the card: the card. Just beside it (left, and below): the page.
        EXPECT_TRUE(isWithin(root->pick(b.x + b.width / 2, b.y + b.height / 2), card))
            << card->get_name();
        // The points lie 6 to the left and 14 below, where a card's shadow is drawn. The shadow
        // must not take clicks either, so these are stricter places than somewhere far out on the
        // page.
        for (const auto& [x, y] : {std::pair{b.x - 6, b.y + b.height / 2},
                                   std::pair{b.x + b.width / 2, b.maxY() + 14}}) {
            Gtk::Widget* picked = root->pick(x, y);
            EXPECT_TRUE(isWithin(picked, shell)) << card->get_name() << " at " << x << "," << y;
            // The shell check above says that the page is reached; this one also catches a card
            // that would itself lie within the shell.
            EXPECT_FALSE(isWithin(picked, card));
        }
    }
}

TEST_F(BrowserRootPromptsGuiTests, ASaveOfferForTheSecondPanesTabShowsOnlyOverThatPane)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 1)});
    present(harness, 1180, 760);
    // The first tab of the second group. The first group stays beside it, so a card over the wrong
    // pane can be told from one over the right pane.
    const UUID second = harness->windowState().groups[1].tabs[0].id;
    // The page reports its password field first: the offer stands just below it.
    PasswordFieldAnchor anchor;
    anchor.viewportRect = {.x = 40, .y = 100, .width = 200, .height = 30};
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::presence(
        {.origin = "https://g1-t0.test", .tabID = second, .anchor = anchor}));
    // The submit names no field. The card is still expected beside the anchor reported before it,
    // so the order of the two messages matters.
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
        {.origin = "https://g1-t0.test", .username = "ada", .password = "pw", .tabID = second}));
    settle();
    const auto panes = testing::findAllByClass(*root, "split-pane");
    ASSERT_EQ(panes.size(), 2u);
    // Both panes are counted: none in the first and one in the second, as a card shown in both
    // would pass a search of the second alone.
    EXPECT_EQ(testing::findAllByClass(*panes[0], "password-prompt-slot").size(), 0u);
    ASSERT_EQ(testing::findAllByClass(*panes[1], "password-prompt-slot").size(), 1u);
    Gtk::Widget* card = findByName(*panes[1], "password-save-prompt");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->get_mapped());
    const Bounds pane = bounds(*panes[1]);
    const Bounds frame = bounds(*card);
    // The expected place comes from the layout function itself, given the pane's real size. Its x
    // and y are the centre of the card: for x 300 and width 260 the left edge is 300 - 130 = 170,
    // counted from the pane's own corner.
    const auto place = promptPlacement(pane.width, pane.height, anchor);
    EXPECT_NEAR(frame.x - pane.x, place.x - place.width / 2, 1);
    EXPECT_NEAR(frame.width, place.width, 1);
    EXPECT_NEAR(frame.y + frame.height / 2 - pane.y, place.y, 1);
    EXPECT_NE(findButton(*card, "Save"), nullptr);
    EXPECT_NE(findButton(*card, "Not Now"), nullptr);

    Gtk::Button* notNow = findButton(*card, "Not Now");
    notNow->activate();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !harness->currentPasswordSavePrompt(); }, 5));
    settle();
    EXPECT_FALSE(harness->currentPasswordSavePrompt().has_value());
    // The slot must go with its card, as an empty one left over the pane could still take clicks.
    EXPECT_EQ(testing::findAllByClass(*root, "password-prompt-slot").size(), 0u);
}

// The key badge is a 28-point square right at the card's leading edge, its texts 12 points
// after it, in the save offer and the autofill card alike.
TEST_F(BrowserRootPromptsGuiTests, PasswordCardsKeepTheirKeyBadgeSquareAndClose)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 1)});
    present(harness, 1180, 760);
    const UUID tab = harness.focusedTab().id;
    // A login saved for the page's own origin is what gives the fill card something to offer. The
    // settle after it lets the saving finish before the page reports its form.
    harness->saveCredential("https://g0-t0.test", "ada", "pw", std::nullopt, false);
    harness.settle();
    harness->tabControllerDidReceivePasswordFormMessage(
        PasswordFormMessage::presence({.origin = "https://g0-t0.test", .tabID = tab}));
    for (const char* name : {"password-autofill-prompt", "password-save-prompt"}) {
        // The second round turns the fill offer into a save offer: the candidates are dismissed,
        // then a sign-in is sent with a user name and password that differ from the saved ones.
        if (std::string_view(name) == "password-save-prompt") {
            harness->dismissAutofillCandidates();
            harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
                {.origin = "https://g0-t0.test", .username = "bob", .password = "pw2", .tabID = tab}));
        }
        Gtk::Widget* view = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                view = findByName(*root, name);
                return view && view->get_mapped();
            },
            5))
            << name;
        settle();
        Gtk::Widget* card = findByName(*view, "password-prompt-card");
        ASSERT_NE(card, nullptr);
        // The checks rest on this order of children: the card's first child is a row, the row's
        // first child is the key badge, and the texts follow as the badge's next sibling.
        Gtk::Widget* row = card->get_first_child();
        ASSERT_NE(row, nullptr);
        Gtk::Widget* key = row->get_first_child();
        ASSERT_TRUE(key && key->get_next_sibling());
        const Bounds frame = bounds(*card);
        const Bounds badge = bounds(*key);
        const Bounds next = bounds(*key->get_next_sibling());
        // Exact, unlike the distances below: both sides must be 28, so a badge stretched to the
        // height of the texts fails at once.
        EXPECT_EQ(badge.width, 28) << name;
        EXPECT_EQ(badge.height, 28) << name;
        EXPECT_NEAR(badge.x - frame.x, 12, 0.5) << name;
        EXPECT_NEAR(next.x - badge.maxX(), 12, 0.5) << name << ": the gap after the badge";
        // Nothing of the card's slot is drawn beside the card: left of its edge (inside
        // the slot's margin) the drawn pixels are the page's, as further out.
        const auto drawn = testing::renderWidget(*root);
        ASSERT_TRUE(drawn);
        const testing::PixelMap map(drawn);
        const int y = static_cast<int>(frame.y + frame.height / 2);
        const testing::Pixel beside = map.at(static_cast<int>(frame.x) - 3, y);
        const Bounds slot = bounds(*view);
        const testing::Pixel outside = map.at(static_cast<int>(slot.x) - 30, y);
        EXPECT_LE(std::abs(beside.red - outside.red) + std::abs(beside.green - outside.green) +
                      std::abs(beside.blue - outside.blue),
                  60)
            << name << ": a band beside the card";
    }
}

// A password card's shadow shades the page beside the card evenly, fading from row to row
// as it falls away from the card: no darker band along part of the card's side. Drawn
// over a white page, in both themes, for the save offer and the autofill card.
TEST_F(BrowserRootPromptsGuiTests, PasswordCardsShadeThePageBesideThemWithoutABand)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 1)});
    const UUID tab = harness.focusedTab().id;
    // This window is never presented. The harness serves only as the model that supplies true
    // prompt data, and the cards are built by hand in plain windows below.
    harness->saveCredential("https://g0-t0.test", "ada", "pw", std::nullopt, false);
    harness.settle();
    harness->tabControllerDidReceivePasswordFormMessage(
        PasswordFormMessage::presence({.origin = "https://g0-t0.test", .tabID = tab}));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !harness->autofillCandidates().empty(); }, 5));
    // Taken while the fill offer stands, before the sign-in below is sent, so the overlay is
    // filled with candidates the model really made.
    PasswordPromptOverlay autofill{.kind = PasswordPromptOverlay::Kind::autofill,
                                   .autofillCandidates = harness->autofillCandidates()};
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
        {.origin = "https://g0-t0.test", .username = "bob", .password = "pw2", .tabID = tab}));
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return harness->currentPasswordSavePrompt().has_value(); }, 5));
    PasswordPromptOverlay save{.kind = PasswordPromptOverlay::Kind::save,
                               .savePrompt = harness->currentPasswordSavePrompt()};

    const WhitePages white(".test-white-page");
    const auto build = passwordPromptBuilder(harness.model);
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        // Two themes' worth of styles on the same two overlays, and a new window for each pair, so
        // no picture carries anything over from the one before.
        for (const PasswordPromptOverlay* overlay : {&save, &autofill}) {
            const std::string what = theme.id + (overlay == &save ? " save" : " autofill");
            // A bare window with a white box and the prompt over it. Nothing else is drawn there,
            // so a change of shade beside the card can only come from the prompt.
            Gtk::Window page;
            page.set_default_size(640, 400);
            auto* layers = Gtk::make_managed<Gtk::Overlay>();
            auto* blank = Gtk::make_managed<Gtk::Box>();
            blank->add_css_class("test-white-page");
            layers->set_child(*blank);
            Gtk::Widget* prompt = build(*overlay, std::nullopt);
            ASSERT_NE(prompt, nullptr) << what;
            layers->add_overlay(*prompt);
            page.set_child(*layers);
            // Gives the bare window the same theme set-up as a browser window; without it the card
            // would be drawn with other styles than the ones under test.
            configureTavrinWindow(page, ViewMode::standard, theme);
            ASSERT_TRUE(testing::presentAndWait(page)) << what;
            Gtk::Widget* card = findByName(*prompt, "password-prompt-card");
            ASSERT_NE(card, nullptr) << what;
            // Shown at once rather than faded in: what is drawn first is what stays.
            for (Gtk::Widget* faded : testing::findAllByClass(*prompt, "prompt-fade"))
                faded->remove_css_class("prompt-fade");

            SideShades sides;
            int below = 0;
            // Drawn once the page beneath the card's middle is shaded by its shadow.
            const bool drawn = MainQueue::runUntil(
                [&] {
                    const auto texture = testing::renderWidget(*layers);
                    // Measured against the same widget that was rendered, so the box and the
                    // picture share one origin. Measuring against the window could shift the
                    // samples by whatever lies around the layers.
                    const auto b = testing::boundsIn(*card, *layers);
                    // An early picture may come before the layout. Waiting for 20 points of height
                    // also leaves the side check about 16 rows to compare.
                    if (!texture || !b || b->height < 20)
                        return false;
                    const testing::PixelMap map(texture);
                    const testing::Pixel p = map.at(static_cast<int>(b->x + b->width / 2),
                                                    static_cast<int>(b->maxY()) + 4);
                    below = p.red + p.green + p.blue;
                    sides = shadesBeside(map, *b);
                    // White is 765, so the sum must be 752 or less before the picture counts: the
                    // shadow is there, and smooth sides are not merely the sides of a page without
                    // one.
                    return below < 3 * 255 - 12;
                },
                10);
            ASSERT_TRUE(drawn) << what << ": below the card " << below;
            expectNoBand(sides, what);
            page.close();
        }
    }
}

// The verification and permission cards, one line high too, shade a white page beside
// them as evenly.
TEST_F(BrowserRootPromptsGuiTests, TopCardsShadeThePageBesideThemWithoutABand)
{
    // White goes on first, so the panes are drawn white from the window's first frame. The second
    // selector reaches the widgets inside the panes, which would otherwise cover the white with
    // their own backgrounds.
    const WhitePages white(".split-pane, .split-pane *");
    WindowHarness harness;
    present(harness, 1180, 760);
    // Without the sidebar the cards stand over the page alone.
    harness->toggleLeftSidebar();
    settle();
    // Ends the sidebar's sliding at once. The cards are centred on the page, so they would keep
    // moving for as long as the page's left edge does.
    root->shell().finishAnimations();
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::microphone}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt, [](PermissionStatus) {});
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    Gtk::Widget* captcha = findByName(*root, "captcha-intervention-prompt");
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    ASSERT_TRUE(captcha && permission);
    // Shown at once rather than faded in: what is drawn once they have slid in stays.
    for (Gtk::Widget* faded : testing::findAllByClass(*root, "prompt-fade"))
        faded->remove_css_class("prompt-fade");
    const auto arrived = [](Gtk::Widget* card) {
        Gtk::Revealer* revealer = nullptr;
        for (Gtk::Widget* w = card; w && !revealer; w = w->get_parent())
            revealer = dynamic_cast<Gtk::Revealer*>(w);
        return card->get_mapped() && revealer && revealer->get_child_revealed();
    };
    // Both must have arrived before either is sampled, since the upper card's place decides where
    // the lower one stands.
    ASSERT_TRUE(MainQueue::runUntil([&] { return arrived(captcha) && arrived(permission); }, 10));
    for (Gtk::Widget* card : {captcha, permission}) {
        const std::string what = card->get_name();
        SideShades sides;
        int below = 0;
        const bool drawn = MainQueue::runUntil(
            [&] {
                const auto texture = testing::renderWidget(*root);
                if (!texture)
                    return false;
                const Bounds b = bounds(*card);
                const testing::PixelMap map(texture);
                const testing::Pixel p = map.at(static_cast<int>(b.x + b.width / 2),
                                                static_cast<int>(b.maxY()) + 4);
                // For the permission card the sum must lie between 385 and 752: shaded, yet
                // lighter than a middle grey, so a dark spot that is not the white page does not
                // pass. The verification card is taken from the first picture, because its shadow
                // falls on the card below it.
                below = p.red + p.green + p.blue;
                sides = shadesBeside(map, b);
                // The lower card's shadow lies on the page; the upper's on the lower card.
                return card == captcha || (below < 3 * 255 - 12 && below > 3 * 128);
            },
            10);
        ASSERT_TRUE(drawn) << what << ": below the card " << below;
        expectNoBand(sides, what);
    }
}

TEST_F(BrowserRootPromptsGuiTests, TheAutofillCardListsFourOfSixAndItsButtonsReachTheModel)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 1)});
    present(harness, 1180, 760);
    const UUID tab = harness.focusedTab().id;
    // Six logins, two more than the card lists. The model is settled after each, so one saving is
    // done before the next begins.
    for (int i = 0; i < 6; ++i) {
        harness->saveCredential("https://g0-t0.test", "user" + std::to_string(i), "pw",
                                std::nullopt, false);
        harness.settle();
    }
    harness->tabControllerDidReceivePasswordFormMessage(
        PasswordFormMessage::presence({.origin = "https://g0-t0.test", .tabID = tab}));
    ASSERT_EQ(harness->autofillCandidates().size(), 6u);
    settle();
    Gtk::Widget* card = findByName(*root, "password-autofill-prompt");
    ASSERT_NE(card, nullptr);
    // Only the rows are limited. The line of text below still counts all six, so the person can
    // tell that there are more.
    EXPECT_EQ(testing::findAllByClass(*card, "autofill-row").size(), 4u);
    auto* origin = dynamic_cast<Gtk::Label*>(findByName(*card, "password-autofill-origin"));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->get_text(), "6 matches on https://g0-t0.test");
    // An icon button, found by its tooltip, since findButton compares labels only.
    auto* passwords = dynamic_cast<Gtk::Button*>(testing::findByTooltip(*card, "Passwords"));
    ASSERT_NE(passwords, nullptr);
    passwords->activate();
    MainQueue::runUntil([&] { return harness->activePanel().has_value(); }, 5);
    // The panel that opens is settings, turned to the passwords section; passwords is not the
    // active panel in its own right. Both must hold for the button to have led to the right place.
    EXPECT_EQ(harness->activePanel(), BrowserPanel::settings);
    EXPECT_EQ(harness->selectedSettingsSection(), browserSettingsSection(BrowserPanel::passwords));
    // Searched from the root again, as the card may have been rebuilt while the settings opened.
    auto* notNow = dynamic_cast<Gtk::Button*>(testing::findByTooltip(*root, "Not now"));
    ASSERT_NE(notNow, nullptr);
    notNow->activate();
    EXPECT_TRUE(MainQueue::runUntil([&] { return harness->autofillCandidates().empty(); }, 5));
    settle();
    EXPECT_EQ(findByName(*root, "password-autofill-prompt"), nullptr);
}

TEST_F(BrowserRootPromptsGuiTests, APageAskingForTheCameraGetsItWhenAllowIsPressed)
{
    testing::LocalHTTPServer server;
    server.route("/call", {200, "text/html; charset=utf-8", "<!doctype html><title>Call</title>"});
    auto profile = WebKitBrowserProfile::incognito();
    // A registry with the real WebKit profile takes the place of the harness's own, so the tab has
    // a web view that loads and runs the page. The customise step hands the model this registry
    // and its scheduler, so both work through the same queue.
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url("/call")));
    WindowHarness harness({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                           .customize = [&](BrowserViewModel::Parameters& parameters) {
                               parameters.tabRegistry = registry;
                               parameters.scheduler = registry->scheduler();
                           }});
    present(harness, 1180, 760);
    auto engine = harness->engine(tab.id);
    ASSERT_NE(engine, nullptr);
    WebKitWebView* view = WebKitTabController::webViewOf(*engine);
    ASSERT_NE(view, nullptr);
    // Stand-in camera and microphone, so the page's request needs no hardware.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    // The page speaks through its title. Loading must be over as well, as the title may be set
    // before the page has finished.
    const auto titled = [&](const std::string& title) {
        const auto shown = harness->focusedTab();
        return shown && !shown->isLoading && shown->title == title;
    };
    ASSERT_TRUE(MainQueue::runUntil([&] { return titled("Call"); }, 20));
    // The result of the request arrives later than the script's own value, so it is put into the
    // title: "captured" on success, else the error's name, such as NotAllowedError. The empty
    // string at the end gives the evaluation a plain value in place of a promise.
    engine->evaluateAgentJavaScript(
        "navigator.mediaDevices.getUserMedia({video: true}).then(stream => {"
        "  stream.getTracks().forEach(track => track.stop()); document.title = 'captured';"
        "}).catch(error => { document.title = error.name; }); ''",
        [](Result<std::string>) {});
    ASSERT_TRUE(MainQueue::runUntil([&] { return harness->currentPermissionPrompt().has_value(); }, 20));
    Gtk::Widget* card = findByName(*root, "permission-prompt");
    ASSERT_NE(card, nullptr);
    MainQueue::runUntil([&] { return card->get_mapped() && std::abs(bounds(*card).y - promptTop()) < 1; }, 5);
    const Bounds frame = bounds(*card);
    EXPECT_NEAR(frame.y, promptTop(), 1);
    EXPECT_NEAR(frame.x + frame.width / 2, pageCentre(), 1);
    Gtk::Button* allow = findButton(*card, "Allow");
    ASSERT_NE(allow, nullptr);
    allow->activate();
    // The title shows that the grant travelled the whole way: from the button through the model
    // and the engine to the page, which then received its stream.
    EXPECT_TRUE(MainQueue::runUntil([&] { return titled("captured"); }, 20))
        << "page title: " << (harness->focusedTab() ? harness->focusedTab()->title : "");
    EXPECT_FALSE(harness->currentPermissionPrompt().has_value());

    // The order matters with real web views: the window first, a short run of the main loop to let
    // it go, then the model, and the registry's controllers last, when nothing shows or uses them
    // any more.
    window->close();
    window.reset();
    settle(0.05);
    harness.model.reset();
    registry->removeAllControllers();
}

TEST_F(BrowserRootPromptsGuiTests, ThePointerClicksAllowOnTheLowerOfTheTwoStackedCards)
{
    // The pointer is moved by xdotool, so the body runs only where onOwnDisplay answers true.
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness;
    present(harness, 1180, 760);
    std::optional<PermissionStatus> answer;
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera, PermissionKind::microphone}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt, [&](PermissionStatus s) { answer = s; });
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    Gtk::Widget* captcha = findByName(*root, "captcha-intervention-prompt");
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    ASSERT_TRUE(captcha && permission);
    // The lower card moves down when the upper one arrives. Its button is measured only after
    // that, or the click would go to where Allow stood before.
    ASSERT_TRUE(MainQueue::runUntil([&] {
        return permission->get_mapped() && captcha->get_mapped() &&
               bounds(*permission).y >= bounds(*captcha).maxY();
    }, 5));
    settle();
    Gtk::Button* allow = findButton(*permission, "Allow");
    ASSERT_NE(allow, nullptr);
    const Bounds a = testing::boundsIn(*allow, *window).value();
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + std::to_string(int(a.x + a.width / 2)) +
                                 " " + std::to_string(int(a.y + a.height / 2))));
    // Lets GTK take in the pointer's move before the press, so that the button is already the
    // widget under the pointer when the click comes.
    settle(0.1);
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 5));
    EXPECT_EQ(answer, PermissionStatus::granted);
    EXPECT_TRUE(harness->currentCaptchaInterventionPrompt().has_value())
        << "the verification card stays until answered";
}

TEST_F(BrowserRootPromptsGuiTests, ControlTabInZenShowsTheSwitcherUntilControlIsReleased)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    // One group of three tabs gives the switcher the three rows expected below. Zen is switched on
    // before the window is presented, so it opens in that mode.
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(1, 3)});
    harness->toggleZenMode();
    present(harness, 1180, 760);
    Gtk::Widget* card = findByName(*root, "ctrl-tab-card");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->get_mapped());
    const UUID before = harness.focusedTab().id;
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 600 400"));
    settle();
    // Control is pressed and released separately around Tab, as the switcher stays up only while
    // it is held and acts on the release.
    ASSERT_TRUE(testing::xdotool("keydown ctrl"));
    ASSERT_TRUE(testing::xdotool("key Tab"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return card->get_mapped(); }, 5));
    settle();
    const auto rows = testing::findAllByClass(*card, "switcher-row");
    EXPECT_EQ(rows.size(), 3u);
    // Counts the marked rows instead of stopping at the first, so two marks at once fail as surely
    // as none.
    int marked = 0;
    for (Gtk::Widget* row : rows)
        marked += row->has_css_class("marked") ? 1 : 0;
    EXPECT_EQ(marked, 1);
    EXPECT_NEAR(bounds(*card).width, 360 + 16, 1) << "360 of rows and 8 on each side";
    ASSERT_TRUE(testing::xdotool("keyup ctrl"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !card->get_mapped(); }, 5));
    // One press of Tab has moved the mark off the tab that was shown, so the release must leave a
    // different tab focused.
    EXPECT_NE(harness.focusedTab().id, before) << "the release selects the marked tab";
}

// Pictures for eyes: written only when TAVRIN_SCREENSHOT_DIR names a folder.
// In a window of five panes (four and a research group) at its usual size, the password
// cards keep every button whole: each lies inside its card, is given what it asks for and
// is what a click there reaches; the card lies inside its pane. Five equal panes, and one
// pane dragged down to the narrowest a divider leaves it; the first, a middle and the last.
TEST_F(BrowserRootPromptsGuiTests, PasswordCardsKeepEveryButtonWholeInANarrowPane)
{
    enum class Card { save, autofill };
    struct Case {
        Card card;
        std::int64_t pane;
        bool narrowest; // the pane's divider dragged as far as it goes
        const char* theme;
    };
    // Panes are numbered from 0 at the left, and 4 is the research group opened below. The table
    // mixes cards, widths and themes so that each value occurs several times, without running
    // every combination.
    const Case cases[] = {
        {Card::save, 0, false, "dark"},     {Card::autofill, 0, false, "light"},
        {Card::save, 2, false, "light"},    {Card::autofill, 4, false, "dark"},
        {Card::save, 0, true, "dark"},      {Card::autofill, 2, true, "dark"},
        {Card::save, 4, true, "light"},     {Card::autofill, 0, true, "light"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.card == Card::save ? "save" : "autofill") +
                                 " card in pane " + std::to_string(c.pane) +
                                 (c.narrowest ? ", the narrowest" : ", five equal") + ", " +
                                 c.theme;
        SCOPED_TRACE(name);
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(4, 1)});
        harness->changeTheme(c.theme);
        present(harness, 1180, 760);
        // Opening a research tab adds a group, which makes the window's four panes five; the count
        // is asserted, as the indices in the table depend on it.
        harness->openResearchTab(*URL::parse("https://research.test/"), "Research", false);
        harness.settle();
        ASSERT_EQ(harness->windowState().groups.size(), 5u);
        if (c.narrowest) {
            // The ratios at the start of the drag. A preview is given these together with how far
            // the divider has moved, so they must be read before the first preview changes them.
            std::vector<double> ratios;
            for (const TabGroup& group : harness->windowState().groups)
                ratios.push_back(group.splitRatio);
            // The divider after the pane moves left; the last pane's divider moves right.
            if (c.pane < 4)
                harness->previewResizeSplit(c.pane, ratios, -1.0);
            else
                harness->previewResizeSplit(3, ratios, 1.0);
            // Ends the drag, as letting go of the divider would. Until then the new widths are
            // only a preview.
            harness->finishResizeSplit();
        }
        harness->focusGroup(c.pane);
        const Tab tab = harness->windowState().groups[c.pane].tabs[0];
        // Taken from the tab's own address, so the messages below are about the site that the pane
        // really shows.
        const std::string origin = tab.url->origin().value();
        if (c.card == Card::save) {
            harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
                {.origin = origin, .username = "alice", .password = "pw", .tabID = tab.id}));
        } else {
            // Two logins make two rows, which accounts for the two "Fill" entries in the expected
            // list.
            for (const char* user : {"alice", "bob"})
                harness->saveCredential(origin, user, "pw", std::nullopt, false);
            harness.settle();
            harness->tabControllerDidReceivePasswordFormMessage(
                PasswordFormMessage::presence({.origin = origin, .tabID = tab.id}));
        }
        harness.settle();
        // The panes from left to right (a pane added later is a later child of the row).
        auto panes = testing::findAllByClass(*root, "split-pane");
        ASSERT_EQ(panes.size(), 5u);
        std::sort(panes.begin(), panes.end(),
                  [&](Gtk::Widget* a, Gtk::Widget* b) { return bounds(*a).x < bounds(*b).x; });
        Gtk::Widget* pane = panes[static_cast<std::size_t>(c.pane)];
        Gtk::Widget* card = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // Searched inside the one pane and not from the root, so a card that came up over
                // a neighbour does not count. A width above 0 means that the card has been laid
                // out.
                card = findByName(*pane, "password-prompt-card");
                return card && card->get_mapped() && card->get_width() > 0;
            },
            5))
            << "slots: " << testing::findAllByClass(*root, "password-prompt-slot").size()
            << " prompt: " << harness->currentPasswordSavePrompt().has_value()
            << " candidates: " << harness->autofillCandidates().size() << " focused "
            << harness->windowState().focusedGroupIndex;
        settle();
        const std::vector<std::string> named = expectCardWholeInItsPane(*card, *pane);
        if (const char* folder = std::getenv("TAVRIN_SCREENSHOT_DIR")) {
            // The case's name becomes the file's, with blanks and commas turned into hyphens:
            // "save card in pane 0, five equal, dark" is written as
            // "save-card-in-pane-0--five-equal--dark.png".
            std::string file = name + ".png";
            std::replace(file.begin(), file.end(), ' ', '-');
            std::replace(file.begin(), file.end(), ',', '-');
            testing::savePNG(testing::renderWidget(*root), std::filesystem::path(folder) / file);
        }
        const std::vector<std::string> expected =
            c.card == Card::save ? std::vector<std::string>{"Not Now", "Save"}
                                 : std::vector<std::string>{"Passwords", "Not now", "Fill", "Fill"};
        // Compares names, number and order together, so a button that was dropped for want of room
        // is noticed even though those left would all be whole.
        EXPECT_EQ(named, expected);
    }
}

// The window at its minimum width with the sidebar and the terminal panel both open leaves
// the panes a few hundred points between them: a password card there stays inside its own
// pane and every button of it is whole and reachable, not drawn over by the next pane. Two
// and three panes; the first, a middle and the last; the save card and the fill card; both
// themes; and a login form in the pane, which the card still stands off.
TEST_F(BrowserRootPromptsGuiTests, PasswordCardsStayInTheirPaneAtTheWindowsMinimumWidth)
{
    enum class Card { save, autofill };
    struct Case {
        int panes;
        std::int64_t pane;
        Card card;
        const char* theme;
        bool withForm; // the page reports a login form near the pane's top
        bool titlesWhole = true; // else too narrow: titles may end in "…"
    };
    const Case cases[] = {
        {2, 0, Card::save, "dark", false},      {2, 1, Card::autofill, "light", false},
        {2, 1, Card::save, "light", true},      {2, 0, Card::autofill, "dark", true},
        {3, 0, Card::save, "light", false},     {3, 2, Card::save, "dark", false},
        {3, 0, Card::autofill, "dark", false},  {3, 2, Card::autofill, "light", false},
        {3, 1, Card::save, "dark", true},       {3, 1, Card::autofill, "light", true},
        // Four panes: narrower than the save card's whole titles.
        {4, 3, Card::save, "light", false, false},
    };
    // Counts cut titles over all cases. The check after the loop needs at least one, or the
    // tooltip rule would never have been tried on a cut title.
    int cutTitles = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.card == Card::save ? "save" : "fill") +
                                 " card in pane " + std::to_string(c.pane) + " of " +
                                 std::to_string(c.panes) + ", " + c.theme +
                                 (c.withForm ? ", with a login form" : "");
        SCOPED_TRACE(name);
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(c.panes, 1)});
        harness->changeTheme(c.theme);
        // Opened at the smallest size the window allows and only then given the terminal panel, so
        // the panes have to pay for the panel's width.
        present(harness, minimumWindowContentWidth, minimumWindowContentHeight);
        harness->openPanel(BrowserPanel::terminal);
        harness.settle();
        // Ends the panel's sliding at once; the panes are measured right after it and would still
        // be changing width.
        root->shell().finishAnimations();
        auto panes = testing::findAllByClass(*root, "split-pane");
        ASSERT_EQ(panes.size(), static_cast<std::size_t>(c.panes));
        std::sort(panes.begin(), panes.end(),
                  [&](Gtk::Widget* a, Gtk::Widget* b) { return bounds(*a).x < bounds(*b).x; });
        // Both side columns stand beside the panes: the sidebar left of the first, the
        // terminal panel right of the last.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The first condition makes sure that the window did not grow to make room. The
                // other two compare the outer panes with the least widths of the two side columns,
                // so both columns are really standing there.
                return root->get_width() <= minimumWindowContentWidth + 1 &&
                       bounds(*panes.front()).x >= BrowserWindowState::minimumLeftSidebarWidth &&
                       bounds(*panes.back()).maxX() <=
                           root->get_width() - BrowserShellLayout::minimumRightPanelWidth + 1;
            },
            5))
            << "window " << root->get_width() << ", panes " << bounds(*panes.front()).x << "..."
            << bounds(*panes.back()).maxX();

        harness->focusGroup(c.pane);
        const Tab tab = harness->windowState().groups[c.pane].tabs[0];
        const std::string origin = tab.url->origin().value();
        // The form's fields and button, in the pane's own coordinates.
        PasswordFieldAnchor anchor;
        // The form covers x 8 to 98 and y 60 to 130 of the pane. It is also the measure for the
        // overlap check at the end of the case.
        anchor.viewportRect = {.x = 8, .y = 60, .width = 90, .height = 70};
        if (c.withForm) {
            harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::presence(
                {.origin = origin, .tabID = tab.id, .anchor = anchor}));
        }
        if (c.card == Card::save) {
            harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
                {.origin = origin, .username = "alice", .password = "pw", .tabID = tab.id}));
        } else {
            for (const char* user : {"alice", "bob"})
                harness->saveCredential(origin, user, "pw", std::nullopt, false);
            harness.settle();
            // The form is reported again after the logins are saved, so that there is something to
            // offer. The anchor is sent along again where the case has a form; without one the
            // card is free in its placing.
            harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::presence(
                {.origin = origin, .tabID = tab.id, .anchor = c.withForm ? std::optional(anchor)
                                                                         : std::nullopt}));
        }
        harness.settle();
        Gtk::Widget* pane = panes[static_cast<std::size_t>(c.pane)];
        Gtk::Widget* card = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                card = findByName(*pane, "password-prompt-card");
                return card && card->get_mapped() && card->get_width() > 0;
            },
            5))
            << "slots: " << testing::findAllByClass(*root, "password-prompt-slot").size();
        settle();
        const std::vector<std::string> named = expectCardWholeInItsPane(*card, *pane);
        const std::vector<std::string> expected =
            c.card == Card::save ? std::vector<std::string>{"Not Now", "Save"}
                                 : std::vector<std::string>{"Passwords", "Not now", "Fill", "Fill"};
        EXPECT_EQ(named, expected);
        // A title reads whole where the pane has room for it; cut with "…", the button's
        // tooltip reads it whole.
        std::vector<Gtk::Button*> buttons;
        // Collects only buttons that have a label widget to ask about. The check of the whole card
        // above has already covered icon buttons and their reach.
        const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
            if (auto* button = dynamic_cast<Gtk::Button*>(&widget))
                buttons.push_back(button);
            for (Gtk::Widget* child = widget.get_first_child(); child;
                 child = child->get_next_sibling())
                collect(*child);
        };
        collect(*card);
        for (Gtk::Button* button : buttons) {
            auto* label = dynamic_cast<Gtk::Label*>(button->get_child());
            if (!label)
                continue;
            // True only when the layout really left text out, not whenever the label is allowed to
            // shorten it.
            const bool isCut = pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()));
            if (c.titlesWhole) {
                EXPECT_FALSE(isCut) << "\"" << label->get_text() << "\" is cut";
            }
            // Works in both directions: a cut title must have its whole text as the tooltip, and a
            // title shown whole must have no tooltip, as that would only repeat it.
            EXPECT_EQ(std::string(button->get_tooltip_text()),
                      isCut ? std::string(label->get_text()) : std::string())
                << label->get_text();
            cutTitles += isCut ? 1 : 0;
        }
        if (c.withForm) {
            const Bounds area = bounds(*pane);
            const Bounds frame = bounds(*card);
            const auto& r = anchor.viewportRect;
            // Two boxes overlap only if they do so both across and down. In a pane starting at x
            // 200 the form runs from 208 to 298; a card whose left edge is exactly 298 touches it
            // and does not count as covering it.
            const bool covers = frame.x < area.x + r.x + r.width && area.x + r.x < frame.maxX() &&
                                frame.y < area.y + r.y + r.height && area.y + r.y < frame.maxY();
            EXPECT_FALSE(covers) << "the card " << frame.x << "..." << frame.maxX() << " x "
                                 << frame.y << "..." << frame.maxY() << " covers the form";
        }
        if (const char* folder = std::getenv("TAVRIN_SCREENSHOT_DIR")) {
            std::string file = "minimum-width " + name + ".png";
            std::replace(file.begin(), file.end(), ' ', '-');
            std::replace(file.begin(), file.end(), ',', '-');
            testing::savePNG(testing::renderWidget(*root), std::filesystem::path(folder) / file);
        }
        window->close();
        window.reset();
        settle(0.05);
    }
    // Guards the table itself: if the four-pane case became roomy enough for whole titles, the
    // ellipsis and tooltip checks would pass without a cut title to judge.
    EXPECT_GT(cutTitles, 0) << "the four panes are narrow enough to cut a title";
}

TEST_F(BrowserRootPromptsGuiTests, PicturesForEyes)
{
    const char* folder = std::getenv("TAVRIN_SCREENSHOT_DIR");
    // Without the folder the test is reported as skipped, so a normal run writes no files.
    if (!folder) {
        GTEST_SKIP() << "TAVRIN_SCREENSHOT_DIR not set";
    }
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 1)});
    present(harness, 1180, 760);
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera, PermissionKind::microphone}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt, [](PermissionStatus) {});
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    harness->publishAgentActivity(activityEvent(BrowserAgentActivityVisibility::card));
    // The save offer goes to the second pane while the other cards belong to the focused tab, so
    // one picture shows all the kinds together.
    const UUID second = harness->windowState().groups[1].tabs[0].id;
    PasswordFieldAnchor anchor;
    anchor.viewportRect = {.x = 60, .y = 220, .width = 220, .height = 30};
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::presence(
        {.origin = "https://g1-t0.test", .tabID = second, .anchor = anchor}));
    harness->tabControllerDidReceivePasswordFormMessage(PasswordFormMessage::submit(
        {.origin = "https://g1-t0.test", .username = "ada", .password = "pw", .tabID = second}));
    // Longer than the usual run, so the picture is taken after the sliding and fading and not in
    // the middle of them.
    settle(0.8);
    testing::savePNG(testing::renderWidget(*root),
                     std::filesystem::path(folder) / "prompts-stacked-activity-save.png");
}

} // namespace
} // namespace tavrin

namespace tavrin {
namespace {

// Real key presses: Tab from a page whose field has the keyboard reaches the buttons of
// the permission card (and Space presses one); Escape in the verification card gives
// the keyboard back to the page and leaves the card standing.
TEST_F(BrowserRootPromptsGuiTests, TabFromThePageReachesTheCardsButtonsAndEscapeLeavesThem)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::LocalHTTPServer server;
    // The field fills the page, so a click nearly anywhere gives it the keyboard. The two links
    // after it give Tab somewhere to go inside the page, so a first press that lands in the card
    // is the window's doing and not the page running out of stops.
    server.route("/form", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Form</title><body style='margin:0'>"
                           "<input style='position:fixed;left:0;top:0;width:100%;"
                           "height:100%;border:0'><a href='#'>one</a><a href='#'>two</a>"});
    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url("/form")));
    WindowHarness harness({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                           .customize = [&](BrowserViewModel::Parameters& parameters) {
                               parameters.tabRegistry = registry;
                               parameters.scheduler = registry->scheduler();
                           }});
    present(harness, 1180, 760);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto shown = harness->focusedTab();
            return shown && !shown->isLoading && shown->title == "Form";
        },
        20));
    window->present();
    settle();
    auto engine = harness->engine(tab.id);
    ASSERT_NE(engine, nullptr);
    // The wrapper of the engine's own web view, so it can be compared with the widget that has the
    // keyboard and with that widget's parents.
    Gtk::Widget* page = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window)) + " ";
    const Bounds frame = bounds(*page);
    // The point lies four fifths down the page, well below the cards at its top. The pointer goes
    // to one point beside it first, so that it really moves even if it was resting there from the
    // click before.
    const auto clickIntoPage = [&] {
        const int x = static_cast<int>(frame.x + frame.width * 0.5);
        const int y = static_cast<int>(frame.y + frame.height * 0.8);
        ASSERT_TRUE(testing::xdotool("mousemove " + target + std::to_string(x + 1) + " " +
                                     std::to_string(y)));
        ASSERT_TRUE(testing::xdotool("mousemove " + target + std::to_string(x) + " " +
                                     std::to_string(y)));
        ASSERT_TRUE(testing::xdotool("click 1"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return isWithin(window->get_focus(), page); }, 10));
    };
    const auto press = [&](const std::string& key) {
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + key));
    };
    // Tab, then wait for the keyboard to move: on a busy machine the key arrives late, and
    // a second press sent before it would skip a button.
    const auto tabOn = [&] {
        // The widget is remembered before the key is sent. Read afterwards, it might already be
        // the new one, and the wait would never end early.
        Gtk::Widget* before = window->get_focus();
        press("Tab");
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->get_focus() != before; }, 20))
            << "Tab did not move the keyboard";
    };

    std::optional<PermissionStatus> answer;
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera}};
    prompt.tabID = tab.id;
    harness->tabControllerDidRequestPermission(prompt, [&](PermissionStatus s) { answer = s; });
    Gtk::Widget* card = findByName(*root, "permission-prompt");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return card->get_mapped(); }, 10));
    // The keyboard is put into the page only after the card is up, so it is the key press that
    // brings it into the card and not the card's appearance.
    clickIntoPage();

    press("Tab");
    ASSERT_TRUE(MainQueue::runUntil([&] { return isWithin(window->get_focus(), card); }, 20))
        << "Tab stayed in the page";
    Gtk::Button* allow = findButton(*card, "Allow");
    ASSERT_NE(allow, nullptr);
    // Allow need not be the card's first stop, so Tab is pressed until it has the keyboard, at
    // most four more times. The assertion after the loop tells success from running out of
    // presses.
    for (int presses = 0; presses < 4 && !isWithin(window->get_focus(), allow); ++presses) {
        tabOn();
    }
    ASSERT_TRUE(isWithin(window->get_focus(), allow)) << "Tab never reached Allow";
    press("space");
    EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
    EXPECT_EQ(answer, PermissionStatus::granted);

    harness->notifyCaptchaIntervention(tab.id, "Shop", URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    Gtk::Widget* verification = findByName(*root, "captcha-intervention-prompt");
    ASSERT_NE(verification, nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return verification->get_mapped(); }, 10));
    // After the first card's answer the keyboard may be anywhere, so the page is given it again
    // before the second half begins.
    clickIntoPage();
    press("Tab");
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return isWithin(window->get_focus(), verification); }, 20));
    press("Escape");
    // Escape moves only the keyboard. The page must have it back, and the check after this one
    // shows that the request itself is still unanswered.
    EXPECT_TRUE(MainQueue::runUntil([&] { return isWithin(window->get_focus(), page); }, 20))
        << "Escape left the keyboard in the card";
    EXPECT_TRUE(harness->currentCaptchaInterventionPrompt().has_value()) << "the card stays";

    window->close();
    window.reset();
    settle(0.05);
    harness.model.reset();
    registry->removeAllControllers();
}

// The Fill card of a saved site's login page never lies over that login form: not over
// its fields, not over its own Sign in button, wherever the form stands on the page.
TEST_F(BrowserRootPromptsGuiTests, TheFillCardStaysOffTheLoginForm)
{
    struct Case {
        const char* name;
        const char* formTop; // CSS
    };
    // The position goes straight into the form's style. With the last one, 200 pixels up from the
    // bottom, there is no room for a card below the form, so it has to find another place.
    const Case cases[] = {
        {"a form near the top", "40px"},
        {"a form in the middle", "220px"},
        {"a form near the bottom", "calc(100vh - 200px)"},
    };
    testing::LocalHTTPServer server;
    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url("/blank")));
    server.route("/blank", {200, "text/html", "<!doctype html><title>Blank</title>"});
    WindowHarness harness({.windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
                           .customize = [&](BrowserViewModel::Parameters& parameters) {
                               parameters.tabRegistry = registry;
                               parameters.scheduler = registry->scheduler();
                           }});
    // The same scheme, host and port as the served pages. A login saved under another origin would
    // not be offered for them, and no card would come.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    harness->saveCredential(origin, "ada", "pw", std::nullopt, false);
    present(harness, 1180, 760);
    auto engine = harness->engine(tab.id);
    ASSERT_NE(engine, nullptr);
    Gtk::Widget* page = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));

    // The boxes of the form's fields and its button, in the root's coordinates.
    const auto controlBounds = [&] {
        // The page answers with a list of boxes such as [[40,40,220,21],[40,61,220,21]], asked for
        // after the card has settled so that the two are compared in their final places.
        std::optional<std::string> answer;
        engine->evaluateAgentJavaScript(
            "JSON.stringify(Array.from(document.querySelectorAll('form input, form button'))"
            ".map((e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width,"
            " r.height]; }))",
            [&](Result<std::string> value) { answer = value ? value.value() : std::string(); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        const Bounds view = bounds(*page);
        std::vector<Bounds> boxes;
        const std::string text = answer.value_or("");
        // Starts at 1 to pass over the outer bracket; from there each bracket opens one box. Text
        // that does not hold four numbers after its bracket adds nothing.
        for (std::size_t at = text.find("[", 1); at != std::string::npos;
             at = text.find("[", at + 1)) {
            Bounds box;
            if (std::sscanf(text.c_str() + at, "[%lf,%lf,%lf,%lf]", &box.x, &box.y, &box.width,
                            &box.height) == 4) {
                // The script's values count from the page's own corner. Adding the web view's
                // place turns a field at 40 in a page starting at 240 into 280, which compares
                // with the card's box.
                box.x += view.x;
                box.y += view.y;
                boxes.push_back(box);
            }
        }
        return boxes;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same address is given another page for each case. The case's name is its title,
        // which is how the wait below tells the new page from the one before at the same address.
        server.route("/login",
                     {200, "text/html",
                      std::string("<!doctype html><title>") + c.name +
                          "</title><body style='margin:0'>"
                          "<form style='position:absolute;left:40px;top:" +
                          c.formTop +
                          "' action=/done><input id=user style='display:block;width:220px'>"
                          "<input id=pass type=password style='display:block;width:220px'>"
                          "<button style='display:block;width:220px;height:40px'>Sign in"
                          "</button></form>"});
        harness->navigateActiveTab(*URL::parse(server.url("/login")));
        // The page of this case is in, so the card is the one it offers.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto shown = harness->focusedTab();
                return shown && !shown->isLoading && shown->title == c.name;
            },
            20));
        Gtk::Widget* card = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                card = findByName(*root, "password-autofill-prompt");
                return card && card->get_mapped() && card->get_width() > 0;
            },
            20));
        settle();
        // Looked up once more, since the card may have been rebuilt while things settled and the
        // earlier pointer would then be stale.
        card = findByName(*root, "password-autofill-prompt");
        ASSERT_NE(card, nullptr);
        const Bounds cardBox = bounds(*card);
        const auto controls = controlBounds();
        // Two fields and one button. Without the count an empty answer from the script would let
        // the loop below pass with nothing compared.
        ASSERT_EQ(controls.size(), 3u);
        for (const Bounds& control : controls) {
            EXPECT_FALSE(cardBox.intersects(control))
                << "card " << cardBox.x << "," << cardBox.y << " " << cardBox.width << "x"
                << cardBox.height << " covers a control at " << control.x << "," << control.y
                << " " << control.width << "x" << control.height;
        }
    }

    window->close();
    window.reset();
    settle(0.05);
    harness.model.reset();
    registry->removeAllControllers();
}

// The person typing a login of their own into the login form the Fill card is for: the
// card goes, and the form's field taking the focus again does not bring it back. A page
// script setting the login's values and typing into a field that is no login's leave it
// standing. (Typing into another tab's login form is judged by the window's model tests:
// here the other pane's page would take the card away by the title it reports, as any
// title change of the focused tab refreshes the offers for that tab alone.)
TEST_F(BrowserRootPromptsGuiTests, TypingIntoTheLoginFormTakesTheFillCardAway)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    struct Case {
        const char* name;
        const char* script; // the page's own, besides the title it keeps
        bool inOtherTab;    // typed into the login form of the other pane's page
        const char* field;  // the id of the field clicked and typed into
        bool cardGoes;
    };
    // In the third case the page copies what is typed into the note field over to both login
    // fields and sends input events for them. Such events are not trusted in the browser's sense,
    // and only the person's own typing into the login may take the card away.
    const Case cases[] = {
        {"typing into the user name field", "", false, "user", true},
        {"typing into the password field", "", false, "pass", true},
        {"a page script setting the login as the person types elsewhere",
         "byId('note').addEventListener('input', () => { for (const id of ['user', 'pass']) {"
         " byId(id).value = byId('note').value;"
         " byId(id).dispatchEvent(new Event('input', {bubbles: true})); } });",
         false, "note", false},
        {"typing into a field that belongs to no login", "", false, "note", false},
            };
    // The page says in its title what the person last typed, and where.
    const auto page = [](const std::string& title, const std::string& passwordValue,
                         const std::string& script) {
        // The script listens for trusted input only, so the title changes for real keys and not
        // for the events the page makes itself. Typing "bob" into the user field ends with the
        // title "typed user bob". The note field sits in a second form, which never submits.
        return "<!doctype html><title>" + title +
               "</title><body style='margin:0'>"
               "<form action=/done style='position:absolute;left:20px;top:30px'>"
               "<input id=user name=user style='display:block;width:200px'>"
               "<input id=pass name=pass type=password value='" +
               passwordValue +
               "' style='display:block;width:200px'>"
               "<button style='display:block;width:200px;height:32px'>Sign in</button></form>"
               "<form onsubmit='return false' style='position:absolute;left:20px;"
               "top:calc(100vh - 60px)'><input id=note name=note style='width:200px'></form>"
               "<script>const byId = (id) => document.getElementById(id);"
               "document.addEventListener('input', (event) => { if (event.isTrusted)"
               " document.title = 'typed ' + event.target.id + ' ' + event.target.value; });" +
               script + "</script>";
    };
    testing::LocalHTTPServer server;
    server.route("/blank", {200, "text/html", "<!doctype html><title>Blank</title>"});
    // The other tab's login form has its password already: it offers nothing to fill.
    server.route("/other", {200, "text/html; charset=utf-8", page("Other", "kept", "")});
    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const Tab tab = Tab::fresh(URL::parse(server.url("/blank")));
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    WindowHarness harness(
        {.windowState = BrowserWindowState(UUID(), {TabGroup({tab}), TabGroup({other})}),
         .customize = [&](BrowserViewModel::Parameters& parameters) {
             parameters.tabRegistry = registry;
             parameters.scheduler = registry->scheduler();
         }});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    harness->saveCredential(origin, "ada", "pw", std::nullopt, false);
    present(harness, 1180, 760);
    window->present();
    // Looks through all groups, as the tab asked for may be in the pane that is not focused. An
    // unknown id gives an empty string, which no page here has for a title.
    const auto titleOf = [&](const UUID& id) {
        for (const TabGroup& group : harness->windowState().groups)
            for (const Tab& shown : group.tabs)
                if (shown.id == id)
                    return shown.title;
        return std::string();
    };
    // Waits for the page by its title and for its loading to be over, whichever pane it is in. It
    // only returns the outcome; the callers assert it.
    const auto loaded = [&](const UUID& id, const std::string& title) {
        return MainQueue::runUntil(
            [&] {
                for (const TabGroup& group : harness->windowState().groups)
                    for (const Tab& shown : group.tabs)
                        if (shown.id == id)
                            return !shown.isLoading && shown.title == title;
                return false;
            },
            20);
    };
    ASSERT_TRUE(loaded(other.id, "Other"));
    // Runs a script and waits for its answer, which makes the later lines read in order. A script
    // that fails gives "failed", so it cannot be taken for an empty result.
    const auto evaluate = [&](BrowserEngine& engine, const std::string& script) {
        std::optional<std::string> answer;
        engine.evaluateAgentJavaScript(script, [&](Result<std::string> value) {
            answer = value ? value.value() : std::string("failed");
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or("");
    };
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window)) + " ";
    // A click into the field, as the person gives it the keyboard.
    const auto clickInto = [&](const UUID& id, const std::string& field) {
        auto engine = harness->engine(id);
        ASSERT_NE(engine, nullptr);
        Gtk::Widget* view = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
        // The field's centre as two whole numbers, such as "120 41", asked of the page itself so
        // that the click follows the layout the engine really made.
        const std::string centre = evaluate(
            *engine, "(() => { const r = document.getElementById('" + field +
                         "').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' '"
                         " + Math.round(r.y + r.height / 2); })()");
        int x = 0;
        int y = 0;
        ASSERT_EQ(std::sscanf(centre.c_str(), "%d %d", &x, &y), 2) << centre;
        const Bounds frame = bounds(*view);
        // From the page's coordinates to the root's, by adding where the web view stands.
        x += static_cast<int>(frame.x);
        y += static_cast<int>(frame.y);
        ASSERT_TRUE(testing::xdotool("mousemove " + target + std::to_string(x + 1) + " " +
                                     std::to_string(y)));
        ASSERT_TRUE(
            testing::xdotool("mousemove " + target + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(testing::xdotool("click 1"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return isWithin(window->get_focus(), view); }, 20))
            << "the click left the keyboard outside the page";
        const std::string focused = "document.activeElement ? document.activeElement.id : ''";
        // The view having the keyboard does not yet mean that the field has it. The page is asked
        // every tenth of a second, up to 200 times, so about 20 seconds at the most; keys sent
        // earlier could go elsewhere.
        for (int looks = 0; looks < 200 && evaluate(*engine, focused) != field; ++looks) {
            settle(0.1);
        }
        ASSERT_EQ(evaluate(*engine, focused), field) << "the click did not reach the field";
    };
    // Real keys into the field that has the keyboard (after what it held); done once the
    // page has them all.
    const auto typeInto = [&](const UUID& id, const std::string& field, const std::string& text) {
        ASSERT_TRUE(testing::xdotool("type --delay 40 '" + text + "'"));
        // For "bob" in the user field the title must begin with the 11 characters of "typed user
        // ", be at least 14 long and end in "bob". The length check keeps the prefix and the
        // ending from overlapping and comes before the subtraction, so that cannot run below zero.
        const std::string typed = "typed " + field + " ";
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const std::string shown = titleOf(id);
                return shown.rfind(typed, 0) == 0 && shown.size() >= typed.size() + text.size() &&
                       shown.compare(shown.size() - text.size(), text.size(), text) == 0;
            },
            20))
            << "the page has " << titleOf(id);
    };
    Gtk::Widget* card = nullptr;
    // Both sides have to agree: the card is mapped, and the model still holds candidates whose
    // first belongs to the login page's tab. When either is gone, the card counts as gone.
    const auto cardShown = [&] {
        card = findByName(*root, "password-autofill-prompt");
        return card && card->get_mapped() && !harness->autofillCandidates().empty() &&
               harness->autofillCandidates().front().tabID == tab.id;
    };

    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a number of its own in title and address, so it starts on a new page and
        // is not affected by what was typed or turned away on the one before.
        const std::string title = "case " + std::to_string(++number);
        const std::string address = "/login" + std::to_string(number);
        server.route(address, {200, "text/html; charset=utf-8", page(title, "", c.script)});
        // Navigation goes to the active tab, so the login page's group has to be focused first.
        harness->focusGroup(0);
        harness->navigateActiveTab(*URL::parse(server.url(address)));
        ASSERT_TRUE(loaded(tab.id, title));
        ASSERT_TRUE(MainQueue::runUntil(cardShown, 20)) << "no Fill card on the login page";
        settle();

        // An assertion inside a lambda only leaves the lambda. The wrapper passes its failure on
        // to the test, which would otherwise go on typing without the right field.
        ASSERT_NO_FATAL_FAILURE(clickInto(c.inOtherTab ? other.id : tab.id, c.field));
        // Separates the two causes: the card must outlast the click, so that its going can be put
        // down to the typing.
        ASSERT_TRUE(cardShown()) << "the click alone took the card away";
        ASSERT_NO_FATAL_FAILURE(typeInto(c.inOtherTab ? other.id : tab.id, c.field, "bob"));
        if (c.cardGoes) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return !cardShown(); }, 20))
                << "the card stayed while the person typed their own login";
            // The empty password field (or the user name's) taking the keyboard again
            // reports the form anew: the card stays away.
            ASSERT_NO_FATAL_FAILURE(
                clickInto(tab.id, std::string(c.field) == "user" ? "pass" : "user"));
            settle();
            EXPECT_FALSE(cardShown()) << "the card came back on the same page";
        } else {
            // The page has the keys; what they set off reaches the window in the turns after.
            settle();
            // The second half shows that the card was still able to go: it stayed because the
            // typing was no login's, and it leaves when the same person types into the login
            // itself.
            EXPECT_TRUE(cardShown()) << "the card went";
            // The person then typing into this login form takes it away.
            ASSERT_NO_FATAL_FAILURE(clickInto(tab.id, "user"));
            ASSERT_NO_FATAL_FAILURE(typeInto(tab.id, "user", "cy"));
            EXPECT_TRUE(MainQueue::runUntil([&] { return !cardShown(); }, 20))
                << "the card stayed while the person typed their own login afterwards";
        }
    }

    window->close();
    window.reset();
    settle(0.05);
    harness.model.reset();
    registry->removeAllControllers();
}

// A login form in a frame of another site than its page (a page on 127.0.0.1 showing the
// form from localhost): once the person presses into the frame's form, the saved login of
// the frame's site is offered, never one of the page's, on a card that stays off the
// frame's form, and Fill puts it into the frame's fields. A tab behind with the same page does not take the offer, and its frame stays
// empty. The person then signing in there with a login of their own is offered "Save
// password?" under the frame's site, off the form too, and Save keeps it there.
TEST_F(BrowserRootPromptsGuiTests, FillReachesALoginFormInAFrameOfAnotherSite)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::LocalHTTPServer server;
    const std::string port = std::to_string(server.port());
    const std::string pageOrigin = "http://127.0.0.1:" + port;
    const std::string frameOrigin = "http://localhost:" + port;
    server.route("/blank", {200, "text/html", "<!doctype html><title>Blank</title>"});
    // The form's parts stand at fixed points, so the test can press them without asking the frame.
    // After each change, input or move of the keyboard the frame sends its page a list of three:
    // user name, password and the id of the focused field.
    server.route("/frame-login",
                 {200, "text/html",
                  "<!doctype html><body style='margin:0'><form action=/done>"
                  "<input id=user style='position:absolute;left:10px;top:10px;width:220px;"
                  "height:24px'>"
                  "<input id=pass type=password style='position:absolute;left:10px;top:44px;"
                  "width:220px;height:24px'>"
                  "<button style='position:absolute;left:10px;top:78px;width:100px;"
                  "height:30px'>Sign in</button></form><script>"
                  "const tell = () => parent.postMessage(JSON.stringify(["
                  "document.getElementById('user').value, document.getElementById('pass').value,"
                  " document.activeElement ? document.activeElement.id : '']),"
                  " '*'); document.addEventListener('change', tell, true);"
                  " document.addEventListener('input', tell, true);"
                  " document.addEventListener('focusin', tell, true);</script>"});
    server.route("/done", {200, "text/html", "<!doctype html><p>Signed in</p>"});
    // The page cannot read into a frame of another site, so it keeps the last message in an
    // attribute where the test can read it. The attribute starts as "[]", which means that the
    // frame has not spoken since the page loaded.
    server.route("/outer",
                 {200, "text/html",
                  "<!doctype html><title>Outer</title><body style='margin:0'>"
                  "<script>document.documentElement.dataset.fields = '[]';"
                  " addEventListener('message', (e) => { if (typeof e.data === 'string')"
                  " document.documentElement.dataset.fields = e.data; });</script>"
                  "<iframe src='" + frameOrigin + "/frame-login'"
                  " style='display:block;margin-top:80px;width:500px;height:260px;border:0'>"
                  "</iframe>"});
    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    // Both tabs end up on the same page in one group, and only the second is shown. Whatever the
    // first one receives would therefore show that an offer or a fill went to the wrong tab.
    const Tab behind = Tab::fresh(URL::parse(pageOrigin + "/outer"));
    const Tab shown = Tab::fresh(URL::parse(pageOrigin + "/blank"));
    WindowHarness harness(
        {.windowState = BrowserWindowState(UUID(), {TabGroup({behind, shown}, shown.id)}),
         .customize = [&](BrowserViewModel::Parameters& parameters) {
             parameters.tabRegistry = registry;
             parameters.scheduler = registry->scheduler();
         }});
    // One login for each site, with different names and passwords, so that each later check can
    // tell which of the two was offered or filled in.
    harness->saveCredential(frameOrigin, "ada", "frame-pw", std::nullopt, false);
    harness->saveCredential(pageOrigin, "page-user", "page-pw", std::nullopt, false);
    present(harness, 1180, 760);
    // Reads the list the frame last sent to its page. An engine that does not exist gives a text
    // of its own, so a failure message tells it from empty fields.
    const auto fieldsOf = [&](const Tab& tab) {
        auto engine = harness->engine(tab.id);
        std::optional<std::string> answer;
        if (!engine) {
            return std::string("no engine");
        }
        engine->evaluateAgentJavaScript(
            "document.documentElement.dataset.fields",
            [&](Result<std::string> value) { answer = value ? value.value() : std::string(); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or("");
    };

    harness->navigateActiveTab(*URL::parse(pageOrigin + "/outer"));
    auto engine = harness->engine(shown.id);
    ASSERT_NE(engine, nullptr);
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(WebKitTabController::webViewOf(*engine)));
    // The frame's fields and button in the root's coordinates: the frame stands 80 down.
    const auto frameControls = [&] {
        const Bounds page = bounds(*view);
        // The frame starts 80 down, so the fields at 10 and 44 inside it stand at 90 and 124 in
        // the page, and the button at 78 stands at 158. These numbers have to change together with
        // the styles in the two pages above.
        return std::vector<Bounds>{{page.x + 10, page.y + 90, 220, 24},
                                   {page.x + 10, page.y + 124, 220, 24},
                                   {page.x + 10, page.y + 158, 100, 30}};
    };
    window->present();
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window)) + " ";
    const auto pressAt = [&](const Bounds& box) {
        const int x = static_cast<int>(box.x + box.width / 2);
        const int y = static_cast<int>(box.y + box.height / 2);
        ASSERT_TRUE(testing::xdotool("mousemove " + target + std::to_string(x + 1) + " " +
                                     std::to_string(y)));
        ASSERT_TRUE(
            testing::xdotool("mousemove " + target + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(testing::xdotool("click 1"));
    };
    // Nothing is offered for the frame of another site before the person turns to its
    // form: the page is in, and its frame with it, once the frame has told the page.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // The address is compared in full as well, since the blank page the tab started with
            // could otherwise pass as the loaded one.
            const auto tab = harness->focusedTab();
            return tab && tab->url && tab->url->absoluteString() == pageOrigin + "/outer" &&
                   !tab->isLoading;
        },
        20));
    settle();
    EXPECT_TRUE(harness->autofillCandidates().empty()) << "offered before the person's press";
    // The person presses into the frame's user-name field.
    ASSERT_NO_FATAL_FAILURE(pressAt(frameControls()[0]));
    Gtk::Widget* card = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            card = findByName(*root, "password-autofill-prompt");
            return card && card->get_mapped() && card->get_width() > 0;
        },
        20));
    // An agent reading the tab meanwhile takes nothing away and adds nothing.
    EXPECT_EQ(fieldsOf(shown).find("frame-pw"), std::string::npos);
    settle();
    const auto candidates = harness->autofillCandidates();
    // Exactly one, although a login is saved for the page's own site too: that one must not appear
    // among the offers for the frame.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().credential.username, "ada") << "the frame's site's login";
    // The card names both sites: the person decides knowing whose login it is.
    const std::string bothSites =
        "a login of localhost:" + port + " in a frame of 127.0.0.1:" + port;
    // Empty when the note does not exist or is not shown, so a card that names no sites fails the
    // comparison and does not crash the test.
    const auto frameNote = [&](Gtk::Widget& shownCard) {
        auto* note = dynamic_cast<Gtk::Label*>(findByName(shownCard, "password-frame-note"));
        return note && note->get_mapped() ? std::string(note->get_text()) : std::string();
    };
    EXPECT_EQ(candidates.front().tabID, shown.id) << "the tab behind never takes the offer";
    card = findByName(*root, "password-autofill-prompt");
    ASSERT_NE(card, nullptr);
    // Used for the fill card and again for the save card: neither may lie over a field or the
    // button in the frame, or the person could not see or press them.
    const auto standsOff = [&](Gtk::Widget& shownCard) {
        const Bounds cardBox = bounds(shownCard);
        for (const Bounds& control : frameControls()) {
            EXPECT_FALSE(cardBox.intersects(control))
                << shownCard.get_name() << " at " << cardBox.x << "," << cardBox.y << " "
                << cardBox.width << "x" << cardBox.height << " covers a control at "
                << control.x << "," << control.y;
        }
    };
    standsOff(*card);
    EXPECT_EQ(frameNote(*card), bothSites);
    Gtk::Button* fill = nullptr;
    // There is one candidate and so one row, and its suggested action is the Fill button. Were
    // there more rows, the last one's button would remain.
    for (Gtk::Widget* row : testing::findAllByClass(*card, "autofill-row")) {
        for (Gtk::Widget* button : testing::findAllByClass(*row, "suggested-action")) {
            fill = dynamic_cast<Gtk::Button*>(button);
        }
    }
    ASSERT_NE(fill, nullptr);
    fill->activate();
    // Read from the message the frame itself sent, so this proves that the password reached the
    // field and that the frame's own listeners noticed it.
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return fieldsOf(shown).find("frame-pw") != std::string::npos; }, 20))
        << fieldsOf(shown);
    EXPECT_NE(fieldsOf(shown).find("ada"), std::string::npos) << fieldsOf(shown);
    EXPECT_EQ(fieldsOf(behind).find("frame-pw"), std::string::npos) << fieldsOf(behind);
    // Said once the frame's form took it.
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return harness->statusMessage() == "Password autofilled"; }, 20))
        << harness->statusMessage();

    // The person signs in there with a login of their own: real presses and keys.
    const auto typeInto = [&](const Bounds& field, const std::string& id,
                              const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(pressAt(field));
        // The frame's field has the keyboard before the keys go.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return fieldsOf(shown).find(",\"" + id + "\"]") != std::string::npos; },
            20))
            << fieldsOf(shown);
        // Selects what Fill had put there, so the typing replaces it. Without this the field would
        // hold the old login and the new text together.
        ASSERT_TRUE(testing::xdotool("key ctrl+a"));
        ASSERT_TRUE(testing::xdotool("type --delay 40 '" + text + "'"));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return fieldsOf(shown).find(text) != std::string::npos; }, 20))
            << fieldsOf(shown);
    };
    ASSERT_NO_FATAL_FAILURE(typeInto(frameControls()[0], "user", "bob"));
    ASSERT_NO_FATAL_FAILURE(typeInto(frameControls()[1], "pass", "bobs-frame-pw"));
    // Presses the frame's own Sign in button, which submits its form and loads the next page
    // inside the frame; the outer page stays where it is.
    ASSERT_NO_FATAL_FAILURE(pressAt(frameControls()[2]));
    Gtk::Widget* save = nullptr;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            save = findByName(*root, "password-save-prompt");
            return save && save->get_mapped() && save->get_width() > 0;
        },
        20))
        << "no save offer for the sign-in in the frame";
    const auto offer = harness->currentPasswordSavePrompt();
    ASSERT_TRUE(offer.has_value());
    // The offer must carry the frame's site. Saved under the page's, the login would later be
    // offered on the wrong site.
    EXPECT_EQ(offer->origin, frameOrigin) << "never the page's site";
    EXPECT_EQ(offer->username, "bob");
    EXPECT_EQ(offer->password, "bobs-frame-pw");
    EXPECT_EQ(offer->tabID, shown.id);
    settle();
    save = findByName(*root, "password-save-prompt");
    ASSERT_NE(save, nullptr);
    standsOff(*save);
    EXPECT_EQ(frameNote(*save), bothSites);
    Gtk::Button* keep = findButton(*save, "Save");
    ASSERT_NE(keep, nullptr);
    keep->activate();
    // Looks for the new login by its user name and gives the origin it was saved under, or an
    // empty string while it is not there, which is what the wait below goes by.
    const auto kept = [&] {
        for (const PasswordCredential& credential : harness->savedCredentials()) {
            if (credential.username == "bob") {
                return credential.origin;
            }
        }
        return std::string();
    };
    EXPECT_TRUE(MainQueue::runUntil([&] { return !kept().empty(); }, 20));
    EXPECT_EQ(kept(), frameOrigin);

    // The page hides the frame after the card came for it: Fill hands it nothing, and the
    // window says the login was not filled rather than "Password autofilled".
    struct Hiding {
        const char* name;
        const char* script;
    };
    // Each script changes only the outer page. The frame, its document and its form live on in all
    // three cases; what changes is that the person can no longer see the form the card was offered
    // for.
    const Hiding hidings[] = {
        {"made clear", "document.querySelector('iframe').style.opacity = '0';"},
        {"under a white sheet that lets presses through",
         "const sheet = document.createElement('style'); sheet.textContent = 'body::after {"
         " content: \"\"; position: fixed; inset: 0; background: #fff; pointer-events: none }';"
         " document.head.appendChild(sheet);"},
        {"moved off the screen",
         "document.querySelector('iframe').style.cssText = 'position:absolute;left:-2000px;"
         "top:-2000px;width:500px;height:260px;border:0';"},
    };
    std::vector<std::string> statuses;
    // Collects each message as it is set. Looking only at the last one would miss a "Password
    // autofilled" that was shown and then replaced by the refusal.
    harness->statusMessage.changed.connect([&] { statuses.push_back(harness->statusMessage()); });
    int number = 0;
    for (const Hiding& hiding : hidings) {
        SCOPED_TRACE(hiding.name);
        // Each row on a page of its own: the card comes for its frame once it is pressed.
        [&] {
            // The number in the query gives each row an address of its own, such as
            // /outer?hidden-1, so the wait below cannot be satisfied by the page before. The body
            // is a lambda called on the spot, so a failed assertion ends this row and the next one
            // still runs.
            const std::string address = pageOrigin + "/outer?hidden-" + std::to_string(++number);
            harness->navigateActiveTab(*URL::parse(address));
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    const auto tab = harness->focusedTab();
                    // The fields still being "[]" means that the page is new: nothing is left of
                    // the earlier row, and nobody has touched the frame yet.
                    return tab && tab->url && tab->url->absoluteString() == address &&
                           !tab->isLoading &&
                           fieldsOf(shown) == "[]";
                },
                20));
            ASSERT_NO_FATAL_FAILURE(pressAt(frameControls()[0]));
            Gtk::Widget* offered = nullptr;
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    offered = findByName(*root, "password-autofill-prompt");
                    return offered && offered->get_mapped() && offered->get_width() > 0;
                },
                20));
            settle();
            offered = findByName(*root, "password-autofill-prompt");
            ASSERT_NE(offered, nullptr);
            Gtk::Button* fillHidden = nullptr;
            for (Gtk::Widget* row : testing::findAllByClass(*offered, "autofill-row")) {
                for (Gtk::Widget* button : testing::findAllByClass(*row, "suggested-action")) {
                    fillHidden = dynamic_cast<Gtk::Button*>(button);
                }
            }
            ASSERT_NE(fillHidden, nullptr);
            // The style is changed after the card is up and before Fill is pressed. The script
            // ends in the word "hidden", so getting it back proves that the change was made by
            // then.
            std::optional<std::string> hidden;
            engine->evaluateAgentJavaScript(
                std::string(hiding.script) + " 'hidden'",
                [&](Result<std::string> value) { hidden = value ? value.value() : "failed"; });
            ASSERT_TRUE(MainQueue::runUntil([&] { return hidden.has_value(); }, 20));
            ASSERT_EQ(*hidden, "hidden");
            // Emptied here so that only what is said after this press counts; the successful fill
            // earlier in the test has its own message.
            statuses.clear();
            fillHidden->activate();
            EXPECT_TRUE(MainQueue::runUntil(
                [&] {
                    return harness->statusMessage() == BrowserViewModel::autofillRefusedMessage;
                },
                20))
                << harness->statusMessage();
            settle();
            // The refusal has been seen by now. After a further run of the loop, neither a message
            // of success nor the password in the frame may have followed it.
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Password autofilled"), 0);
            EXPECT_EQ(fieldsOf(shown).find("frame-pw"), std::string::npos) << fieldsOf(shown);
        }();
    }

    // The same order as in the other tests with real web views: the window, a turn of the main
    // loop, the model, then the controllers of both tabs.
    window->close();
    window.reset();
    settle(0.05);
    harness.model.reset();
    registry->removeAllControllers();
}

} // namespace
} // namespace tavrin
