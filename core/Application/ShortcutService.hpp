#pragma once

// The shortcuts in force: the fixed catalog with the user's changed bindings laid over
// it. Every change is validated against the catalog and every other shortcut, stored
// through a small storage interface and announced by `changed`. One service serves the
// whole application run.

#include "Domain/ShortcutCatalog.hpp"
#include "Support/UserDefaults.hpp"

#include <sigc++/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Shortcut id -> binding, only for shortcuts whose binding differs from the default.
using ShortcutOverrideMap = std::map<std::string, ShortcutBinding>;

class ShortcutOverrideStoring {
public:
    virtual ~ShortcutOverrideStoring() = default;
    virtual ShortcutOverrideMap loadShortcutOverrides() = 0;
    virtual void saveShortcutOverrides(const ShortcutOverrideMap& overrides) = 0;
};

// One data value under `key`: the JSON object {"<shortcut id>": {"key", "modifiers"}}.
class UserDefaultsShortcutRepository final : public ShortcutOverrideStoring {
public:
    static constexpr std::string_view standardKey = "app.tavrin.browser.shortcuts.overrides.v1";

    UserDefaultsShortcutRepository(UserDefaults& userDefaults, std::string key);

    // No value reads as no overrides; a value that is not the JSON map throws
    // JSONDecodingError.
    ShortcutOverrideMap loadShortcutOverrides() override;
    void saveShortcutOverrides(const ShortcutOverrideMap& overrides) override;

    const std::string& key() const { return key_; }

private:
    UserDefaults& userDefaults_;
    std::string key_;
};

// A binding in dispute between the shortcut that has it and the one being given it.
struct ShortcutConflict {
    ShortcutBinding binding;
    std::string existingShortcutID;
    std::string existingTitle;
    std::string newShortcutID;
    std::string newTitle;

    std::string displayText() const { return binding.displayText(); }
    Json toJSON() const;

    friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
};

struct ShortcutValidation {
    bool isValid = false;
    std::optional<ShortcutConflict> conflict;
    std::optional<std::string> message;

    friend bool operator==(const ShortcutValidation&, const ShortcutValidation&) = default;
};

class ShortcutValidationError : public std::runtime_error {
public:
    enum class Kind {
        unknownShortcut,
        notConfigurable,
        duplicateBinding,
        emptyBinding,
        invalidImport,
        // Bindings no key press reaches:
        reservedBinding, // Tab with "command" (Ctrl), which always cycles tabs
        missingModifier  // a key alone, other than the catalog's own bare keys
    };

    static ShortcutValidationError unknownShortcut(std::string id);
    static ShortcutValidationError notConfigurable(std::string id);
    static ShortcutValidationError duplicateBinding(ShortcutConflict conflict);
    // An imported document giving one binding to two rows: the text names both.
    static ShortcutValidationError duplicateImportedBinding(ShortcutConflict conflict);
    static ShortcutValidationError emptyBinding();
    static ShortcutValidationError invalidImport();
    static ShortcutValidationError reservedBinding();
    static ShortcutValidationError missingModifier();

    Kind kind() const { return kind_; }
    // The shortcut id of unknownShortcut and notConfigurable.
    const std::string& shortcutID() const { return shortcutID_; }
    const std::optional<ShortcutConflict>& conflict() const { return conflict_; }
    // The user-facing text ("Unknown shortcut: new-windw").
    std::string description() const { return what(); }

    friend bool operator==(const ShortcutValidationError& a, const ShortcutValidationError& b)
    {
        return a.kind_ == b.kind_ && a.shortcutID_ == b.shortcutID_ && a.conflict_ == b.conflict_;
    }

private:
    ShortcutValidationError(Kind kind, std::string message, std::string shortcutID,
                            std::optional<ShortcutConflict> conflict);
    Kind kind_;
    std::string shortcutID_;
    std::optional<ShortcutConflict> conflict_;
};

class ShortcutService {
public:
    // Loads the stored overrides (a failing load means none) and keeps the valid ones;
    // nothing is written back until the next change. No two shortcuts may answer one
    // key: a stored override whose binding another shortcut has in force (bindings kept
    // by an earlier version can read alike once normalized) is set aside, and its
    // shortcut keeps its default.
    ShortcutService(std::unique_ptr<ShortcutOverrideStoring> repository,
                    std::vector<ShortcutDefinition> catalog);

    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // Emitted once after every successful store, the new overrides already in place.
    sigc::signal<void()> changed;

