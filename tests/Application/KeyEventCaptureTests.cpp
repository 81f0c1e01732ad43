/*
 * Feeds hand-made key events to KeyEventCapture and checks what handle returns (true when the
 * event is swallowed) and which callbacks run, in what order. The small builders fill in a
 * KeyEvent, Recorder supplies callbacks that log themselves and give preset answers, and play
 * sends a list of steps through one capture, so state carries from step to step. A Recorder has to
 * outlive the capture made from it. The last test needs no capture: it turns single events into
 * shortcut bindings.
 */
#include "Application/KeyEventCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin {
namespace {

using Type = KeyEvent::Type;
using Mod = KeyEvent::ModifierKey;
using M = ShortcutModifier;

// Held modifier keys, written as the letters c (Ctrl), a (Alt), s (Shift), u (Super).
KeyEvent make(Type type, std::string key, Mod modifierKey, std::string_view held, double at)
{
    KeyEvent event;
    event.type = type;
    event.key = std::move(key);
    event.modifierKey = modifierKey;
    // The letters are searched for one by one, so their order does not matter ("cs" equals "sc"),
    // and a letter outside the four is silently ignored.
    event.control = held.find('c') != std::string_view::npos;
    event.alt = held.find('a') != std::string_view::npos;
    event.shift = held.find('s') != std::string_view::npos;
    event.super = held.find('u') != std::string_view::npos;
    event.timestamp = at;
    return event;
}

// Modifier keys as the window reports them: the state after the key went down or up.
KeyEvent shiftDown(double at, std::string_view alsoHeld = "")
{
    // The "s" is added because the state after the press already includes Shift: shiftDown(1.0,
    // "c") is reported with "cs" held.
    return make(Type::keyDown, "shift_l", Mod::shift, std::string(alsoHeld) + "s", at);
}
KeyEvent shiftUp(double at, std::string_view alsoHeld = "")
{
    // No "s" here: once the key is up, only the other held modifiers remain in the state.
    return make(Type::keyUp, "shift_l", Mod::shift, alsoHeld, at);
}
KeyEvent controlDown(double at = 0)
{
    // Reports Ctrl as the sole held modifier; a test that needs Ctrl pressed on top of Shift has
    // to call make itself.
    return make(Type::keyDown, "control_l", Mod::control, "c", at);
}
KeyEvent controlUp(double at = 0, std::string_view alsoHeld = "")
{
    return make(Type::keyUp, "control_l", Mod::control, alsoHeld, at);
}
KeyEvent keyDown(std::string key, std::string_view held = "", double at = 0)
{
    // The time defaults to 0 for tests where only the order of events matters. Double Shift tests
    // have to pass real times.
    return make(Type::keyDown, std::move(key), Mod::none, held, at);
}
KeyEvent keyUp(std::string key, std::string_view held = "", double at = 0)
{
    return make(Type::keyUp, std::move(key), Mod::none, held, at);
}

// Records every callback; the answers of the tests and of the two "used up" callbacks
// are settable.
struct Recorder {
    // Names of the callbacks in the order they ran. The two should... questions are not logged, so
    // a refusal leaves no entry.
    std::vector<std::string> calls;
    bool allowDoubleShift = true;
    bool allowControlTab = true;
    bool escapeUsed = false;
    bool shortcutUsed = true;

    KeyEventCapture makeCapture()
    {
        // The lambdas hold a pointer to this Recorder. The tests declare the recorder before the
        // capture, so it is destroyed after it; moving or copying the recorder afterwards would
        // leave the capture writing to the old object.
        return KeyEventCapture({
            .onDoubleShift = [this] { calls.push_back("doubleShift"); },
            .shouldHandleDoubleShift = [this] { return allowDoubleShift; },
            .onControlTab =
                [this](bool reverse) {
                    calls.push_back(reverse ? "controlTab(reverse)" : "controlTab");
                },
            .shouldHandleControlTab = [this](bool) { return allowControlTab; },
            .onControlReleased = [this] { calls.push_back("controlReleased"); },
            .onEscape =
                [this] {
                    calls.push_back("escape");
                    return escapeUsed;
                },
            .onKeyDownShortcut =
                [this](const KeyEvent& event) {
                    // Logged before the answer is given, so a shortcut that was offered but not
                    // used still appears in calls.
                    calls.push_back("shortcut " + event.key);
                    return shortcutUsed;
                },
        });
    }
};

// One event and the value handle must return for it: true if the event stops here, false if it
// goes on to the focused view.
struct Step {
    KeyEvent event;
    bool swallowed;
};

void play(KeyEventCapture& capture, const std::vector<Step>& steps)
{
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // EXPECT lets the remaining steps run after a mismatch. Since they share one capture, a
        // first wrong step can cause later ones, so read the failure with the lowest index first.
        EXPECT_EQ(capture.handle(steps[index].event), steps[index].swallowed)
            << "step " << index << " key " << steps[index].event.key;
    }
}

