#pragma once

// The window's prompt and overlay layers over the shell: the zen badge, the column of the
// verification-help and site permission cards at the top centre of the web content, and
// the Control-Tab switcher. Each layer is sized to its card (aligned, never filling), so the rest of the
// window keeps its clicks; the layers follow the model on every change.

#include <memory>

namespace tavrin {

class BrowserRootView;
class BrowserViewModel;

// How far below the top of the web content the verification and permission cards stand.
inline constexpr int promptCardTopMargin = 8;

void installBrowserRootPrompts(BrowserRootView& root,
                               const std::shared_ptr<BrowserViewModel>& model);

} // namespace tavrin
