#pragma once

// The web area of a browser window: the tab groups side by side, each pane showing its
// group's tab (or the empty-tab view), the find bar of that tab at the pane's top-right
// corner, the password prompt that belongs over it and, on the focused pane, a thin focus
// ring; a divider between neighbouring panes resizes them. Built from the window model and
// redrawn on each of its changes; every user action is one call of a model operation.

#include "Domain/PasswordModels.hpp"
#include "Interface/Window/SplitBrowserContentLayout.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;

class SplitBrowserContent {
public:
    // Builds the widget a password prompt shows over a pane; null: nothing. The widget is
    // managed (Gtk::make_managed), laid over the whole pane (it places its card itself and
    // must let clicks beside the card through), and goes when the prompt changes.
    using PasswordPromptBuilder = std::function<Gtk::Widget*(
        const PasswordPromptOverlay& overlay, const std::optional<PasswordFieldAnchor>& anchor)>;

    // Holds the model weakly: the window owns it.
    explicit SplitBrowserContent(const std::shared_ptr<BrowserViewModel>& model);
    ~SplitBrowserContent();
    SplitBrowserContent(const SplitBrowserContent&) = delete;
    SplitBrowserContent& operator=(const SplitBrowserContent&) = delete;

    // The whole area below the navigation bar: the shell gives it all the space it has.
    Gtk::Widget& widget();

    // The password prompts come from the prompt views; until one is given, none is shown.
    void setPasswordPromptBuilder(PasswordPromptBuilder builder);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