TEST(KeyEventCaptureTests, DoubleShiftNeedsTwoPressesWithinTheInterval)
{
    struct Case {
        std::string name;
        std::vector<double> presses;
        bool allowed;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"0.3 s apart", {10.0, 10.3}, true, {"doubleShift"}},
        {"0.5 s apart", {10.0, 10.5}, true, {}},
        {"exactly the interval apart", {10.0, 10.4}, true, {}},
        {"three presses 0.3 s apart", {10.0, 10.3, 10.6}, true, {"doubleShift"}},
        {"four presses 0.3 s apart",
         {10.0, 10.3, 10.6, 10.9},
         true,
         {"doubleShift", "doubleShift"}},
        {"a slow press replaces the earlier one", {10.0, 10.5, 10.8}, true, {"doubleShift"}},
        {"a clock that went backwards", {10.0, 9.9}, true, {}},
        // A refused pair is used up: the next press starts a new pair.
        {"refused", {10.0, 10.3, 10.6}, false, {}},
    };
    for (const Case& c : cases) {
        // A fresh recorder and capture for each row, so that a half-finished pair cannot leak into
        // the next one.
        Recorder recorder;
        recorder.allowDoubleShift = c.allowed;
        KeyEventCapture capture = recorder.makeCapture();
        for (double at : c.presses) {
            // Shift events are passed on even when they complete a double Shift, since the focused
            // view needs to know the Shift state.
            EXPECT_FALSE(capture.handle(shiftDown(at)));
            // The release is needed: a second press without one counts as key repeat of a held
            // Shift.
            EXPECT_FALSE(capture.handle(shiftUp(at + 0.05)));
        }
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
    }
}

