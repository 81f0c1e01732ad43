/*
 * Keeps the user's changes to keyboard shortcuts as a map from shortcut id to binding, laid over a
 * fixed catalog of defaults, and works out from the two which binding is in force. At construction
 * the stored map is read, cleaned and freed of clashes. Later edits, resets and imports build a
 * proposed copy of the map, check it, and hand it to one save step that writes storage first, then
 * replaces the map in memory and signals the change. Refusals are thrown as typed errors before
 * anything is written. Bindings are compared in one normal form, so both sides of a comparison
 * have to be brought to it first.
 */
#include "Application/ShortcutService.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

// UserDefaultsShortcutRepository

UserDefaultsShortcutRepository::UserDefaultsShortcutRepository(UserDefaults& userDefaults,
                                                               std::string key)
    : userDefaults_(userDefaults), key_(std::move(key))
{
}

// The map is returned only once every entry has been read, so an exception on one entry gives up
// the whole load rather than yielding half a map. A key with no data is no error: it means no
// overrides.
ShortcutOverrideMap UserDefaultsShortcutRepository::loadShortcutOverrides()
{
    const auto data = userDefaults_.data(key_);
    if (!data) {
        return {};
    }
    const Json object = json::parse(*data);
    json::requireObject(object, "shortcut overrides");
    ShortcutOverrideMap overrides;
    for (const auto& [id, binding] : object.items()) {
        overrides.emplace(id, ShortcutBinding::fromJSON(binding));
    }
    return overrides;
}

