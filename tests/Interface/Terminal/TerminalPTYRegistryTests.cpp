/*
 * Checks that a registry keeps one session per id, from the first request until it is ended. The
 * factory given to it makes fake sessions and records them in `made`, so a test can count how
 * often one was created and how often each was ended.
 */
#include "Interface/Terminal/TerminalPTYRegistry.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Counts the calls where a flag would do for one, so that ending a session twice is noticed.
struct FakeSession : TerminalSessionHandle {
    std::string title;
    std::map<std::string, std::string> environment;
    int terminations = 0;
    void terminate() override { ++terminations; }
};

class TerminalPTYRegistryTests : public ::testing::Test {
protected:
    // Before the registry, whose factory fills it: it is made first and goes last.
    std::vector<std::shared_ptr<FakeSession>> made;
    // The factory runs only when the registry needs a new session, so the size of `made` is the
    // number of sessions created.
    TerminalPTYRegistry registry{[this](const std::string&, const std::string& title, const URL&,
                                        const std::map<std::string, std::string>& environment) {
        auto session = std::make_shared<FakeSession>();
        session->title = title;
        session->environment = environment;
        made.push_back(session);
        return session;
    }};
    const URL folder = URL::fileURL("/tmp");
};

TEST_F(TerminalPTYRegistryTests, FirstRequestWins)
{
    auto first = registry.session("t1", "Terminal", folder, {{"X", "1"}});
    auto second = registry.session("t1", "Other", URL::fileURL("/var"), {{"X", "2"}});
    // The second request has another title, folder and environment, yet it gets the existing
    // session and the factory is not asked again.
    EXPECT_EQ(first, second);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->title, "Terminal");
    EXPECT_EQ(made[0]->environment.at("X"), "1");
    EXPECT_TRUE(registry.hasSession("t1"));
    EXPECT_NE(registry.session("t2", "Terminal 2", folder, {}), first);
    EXPECT_EQ(registry.count(), 2u);
}

TEST_F(TerminalPTYRegistryTests, TerminateEndsTheShellOnceAndForgetsTheSession)
{
    registry.session("t1", "Terminal", folder, {});
    registry.session("t2", "Terminal 2", folder, {});
    registry.terminate("t1");
    EXPECT_EQ(made[0]->terminations, 1);
    EXPECT_EQ(made[1]->terminations, 0);
    EXPECT_FALSE(registry.hasSession("t1"));
    EXPECT_TRUE(registry.hasSession("t2"));
    // Ending an id that is already gone, or was never there, does nothing: the count stays at 1.
    registry.terminate("t1");
    registry.terminate("unknown");
    EXPECT_EQ(made[0]->terminations, 1);
    // A new request after the end makes a fresh session. The first one is held by value:
    // the request grows `made`, which may move its elements.
    const std::shared_ptr<FakeSession> ended = made[0];
    EXPECT_NE(registry.session("t1", "Terminal", folder, {}), ended);
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(TerminalPTYRegistryTests, ClosingATerminalTabThroughTheModelPortEndsItsSession)
{
    // Calls through the base type, as code that knows only this interface would.
    TerminalSessions& port = registry;
    registry.session("t1", "Terminal", folder, {});
    port.terminate("t1");
    EXPECT_FALSE(port.hasSession("t1"));
    EXPECT_EQ(made[0]->terminations, 1);
}

} // namespace
} // namespace tavrin
