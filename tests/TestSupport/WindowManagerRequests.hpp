#pragma once

// What a window manager asks of another program's windows, for tests that drive a
// started browser on their own display. X11's headers stay in the source: their macros
// (None, Bool, Status) break other headers.

namespace tavrin::testing {

// Sends the window the WM_DELETE_WINDOW message of its WM_PROTOCOLS, as a window manager
// does when a person clicks the window's close button. False when the display could not
// be opened or the message not sent.
bool askWindowToClose(unsigned long window);

} // namespace tavrin::testing
