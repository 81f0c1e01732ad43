/*
 * Checks how a person's shortcut overrides are laid over the built-in catalog, first through an
 * in-memory store and then through the UserDefaults repository. Bindings come in by direct call,
 * typed text, imported JSON or the stored map; they are brought to one normal form, checked
 * against the bindings in force, saved, and published with a `changed` signal once the save has
 * succeeded. The fixture shares its store state with the service, so a test prepares that state
 * before building the service and inspects it afterwards. In the expected texts `command` reads as
 * Ctrl, `option` as Alt and `control` as Super, except that Tab with `control` is written
 * Ctrl+Tab.
 */
#include "Application/ShortcutService.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin {
namespace {

using M = ShortcutModifier;

// An in-memory store that records what was saved and can be told to fail.
class MemoryRepository final : public ShortcutOverrideStoring {
public:
    // Kept apart from the repository because the service takes ownership of the repository itself.
    // The test holds the same State through a shared pointer, and so can still flip the failure
    // flags and read what was saved.
    struct State {
        ShortcutOverrideMap stored;
        // Has to be set before makeService() to matter, since the service takes its overrides from
        // the store when it starts.
        bool failLoad = false;
        bool failSave = false;
        // Counts completed saves; one refused through `failSave` does not raise it.
        int saves = 0;
    };
    explicit MemoryRepository(std::shared_ptr<State> state) : state_(std::move(state)) {}

    ShortcutOverrideMap loadShortcutOverrides() override
    {
        // Throws even when `stored` holds a usable map, so a test can tell an unreadable store
        // from an empty one.
        if (state_->failLoad) {
            throw std::runtime_error("unreadable");
        }
        return state_->stored;
    }
    void saveShortcutOverrides(const ShortcutOverrideMap& overrides) override
    {
        // The check comes before both writes below, so a failed save leaves `stored` and `saves`
        // as they were, as if nothing had reached the store.
        if (state_->failSave) {
            throw std::runtime_error("disk full");
        }
        ++state_->saves;
        state_->stored = overrides;
    }

private:
    std::shared_ptr<State> state_;
};

// Each test gets a new fixture, and with it an empty store and a change count of zero. `state` and
// `changes` are the two places where a test sees effects outside the service: what was saved and
// what was announced.
class ShortcutServiceTests : public ::testing::Test {
protected:
    // Builds a service on whatever `state` points to at the time of the call. Anything the service
    // should find at start must be in place before this, and a test that wants a second clean
    // store replaces `state` first.
    std::unique_ptr<ShortcutService> makeService()
    {
        auto service = std::make_unique<ShortcutService>(std::make_unique<MemoryRepository>(state),
                                                         ShortcutCatalog::allShortcuts());
        // Connected after construction, so `changes` counts the signals from later changes and
        // nothing from loading. The lambda holds a plain `this`, which is valid because the tests
        // keep the service as a local of the test body, gone before the fixture is.
        service->changed.connect([this] { ++changes; });
        return service;
    }

    // The message of the ShortcutValidationError that `change` throws.
    template <typename Change> static std::string refusal(Change change)
    {
        // Catches validation errors alone. A store failure or a JSON reading error passes through
        // and fails the test, so it cannot be mistaken for a refusal.
        try {
            change();
        } catch (const ShortcutValidationError& error) {
            return error.description();
        }
        // Returned when the change was accepted; it differs from every expected message, so the
        // comparison fails and shows this text.
        return "no error";
    }

    std::shared_ptr<MemoryRepository::State> state = std::make_shared<MemoryRepository::State>();
    int changes = 0;
};

// One accepted change has to show in four places: the row looked up by id, the text looked up by
// command, the stored map and the signal count.
TEST_F(ShortcutServiceTests, ASetBindingIsInForceStoredAndAnnounced)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command, M::shift}), "new-window");

    const auto shortcut = service->shortcut(std::string_view("new-window"));
    ASSERT_TRUE(shortcut);
    EXPECT_TRUE(shortcut->isCustomized);
    EXPECT_EQ(shortcut->displayText(), "Ctrl+Shift+Y");
    EXPECT_EQ(service->displayText(BrowserCommandID::newWindow), "Ctrl+Shift+Y");
    EXPECT_EQ(service->customizedCount(), 1u);
    EXPECT_EQ(state->stored, service->overrides());
    EXPECT_EQ(changes, 1);
}

// "R" is normalized to "r", which with `command` is reload's own default. The service then erases
// the entry instead of keeping an override equal to the default, yet the change is still saved and
// announced, hence two saves and two signals.
TEST_F(ShortcutServiceTests, SettingTheDefaultRemovesTheOverrideAndStillStores)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "reload");
    service->setBinding(ShortcutBinding("R", {M::command}), "reload");

    EXPECT_TRUE(service->overrides().empty());
    EXPECT_FALSE(service->shortcut(BrowserCommandID::reload)->isCustomized);
    EXPECT_EQ(state->saves, 2);
    EXPECT_EQ(changes, 2);
}

