#pragma once

// The web content of a window's panes, as the workspace and the zen layout place it: the
// split panes with their dividers, find bars and focus ring, in one managed widget.

#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;
struct WebViewContainer;

// A managed widget showing the window's web content, following the model. `laidOut`, when
// given, runs each time the widget has been given a new size.
Gtk::Widget* makeBrowserContent(const std::shared_ptr<BrowserViewModel>& model,
                                std::function<void()> laidOut = {});

// The window's two focus callbacks for a web view host of `tabID`: a restoration request
// acted on, and a click into the page (its group, else the focused one, clamped).
void wireWebViewFocus(WebViewContainer& container, const std::weak_ptr<BrowserViewModel>& model);

} // namespace tavrin
