/*
 * Tests the command bus in its two roles: running commands and searching them for the palette. A
 * bus is built from the default command table, and handlers are then attached to command ids,
 * optionally with a test that says whether the command is enabled. Executing an id either runs its
 * handler or throws a failure that names the id. The search side splits a query into lower-case
 * words, keeps the commands that contain every word, and orders them by rules in which the score
 * is only one part.
 */
#include "Application/CommandBus.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using ID = BrowserCommandID;

TEST(CommandBusTests, ExecuteRunsTheRegisteredHandlerWithItsPayload)
{
    CommandBus bus(Command::defaults());
    std::vector<CommandPayload> received;
    bus.registerCommand(ID::navigate,
                        [&](const CommandPayload& payload) { received.push_back(payload); });

    bus.execute(ID::navigate, CommandPayload::text("example.com"));
    // Without a payload argument the handler still runs and receives the none payload, as the
    // second entry below shows.
    bus.execute(ID::navigate);
    EXPECT_EQ(received, (std::vector<CommandPayload>{CommandPayload::text("example.com"),
                                                     CommandPayload::none()}));
}

TEST(CommandBusTests, RefusalsThrowTheirFailureAndRunNothing)
{
    CommandBus bus(Command::defaults());
    int runs = 0;
    bool enabled = false;
    // The test captures the flag by reference and is asked at each execute, so setting the flag
    // later enables the command without registering it again.
    bus.registerCommand(
        ID::reload, [&] { return enabled; }, [&](const CommandPayload&) { ++runs; });

    // The failure is caught by hand because its value matters, not just its type: it must carry
    // the right reason and id. FAIL covers the case where nothing is thrown.
    try {
        bus.execute(ID::reload);
        FAIL() << "a disabled command ran";
    } catch (const CommandFailure& failure) {
        EXPECT_EQ(failure, CommandFailure::disabled(ID::reload));
    }
    try {
        // goBack is in the command table but has no handler on this bus, and that is reported as
        // an unknown command.
        bus.execute(ID::goBack);
        FAIL() << "a command without handler ran";
    } catch (const CommandFailure& failure) {
        EXPECT_EQ(failure, CommandFailure::unknownCommand(ID::goBack));
    }
    EXPECT_EQ(runs, 0);

    enabled = true;
    bus.execute(ID::reload);
    EXPECT_EQ(runs, 1);
}