// Follows one binding, Ctrl+T, while its owner changes: refused as long as New Tab has it,
// accepted once New Tab has moved away.
TEST_F(ShortcutServiceTests, ABindingAnotherShortcutHasIsRefusedWithTheConflict)
{
    auto service = makeService();
    const ShortcutBinding newTab("t", {M::command});
    try {
        service->setBinding(newTab, "new-window");
        // FAIL() returns from the test body at once, so the checks below do not run on a service
        // that has already accepted the duplicate.
        FAIL() << "duplicate accepted";
    } catch (const ShortcutValidationError& error) {
        EXPECT_EQ(error.kind(), ShortcutValidationError::Kind::duplicateBinding);
        EXPECT_EQ(error.description(), "Ctrl+T is already used by New Tab");
        // The conflict lists the binding, then the id and title of the row that has it, then the
        // id and title of the row that asked for it. A dialog built on it depends on that order.
        EXPECT_EQ(error.conflict(),
                  (ShortcutConflict{newTab, "new-tab", "New Tab", "new-window", "New Window"}));
    }
    // validation() takes the id first, while setBinding() takes the binding first. It returns the
    // refusal as a value instead of throwing, with the same message and conflict.
    const ShortcutValidation validation = service->validation("new-window", newTab);
    EXPECT_FALSE(validation.isValid);
    EXPECT_EQ(validation.message, "Ctrl+T is already used by New Tab");
    ASSERT_TRUE(validation.conflict);
    EXPECT_EQ(validation.conflict->existingShortcutID, "new-tab");

    // An overridden binding is what counts: the freed default can be taken, the new one not.
    service->setBinding(ShortcutBinding("y", {M::command}), "new-tab");
    EXPECT_NO_THROW(service->setBinding(newTab, "new-window"));
    // New Tab holds Ctrl+Y as an override, not as its default, and that is enough to refuse Print.
    EXPECT_EQ(refusal([&] { service->setBinding(ShortcutBinding("y", {M::command}), "print"); }),
              "Ctrl+Y is already used by New Tab");
    EXPECT_TRUE(state->stored.contains("new-window"));
}

// Shift alone or Alt alone is enough of a modifier, and Tab is open to other rows so long as the
// combination is not the reserved Ctrl+Tab.
TEST_F(ShortcutServiceTests, BindingsThatCanFireAreTakenWhateverTheirModifiers)
{
    auto service = makeService();
    const std::vector<ShortcutBinding> accepted{
        ShortcutBinding("k", {M::shift}),
        ShortcutBinding("tab", {M::option}),
        ShortcutBinding("tab", {M::control, M::option}),
        ShortcutBinding("tab", {M::shift}),
    };
    // Each pass replaces Print's previous binding. After the last one Print holds Shift+Tab, so
    // the Tab combination with `control` and `option` is free again for next-tab below.
    for (const ShortcutBinding& binding : accepted) {
        EXPECT_TRUE(service->validation("print", binding).isValid) << binding.displayText();
        EXPECT_NO_THROW(service->setBinding(binding, "print")) << binding.displayText();
    }
    // Cycling's own rows keep their Ctrl+Tab.
    EXPECT_NO_THROW(
        service->setBinding(ShortcutBinding("tab", {M::control, M::option}), "next-tab"));
    EXPECT_NO_THROW(service->setBinding(ShortcutBinding("tab", {M::control}), "next-tab"));
}

// Going back to a default can clash just as setting a binding can, so reset() runs the same
// duplicate check. New Tab moves to Ctrl+Y, Print takes the freed Ctrl+T, and resetting New Tab
// would then put two rows on Ctrl+T.
TEST_F(ShortcutServiceTests, AResetWhoseDefaultAnotherRowHoldsIsRefused)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "new-tab");
    service->setBinding(ShortcutBinding("t", {M::command}), "print");
    // Snapshots are taken after the two accepted changes, so the checks further down measure the
    // refused reset alone.
    const ShortcutOverrideMap before = service->overrides();
    const int changesBefore = changes;

    try {
        service->reset("new-tab");
        FAIL() << "a reset gave two rows Ctrl+T";
    } catch (const ShortcutValidationError& error) {
        EXPECT_EQ(error.kind(), ShortcutValidationError::Kind::duplicateBinding);
        EXPECT_EQ(error.description(), "Ctrl+T is already used by Print");
        EXPECT_EQ(error.conflict(), (ShortcutConflict{ShortcutBinding("t", {M::command}), "print",
                                                      "Print", "new-tab", "New Tab"}));
    }
    EXPECT_EQ(service->overrides(), before);
    EXPECT_EQ(state->stored, before);
    EXPECT_EQ(changes, changesBefore);

    // Everything still moves on, and what is exported imports back.
    service->reset("print");
    service->reset("new-tab");
    EXPECT_TRUE(service->overrides().empty());
    service->setBinding(ShortcutBinding("y", {M::command}), "new-tab");
    const std::string exported = service->exportJSON();
    EXPECT_NO_THROW(service->importJSON(exported));
}

// The row being changed is left out of the duplicate search, both for its default binding and for
// one it holds as an override. Without that, confirming an unchanged binding would be refused.
TEST_F(ShortcutServiceTests, AShortcutsOwnBindingNeverConflictsWithItself)
{
    auto service = makeService();
    EXPECT_EQ(service->validation("new-tab", ShortcutBinding("t", {M::command})),
              (ShortcutValidation{true, std::nullopt, std::nullopt}));
    service->setBinding(ShortcutBinding("y", {M::command}), "new-tab");
    EXPECT_TRUE(service->validation("new-tab", ShortcutBinding("y", {M::command})).isValid);
}

