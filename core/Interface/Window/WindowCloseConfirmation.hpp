#pragma once

// The standard question before a window with siblings closes: a small modal window,
// "Close this window?", how many tabs go with it, "Close Window" and "Cancel" (Escape and
// the close button cancel). GTK 4 dialogs answer later: the answer comes once, when the
// person chooses, never inside the call.

#include "Application/Window/BrowserAppCoordinator.hpp"

#include <memory>

namespace tavrin {

struct WindowCloseConfirmationNames {
    static constexpr const char* window = "tavrin-window-close-confirmation";
    static constexpr const char* closeButton = "close-window";
    static constexpr const char* cancelButton = "cancel";
};

// Above the presenting window when it is one of ours.
void askToCloseWindow(const std::shared_ptr<BrowserViewModel>& model,
                      const std::shared_ptr<NativeWindow>& presentingWindow,
                      WindowCloseAnswer answer);

} // namespace tavrin