    const ShortcutOverrideMap& overrides() const { return overrides_; }
    // The stored overrides set aside at start for clashing with another shortcut, in
    // shortcut id order: `newShortcutID` and `newTitle` name the shortcut whose override
    // it was, `existing…` the one it clashed with. They stay in storage, and here, until
    // the next change stores the whole set again.
    const std::vector<ShortcutConflict>& setAsideOverrides() const { return setAsideOverrides_; }
    ShortcutOverrideStoring& repository() const { return *repository_; }
    const std::vector<ShortcutDefinition>& catalog() const { return catalog_; }

    std::vector<EffectiveShortcut> effectiveShortcuts() const;
    std::vector<EffectiveShortcut> menuShortcuts() const;
    std::size_t customizedCount() const { return overrides_.size(); }
    std::vector<EffectiveShortcut> shortcuts(ShortcutCategory category) const;
    std::optional<EffectiveShortcut> shortcut(std::string_view id) const;
    std::vector<EffectiveShortcut> shortcuts(BrowserCommandID commandID) const;
    std::optional<EffectiveShortcut> shortcut(BrowserCommandID commandID) const;
    std::optional<std::string> displayText(BrowserCommandID commandID) const;
    // The flag of the command's first shortcut; true for a command without one.
    bool allowsInTextInput(BrowserCommandID commandID) const;
    bool passesThroughTextInput(BrowserCommandID commandID) const;
    EffectiveShortcut effectiveShortcut(const ShortcutDefinition& definition) const;

    // Checks a change without storing anything.
    ShortcutValidation validation(std::string_view shortcutID,
                                  const ShortcutBinding& binding) const;

    // Each of these throws ShortcutValidationError (or the storage's error) and then
    // leaves the overrides and the stored data as they were.
    void setBinding(const ShortcutBinding& binding, std::string_view shortcutID);
    void setBindingText(std::string_view text, std::string_view shortcutID);
    // A reset is refused (duplicateBinding) while the row's default binding is in force on
    // another row: two rows would share it, and no later change or export could be undone.
    void reset(std::string_view shortcutID);
    void resetAll();
    // Replaces the whole override set from {"version", "overrides": [{"id", "binding"}]}.
    // A document that does not read throws JSONDecodingError.
    void importJSON(std::string_view text);
    // The export document: pretty-printed, keys sorted, overrides sorted by id.
    std::string exportJSON() const;

    // The typed form of the settings view ("Ctrl+Shift+L") as a binding. Throws
    // emptyBinding for no key or an unknown modifier word.
    static ShortcutBinding parseBindingText(std::string_view text);
    // "esc" -> "escape", "enter" -> "return", arrows -> "left", "right", "up", "down".
    static std::string canonicalKey(std::string_view key);
    // One form per key press: the key trimmed, lower-cased and without aliases ("Enter" is
    // "return"), the modifiers without repeats in the order command, control, option,
    // shift. Every binding is compared and stored in this form, wherever it came from.
    static ShortcutBinding normalizedBinding(const ShortcutBinding& binding);

private:
    const ShortcutDefinition* definition(std::string_view id) const;
    ShortcutBinding bindingInForce(const ShortcutDefinition& definition,
                                   const ShortcutOverrideMap& proposed) const;
    ShortcutOverrideMap sanitizedOverrides(const ShortcutOverrideMap& overrides) const;
    // The overrides without those whose binding another shortcut has in force; what was
    // left out goes to `setAside`.
    ShortcutOverrideMap withoutClashes(ShortcutOverrideMap overrides,
                                       std::vector<ShortcutConflict>& setAside) const;
    void validateShortcutExistsAndCanChange(std::string_view shortcutID,
                                            const ShortcutBinding& binding) const;
    // Refuses a binding no key press can reach.
    void validateCanFire(const ShortcutBinding& binding) const;
    void validateSingleBindingConflict(std::string_view shortcutID, const ShortcutBinding& binding,
                                       const ShortcutOverrideMap& proposedOverrides) const;
    void validate(std::string_view shortcutID, const ShortcutBinding& binding,
                  const ShortcutOverrideMap& proposedOverrides) const;
    void validateEffectiveBindings(const ShortcutOverrideMap& proposedOverrides,
                                   bool importing = false) const;
    void save(const ShortcutOverrideMap& overrides);

    ShortcutOverrideMap overrides_;
    std::vector<ShortcutConflict> setAsideOverrides_;
    std::unique_ptr<ShortcutOverrideStoring> repository_;
    std::vector<ShortcutDefinition> catalog_;
};

} // namespace tavrin