// Runs every refusal through both setBinding() and validation() and expects one message from the
// two, so a form that validates while typing cannot disagree with the final save. The cases also
// pin which reason wins when several apply.
TEST_F(ShortcutServiceTests, RefusedChangesSayWhyAndChangeNothing)
{
    auto service = makeService();
    struct Case {
        std::string id;
        ShortcutBinding binding;
        std::string message;
    };
    const std::vector<Case> cases{
        {"no-such-row", ShortcutBinding("y", {M::command}), "Unknown shortcut: no-such-row"},
        {"tab-switcher", ShortcutBinding("y", {M::command}),
         "Shortcut cannot be changed: tab-switcher"},
        {"close-cancel", ShortcutBinding("q", {M::command, M::option}),
         "Shortcut cannot be changed: close-cancel"},
        // An empty key is refused before the id is looked up.
        {"no-such-row", ShortcutBinding("", {M::command}), "Shortcut binding cannot be empty"},
        {"reload", ShortcutBinding(" ", {M::command}), "Shortcut binding cannot be empty"},
        {"reload", ShortcutBinding("left", {M::command}), "Ctrl+Left is already used by Go Back"},
        // Ctrl+Tab always cycles tabs, before any shortcut sees it.
        {"print", ShortcutBinding("tab", {M::command}), "Ctrl+Tab is reserved for switching tabs"},
        {"print", ShortcutBinding("tab", {M::command, M::control, M::shift}),
         "Ctrl+Tab is reserved for switching tabs"},
        {"next-tab", ShortcutBinding("Tab", {M::command}),
         "Ctrl+Tab is reserved for switching tabs"},
        // A key alone never reaches a shortcut; the catalog's own bare keys stay its own.
        {"print", ShortcutBinding("k", {}), "Add Ctrl, Alt, Super or Shift"},
        {"print", ShortcutBinding("tab", {}), "Add Ctrl, Alt, Super or Shift"},
        // "esc" is another name of "escape": the catalog's own key.
        {"print", ShortcutBinding("esc", {}), "Esc is already used by Close / Cancel"},
        {"print", ShortcutBinding("escape", {}), "Esc is already used by Close / Cancel"},
        {"print", ShortcutBinding("shift shift", {}),
         "Shift Shift is already used by Quick Tab Switcher"},
    };
    // All cases share one service. Since no refusal leaves anything behind, the order of the rows
    // does not matter, and the two zero counts after the loop cover the whole table.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { service->setBinding(c.binding, c.id); }), c.message) << c.id;
        const auto validation = service->validation(c.id, c.binding);
        EXPECT_FALSE(validation.isValid);
        EXPECT_EQ(validation.message, c.message);
    }
    EXPECT_EQ(state->saves, 0);
    EXPECT_EQ(changes, 0);
}

// Typed text is split at "+", parts are trimmed and empty ones dropped; the last part is the key
// and those before it are modifiers. So "Cmd++" leaves the single part "cmd", which becomes the
// key, and "⇧⌘K" without a plus is one key name, not two modifiers and a letter.
TEST_F(ShortcutServiceTests, TypedBindingsAreParsedByTheWordsOnTheKeys)
{
    struct Case {
        std::string typed;
        ShortcutBinding expected;
    };
    // Repeated modifiers collapse: "control+⌃+⌥+opt+→" names `control` twice and `option` twice
    // and gives Right with one of each. "control" spelled out means `control`, whereas "Ctrl"
    // means `command` unless the key is Tab, where it means `control`.
    const std::vector<Case> cases{
        {"Cmd+Shift+K", ShortcutBinding("k", {M::command, M::shift})},
        {"shift + cmd + k", ShortcutBinding("k", {M::command, M::shift})},
        {"⌘+⇧+K", ShortcutBinding("k", {M::command, M::shift})},
        {"⇧⌘K", ShortcutBinding("⇧⌘k", {})},
        {"Cmd++", ShortcutBinding("cmd", {})},
        {"Shift", ShortcutBinding("shift", {})},
        {"Cmd+Esc", ShortcutBinding("escape", {M::command})},
        {"Cmd+Enter", ShortcutBinding("return", {M::command})},
        {"Option+←", ShortcutBinding("left", {M::option})},
        {"control+⌃+⌥+opt+→", ShortcutBinding("right", {M::control, M::option})},
        // Linux words name the keys they press.
        {"Ctrl+Shift+L", ShortcutBinding("l", {M::command, M::shift})},
        {"Alt+N", ShortcutBinding("n", {M::option})},
        {"Super+1", ShortcutBinding("1", {M::control})},
        {"Meta+Alt+Ctrl+Shift+F5",
         ShortcutBinding("f5", {M::command, M::control, M::option, M::shift})},
        // Tab cycling is shown and held as Ctrl, so that is how it is typed back.
        {"Ctrl+Tab", ShortcutBinding("tab", {M::control})},
        {"Ctrl+Shift+Tab", ShortcutBinding("tab", {M::control, M::shift})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutService::parseBindingText(c.typed), c.expected) << c.typed;
    }
    // What every default binding shows reads back as that binding.
    for (const ShortcutDefinition& row : ShortcutCatalog::allShortcuts()) {
        // Covers the rows a person can edit, whose shown text may be typed back into a field.
        // Fixed rows are skipped, as their bindings are not open to change.
        if (row.configurable) {
            EXPECT_EQ(ShortcutService::parseBindingText(row.displayText()), row.defaultBinding())
                << row.id;
        }
    }
    // An unknown modifier word such as "Hyper" refuses the whole text instead of being dropped,
    // which would quietly bind Cmd+K. It gives the same message as text in which no part is left.
    for (const char* typed : {"Cmd+Hyper+K", "", "+", "   ", " + + "}) {
        EXPECT_EQ(refusal([&] { ShortcutService::parseBindingText(typed); }),
                  "Shortcut binding cannot be empty")
            << '"' << typed << '"';
    }
}

// Three attempts and one signal: the text that does not parse and the text that parses to a taken
// binding both stop before anything is saved or announced.
TEST_F(ShortcutServiceTests, SetBindingTextParsesThenSets)
{
    auto service = makeService();
    service->setBindingText("Ctrl+Alt+Y", "print");
    // "Ctrl" becomes `command` and "Alt" becomes `option`, so the override holds the modifiers and
    // not the typed words.
    EXPECT_EQ(service->overrides().at("print"), ShortcutBinding("y", {M::command, M::option}));
    // A parse error is thrown as it is, and a parsed binding is checked like any other.
    EXPECT_EQ(refusal([&] { service->setBindingText("Ctrl+Hyper+Y", "print"); }),
              "Shortcut binding cannot be empty");
    EXPECT_EQ(refusal([&] { service->setBindingText("Ctrl+T", "print"); }),
              "Ctrl+T is already used by New Tab");
    EXPECT_EQ(changes, 1);
}

