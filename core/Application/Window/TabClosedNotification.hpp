#pragma once

// Posted on the default notification center as the tab registry lets a tab's engine go
// with its tab: the tab closed alone, with others of its pane, or with its window. The
// user info is {"tabID": the tab's id as text}. Whatever waits on the tab's page (an
// agent's wait or read) ends then, rather than at its deadline.

namespace tavrin {

inline constexpr const char* tabClosedNotification = "TavrinTabClosed";

} // namespace tavrin
