/*
 * Decides which key presses count as typing and replays such a key on an entry. typeHeldKey does
 * not repeat the test: it expects a keyval that typesIntoField accepted, since its default branch
 * inserts whatever character the keyval maps to.
 */
#include "Interface/HeldKeyTyping.hpp"

#include <gtkmm.h>

namespace tavrin {

bool typesIntoField(unsigned keyval, unsigned modifiers)
{
    constexpr unsigned chord = GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK |
                               GDK_HYPER_MASK;
    // Shift is not in the mask, so capital letters still count as typing.
    if ((modifiers & chord) != 0) {
        return false;
    }
    switch (keyval) {
    case GDK_KEY_BackSpace:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return true;
    default: {
        const gunichar character = gdk_keyval_to_unicode(keyval);
        // A keyval without a character gives 0, which the lower bound refuses together with the
        // control codes.
        return character >= 0x20 && character != 0x7f;
    }
    }
}

void typeHeldKey(Gtk::Entry& field, unsigned keyval)
{
    int start = 0;
    int end = 0;
    const bool selected = field.get_selection_bounds(start, end);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // As the field's own Return does. Not Gtk::Widget::activate(): an entry has no
        // activation of its own there, so the Return would be lost.
        g_signal_emit_by_name(field.gobj(), "activate");
        return;
    case GDK_KEY_BackSpace:
        if (selected) {
            field.delete_selection();
        } else if (const int position = field.get_position(); position > 0) {
            field.delete_text(position - 1, position);
        }
        return;
    default: {
        if (selected) {
            field.delete_selection();
        }
        // g_unichar_to_utf8 writes at most six bytes and no terminator; the zero fill supplies the
        // one that length -1 relies on.
        char text[8] = {};
        g_unichar_to_utf8(gdk_keyval_to_unicode(keyval), text);
        // Read after the deletion, which can move the caret; insert_text then advances it past the
        // new text.
        int position = field.get_position();
        field.insert_text(text, -1, position);
        field.set_position(position);
        return;
    }
    }
}

} // namespace tavrin