// Covers the two ways back to the defaults and what they do for unknown and fixed rows: reset()
// throws for an id the catalog lacks, but accepts a row that cannot be customized.
TEST_F(ShortcutServiceTests, ResetRemovesOneOverrideAndResetAllEvery)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "print");
    service->setBinding(ShortcutBinding("u", {M::command}), "reload");

    service->reset("print");
    EXPECT_EQ(service->overrides().size(), 1u);
    EXPECT_TRUE(service->overrides().contains("reload"));

    EXPECT_EQ(refusal([&] { service->reset("nope"); }), "Unknown shortcut: nope");
    EXPECT_NO_THROW(service->reset("tab-switcher")); // a fixed row resets to what it is
    EXPECT_EQ(service->overrides().size(), 1u);

    service->resetAll();
    EXPECT_TRUE(service->overrides().empty());
    EXPECT_TRUE(state->stored.empty());
    // Two bindings set, reset of "print", reset of "tab-switcher" and resetAll() make five. The
    // reset of the fixed row is announced though it removed nothing; the unknown id is not
    // counted.
    EXPECT_EQ(changes, 5);
}

// The service has to save first and publish second. If it changed its own map before saving, a
// full disk would leave it showing bindings that are lost at the next start.
TEST_F(ShortcutServiceTests, AFailedStoreKeepsTheOldOverridesAndAnnouncesNothing)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "print");
    // Switched on after the first change, so there is an earlier override that the two failing
    // calls could damage.
    state->failSave = true;

    EXPECT_THROW(service->setBinding(ShortcutBinding("u", {M::command}), "reload"),
                 std::runtime_error);
    EXPECT_THROW(service->resetAll(), std::runtime_error);
    // Print's override has survived both the failed set and the failed resetAll(), and the count
    // of one below belongs to the first change.
    EXPECT_EQ(service->overrides(),
              (ShortcutOverrideMap{{"print", ShortcutBinding("y", {M::command})}}));
    EXPECT_EQ(changes, 1);
}

TEST_F(ShortcutServiceTests, StoredOverridesThatNoLongerFitAreIgnoredAndDroppedAtTheNextChange)
{
    // One entry for each reason to ignore a stored override, and a valid one, zoom-in, to show
    // that the others do not spoil it. stored() takes the key and modifiers as given, which is how
    // an entry with an empty key can be made.
    state->stored = {
        {"gone-from-catalog", ShortcutBinding("y", {M::command})},
        {"reload", ShortcutBinding("r", {M::command})},       // its own default
        {"tab-switcher", ShortcutBinding("y", {M::shift})},   // fixed
        {"print", ShortcutBinding::stored("", {M::command})}, // unassigned
        {"zoom-in", ShortcutBinding("u", {M::command})},
    };
    auto service = makeService();
    EXPECT_EQ(service->overrides(),
              (ShortcutOverrideMap{{"zoom-in", ShortcutBinding("u", {M::command})}}));
    EXPECT_EQ(state->stored.size(), 5u); // not written back at start
    EXPECT_EQ(state->saves, 0);

    // The save writes the map in force, not the old stored map plus one entry. Five stored entries
    // therefore become two: zoom-in, which was valid, and zoom-out, just set.
    service->setBinding(ShortcutBinding("o", {M::command}), "zoom-out");
    EXPECT_EQ(state->stored, service->overrides());
    EXPECT_EQ(state->stored.size(), 2u);
}

// A store that throws must not keep the service from starting. The zoom-in entry is there to prove
// that nothing was read: all 56 catalog rows are present, and no override is in force.
TEST_F(ShortcutServiceTests, AnUnreadableStoreStartsWithTheDefaults)
{
    state->stored = {{"zoom-in", ShortcutBinding("u", {M::command})}};
    state->failLoad = true;
    auto service = makeService();
    EXPECT_TRUE(service->overrides().empty());
    EXPECT_EQ(service->effectiveShortcuts().size(), 56u);
}

// The counts and positions here are tied to the catalog, so adding, removing or moving a row there
// means changing them. Go Back is customized first to show that the queries return the binding in
// force and not the default.
TEST_F(ShortcutServiceTests, QueriesReadThroughToTheOverrides)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "go-back");
    EXPECT_EQ(service->menuShortcuts().size(), 52u);
    EXPECT_EQ(service->shortcuts(ShortcutCategory::bookmarks).size(), 2u);
    EXPECT_EQ(service->shortcuts(BrowserCommandID::goBack).front().binding,
              ShortcutBinding("y", {M::command}));
    EXPECT_FALSE(service->allowsInTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(service->passesThroughTextInput(BrowserCommandID::goBack));
    EXPECT_TRUE(service->allowsInTextInput(BrowserCommandID::navigate));
    // A command can have no shortcut text at all; the result is then empty instead of a blank
    // string.
    EXPECT_FALSE(service->displayText(BrowserCommandID::navigate));
    EXPECT_FALSE(service->shortcut(std::string_view("nope")));
    const auto effective = service->effectiveShortcuts();
    // Customizing a row leaves it in its place in the list, and the row after it stays untouched.
    EXPECT_EQ(effective[12].id(), "go-back");
    EXPECT_TRUE(effective[12].isCustomized);
    EXPECT_FALSE(effective[13].isCustomized);
}

