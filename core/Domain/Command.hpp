/*
 * Declares the command identifiers and categories with their stored names, the descriptive row for
 * a command, the argument passed along with one, and the exception for a command that cannot run.
 * An identifier ties these together: it selects a row, is written to JSON by name and is carried
 * inside a failure. A payload travels separately and holds exactly one kind of value at a time,
 * made through a named factory and read back through the matching accessor. Rows, payloads and
 * failures can all be compared by value.
 */
#pragma once

// The browser's closed vocabulary of commands. Menus, shortcuts and the command palette
// all act on a window through these identifiers; the table of rows is built once and
// shared by every window.

#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

// The values are implicit and start at 0, and they serve as indexes into Command::defaults(). A
// new case therefore needs an entry at the same position in browserCommandIDNames and in the row
// table, and the count 62 has to be raised wherever it is written, here and in the source file.
// Inserting a case in the middle shifts the values after it, which is harmless to data stored by
// name but not to numbers kept elsewhere.
enum class BrowserCommandID {
    newWindow,
    newPrivateWindow,
    focusAddressBar,
    openCommandPalette,
    openTabSwitcher,
    navigate,
    goBack,
    goForward,
    reload,
    forceReload,
    newTab,
    duplicateTab,
    closeTab,
    reopenClosedTab,
    closeOtherTabsInGroup,
    closeTabsToRight,
    nextTab,
    previousTab,
    togglePinTab,
    detachTabToNewWindow,
    splitView,
    splitCurrentPage,
    closeSplit,
    focusGroup1,
    focusGroup2,
    focusGroup3,
    focusGroup4,
    focusNextGroup,
    focusPreviousGroup,
    resizeSplitSmaller,
    resizeSplitLarger,
    moveTabToPreviousGroup,
    moveTabToNextGroup,
    splitTabLeft,
    splitTabRight,
    toggleZenMode,
    toggleLeftSidebar,
    toggleRightPanel,
    toggleTabPlacement,
    changeTheme,
    addBookmark,
    openBookmarks,
    openSettings,
    openPasswords,
    openDownloads,
    openPermissions,
    openAdBlock,
    openTerminal,
    newTerminal,
    closeActiveTerminal,
    focusNextTerminal,
    focusPreviousTerminal,
    closeOrCancel,
    toggleAdBlock,
    zoomIn,
    zoomOut,
    resetZoom,
    openFindInPage,
    findNext,
    findPrevious,
    printPage,
    openDeveloperTools,
};