void UserDefaultsShortcutRepository::saveShortcutOverrides(const ShortcutOverrideMap& overrides)
{
    // An empty map is stored as an empty object rather than by removing the key, and loads back as
    // no overrides.
    Json object = Json::object();
    for (const auto& [id, binding] : overrides) {
        object[id] = binding.toJSON();
    }
    // A failed write leaves the new value in the defaults' memory, and the next setting
    // written by anyone would then store the map the service refused. Put the old value
    // back (its own write fails the same way; only the memory matters here).
    const std::optional<Json> previous = userDefaults_.value(key_);
    try {
        userDefaults_.setData(key_, object.dump());
    } catch (...) {
        try {
            if (previous) {
                userDefaults_.setValue(key_, *previous);
            } else {
                userDefaults_.remove(key_);
            }
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the error of the first write, not
        // one raised while putting the old value back. The caller relies on it to leave its own
        // map unchanged.
        throw;
    }
}

// ShortcutConflict, ShortcutValidationError

Json ShortcutConflict::toJSON() const
{
    return Json{
        {"binding", binding.toJSON()},    {"existingShortcutID", existingShortcutID},
        {"existingTitle", existingTitle}, {"newShortcutID", newShortcutID},
        {"newTitle", newTitle},
    };
}

ShortcutValidationError::ShortcutValidationError(Kind kind, std::string message,
                                                 std::string shortcutID,
                                                 std::optional<ShortcutConflict> conflict)
    : std::runtime_error(std::move(message)), kind_(kind), shortcutID_(std::move(shortcutID)),
      conflict_(std::move(conflict))
{
}

ShortcutValidationError ShortcutValidationError::unknownShortcut(std::string id)
{
    return {Kind::unknownShortcut, "Unknown shortcut: " + id, id, std::nullopt};
}

ShortcutValidationError ShortcutValidationError::notConfigurable(std::string id)
{
    return {Kind::notConfigurable, "Shortcut cannot be changed: " + id, id, std::nullopt};
}

ShortcutValidationError ShortcutValidationError::duplicateBinding(ShortcutConflict conflict)
{
    // The text is built while the conflict is still whole; the next statement moves the conflict
    // into the error.
    std::string message = conflict.displayText() + " is already used by " + conflict.existingTitle;
    return {Kind::duplicateBinding, std::move(message), {}, std::move(conflict)};
}

// Has the same kind as duplicateBinding(), so code that switches on the kind treats both alike.
// Only the wording differs: in an import neither shortcut had the key first, so both titles are
// named.
ShortcutValidationError ShortcutValidationError::duplicateImportedBinding(ShortcutConflict conflict)
{
    std::string message = conflict.displayText() + " is given to both " + conflict.existingTitle +
                          " and " + conflict.newTitle;
    return {Kind::duplicateBinding, std::move(message), {}, std::move(conflict)};
}

ShortcutValidationError ShortcutValidationError::emptyBinding()
{
    return {Kind::emptyBinding, "Shortcut binding cannot be empty", {}, std::nullopt};
}

ShortcutValidationError ShortcutValidationError::invalidImport()
{
    return {Kind::invalidImport, "Shortcut import is not valid JSON", {}, std::nullopt};
}

ShortcutValidationError ShortcutValidationError::reservedBinding()
{
    return {Kind::reservedBinding, "Ctrl+Tab is reserved for switching tabs", {}, std::nullopt};
}

ShortcutValidationError ShortcutValidationError::missingModifier()
{
    return {Kind::missingModifier, "Add Ctrl, Alt, Super or Shift", {}, std::nullopt};
}

// ShortcutService

ShortcutService::ShortcutService(std::unique_ptr<ShortcutOverrideStoring> repository,
                                 std::vector<ShortcutDefinition> catalog)
    : repository_(std::move(repository)), catalog_(std::move(catalog))
{
    // Stays empty when loading throws, which leaves every shortcut on its default.
    ShortcutOverrideMap loaded;
    try {
        loaded = repository_->loadShortcutOverrides();
    } catch (...) {
        // Unreadable stored overrides must not keep the browser from starting: the
        // catalog defaults apply until the user changes a shortcut again.
    }
    // Cleaning has to come first, because withoutClashes() looks up each id in the catalog and
    // uses the row without a null check. Only memory is changed here: storage still holds the
    // entries that were dropped or set aside until the next successful save().
    overrides_ = withoutClashes(sanitizedOverrides(loaded), setAsideOverrides_);
}

// The pointer leads into catalog_ and is good for as long as that vector is left unchanged. An
// unknown id gives null, which callers must test unless the id was already validated.
const ShortcutDefinition* ShortcutService::definition(std::string_view id) const
{
    for (const ShortcutDefinition& row : catalog_) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Takes the map as an argument instead of reading overrides_, so a proposed set can be judged
// before it is adopted. The result is normalized whichever side it comes from and can be compared
// directly with another normalized binding.
ShortcutBinding ShortcutService::bindingInForce(const ShortcutDefinition& row,
                                                const ShortcutOverrideMap& proposed) const
{
    if (const auto entry = proposed.find(row.id); entry != proposed.end()) {
        return normalizedBinding(entry->second);
    }
    return normalizedBinding(row.defaultBinding());
}

// A shortcut counts as customized exactly when it has an entry in overrides_. That holds true to
// its meaning because sanitizedOverrides() drops entries equal to the default.
EffectiveShortcut ShortcutService::effectiveShortcut(const ShortcutDefinition& row) const
{
    const auto entry = overrides_.find(row.id);
    const bool customized = entry != overrides_.end();
    return EffectiveShortcut{row, customized ? entry->second : row.defaultBinding(), customized};
}

std::vector<EffectiveShortcut> ShortcutService::effectiveShortcuts() const
{
    std::vector<EffectiveShortcut> shortcuts;
    shortcuts.reserve(catalog_.size());
    for (const ShortcutDefinition& row : catalog_) {
        shortcuts.push_back(effectiveShortcut(row));
    }
    return shortcuts;
}

std::vector<EffectiveShortcut> ShortcutService::menuShortcuts() const
{
    std::vector<EffectiveShortcut> shortcuts;
    for (const ShortcutDefinition& row : catalog_) {
        if (row.registersInMenu) {
            shortcuts.push_back(effectiveShortcut(row));
        }
    }
    return shortcuts;
}

std::vector<EffectiveShortcut> ShortcutService::shortcuts(ShortcutCategory category) const
{
    std::vector<EffectiveShortcut> shortcuts;
    for (const ShortcutDefinition& row : catalog_) {
        if (row.category == category) {
            shortcuts.push_back(effectiveShortcut(row));
        }
    }
    return shortcuts;
}

std::optional<EffectiveShortcut> ShortcutService::shortcut(std::string_view id) const
{
    if (const ShortcutDefinition* row = definition(id)) {
        return effectiveShortcut(*row);
    }
    return std::nullopt;
}

// Several catalog rows may carry the same command, so this returns each of them, in catalog order,
// and an empty list when there is none.
std::vector<EffectiveShortcut> ShortcutService::shortcuts(BrowserCommandID commandID) const
{
    std::vector<EffectiveShortcut> shortcuts;
    for (const ShortcutDefinition& row : catalog_) {
        if (row.commandID == commandID) {
            shortcuts.push_back(effectiveShortcut(row));
        }
    }
    return shortcuts;
}

// With several rows for one command the first in the catalog wins. Reordering the catalog
// therefore changes which binding displayText() shows and which row answers allowsInTextInput().
std::optional<EffectiveShortcut> ShortcutService::shortcut(BrowserCommandID commandID) const
{
    for (const ShortcutDefinition& row : catalog_) {
        if (row.commandID == commandID) {
            return effectiveShortcut(row);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ShortcutService::displayText(BrowserCommandID commandID) const
{
    if (const auto found = shortcut(commandID)) {
        return found->displayText();
    }
    return std::nullopt;
}

bool ShortcutService::allowsInTextInput(BrowserCommandID commandID) const
{
    const auto found = shortcut(commandID);
    // A command without a catalog row has no setting that could forbid it, so it is allowed.
    return !found || found->allowInTextInput();
}

bool ShortcutService::passesThroughTextInput(BrowserCommandID commandID) const
{
    // Asks the catalog's shared set of commands, not the rows in catalog_, so the user's overrides
    // have no influence on the answer.
    return ShortcutCatalog::textInputPassthroughCommandIDs().contains(commandID);
}

// Keeps only entries that really change something: the id must be in the catalog, the row
// configurable, and the binding neither empty nor equal to the default. Entries that fail are
// dropped silently, since this also runs on stored data at start, where an old id must not cause
// an error. Clashes are not looked at here.
ShortcutOverrideMap ShortcutService::sanitizedOverrides(const ShortcutOverrideMap& overrides) const
{
    ShortcutOverrideMap kept;
    for (const auto& [id, stored] : overrides) {
        // Rows stored before bindings were normalized ("K", [shift, command]) are read in
        // the normal form, so they compare and show like the rest.
        const ShortcutBinding binding = normalizedBinding(stored);
        const ShortcutDefinition* row = definition(id);
        if (row && row->configurable && binding != normalizedBinding(row->defaultBinding()) &&
            !binding.isEmpty()) {
            kept.emplace(id, binding);
        }
    }
    return kept;
}

// Expects a map that came through sanitizedOverrides(). An example of why one round is not enough:
// A has taken B's default K, B has moved to J, and J is also the default of C. The first round
// sets B aside because of C, which puts B back on K; the second round then finds A clashing with B
// and sets A aside too.
ShortcutOverrideMap ShortcutService::withoutClashes(ShortcutOverrideMap overrides,
                                                   std::vector<ShortcutConflict>& setAside) const
{
    // Setting an override aside brings its shortcut's default back, which another stored
    // override may have taken: look again until a round sets nothing aside. Every round
    // takes at least one override out, and the defaults never clash among themselves.
    while (true) {
        std::vector<ShortcutConflict> clashes;
        // The map is only read while clashes are gathered and changed after the loop. Erasing here
        // would invalidate the iterator and make the outcome depend on the order of ids.
        for (const auto& [id, binding] : overrides) {
            const ShortcutDefinition* changed = definition(id);
            for (const ShortcutDefinition& row : catalog_) {
                if (row.id != id && bindingInForce(row, overrides) == binding) {
                    clashes.push_back(
                        ShortcutConflict{binding, row.id, row.title, changed->id, changed->title});
                    // One clash is enough to set an override aside, so each is recorded at most
                    // once, against the first row in catalog order that holds the same binding.
                    break;
                }
            }
        }
        if (clashes.empty()) {
            break;
        }
        // All of a round at once: two overrides that clash with each other both go, since
        // neither has a better claim to the key.
        for (ShortcutConflict& clash : clashes) {
            overrides.erase(clash.newShortcutID);
            setAside.push_back(std::move(clash));
        }
    }
    // Rounds append in the order they find clashes, so the list is sorted at the end to give a
    // stable order by shortcut id.
    std::sort(setAside.begin(), setAside.end(), [](const auto& a, const auto& b) {
        return a.newShortcutID < b.newShortcutID;
    });
    return overrides;
}

// The order of the checks decides which error is reported: an empty binding for an unknown id is
// reported as empty. Conflicts with other shortcuts are left to the callers, because they depend
// on the set being proposed.
void ShortcutService::validateShortcutExistsAndCanChange(std::string_view shortcutID,
                                                         const ShortcutBinding& binding) const
{
    if (binding.isEmpty()) {
        throw ShortcutValidationError::emptyBinding();
    }
    const ShortcutDefinition* row = definition(shortcutID);
    if (!row) {
        throw ShortcutValidationError::unknownShortcut(std::string(shortcutID));
    }
    if (!row->configurable) {
        throw ShortcutValidationError::notConfigurable(std::string(shortcutID));
    }
    validateCanFire(binding);
}

void ShortcutService::validateCanFire(const ShortcutBinding& binding) const
{
    const std::string key = ShortcutBinding::normalizedKey(binding.key);
    const auto has = [&](ShortcutModifier modifier) {
        return std::find(binding.modifiers.begin(), binding.modifiers.end(), modifier) !=
               binding.modifiers.end();
    };
    // The physical Ctrl key with Tab always cycles tabs, before shortcuts are looked at.
    if (key == "tab" && has(ShortcutModifier::command)) {
        throw ShortcutValidationError::reservedBinding();
    }
    // A key pressed alone reaches no shortcut: only the gestures the window catches itself
    // (the catalog's bare keys, Esc and the double Shift) work without a modifier.
    if (binding.modifiers.empty()) {
        // The row with the bare default need not be the one being changed. A key that is bare
        // somewhere in the catalog passes here for any shortcut, and the conflict check then
        // decides whether it is free.
        const bool catalogBindsItBare =
            std::any_of(catalog_.begin(), catalog_.end(), [&](const ShortcutDefinition& row) {
                const ShortcutBinding bare = row.defaultBinding();
                return bare.modifiers.empty() && bare.key == key;
            });
        if (!catalogBindsItBare) {
            throw ShortcutValidationError::missingModifier();
        }
    }
}

// Compares one binding with every other row as it would stand under the proposed map, and throws
// at the first match. The changed shortcut's own row is skipped, so giving it the binding it
// already has is no conflict. The error names the changed shortcut as the new side.
void ShortcutService::validateSingleBindingConflict(std::string_view shortcutID,
                                                    const ShortcutBinding& binding,
                                                    const ShortcutOverrideMap& proposed) const
{
    const ShortcutDefinition* changed = definition(shortcutID);
    if (!changed) {
        return;
    }
    for (const ShortcutDefinition& row : catalog_) {
        if (row.id == shortcutID) {
            continue;
        }
        // The given binding is normalized here as well because reset() passes a catalog default as
        // it is written there.
        if (bindingInForce(row, proposed) == normalizedBinding(binding)) {
            throw ShortcutValidationError::duplicateBinding(
                ShortcutConflict{binding, row.id, row.title, changed->id, changed->title});
        }
    }
}

void ShortcutService::validate(std::string_view shortcutID, const ShortcutBinding& binding,
                               const ShortcutOverrideMap& proposedOverrides) const
{
    validateShortcutExistsAndCanChange(shortcutID, binding);
    validateSingleBindingConflict(shortcutID, binding, proposedOverrides);
}

// Checks the whole set pair by pair rather than one change. The earlier row in the catalog is
// reported as the existing side and the later one as the new side, whichever of them was edited;
// this is why setBinding() runs the single check first.
void ShortcutService::validateEffectiveBindings(const ShortcutOverrideMap& proposed,
                                                bool importing) const
{
    // 56 rows: a list is as quick as a hash table here and keeps catalog order.
    std::vector<std::pair<ShortcutBinding, const ShortcutDefinition*>> seen;
    seen.reserve(catalog_.size());
    for (const ShortcutDefinition& row : catalog_) {
        ShortcutBinding binding = bindingInForce(row, proposed);
        for (const auto& [earlierBinding, earlier] : seen) {
            if (earlierBinding == binding) {
                ShortcutConflict conflict{binding, earlier->id, earlier->title, row.id, row.title};
                throw importing ? ShortcutValidationError::duplicateImportedBinding(std::move(conflict))
                                : ShortcutValidationError::duplicateBinding(std::move(conflict));
            }
        }
        seen.emplace_back(std::move(binding), &row);
    }
}

// The one path by which overrides_ changes after construction. If the repository throws, the map
// in memory and the list of set-aside overrides stay as they were and no change is signalled.
// Listeners are told last, so they already see the new set.
void ShortcutService::save(const ShortcutOverrideMap& overrides)
{
    ShortcutOverrideMap sanitized = sanitizedOverrides(overrides);
    repository_->saveShortcutOverrides(sanitized);
    overrides_ = std::move(sanitized);
    // Storage now holds the set in force: what was set aside at start is gone from it.
    setAsideOverrides_.clear();
    changed.emit();
}

// A dry run of the checks setBinding() starts with, for showing a verdict without changing
// anything. Only validation errors become a result; other exceptions pass through. The conflict is
// filled in just for a binding that is already taken.
ShortcutValidation ShortcutService::validation(std::string_view shortcutID,
                                               const ShortcutBinding& given) const
{
    const ShortcutBinding binding = normalizedBinding(given);
    try {
        validate(shortcutID, binding, overrides_);
        return ShortcutValidation{true, std::nullopt, std::nullopt};
    } catch (const ShortcutValidationError& error) {
        return ShortcutValidation{false, error.conflict(), error.description()};
    }
}

void ShortcutService::setBinding(const ShortcutBinding& given, std::string_view shortcutID)
{
    const ShortcutBinding binding = normalizedBinding(given);
    validate(shortcutID, binding, overrides_);
    // validate() has thrown for an unknown id by now, so the lookup cannot give null.
    const ShortcutDefinition& row = *definition(shortcutID);
    ShortcutOverrideMap proposed = overrides_;
    // Choosing the default again removes the override instead of storing a copy of it, so the
    // shortcut no longer counts as customized.
    if (binding == normalizedBinding(row.defaultBinding())) {
        proposed.erase(row.id);
    } else {
        proposed[row.id] = binding;
    }
    validateEffectiveBindings(proposed);
    save(proposed);
}

// The typed text is parsed first, and then passes the same checks as a binding set directly.
void ShortcutService::setBindingText(std::string_view text, std::string_view shortcutID)
{
    setBinding(parseBindingText(text), shortcutID);
}

void ShortcutService::reset(std::string_view shortcutID)
{
    if (!definition(shortcutID)) {
        throw ShortcutValidationError::unknownShortcut(std::string(shortcutID));
    }
    ShortcutOverrideMap proposed = overrides_;
    // Going back to the default can itself clash. If A was moved off K and B then took K,
    // resetting A is refused with a conflict that names B. Without an override to remove there is
    // nothing to check, yet the set is still saved and the change signalled.
    if (proposed.erase(std::string(shortcutID)) > 0) {
        validateSingleBindingConflict(shortcutID, definition(shortcutID)->defaultBinding(),
                                      proposed);
    }
    save(proposed);
}

void ShortcutService::resetAll()
{
    // Needs no conflict check, since the defaults do not clash among themselves.
    save({});
}

void ShortcutService::importJSON(std::string_view text)
{
    if (!text::isValidUTF8(text)) {
        throw ShortcutValidationError::invalidImport();
    }
    const Json document = json::parse(text);
    json::requireObject(document, "shortcut export");
    json::requireInteger(document, "version"); // any version reads
    const Json& entries = json::requireValue(document, "overrides");
    if (!entries.is_array()) {
        throw JSONDecodingError("Expected an array for key \"overrides\"");
    }
    // Every entry is decoded before the first is validated, so a malformed entry is reported ahead
    // of a forbidden binding that stands earlier in the document.
    std::vector<ShortcutOverride> imported;
    for (const Json& entry : entries) {
        ShortcutOverride read = ShortcutOverride::fromJSON(entry);
        read.binding = normalizedBinding(read.binding);
        imported.push_back(std::move(read));
    }

    // Starts empty and not from overrides_: an import replaces the user's set, and a shortcut the
    // document does not mention goes back to its default.
    ShortcutOverrideMap proposed;
    for (const ShortcutOverride& entry : imported) {
        // Looks at each entry alone and leaves conflicts to the check of the full set below. Two
        // shortcuts that swap keys would fail if judged one by one against the current bindings,
        // but are valid together.
        validateShortcutExistsAndCanChange(entry.id, entry.binding);
        if (entry.binding == normalizedBinding(definition(entry.id)->defaultBinding())) {
            continue;
        }
        proposed[entry.id] = entry.binding;
    }
    // A conflict refuses the whole document: nothing of it is stored.
    validateEffectiveBindings(proposed, true);
    save(proposed);
}

// Writes only the overrides in force, in the form importJSON() reads; defaults and overrides set
// aside at start are not included. Without overrides the array is empty, and importing that resets
// everything.
std::string ShortcutService::exportJSON() const
{
    Json entries = Json::array();
    for (const auto& [id, binding] : overrides_) { // a std::map: already sorted by id
        entries.push_back(ShortcutOverride{id, binding}.toJSON());
    }
    const Json document{{"version", 1}, {"overrides", std::move(entries)}};
    return document.dump(2);
}

// Gives keys with several spellings one name, so that "enter" and "return" compare equal. The
// match is exact: "Esc" with a capital would pass through unchanged, which is why
// parseBindingText() lowercases its words first. Other keys are returned as they are.
std::string ShortcutService::canonicalKey(std::string_view key)
{
    if (key == "esc") {
        return "escape";
    }
    if (key == "enter") {
        return "return";
    }
    if (key == "←") {
        return "left";
    }
    if (key == "→") {
        return "right";
    }
    if (key == "↑") {
        return "up";
    }
    if (key == "↓") {
        return "down";
    }
    return std::string(key);
}

// The form that comparisons in this class rely on. A binding compared without it could miss a
// clash merely because its key is spelled differently.
ShortcutBinding ShortcutService::normalizedBinding(const ShortcutBinding& binding)
{
    return ShortcutBinding(canonicalKey(ShortcutBinding::normalizedKey(binding.key)), binding.modifiers);
}

ShortcutBinding ShortcutService::parseBindingText(std::string_view typed)
{
    std::vector<std::string> pieces;
    for (const std::string& piece : text::split(typed, '+')) {
        std::string word = text::lowercased(text::trimmed(piece));
        // Blank pieces are skipped, so stray spaces or a doubled plus sign between words do no
        // harm: " Ctrl ++ K " reads like "ctrl+k".
        if (!word.empty()) {
            pieces.push_back(std::move(word));
        }
    }
    if (pieces.empty()) {
        throw ShortcutValidationError::emptyBinding();
    }
    // The last word is the key and is settled before the modifiers, because the meaning of "ctrl"
    // depends on it: "Ctrl+K" becomes the command modifier with k, while "Ctrl+Tab" becomes the
    // control modifier with tab.
    const std::string key = canonicalKey(pieces.back());
    std::vector<ShortcutModifier> modifiers;
    // Stops before the last piece. A single word therefore gives a key without modifiers, and
    // whether that is acceptable is decided later by validateCanFire().
    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        const std::string& word = pieces[index];
        if (word == "ctrl") {
            // The words a person reads are the keys they press: Ctrl is the "command"
            // modifier, except for Tab, whose cycling is shown and held as Ctrl.
            modifiers.push_back(key == "tab" ? ShortcutModifier::control
                                             : ShortcutModifier::command);
        } else if (word == "cmd" || word == "command" || word == "⌘") {
            modifiers.push_back(ShortcutModifier::command);
        } else if (word == "super" || word == "meta" || word == "control" || word == "⌃") {
            // The full word "control" is not a synonym of "ctrl" here: it stands for the same
            // modifier as "super", so "control+k" and "ctrl+k" are different bindings.
            modifiers.push_back(ShortcutModifier::control);
        } else if (word == "alt" || word == "opt" || word == "option" || word == "⌥") {
            modifiers.push_back(ShortcutModifier::option);
        } else if (word == "shift" || word == "⇧") {
            modifiers.push_back(ShortcutModifier::shift);
        } else {
            // A word before the key that is no known modifier refuses the whole text, with the
            // same error as blank input. "ctrl+j+k" ends here because "j" is not a modifier.
            throw ShortcutValidationError::emptyBinding();
        }
    }
    return ShortcutBinding(key, std::move(modifiers));
}

} // namespace tavrin