// Export holds the overrides and not the whole catalog, so an untouched service gives an empty
// list.
TEST_F(ShortcutServiceTests, ExportListsOverridesSortedByIdWithSortedKeys)
{
    auto service = makeService();
    EXPECT_EQ(Json::parse(service->exportJSON()),
              Json::parse(R"({"overrides": [], "version": 1})"));

    // Set in the reverse of id order on purpose: new-window goes in first, yet close-tab has to
    // come out first.
    service->setBinding(ShortcutBinding("y", {M::command, M::shift}), "new-window");
    service->setBinding(ShortcutBinding("u", {M::command}), "close-tab");
    const std::string exported = service->exportJSON();
    // Comparing parsed documents checks the content and the order of the list, but says nothing
    // about spacing or the order of members. The text searches below check those.
    EXPECT_EQ(Json::parse(exported), Json::parse(R"({
        "overrides": [
            {"binding": {"key": "u", "modifiers": ["command"]}, "id": "close-tab"},
            {"binding": {"key": "y", "modifiers": ["command", "shift"]}, "id": "new-window"}
        ],
        "version": 1})"));
    // Members are written in sorted order, and the document is pretty-printed.
    EXPECT_LT(exported.find("\"overrides\""), exported.find("\"version\""));
    EXPECT_LT(exported.find("\"binding\""), exported.find("\"id\""));
    EXPECT_LT(exported.find("\"key\""), exported.find("\"modifiers\""));
    EXPECT_NE(exported.find('\n'), std::string::npos);

    // What one browser exports, another imports whole.
    auto state2 = std::make_shared<MemoryRepository::State>();
    // A service of its own on an empty store, so the overrides it ends up with can come from the
    // import alone. Exporting again must give the same text, character for character.
    ShortcutService other(std::make_unique<MemoryRepository>(state2),
                          ShortcutCatalog::allShortcuts());
    other.importJSON(exported);
    EXPECT_EQ(other.overrides(), service->overrides());
    EXPECT_EQ(other.exportJSON(), exported);
}

// Import is a replacement, not a merge: Print's override is absent from the document and so is
// gone afterwards.
TEST_F(ShortcutServiceTests, ImportReplacesTheWholeOverrideSet)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "print");

    // The version has to be a number, but 7 is taken as readily as 1. Reload gets Ctrl+J, and its
    // second entry, the default Ctrl+R, is skipped, so J stays; Find gets H and then E, so E
    // stays.
    service->importJSON(R"({"version": 7, "overrides": [
        {"id": "zoom-in", "binding": {"key": "U", "modifiers": ["command"]}},
        {"id": "reload", "binding": {"key": "j", "modifiers": ["command"]}},
        {"id": "reload", "binding": {"key": "r", "modifiers": ["command"]}},
        {"id": "find", "binding": {"key": "h", "modifiers": ["command"]}},
        {"id": "find", "binding": {"key": "e", "modifiers": ["command"]}}
    ]})");
    // A default entry is skipped without removing what an earlier entry set; a later
    // entry replaces an earlier one; keys are stored in their normal form.
    EXPECT_EQ(service->overrides(), (ShortcutOverrideMap{
                                        {"zoom-in", ShortcutBinding::stored("u", {M::command})},
                                        {"reload", ShortcutBinding("j", {M::command})},
                                        {"find", ShortcutBinding("e", {M::command})},
                                    }));
    EXPECT_NE(service->exportJSON().find("\"u\""), std::string::npos);

    // An empty list is a valid document and clears every override, in the service and in the
    // store.
    service->importJSON(R"({"version": 1, "overrides": []})");
    EXPECT_TRUE(service->overrides().empty());
    EXPECT_TRUE(state->stored.empty());
}

// Import is all or nothing. Documents that cannot be read raise JSONDecodingError, those that read
// but break a rule raise ShortcutValidationError, and in both cases the service, the store and the
// signal count stay as they were.
TEST_F(ShortcutServiceTests, ABadImportStoresNothing)
{
    auto service = makeService();
    service->setBinding(ShortcutBinding("y", {M::command}), "print");
    const ShortcutOverrideMap before = service->overrides();
    const int changesBefore = changes;

    struct Case {
        std::string document;
        std::string message; // empty: a reading error, not a validation error
    };
    // The case with the \xff byte is an ordinary string literal because a raw one would keep the
    // backslash and letters as text. That lone byte is not valid UTF-8, and it is reported as a
    // validation error with a message, unlike "not json", which is a reading error.
    const std::vector<Case> cases{
        {R"({"version": 1, "overrides": [{"id": "nope", "binding": {"key": "y", "modifiers": []}}]})",
         "Unknown shortcut: nope"},
        {R"({"version": 1, "overrides": [{"id": "close-cancel", "binding": {"key": "q", "modifiers": []}}]})",
         "Shortcut cannot be changed: close-cancel"},
        {R"({"version": 1, "overrides": [{"id": "reload", "binding": {"key": "", "modifiers": []}}]})",
         "Shortcut binding cannot be empty"},
        // Two rows end up with one binding.
        {R"({"version": 1, "overrides": [{"id": "print", "binding": {"key": "t", "modifiers": ["command"]}}]})",
         "Ctrl+T is given to both New Tab and Print"},
        {R"({"version": 1, "overrides": [{"id": "print", "binding": {"key": "tab", "modifiers": ["command"]}}]})",
         "Ctrl+Tab is reserved for switching tabs"},
        {R"({"version": 1, "overrides": [{"id": "print", "binding": {"key": "k", "modifiers": []}}]})",
         "Add Ctrl, Alt, Super or Shift"},
        {std::string("{\"version\": 1, \"overrides\": [], \"x\": \"\xff\"}"),
         "Shortcut import is not valid JSON"},
        {R"({"overrides": []})", ""},
        {R"({"version": "1", "overrides": []})", ""},
        {R"({"version": 1})", ""},
        {R"({"version": 1, "overrides": [{"id": "reload", "binding": {"key": "y", "modifiers": ["hyper"]}}]})",
         ""},
        {R"([1, 2])", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) {
        // An empty message selects the check by exception type, since for reading errors the
        // wording is not fixed here.
        if (c.message.empty()) {
            EXPECT_THROW(service->importJSON(c.document), JSONDecodingError) << c.document;
        } else {
            EXPECT_EQ(refusal([&] { service->importJSON(c.document); }), c.message) << c.document;
        }
        EXPECT_EQ(service->overrides(), before);
        EXPECT_EQ(state->stored, before);
    }
    EXPECT_EQ(changes, changesBefore);
}

// The document lists Print first, but New Window is reported as the existing row and Print as the
// new one. The roles follow the order of the rows and not that of the entries, so rearranging a
// document does not change the message.
TEST_F(ShortcutServiceTests, ImportedConflictsNameTheEarlierRowAsExisting)
{
    auto service = makeService();
    try {
        service->importJSON(R"({"version": 1, "overrides": [
            {"id": "print", "binding": {"key": "y", "modifiers": ["command"]}},
            {"id": "new-window", "binding": {"key": "y", "modifiers": ["command"]}}]})");
        FAIL() << "conflicting import accepted";
    } catch (const ShortcutValidationError& error) {
        EXPECT_EQ(error.conflict(),
                  (ShortcutConflict{ShortcutBinding("y", {M::command}), "new-window", "New Window",
                                    "print", "Print"}));
    }
}

