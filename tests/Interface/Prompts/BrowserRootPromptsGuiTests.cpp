#include "Interface/Prompts/BrowserRootPrompts.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"
#include "Interface/Window/ConfigureTavrinWindow.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

Gtk::Widget* findByName(Gtk::Widget& root, std::string_view name)
{
    if (root.get_name().raw() == name)
        return &root;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Widget* found = findByName(*child, name))
            return found;
    return nullptr;
}

Gtk::Button* findButton(Gtk::Widget& root, std::string_view label)
{
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label().raw() == label)
        return button;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Button* found = findButton(*child, label))
            return found;
    return nullptr;
}

class BrowserRootPromptsGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        settle(0.05);
    }

    static void settle(double seconds = 0.4) { MainQueue::runUntil([] { return false; }, seconds); }

    BrowserRootView& present(WindowHarness& harness, int width, int height)
    {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        root = Gtk::make_managed<BrowserRootView>(harness.model);
        window->set_child(*root);
        configureTavrinWindow(*window, harness->windowState().viewMode, harness->activeTheme());
        EXPECT_TRUE(testing::presentAndWait(*window));
        MainQueue::runUntil([&] { return root->get_width() >= minimumWindowContentWidth; }, 5);
        root->shell().finishAnimations();
        settle();
        return *root;
    }

    Bounds bounds(Gtk::Widget& widget) { return testing::boundsIn(widget, *root).value_or(Bounds{}); }

    std::unique_ptr<Gtk::Window> window;
    BrowserRootView* root = nullptr;
};

TEST_F(BrowserRootPromptsGuiTests, PermissionCardStandsAtTheTopCentreAndAllowAnswersThePage)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    std::optional<PermissionStatus> answer;
    PermissionPrompt prompt{.id = UUID::random(), .origin = *URL::parse("https://meet.example.org"),
                            .kinds = {PermissionKind::camera}};
    prompt.tabID = harness.focusedTab().id;
    harness->tabControllerDidRequestPermission(prompt,
                                               [&](PermissionStatus s) { answer = s; });
    settle();
    EXPECT_TRUE(harness->currentPermissionPrompt().has_value());
    Gtk::Widget* card = findByName(*root, "permission-prompt");
    ASSERT_NE(card, nullptr);
    // The card slides in; wait until it has arrived.
    MainQueue::runUntil([&] { return card->get_mapped() && std::abs(bounds(*card).y - 54) < 1; }, 5);
    ASSERT_TRUE(card->get_mapped());
    const Bounds frame = bounds(*card);
    EXPECT_NEAR(frame.y, 54, 1);
    EXPECT_NEAR(frame.x + frame.width / 2, root->get_width() / 2.0, 1);
    EXPECT_LT(bounds(*root->layer(BrowserRootLayer::permissionPrompt)).width, root->get_width())
        << "the layer is sized to its card";

    Gtk::Button* allow = findButton(*card, "Allow");
    ASSERT_NE(allow, nullptr);
    allow->activate();
    settle();
    EXPECT_EQ(answer, PermissionStatus::granted);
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
    harness->notifyCaptchaIntervention(harness.focusedTab().id, "Shop",
                                       URL::parse("https://shop.example.com/x"),
                                       "captcha_required", "diag");
    settle();
    Gtk::Widget* captcha = findByName(*root, "captcha-intervention-prompt");
    Gtk::Widget* permission = findByName(*root, "permission-prompt");
    ASSERT_TRUE(captcha && permission);
    MainQueue::runUntil([&] {
        return captcha->get_mapped() && permission->get_mapped() &&
               std::abs(bounds(*captcha).y - 54) < 1 &&
               bounds(*permission).y >= bounds(*captcha).y + bounds(*captcha).height;
    }, 5);
    ASSERT_TRUE(captcha->get_mapped() && permission->get_mapped());
    const Bounds upper = bounds(*captcha);
    const Bounds lower = bounds(*permission);
    EXPECT_NEAR(upper.y, 54, 1);
    EXPECT_GE(lower.y, upper.y + upper.height) << "the permission card is below, not under";
    EXPECT_LE(lower.y + lower.height, root->get_height());

    // What a click at the centre of Allow lands on is Allow itself.
    Gtk::Button* allow = findButton(*permission, "Allow");
    ASSERT_NE(allow, nullptr);
    const Bounds a = bounds(*allow);
    Gtk::Widget* picked = root->pick(a.x + a.width / 2, a.y + a.height / 2, Gtk::PickFlags::DEFAULT);
    bool reachesAllow = false;
    for (Gtk::Widget* w = picked; w; w = w->get_parent())
        reachesAllow = reachesAllow || w == allow;
    EXPECT_TRUE(reachesAllow);
    allow->activate();
    settle();
    EXPECT_EQ(answer, PermissionStatus::granted);
}

TEST_F(BrowserRootPromptsGuiTests, ZenBadgeShowsOnlyInZenAndTakesNoClicks)
{
    WindowHarness harness;
    present(harness, 1180, 760);
    Gtk::Widget* zen = findByName(*root, "zen-focus-indicator");
    ASSERT_NE(zen, nullptr);
    EXPECT_FALSE(zen->get_mapped());
    harness->toggleZenMode();
    settle();
    EXPECT_TRUE(zen->get_mapped());
    const Bounds frame = bounds(*zen);
    EXPECT_NEAR(frame.x, 22, 1);
    EXPECT_NEAR(frame.y, 22, 1);
    EXPECT_FALSE(zen->get_can_target());
}

} // namespace
} // namespace tavrin