TEST(CommandBusTests, RegisteringAgainReplacesHandlerAndEnableTest)
{
    CommandBus bus(Command::defaults());
    std::vector<std::string> calls;
    bus.registerCommand(
        ID::zoomIn, [] { return false; }, [&](const CommandPayload&) { calls.push_back("first"); });
    bus.registerCommand(ID::zoomIn, [&](const CommandPayload&) { calls.push_back("second"); });

    bus.execute(ID::zoomIn); // the always-true test replaced the refusing one
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST(CommandBusTests, HandlerErrorsPassThroughUnchanged)
{
    CommandBus bus(Command::defaults());
    bus.registerCommand(ID::changeTheme, [](const CommandPayload&) {
        throw CommandFailure::invalidPayload(ID::changeTheme);
    });
    bus.registerCommand(ID::printPage,
                        [](const CommandPayload&) { throw std::runtime_error("no printer"); });

    // The inner catch compares the failure's value and throws it on, so that the outer check still
    // sees an exception of the expected type.
    EXPECT_THROW(
        {
            try {
                bus.execute(ID::changeTheme);
            } catch (const CommandFailure& failure) {
                EXPECT_EQ(failure, CommandFailure::invalidPayload(ID::changeTheme));
                throw;
            }
        },
        CommandFailure);
    EXPECT_THROW(bus.execute(ID::printPage), std::runtime_error);
}

TEST(CommandBusTests, TokensSplitAtEverythingButLettersMarksAndDigits)
{
    // Normalizing joins the tokens with single spaces, so "Pin / Unpin Tab" loses its slash. A
    // capital letter does not start a new token: "newWindow" becomes the one word "newwindow". A
    // text of separators alone gives no tokens, not empty ones.
    EXPECT_EQ(CommandBus::tokens("Go-Back!"), (std::vector<std::string>{"go", "back"}));
    EXPECT_EQ(CommandBus::tokens("  --  "), std::vector<std::string>{});
    EXPECT_EQ(CommandBus::normalized("Pin / Unpin Tab"), "pin unpin tab");
    EXPECT_EQ(CommandBus::normalized("newWindow"), "newwindow");
    EXPECT_EQ(CommandBus::normalized("Open a new Tavrin window"), "open a new tavrin window");
    // Letters and marks of other scripts stay inside their word.
    EXPECT_EQ(CommandBus::tokens("Ünïcode·Straße 2x"),
              (std::vector<std::string>{"ünïcode", "straße", "2x"}));
    EXPECT_EQ(CommandBus::tokens("ДОМ,дом"), (std::vector<std::string>{"дом", "дом"}));
}

struct Ranked {
    ID id;
    int score;
};

// Each case gives the full result in order, so an extra match fails as much as a missing one.
TEST(CommandBusTests, PaletteRanksTheCommandTable)
{
    struct Case {
        std::string query;
        std::vector<Ranked> expected;
    };
    // The expected order is not always falling by score: for "go" the two title matches with 72
    // stand before navigate with 114, which only matches by keyword. For "terminal" three commands
    // tie at 44 and the closing one follows with 37.
    const std::vector<Case> cases{
        {"zzz", {}},
        {"new tab",
         {{ID::newTab, 165},
          {ID::detachTabToNewWindow, 40},
          {ID::newTerminal, 36},
          {ID::splitTabLeft, 20},
          {ID::splitTabRight, 20}}},
        {"dev", {{ID::openDeveloperTools, 81}}},
        // A command that closes tabs is weighed by its title alone, and comes after the
        // others unless its title begins with the query.
        {"terminal",
         {{ID::openTerminal, 44},
          {ID::newTerminal, 44},
          {ID::focusNextTerminal, 44},
          {ID::focusPreviousTerminal, 44},
          {ID::closeActiveTerminal, 37}}},
        // A keyword that is the whole query names its command as a title would; rows
        // whose title holds the words still come first.
        {"go", {{ID::goBack, 72}, {ID::goForward, 72}, {ID::navigate, 114}}},
        {"Shift Shift", {{ID::openTabSwitcher, 118}}},
        {"Go-Back!", {{ID::goBack, 148}}},
    };
    CommandBus bus(Command::defaults());
    for (const Case& c : cases) {
        const std::vector<std::string> tokens = CommandBus::tokens(c.query);
        const std::string normalizedQuery = CommandBus::normalized(c.query);
        const std::vector<Command> matched = bus.matching(c.query);
        // A wrong count ends the test here, before the loop could index past the expected rows.
        ASSERT_EQ(matched.size(), c.expected.size()) << c.query;
        for (std::size_t index = 0; index < matched.size(); ++index) {
            EXPECT_EQ(matched[index].id, c.expected[index].id) << c.query << " #" << index;
            // The score is worked out again from the same tokens and normalized text, as the
            // matches are returned without it. Order and score are thus checked separately.
            EXPECT_EQ(CommandBus::score(matched[index], tokens, normalizedQuery),
                      c.expected[index].score)
                << c.query << " " << rawValue(matched[index].id);
        }
    }
}

// A query of spaces or punctuation yields no tokens, so nothing narrows the list and it acts like
// the empty query.
TEST(CommandBusTests, QueriesWithoutWordsListEveryCommandInTableOrder)
{
    CommandBus bus(Command::defaults());
    for (const char* query : {"", "   ", "-", " / ! "}) {
        EXPECT_EQ(bus.matching(query), Command::defaults()) << '"' << query << '"';
    }
}

TEST(CommandBusTests, EveryTokenMustBeFoundSomewhere)
{
    CommandBus bus(Command::defaults());
    // "reload" is in three rows (one subtitle says "reloading"); a second word found in
    // none of them leaves none.
    EXPECT_EQ(bus.matching("reload").size(), 3u);
    // The words narrow the result together: a command that matches "reload" is dropped because
    // "banana" is nowhere in it.
    EXPECT_TRUE(bus.matching("reload banana").empty());
    // The category's stored name is searched too.
    const auto privacy = bus.matching("privacy");
    EXPECT_EQ(privacy.front().id, ID::openAdBlock);
    // The count is a lower bound, so another matching command in the table does not break this
    // test; only the first place is fixed.
    EXPECT_GE(privacy.size(), 5u);
}

} // namespace
} // namespace tavrin