// Differences in key case, modifier order, key alias and surrounding spaces must not let two rows
// share one key. The expected messages show the normal form, and the last import checks that this
// form is also what gets stored.
TEST_F(ShortcutServiceTests, ImportedBindingsAreComparedAndStoredInOneNormalForm)
{
    struct Case {
        const char* name;
        std::string document;
        std::string message;
    };
    // In the first case a single entry is enough to clash: "K" becomes "k", the default of
    // Commands, which the document does not mention. The other two put the same binding on two
    // rows in different spellings.
    const Case conflicts[] = {
        {"key case", R"({"version": 1, "overrides": [
            {"id": "print", "binding": {"key": "K", "modifiers": ["command"]}}]})",
         "Ctrl+K is given to both Commands and Print"},
        {"modifier order", R"({"version": 1, "overrides": [
            {"id": "print", "binding": {"key": "y", "modifiers": ["shift", "command"]}},
            {"id": "reload", "binding": {"key": "y", "modifiers": ["command", "shift"]}}]})",
         "Ctrl+Shift+Y is given to both Reload Tab and Print"},
        {"key alias", R"({"version": 1, "overrides": [
            {"id": "print", "binding": {"key": "enter", "modifiers": ["command"]}},
            {"id": "reload", "binding": {"key": " Return ", "modifiers": ["command"]}}]})",
         "Ctrl+Return is given to both Reload Tab and Print"},
    };
    auto service = makeService();
    // Gives the service an override that none of the documents contain, so an import applied even
    // in part would show up as a changed map.
    service->setBinding(ShortcutBinding("u", {M::command}), "zoom-in");
    const ShortcutOverrideMap before = service->overrides();
    for (const Case& c : conflicts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { service->importJSON(c.document); }), c.message);
        EXPECT_EQ(service->overrides(), before) << "a conflicting import is refused whole";
        EXPECT_EQ(state->stored, before);
    }

    // "ENTER" becomes "return", and the three modifiers become `command`, `shift`: sorted, with
    // the repeated `shift` dropped. The expected value uses stored() to spell that form out,
    // without help from the normalizing constructor.
    service->importJSON(R"({"version": 1, "overrides": [
        {"id": "print", "binding": {"key": "ENTER", "modifiers": ["shift", "command", "shift"]}}]})");
    EXPECT_EQ(service->overrides(),
              (ShortcutOverrideMap{{"print", ShortcutBinding::stored("return", {M::command, M::shift})}}));
    EXPECT_EQ(state->stored, service->overrides());
    EXPECT_EQ(service->shortcut(std::string_view("print"))->displayText(), "Ctrl+Shift+Return");
}

// Bindings made with stored() skip normalization, so the service has to apply it itself at each
// entrance: when loading, in validation() and in setBinding(). If one were left out, "Y" and "y"
// would count as different keys there.
TEST_F(ShortcutServiceTests, StoredAndTypedBindingsAreNormalizedBeforeEveryComparison)
{
    // A row stored before bindings were normalized reads in the normal form.
    state->stored = {{"print", ShortcutBinding::stored("Y", {M::shift, M::command})}};
    auto service = makeService();
    EXPECT_EQ(service->overrides(),
              (ShortcutOverrideMap{{"print", ShortcutBinding::stored("y", {M::command, M::shift})}}));

    const ShortcutValidation refused =
        service->validation("reload", ShortcutBinding::stored("Y", {M::shift, M::command}));
    EXPECT_FALSE(refused.isValid);
    EXPECT_EQ(refused.message, "Ctrl+Shift+Y is already used by Print");
    EXPECT_EQ(refusal([&] { service->setBinding(ShortcutBinding::stored("K", {M::command}), "reload"); }),
              "Ctrl+K is already used by Commands");
    // Its own default written another way is the default: no override is kept.
    service->setBinding(ShortcutBinding::stored("P", {M::command}), "print");
    EXPECT_TRUE(service->overrides().empty());
}