// Stored and exchanged by case name, in declaration order (which is also `allCases`).
inline constexpr EnumNames<BrowserCommandID, 62> browserCommandIDNames{{
    {BrowserCommandID::newWindow, "newWindow"},
    {BrowserCommandID::newPrivateWindow, "newPrivateWindow"},
    {BrowserCommandID::focusAddressBar, "focusAddressBar"},
    {BrowserCommandID::openCommandPalette, "openCommandPalette"},
    {BrowserCommandID::openTabSwitcher, "openTabSwitcher"},
    {BrowserCommandID::navigate, "navigate"},
    {BrowserCommandID::goBack, "goBack"},
    {BrowserCommandID::goForward, "goForward"},
    {BrowserCommandID::reload, "reload"},
    {BrowserCommandID::forceReload, "forceReload"},
    {BrowserCommandID::newTab, "newTab"},
    {BrowserCommandID::duplicateTab, "duplicateTab"},
    {BrowserCommandID::closeTab, "closeTab"},
    {BrowserCommandID::reopenClosedTab, "reopenClosedTab"},
    {BrowserCommandID::closeOtherTabsInGroup, "closeOtherTabsInGroup"},
    {BrowserCommandID::closeTabsToRight, "closeTabsToRight"},
    {BrowserCommandID::nextTab, "nextTab"},
    {BrowserCommandID::previousTab, "previousTab"},
    {BrowserCommandID::togglePinTab, "togglePinTab"},
    {BrowserCommandID::detachTabToNewWindow, "detachTabToNewWindow"},
    {BrowserCommandID::splitView, "splitView"},
    {BrowserCommandID::splitCurrentPage, "splitCurrentPage"},
    {BrowserCommandID::closeSplit, "closeSplit"},
    {BrowserCommandID::focusGroup1, "focusGroup1"},
    {BrowserCommandID::focusGroup2, "focusGroup2"},
    {BrowserCommandID::focusGroup3, "focusGroup3"},
    {BrowserCommandID::focusGroup4, "focusGroup4"},
    {BrowserCommandID::focusNextGroup, "focusNextGroup"},
    {BrowserCommandID::focusPreviousGroup, "focusPreviousGroup"},
    {BrowserCommandID::resizeSplitSmaller, "resizeSplitSmaller"},
    {BrowserCommandID::resizeSplitLarger, "resizeSplitLarger"},
    {BrowserCommandID::moveTabToPreviousGroup, "moveTabToPreviousGroup"},
    {BrowserCommandID::moveTabToNextGroup, "moveTabToNextGroup"},
    {BrowserCommandID::splitTabLeft, "splitTabLeft"},
    {BrowserCommandID::splitTabRight, "splitTabRight"},
    {BrowserCommandID::toggleZenMode, "toggleZenMode"},
    {BrowserCommandID::toggleLeftSidebar, "toggleLeftSidebar"},
    {BrowserCommandID::toggleRightPanel, "toggleRightPanel"},
    {BrowserCommandID::toggleTabPlacement, "toggleTabPlacement"},
    {BrowserCommandID::changeTheme, "changeTheme"},
    {BrowserCommandID::addBookmark, "addBookmark"},
    {BrowserCommandID::openBookmarks, "openBookmarks"},
    {BrowserCommandID::openSettings, "openSettings"},
    {BrowserCommandID::openPasswords, "openPasswords"},
    {BrowserCommandID::openDownloads, "openDownloads"},
    {BrowserCommandID::openPermissions, "openPermissions"},
    {BrowserCommandID::openAdBlock, "openAdBlock"},
    {BrowserCommandID::openTerminal, "openTerminal"},
    {BrowserCommandID::newTerminal, "newTerminal"},
    {BrowserCommandID::closeActiveTerminal, "closeActiveTerminal"},
    {BrowserCommandID::focusNextTerminal, "focusNextTerminal"},
    {BrowserCommandID::focusPreviousTerminal, "focusPreviousTerminal"},
    {BrowserCommandID::closeOrCancel, "closeOrCancel"},
    {BrowserCommandID::toggleAdBlock, "toggleAdBlock"},
    {BrowserCommandID::zoomIn, "zoomIn"},
    {BrowserCommandID::zoomOut, "zoomOut"},
    {BrowserCommandID::resetZoom, "resetZoom"},
    {BrowserCommandID::openFindInPage, "openFindInPage"},
    {BrowserCommandID::findNext, "findNext"},
    {BrowserCommandID::findPrevious, "findPrevious"},
    {BrowserCommandID::printPage, "printPage"},
    {BrowserCommandID::openDeveloperTools, "openDeveloperTools"},
}};

// The stored form ("newWindow").
std::string_view rawValue(BrowserCommandID id);
// Only an exact case name gives an identifier ("NewWindow" and "new-window" do not).
std::optional<BrowserCommandID> browserCommandID(std::string_view rawValue);
// Every identifier, in declaration order.
const std::array<BrowserCommandID, 62>& allBrowserCommandIDs();

// Unlike command identifiers, categories are not used as indexes in this code. A new one needs a
// stored name in the table below, a higher count there, and a label in displayTitle.
enum class CommandCategory { navigation, tabs, layout, privacy, appearance, settings, terminal };

// These names are what a command's JSON holds, so changing one makes previously written rows
// unreadable. The visible label can change freely because displayTitle keeps it apart.
inline constexpr EnumNames<CommandCategory, 7> commandCategoryNames{{
    {CommandCategory::navigation, "navigation"},
    {CommandCategory::tabs, "tabs"},
    {CommandCategory::layout, "layout"},
    {CommandCategory::privacy, "privacy"},
    {CommandCategory::appearance, "appearance"},
    {CommandCategory::settings, "settings"},
    {CommandCategory::terminal, "terminal"},
}};

// Overloads the function for command identifiers; the argument's enum type picks the name table.
std::string_view rawValue(CommandCategory category);
// Empty when the text is not a stored category name, so callers must test the result before using
// it.
std::optional<CommandCategory> commandCategory(std::string_view rawValue);
// The label shown in the palette and in settings ("Navigation").
std::string_view displayTitle(CommandCategory category);

// A plain aggregate whose rows in defaults() are filled by position, so the order of the fields is
// part of the contract. Title and subtitle are both strings: swapping their declarations would
// still compile but would exchange the two texts in every row.
struct Command {
    // The initial values here and on category keep a default-built Command from holding
    // indeterminate enums, as fromJSON builds one before filling it. They do not mean that a
    // command was chosen.
    BrowserCommandID id = BrowserCommandID::newWindow;
    std::string title;
    std::string subtitle;
    CommandCategory category = CommandCategory::navigation;
    // Extra search terms beside the title and subtitle; may be empty.
    std::vector<std::string> keywords;