// What a person's fingers do, as the window sees it: only two lone taps of Shift within
// the interval are a double Shift; a chord, capitals typed at any pace and Shift held
// while typing never are, whatever Shift state the events around them carry.
TEST(KeyEventCaptureTests, DoubleShiftIsTwoLoneTapsAndNothingElse)
{
    // Four events, one step apart. capital("a", 1.1, 0.03) presses Shift at 1.1, presses the key
    // at 1.13, lets it go at 1.16 and releases Shift at 1.19.
    auto capital = [](std::string key, double at, double step) {
        return std::vector<KeyEvent>{shiftDown(at), keyDown(key, "s", at + step),
                                     keyUp(key, "s", at + 2 * step), shiftUp(at + 3 * step)};
    };
    // Puts the parts end to end without sorting by time, so the order of the arguments is the
    // order the capture sees.
    auto join = [](std::vector<std::vector<KeyEvent>> parts) {
        std::vector<KeyEvent> all;
        for (auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // Ctrl+Shift+S with the same time on all six events, so only their order and the held
    // modifiers can tell the capture that this is no tap.
    auto chord = [](double at) {
        return std::vector<KeyEvent>{controlDown(at),        shiftDown(at, "c"),
                                     keyDown("s", "cs", at), keyUp("s", "cs", at),
                                     shiftUp(at, "c"),       controlUp(at)};
    };
    struct Case {
        std::string name;
        std::vector<KeyEvent> events;
        // How many times onDoubleShift must run; other callbacks are not compared here.
        int doubleShifts;
    };
    // The second press alone cannot settle the matter, because a key may still follow. In "a lone
    // tap then a capital" Shift goes down 0.1 s after the first press, yet nothing may fire. In
    // "the second held a while" the presses are 0.2 s apart, and the late release at 1.9 does not
    // spoil the pair. A repeat with an unchanged time stamp, a gap of 0, is not a second tap.
    std::vector<Case> cases{
        {"a chord with no gap, twice", join({chord(1.0), chord(1.0)}), 0},
        {"a chord whose Shift is let go after the key",
         join({{controlDown(1.0), shiftDown(1.0, "c"), keyDown("s", "cs", 1.01),
                controlUp(1.02, "s"), keyUp("s", "s", 1.03), shiftUp(1.04)},
               {shiftDown(1.1), shiftUp(1.15)}}),
         0},
        {"Shift held while typing",
         {shiftDown(1.0), keyDown("a", "s", 1.05), keyUp("a", "s", 1.1), keyDown("b", "s", 1.15),
          keyUp("b", "s", 1.2), shiftUp(1.25), shiftDown(1.3), shiftUp(1.35)},
         0},
        {"a lone tap then a capital",
         join({{shiftDown(1.0), shiftUp(1.05)}, capital("a", 1.1, 0.03)}), 0},
        {"one tap seen twice with its own time stamp",
         {shiftDown(1.0), shiftUp(1.05), shiftDown(1.0), shiftUp(1.05)},
         0},
        {"two lone taps", {shiftDown(1.0), shiftUp(1.05), shiftDown(1.2), shiftUp(1.25)}, 1},
        {"two lone taps, the second held a while",
         {shiftDown(1.0), shiftUp(1.05), shiftDown(1.2), shiftDown(1.5), shiftUp(1.9)},
         1},
        // A Shift release the window never got (the key let go while another surface
        // had the keys): the next event that says Shift is up ends the press, so the
        // person's next two taps are a double Shift.
        {"a lost Shift release, a key, then two lone taps",
         {shiftDown(0.5), keyDown("a", "", 0.8), keyUp("a", "", 0.85), shiftDown(1.0),
          shiftUp(1.05), shiftDown(1.2), shiftUp(1.25)},
         1},
        {"a lost Shift release, Ctrl, then two lone taps",
         {shiftDown(0.5), controlDown(0.8), controlUp(0.85), shiftDown(1.0), shiftUp(1.05),
          shiftDown(1.2), shiftUp(1.25)},
         1},
        {"two taps with Ctrl held",
         {controlDown(0.9), shiftDown(1.0, "c"), shiftUp(1.05, "c"), shiftDown(1.2, "c"),
          shiftUp(1.25, "c"), controlUp(1.3)},
         0},
    };
    // Shift goes down every 4 steps: 0.12, 0.24 or 0.48 s apart. The first two are inside the
    // interval, so there only the typed keys keep the presses from pairing.
    for (const double step : {0.03, 0.06, 0.12}) {
        // "Echo $HOME AB", Shift pressed for each capital.
        cases.push_back(
            {"capitals typed " + std::to_string(step) + " s apart",
             join({capital("e", 1.0, step), capital("4", 1.0 + 4 * step, step),
                   capital("h", 1.0 + 8 * step, step), capital("o", 1.0 + 12 * step, step),
                   capital("a", 1.0 + 16 * step, step), capital("b", 1.0 + 20 * step, step)}),
             0});
    }
    for (const Case& c : cases) {
        Recorder recorder;
        // Typed letters are left unused, as in ordinary typing, so the result does not rest on
        // keys being swallowed.
        recorder.shortcutUsed = false;
        KeyEventCapture capture = recorder.makeCapture();
        for (const KeyEvent& event : c.events) {
            capture.handle(event);
        }
        // Counts one name instead of comparing the whole log, since keys and chords also leave
        // shortcut entries in it.
        EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "doubleShift"),
                  c.doubleShifts)
            << c.name;
    }
}

// The two Shift presses are only 0.1 s apart, but with no release between them the second is a
// repeat and starts nothing.
TEST(KeyEventCaptureTests, HoldingShiftIsOnePress)
{
    Recorder recorder;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {
                      {shiftDown(1.0), false},
                      {shiftDown(1.1), false}, // key repeat of a held Shift
                      {keyDown("a", "s", 1.2), true},
                      {shiftUp(1.3), false},
                  });
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"shortcut a"});
}

// The first Tab with Ctrl held starts the cycle, and further Tabs move it, backwards while Shift
// is down. Pressing or releasing Shift does not end it; the release of Ctrl does, with one
// controlReleased. The second press and release of Ctrl contains no Tab and so adds no call.
TEST(KeyEventCaptureTests, ControlTabCyclesUntilControlIsReleased)
{
    Recorder recorder;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {
                      {controlDown(), false},
                      {keyDown("tab", "c"), true},
                      {keyUp("tab", "c"), false},
                      {keyDown("tab", "c"), true},
                      {shiftDown(1, "c"), false},
                      {keyDown("tab", "cs"), true},
                      {shiftUp(2, "c"), false},
                      {controlUp(), false},
                      {controlDown(), false},
                      {controlUp(), false},
                  });
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"controlTab", "controlTab",
                                                        "controlTab(reverse)", "controlReleased"}));
    // The flag must drop together with the cycle, or a later release of Ctrl would report an end
    // again.
    EXPECT_FALSE(capture.isControlTabbing());
}