// No two shortcuts answer one key: a stored override whose binding another shortcut has in
// force is set aside at start (its shortcut keeps its default), said so, and left in
// storage until the next change.
TEST_F(ShortcutServiceTests, StoredOverridesThatClashAreSetAsideAndKeptUntilTheNextChange)
{
    // One expected report: the row that lost its override, the row it clashes with, and the text
    // of the binding both wanted.
    struct SetAside {
        std::string id;
        std::string clashesWith;
        std::string binding;
    };
    struct Case {
        const char* name;
        ShortcutOverrideMap stored;
        ShortcutOverrideMap kept;
        std::vector<SetAside> setAside; // in shortcut id order
    };
    // In the third case Reload's Ctrl+K clashes with Commands and is set aside, which puts Reload
    // back on Ctrl+R; Print had taken that, so Print is set aside as well. One pass over the
    // stored map would miss this. The swap in the fourth case is kept whole because clashes are
    // judged on the bindings in force, where Ctrl+P and Ctrl+R each have one owner.
    const Case cases[] = {
        {"the previous version's upper-case keys read like two defaults",
         {{"print", ShortcutBinding::stored("K", {M::command})},
          {"new-window", ShortcutBinding::stored("T", {M::shift, M::command})}},
         {},
         {{"new-window", "reopen-closed-tab", "Ctrl+Shift+T"}, {"print", "commands", "Ctrl+K"}}},
        {"two overrides on one free key both go",
         {{"zoom-in", ShortcutBinding("u", {M::command})},
          {"zoom-out", ShortcutBinding("u", {M::command})},
          {"print", ShortcutBinding("y", {M::command, M::option})}},
         {{"print", ShortcutBinding("y", {M::command, M::option})}},
         {{"zoom-in", "zoom-out", "Ctrl+U"}, {"zoom-out", "zoom-in", "Ctrl+U"}}},
        {"a default brought back takes its key from the override that had it",
         {{"reload", ShortcutBinding("k", {M::command})},
          {"print", ShortcutBinding("r", {M::command})}},
         {},
         {{"print", "reload", "Ctrl+R"}, {"reload", "commands", "Ctrl+K"}}},
        {"two shortcuts that swapped their keys keep them",
         {{"reload", ShortcutBinding("p", {M::command})},
          {"print", ShortcutBinding("r", {M::command})}},
         {{"reload", ShortcutBinding("p", {M::command})},
          {"print", ShortcutBinding("r", {M::command})}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, filled before the service is built; the save count checked
        // below therefore starts at zero every time.
        state = std::make_shared<MemoryRepository::State>();
        state->stored = c.stored;
        auto service = makeService();

        EXPECT_EQ(service->overrides(), c.kept);
        std::vector<std::string> seen;
        for (const EffectiveShortcut& shortcut : service->effectiveShortcuts()) {
            const std::string text = shortcut.displayText();
            // Compares the shown texts of all rows, defaults included, so a clash between an
            // override and an untouched row is caught too.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text << " answers twice";
            seen.push_back(text);
        }
        const auto& setAside = service->setAsideOverrides();
        // Stops here on a wrong count, because the loop below uses the same index into both lists.
        ASSERT_EQ(setAside.size(), c.setAside.size());
        for (std::size_t i = 0; i < setAside.size(); ++i) {
            EXPECT_EQ(setAside[i].newShortcutID, c.setAside[i].id);
            // Titles are looked up through the service, so the cases need to name ids alone.
            EXPECT_EQ(setAside[i].newTitle, service->shortcut(c.setAside[i].id)->title());
            EXPECT_EQ(setAside[i].existingShortcutID, c.setAside[i].clashesWith);
            EXPECT_EQ(setAside[i].existingTitle, service->shortcut(c.setAside[i].clashesWith)->title());
            EXPECT_EQ(setAside[i].displayText(), c.setAside[i].binding);
            EXPECT_FALSE(service->shortcut(c.setAside[i].id)->isCustomized) << "keeps its default";
        }
        EXPECT_EQ(state->stored, c.stored) << "nothing is written at start";
        EXPECT_EQ(state->saves, 0);

        // The person's next change stores the set in force: what was set aside is gone.
        service->setBinding(ShortcutBinding("j", {M::command, M::option}), "find");
        EXPECT_EQ(state->stored, service->overrides());
        EXPECT_TRUE(service->setAsideOverrides().empty());
    }
}

// Follows a map through the repository to the file and back, then shows what the service does when
// the data under the key has the wrong shape.
TEST(UserDefaultsShortcutRepositoryTests, OverridesLiveAsJSONDataUnderTheirKey)
{
    testing::TemporaryDirectory folder;
    UserDefaults defaults(folder / "defaults.json");
    const std::string key(UserDefaultsShortcutRepository::standardKey);
    // Spelled out so that a change of the constant is noticed: overrides saved under this key
    // would not be found under another one.
    EXPECT_EQ(key, "app.tavrin.browser.shortcuts.overrides.v1");

    UserDefaultsShortcutRepository repository(defaults, key);
    EXPECT_TRUE(repository.loadShortcutOverrides().empty());

    // Deliberately not in normal form. The repository writes and reads bindings exactly as given,
    // and normalizing them is the service's part.
    const ShortcutOverrideMap overrides{
        {"print", ShortcutBinding::stored("Y", {M::shift, M::command})}};
    repository.saveShortcutOverrides(overrides);
    ASSERT_TRUE(defaults.data(key));
    EXPECT_EQ(Json::parse(*defaults.data(key)),
              Json::parse(R"({"print": {"key": "Y", "modifiers": ["shift", "command"]}})"));

    // A fresh read of the file gives the same map back, exactly as written.
    UserDefaults reread(folder / "defaults.json");
    EXPECT_EQ(UserDefaultsShortcutRepository(reread, key).loadShortcutOverrides(), overrides);

    // Valid JSON, but a number stands where a binding object belongs. The repository reports that
    // by throwing, and the service built on it below falls back to the defaults.
    defaults.setData(key, "{\"print\": 3}");
    EXPECT_THROW(repository.loadShortcutOverrides(), JSONDecodingError);
    ShortcutService service(std::make_unique<UserDefaultsShortcutRepository>(defaults, key),
                            ShortcutCatalog::allShortcuts());
    EXPECT_TRUE(service.overrides().empty());

    // The next accepted change overwrites the malformed data, so the store can be read again
    // without any repair step.
    service.setBindingText("Ctrl+Alt+Y", "print");
    UserDefaults afterChange(folder / "defaults.json");
    EXPECT_EQ(UserDefaultsShortcutRepository(afterChange, key).loadShortcutOverrides(),
              service.overrides());
}

// The defaults file of the previous version, as it wrote it: the overrides map as base64
// data under its key, with upper-case keys that now read as Ctrl+K and Ctrl+Shift+T.
TEST(UserDefaultsShortcutRepositoryTests, ThePreviousVersionsClashingBindingsAreSetAsideNotRewritten)
{
    testing::TemporaryDirectory folder;
    const std::string previous = R"({
  "app.tavrin.browser.shortcuts.overrides.v1": {
    "$data": "eyJuZXctd2luZG93Ijp7ImtleSI6IlQiLCJtb2RpZmllcnMiOlsic2hpZnQiLCJjb21tYW5kIl19LCJwcmludCI6eyJrZXkiOiJLIiwibW9kaWZpZXJzIjpbImNvbW1hbmQiXX19"
  }
})";
    // Written before UserDefaults is created, so the object starts from this file as it would
    // after an upgrade.
    testing::writeFile(folder / "defaults.json", previous);
    UserDefaults defaults(folder / "defaults.json");
    const std::string key(UserDefaultsShortcutRepository::standardKey);
    ShortcutService service(std::make_unique<UserDefaultsShortcutRepository>(defaults, key),
                            ShortcutCatalog::allShortcuts());

    EXPECT_TRUE(service.overrides().empty());
    ASSERT_EQ(service.setAsideOverrides().size(), 2u);
    // Both rows with a set-aside override show their defaults, and the two rows whose keys they
    // wanted, commands and reopen-closed-tab, keep theirs.
    EXPECT_EQ(service.shortcut(std::string_view("print"))->displayText(), "Ctrl+P");
    EXPECT_EQ(service.shortcut(std::string_view("new-window"))->displayText(), "Ctrl+N");
    EXPECT_EQ(service.shortcut(std::string_view("commands"))->displayText(), "Ctrl+K");
    EXPECT_EQ(service.shortcut(std::string_view("reopen-closed-tab"))->displayText(), "Ctrl+Shift+T");
    // Compares the whole text, spacing included: starting the service must not rewrite the file,
    // even in an equivalent form.
    EXPECT_EQ(testing::readFile(folder / "defaults.json"), previous);

    // This change saves the set in force, so the file now holds Print's new binding and
    // new-window's set-aside entry is gone.
    service.setBindingText("Ctrl+Alt+Y", "print");
    UserDefaults afterChange(folder / "defaults.json");
    EXPECT_EQ(UserDefaultsShortcutRepository(afterChange, key).loadShortcutOverrides(),
              (ShortcutOverrideMap{{"print", ShortcutBinding("y", {M::command, M::option})}}));
}

