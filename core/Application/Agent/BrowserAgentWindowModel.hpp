#pragma once

// What the agent endpoint needs of one browser window. The window view model implements
// it; the agent registry holds windows only weakly (a std::weak_ptr), so the owner of a
// window must keep it in a std::shared_ptr. Everything here is used on the main thread.
//
// The dispatcher's window, tab and split methods grow this interface as they land.

#include "Support/UUID.hpp"

#include <memory>
#include <vector>

namespace tavrin {

class BrowserAgentWindowModel {
public:
    virtual ~BrowserAgentWindowModel() = default;

    // The id of the window's state, read when the window registers.
    virtual UUID windowID() const = 0;
};

using BrowserAgentWindows = std::vector<std::shared_ptr<BrowserAgentWindowModel>>;

} // namespace tavrin
