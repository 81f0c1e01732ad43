#pragma once

// Keys held back for a text field that could not take the keyboard yet (it was not shown,
// or not focused) are typed into it afterwards, one by one, as the field would have taken
// them: the same text, Backspace, Return.

namespace Gtk {
class Entry;
}

namespace tavrin {

// Whether a key press types into a field: a character, Backspace or Return, pressed
// without a chord modifier (Ctrl, Alt, Super, Meta, Hyper; `modifiers` are GDK's state
// bits). Chords are commands, and Tab, Escape and the arrows keep their own ways: none
// of them is ever held.
bool typesIntoField(unsigned keyval, unsigned modifiers);

// What the key would have done in the focused field: replaces the selection, deletes
// before the caret, or activates the field (Return).
void typeHeldKey(Gtk::Entry& field, unsigned keyval);

} // namespace tavrin