// The x event carries no Ctrl in its state, which is enough to show that the release was missed.
// The capture first closes the cycle and then handles x as usual, so controlReleased has to come
// before the shortcut.
TEST(KeyEventCaptureTests, AReleaseOfControlNeverSeenEndsTheCycleAtTheNextEvent)
{
    Recorder recorder;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {
                      {controlDown(), false},
                      {keyDown("tab", "c"), true},
                      // Control went up while another window was active.
                      {keyDown("x", "", 5), true},
                  });
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"controlTab", "controlReleased", "shortcut x"}));
}

TEST(KeyEventCaptureTests, ARefusedControlTabReachesTheFocusedViewUntouched)
{
    Recorder recorder;
    // shortcutUsed stays true, so a refused Tab that was wrongly offered as a shortcut would show
    // up both in the log and as a swallowed step.
    recorder.allowControlTab = false;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {
                      {controlDown(), false},
                      {keyDown("tab", "c"), false},
                      {controlUp(), false},
                  });
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(KeyEventCaptureTests, EscapeIsOfferedAsAShortcutWhenNotUsedUp)
{
    for (bool used : {true, false}) {
        Recorder recorder;
        recorder.escapeUsed = used;
        KeyEventCapture capture = recorder.makeCapture();
        // True in both runs, for different reasons: either onEscape used the key, or the shortcut
        // callback, which answers true by default, took it afterwards.
        EXPECT_TRUE(capture.handle(keyDown("escape")));
        const std::vector<std::string> expected =
            used ? std::vector<std::string>{"escape"}
                 : std::vector<std::string>{"escape", "shortcut escape"};
        EXPECT_EQ(recorder.calls, expected);
    }
}

TEST(KeyEventCaptureTests, OnlyKeyDownsOfOrdinaryKeysAreOfferedAsShortcuts)
{
    Recorder recorder;
    // With this answer handle returns false for each step, so only the log separates an offered
    // key from one that was ignored.
    recorder.shortcutUsed = false;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {
                      {make(Type::keyDown, "alt_l", Mod::alt, "a", 0), false},
                      {make(Type::keyDown, "caps_lock", Mod::other, "a", 0), false},
                      {keyDown("n", "a"), false}, // offered, not used
                      {keyUp("n", "a"), false},
                      {make(Type::keyUp, "alt_l", Mod::alt, "", 0), false},
                      {keyDown("tab"), false}, // Tab without Control is an ordinary key
                  });
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"shortcut n", "shortcut tab"}));
}

// t is swallowed as a shortcut, but no Tab cycle began, so the release of Ctrl has nothing to
// report.
TEST(KeyEventCaptureTests, ReleasingControlWithoutACycleCallsNothing)
{
    Recorder recorder;
    KeyEventCapture capture = recorder.makeCapture();
    play(capture, {{controlDown(), false}, {keyDown("t", "c"), true}, {controlUp(), false}});
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"shortcut t"});
}

// Ctrl maps to command, Super to control, Alt to option and Shift to shift. So "us" with left
// gives control and shift, not command. A chord needs a modifier and a key name that is not blank
// after trimming.
TEST(KeyEventCaptureTests, ChordsBecomeBindingsByTheKeysPressed)
{
    struct Case {
        KeyEvent event;
        std::optional<ShortcutBinding> binding;
    };
    const std::vector<Case> cases{
        {keyDown("n", "c"), ShortcutBinding("n", {M::command})},
        {keyDown("n", "cs"), ShortcutBinding("n", {M::command, M::shift})},
        {keyDown("left", "us"), ShortcutBinding("left", {M::control, M::shift})},
        {keyDown("`", "ca"), ShortcutBinding("`", {M::command, M::option})},
        {keyDown("1", "cuas"), ShortcutBinding("1", {M::command, M::control, M::option, M::shift})},
        {keyDown("n"), std::nullopt}, // no modifier: never a shortcut
        {keyDown("return"), std::nullopt},
        {keyDown("", "c"), std::nullopt},  // a key without a name
        {keyDown(" ", "c"), std::nullopt}, // the space bar trims to nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.shortcutBinding(), c.binding) << c.event.key;
    }
}

} // namespace
} // namespace tavrin
