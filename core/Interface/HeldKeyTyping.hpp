#pragma once

// Keys held back for a text field that could not take the keyboard yet (it was not shown,
// or not focused) are typed into it afterwards, one by one, as the field would have taken
// them: the same text, Backspace, Return.

namespace Gtk {
class Entry;
}

namespace tavrin {

// Whether a key press without a chord modifier types into a field: a character, Backspace
// or Return. Tab, Escape and the arrows keep their own ways and are never held.
bool typesIntoField(unsigned keyval);

// What the key would have done in the focused field: replaces the selection, deletes
// before the caret, or activates the field (Return).
void typeHeldKey(Gtk::Entry& field, unsigned keyval);

} // namespace tavrin