    // The 62-row command table, one row per identifier in declaration order. Built once,
    // on first use, and never changed.
    static const std::vector<Command>& defaults();
    // The row of an identifier in `defaults()`.
    static const Command& defaultCommand(BrowserCommandID id);

    // {"id", "title", "subtitle", "category", "keywords"}; identifier and category by
    // their stored names. Decoding throws JSONDecodingError.
    Json toJSON() const;
    // Needs all five members that toJSON writes, including "keywords" when there are none, in
    // which case the array is empty.
    static Command fromJSON(const Json& json);

    // Compares all five fields, so two rows with the same id but different titles are unequal.
    // Compare the id alone to ask whether two rows stand for the same command.
    friend bool operator==(const Command&, const Command&) = default;
};

// The one argument a command handler receives. Never stored.
class CommandPayload {
public:
    // The variant starts in its first alternative, which is why None has to stay first in Value.
    CommandPayload() = default; // none

    static CommandPayload none() { return {}; }
    // The string is wrapped before it enters the variant, which records that it is free text and
    // not a theme identifier.
    static CommandPayload text(std::string value) { return CommandPayload(Text{std::move(value)}); }
    static CommandPayload url(URL value) { return CommandPayload(std::move(value)); }
    static CommandPayload themeID(std::string value)
    {
        return CommandPayload(ThemeID{std::move(value)});
    }
    static CommandPayload tabID(UUID value) { return CommandPayload(value); }

    // Tells an absent argument from an empty one: text("") is not none, and its textValue is an
    // empty string inside a filled optional.
    bool isNone() const { return std::holds_alternative<None>(value_); }
    // This accessor and the three after it return a copy when the payload holds their kind and an
    // empty optional otherwise. They do not throw on a mismatch, so a handler has to check and can
    // then raise invalidPayload itself.
    std::optional<std::string> textValue() const;
    std::optional<URL> urlValue() const;
    std::optional<std::string> themeIDValue() const;
    std::optional<UUID> tabIDValue() const;

    // Variants compare the alternative first and the content second, so text("dark") and
    // themeID("dark") are different payloads.
    friend bool operator==(const CommandPayload&, const CommandPayload&) = default;

private:
    // An empty type for the case without an argument. It still needs operator==, because the
    // variant can be compared only if each of its alternatives can.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // Text and ThemeID both hold one string but must be distinct types. Were both plain
    // std::string, the variant could not tell them apart and std::get_if by type would not
    // compile.
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct ThemeID {
        std::string value;
        friend bool operator==(const ThemeID&, const ThemeID&) = default;
    };
    using Value = std::variant<None, Text, URL, ThemeID, UUID>;

    // Private, so outside code has to go through the factories and name the kind of argument it
    // passes. Each factory hands over one alternative, which converts to Value on the way in.
    explicit CommandPayload(Value value) : value_(std::move(value)) {}
    Value value_;
};

// Why a command could not run. The bus throws `unknownCommand` and `disabled`;
// `invalidPayload` is there for handlers that cannot use their argument.
class CommandFailure : public std::runtime_error {
public:
    // Each kind has a factory below and a name in failureText, so a new kind has to be added in
    // both places.
    enum class Kind { unknownCommand, invalidPayload, disabled };

    // Must stay non-explicit: the factories below return a braced pair, and that form does not
    // compile with an explicit constructor.
    CommandFailure(Kind kind, BrowserCommandID commandID);
    static CommandFailure unknownCommand(BrowserCommandID id) { return {Kind::unknownCommand, id}; }
    static CommandFailure invalidPayload(BrowserCommandID id) { return {Kind::invalidPayload, id}; }
    static CommandFailure disabled(BrowserCommandID id) { return {Kind::disabled, id}; }

    Kind kind() const { return kind_; }
    BrowserCommandID commandID() const { return commandID_; }
    // The case and the command, as "disabled(reload)".
    std::string description() const { return what(); }

    // Written by hand because std::runtime_error has no operator==, so a defaulted one would be
    // deleted. Leaving out the message loses nothing, since it is built from these same two
    // values.
    friend bool operator==(const CommandFailure& a, const CommandFailure& b)
    {
        return a.kind_ == b.kind_ && a.commandID_ == b.commandID_;
    }

private:
    // Kept beside the message so that a catch block can branch on the kind and the command without
    // parsing text.
    Kind kind_;
    BrowserCommandID commandID_;
};

} // namespace tavrin