// A failed save must also undo its effect in memory. UserDefaults keeps a new value even when
// writing it fails, so unless the repository put the old one back, a later write of any other
// setting could carry the refused overrides to disk.
TEST(UserDefaultsShortcutRepositoryTests, AFailedWriteLeavesTheEarlierValueForLaterWrites)
{
    testing::TemporaryDirectory folder;
    // The defaults file's folder cannot be made (a plain file is in the way), so every
    // write fails, whoever runs the test.
    testing::writeFile(folder / "blocked", "");
    UserDefaults defaults(folder / "blocked" / "defaults.json");
    const std::string key(UserDefaultsShortcutRepository::standardKey);
    UserDefaultsShortcutRepository repository(defaults, key);
    const ShortcutOverrideMap first{{"print", ShortcutBinding("y", {M::command, M::option})}};
    const ShortcutOverrideMap second{{"print", ShortcutBinding("u", {M::command, M::option})}};

    struct Case {
        const char* name;
        std::optional<ShortcutOverrideMap> before; // what the defaults held in memory
    };
    // Both cases use the same defaults object, so each pass first clears the key and then puts its
    // own starting value in place.
    for (const Case& c : {Case{"no earlier value", std::nullopt}, Case{"an earlier map", first}}) {
        SCOPED_TRACE(c.name);
        try {
            // The write behind this fails like any other here. What counts is that the key is gone
            // from memory, so the exception is dropped.
            defaults.remove(key);
        } catch (...) {
        }
        if (c.before) {
            // The defaults keep a value in memory even when its write fails.
            Json object = Json::object();
            // Built by hand and set on the defaults directly, because saving through the
            // repository would restore the previous value on failure and leave nothing to test
            // with.
            for (const auto& [id, binding] : *c.before) {
                object[id] = binding.toJSON();
            }
            try {
                defaults.setData(key, object.dump());
            } catch (...) {
            }
        }
        // Empty in the first case, the JSON of `first` in the second. The failed save has to bring
        // back either one, so an absent key stays absent and does not turn into an empty map.
        const std::optional<Json> held = defaults.value(key);

        EXPECT_ANY_THROW(repository.saveShortcutOverrides(second));

        EXPECT_EQ(defaults.value(key), held);
        if (c.before) {
            EXPECT_EQ(repository.loadShortcutOverrides(), *c.before);
        } else {
            EXPECT_TRUE(repository.loadShortcutOverrides().empty());
        }
    }

    // Through the service: the refused change is neither published nor left behind.
    ShortcutService service(std::make_unique<UserDefaultsShortcutRepository>(defaults, key),
                            ShortcutCatalog::allShortcuts());
    // The defaults still hold `first` from the last pass, so the service starts with Print on
    // Ctrl+Alt+Y. The refused Ctrl+Alt+K must show neither in the service nor in what the
    // repository reads afterwards.
    const ShortcutOverrideMap published = service.overrides();
    EXPECT_ANY_THROW(service.setBindingText("Ctrl+Alt+K", "print"));
    EXPECT_EQ(service.overrides(), published);
    EXPECT_EQ(repository.loadShortcutOverrides(), published);
}

} // namespace
} // namespace tavrin
